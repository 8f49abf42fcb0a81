/*
 * Builds the bill design editor: ready designs, editing sections and a sample bill that follows
 * the changes. Edits collect in one shared BillDesignDraft, whose changed signal runs redraw();
 * that renews the preview and gallery and sets the Save button by comparing the draft with the
 * stored settings. The drafted design reaches the settings through save(). Printer changes come in
 * through paperChanged(), because the paper's column count shapes the layout. The draft and paper
 * values must be set before the body is built, and the body before the first redraw().
 */
#include "screens/settings/bill_design_screen.h"

#include "printing/bill_layout.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/settings/bill_design_sections.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/bill_view.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kSectionGap = ZSpace::xxl;
constexpr int kColumnGap = ZSpace::xl;
constexpr int kHeaderGap = ZSpace::s;
constexpr int kBillViewShadow = 6;  // BillView's room around its card
// Counts both sides: 2 x 6 = 12. A width limit meant for the card needs this added, or the card
// would come out 12 px too narrow.
constexpr int kBillViewRoom = 2 * kBillViewShadow;

// The page below the app bar: the ready designs across the top, then the editing sections
// and the preview, side by side from 820 px (sections left, preview 380 px at the right),
// else the preview above the sections.
class BillDesignBody : public ZArrangedBox {
public:
    BillDesignBody(QList<QWidget*> lead, QList<QWidget*> sections, QWidget* previewHeader, QWidget* preview)
        : m_lead(std::move(lead)), m_sections(std::move(sections)), m_previewHeader(previewHeader), m_preview(preview) {
        for (QWidget* w : m_lead) adopt(w);
        adopt(m_previewHeader);
        adopt(m_preview);
        for (QWidget* w : m_sections) adopt(w);
    }

protected:
    // Returns the height needed at this width and moves children only when apply is set. Measuring
    // and placing share the same sums, so the reported height matches the real layout.
    int arrange(int width, bool apply) const override {
        int y = stackAt(m_lead, 0, 0, width, kHeaderGap, apply) + kSectionGap;
        if (width >= BillDesignScreen::sideBySideFrom) {
            // The sections take what the fixed preview column and the gap leave. Both columns
            // start at the same y, and the longer one decides the height.
            const int left = width - kColumnGap - BillDesignScreen::previewColumn;
            const int sections = stackAt(m_sections, 0, y, left, kSectionGap, apply);
            const int preview = previewAt(width - BillDesignScreen::previewColumn, y, BillDesignScreen::previewColumn, apply);
            return std::max(sections, preview);
        }
        y = previewAt(0, y, width, apply) + kSectionGap;
        return stackAt(m_sections, 0, y, width, kSectionGap, apply);
    }

private:
    // Stacks the children downwards and returns the bottom edge. Hidden ones take neither height
    // nor gap: heights 10, hidden and 20 with gap 8 from top 0 end at 38. With nothing visible the
    // result is top itself.
    static int stackAt(const QList<QWidget*>& children, int x, int top, int width, int gap, bool apply) {
        int y = top;
        bool first = true;
        for (QWidget* w : children) {
            if (w->isHidden()) continue;
            if (!first) y += gap;
            first = false;
            const int h = heightOf(w, width);
            if (apply) w->setGeometry(x, y, width, h);
            y += h;
        }
        return y;
    }
    int previewAt(int x, int top, int width, bool apply) const {
        int y = stackAt({m_previewHeader}, x, top, width, 0, apply) + kHeaderGap;
        // Caps the view at the card's limit plus its shadow room, then centres it. With a 360 px
        // card the cap is 372, so a 380 px column leaves 4 px on each side.
        const int w = std::min(width, BillDesignScreen::previewMaxWidth + kBillViewRoom);
        const int h = heightOf(m_preview, w);
        if (apply) m_preview->setGeometry(x + (width - w) / 2, y, w, h);
        return y + h;
    }

    QList<QWidget*> m_lead;
    QList<QWidget*> m_sections;
    QWidget* m_previewHeader;
    QWidget* m_preview;
};

// A bill view at most 360 px wide (its card), centred in the width it gets.
QWidget* centredBill(BillView* view) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(ZSpace::noMargins);
    // The 1 : 100 : 1 stretches give the view nearly the whole width until its maximum stops it.
    // In a 500 px holder it stops at 372 and the two stretches share the other 128.
    row->addStretch(1);
    view->setMaximumWidth(BillDesignScreen::previewMaxWidth + kBillViewRoom);
    row->addWidget(view, 100);
    row->addStretch(1);
    return holder;
}

}  // namespace

BillDesignScreen::BillDesignScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_settings(container.read(settingsProvider)),
      m_printer(container.read(printerSettingsProvider)) {
    setObjectName(QStringLiteral("BillDesignScreen"));
    const AppSettings& stored = m_settings.state();
    // Starts as a copy of the stored design and units. The sections take references to it, so it
    // must exist before buildBody() runs.
    m_draft = new BillDesignDraft(stored.billDesign, stored.showItemUnits, this);
    // Columns and width both come from the clamped settings, as in paperChanged(), so the two can
    // be compared there. They are needed before buildBody(), whose preview header names the paper
    // width.
    const PrinterSettings printer = m_printer.state().clamped();
    m_cols = printer.paper().cols;
    m_paperMm = printer.paperWidth;

    ZPageSpec spec;
    spec.title = QStringLiteral("Bill design");
    spec.subtitle = QStringLiteral("Printed bills, PDFs and the bill on screen");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 1040;
    spec.bottomBar = buildBar();
    // Asked before the page is left. A clean draft answers at once; otherwise the confirm dialog's
    // answer decides.
    spec.mayPop = [this]() -> QFuture<bool> {
        if (!isDirty()) return readyFuture(true);
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("Keep editing");
        options.destructive = true;
        return ZFeedback::confirm(this, QStringLiteral("Leave without saving?"),
                                  QStringLiteral("Your changes to the bill design will be lost."), QStringLiteral("Leave"),
                                  options);
    };
    build(buildBody(), spec);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Ctrl+S works while the focus is in this screen or its children, so it does not fire for
    // another page in the same window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &BillDesignScreen::save);
    connect(m_draft, &BillDesignDraft::changed, this, &BillDesignScreen::redraw);
    // Stored settings feed both the sample bill and the comparison behind the Save button, so a
    // change made elsewhere must redraw too.
    connect(&m_settings, &SettingsController::changed, this, &BillDesignScreen::redraw);
    connect(&m_printer, &PrinterSettingsController::changed, this, &BillDesignScreen::paperChanged);
    // Fills the preview, which starts empty, and gives the Save button its first state.
    redraw();
}

BillDesignScreen::~BillDesignScreen() = default;

QWidget* BillDesignScreen::buildBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::m);
    auto* preview = new ZButton(QStringLiteral("Preview"), ZButtonVariant::outline, ZButtonSize::lg);
    preview->setObjectName(QStringLiteral("previewButton"));
    preview->setIcon(ZIcon("receipt"));
    connect(preview, &ZControl::clicked, this, &BillDesignScreen::openPreview);
    m_save = new ZButton(QStringLiteral("Save design"), ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("saveDesign"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(m_save, &ZControl::clicked, this, &BillDesignScreen::save);
    // Preview keeps its label whole; Save takes the rest.
    preview->setSizePolicy(QSizePolicy::Fixed, preview->sizePolicy().verticalPolicy());
    row->addWidget(preview);
    row->addWidget(m_save, 1);
    return bar;
}

QWidget* BillDesignScreen::buildBody() {
    auto* galleryHeader = new ZSectionHeader(QStringLiteral("Ready designs"),
                                             QStringLiteral("Click one to start from it. Your logo and own lines stay."));
    // The gallery gets a function instead of finished pictures, so each sample is laid out with
    // the settings, units and columns of that moment.
    m_gallery = new BillDesignGallery([this](const BillDesign& d) { return sampleElements(d); });
    connect(m_gallery, &BillDesignGallery::picked, this, &BillDesignScreen::useReady);

    m_parts = new BillPartsSection(*m_draft, m_settings);
    connect(m_parts, &BillPartsSection::partOpened, this, &BillDesignScreen::openPart);
    m_lines = new BillLinesSection(*m_draft);
    m_logo = new BillLogoSection(*m_draft, m_container.read(filePickerProvider));
    m_ownLines = new BillOwnLinesSection(*m_draft);

    auto* wordsCard = new ZCard(ZCardTone::plain, 6);
    auto* words = new ZListRow(QStringLiteral("Shop name, address, header and footer"), QStringLiteral("The words on the bill"));
    words->setObjectName(QStringLiteral("receiptWordsRow"));
    words->setIcon(ZIcon("edit"), ZTone::brand);
    words->setChevron(true);
    words->setTappable(true);
    connect(words, &ZControl::clicked, this, [this] {
        // Looked up at the time of the click. Without a navigator around the screen the click does
        // nothing.
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider)
                          .page(m_container, Route::receiptSettingsScreen, QStringLiteral("Receipt & sale options")));
    });
    wordsCard->add(words);

    auto* startOver = new ZButton(QStringLiteral("Start over with Classic"), ZButtonVariant::ghost, ZButtonSize::sm);
    startOver->setObjectName(QStringLiteral("startOver"));
    startOver->setIcon(ZIcon("restart_alt"));
    connect(startOver, &ZControl::clicked, this, &BillDesignScreen::startOver);
    auto* startOverRow = new QWidget;
    auto* line = new QHBoxLayout(startOverRow);
    line->setContentsMargins(ZSpace::noMargins);
    line->addWidget(startOver);
    line->addStretch(1);

    m_previewHeader = new ZSectionHeader(QStringLiteral("Preview"), previewSubtitle());
    m_preview = new BillView({}, true);
    m_preview->setObjectName(QStringLiteral("designPreview"));

    // The first list spans the full width at the top. The second is the editing column, in its
    // order from top to bottom.
    auto* body = new BillDesignBody({galleryHeader, m_gallery}, {m_parts, m_lines, m_logo, m_ownLines, wordsCard, startOverRow},
                                    m_previewHeader, centredBill(m_preview));
    body->setObjectName(QStringLiteral("billDesignBody"));
    return body;
}

QString BillDesignScreen::previewSubtitle() const {
    return QStringLiteral("A sample bill on your ") + QString::number(m_paperMm) + QStringLiteral(" mm paper");
}

bool BillDesignScreen::isDirty() const {
    const AppSettings& stored = m_settings.state();
    // Designs are compared by their encoded form, so an edit that is undone by hand counts as
    // clean again. The units switch is stored beside the design and needs its own check.
    return m_draft->design().encode() != stored.billDesign.encode() || m_draft->units() != stored.showItemUnits;
}

ReceiptData BillDesignScreen::sample(const BillDesign& design) const {
    // Works on a copy, so the stored settings stay as they are. The units come from the draft even
    // when the design is one of the gallery's, so all the samples show the unsaved choice.
    AppSettings settings = m_settings.state();
    settings.billDesign = design;
    settings.showItemUnits = m_draft->units();
    return ReceiptBuilder::samplePreview(ReceiptBuilder::sampleSale(settings), settings);
}

QList<BillEl> BillDesignScreen::sampleElements(const BillDesign& design) const {
    // The design is used twice: inside the sample's settings and as the layout's own argument.
    // Both must be the same one.
    return BillLayout::build(sample(design), design, m_cols);
}

void BillDesignScreen::redraw() {
    m_preview->setElements(sampleElements(m_draft->design()));
    m_gallery->refresh(m_draft->design(), m_cols);
    const bool dirty = isDirty();
    m_save->setLabel(dirty ? QStringLiteral("Save design") : QStringLiteral("Saved"));
    // Stays disabled while a save runs, even if the draft still differs from what is stored.
    m_save->setEnabled(dirty && !m_saving);
    m_save->setToolTip(dirty ? QString() : QStringLiteral("Nothing to save: the bill is as stored"));
}

void BillDesignScreen::paperChanged() {
    const PrinterSettings printer = m_printer.state().clamped();
    // The signal also comes for printer settings that do not touch the paper; those need no new
    // layout.
    if (printer.paper().cols == m_cols && printer.paperWidth == m_paperMm) return;
    m_cols = printer.paper().cols;
    m_paperMm = printer.paperWidth;
    // The header text is built from m_paperMm, so the new width must be stored first.
    m_previewHeader->setSubtitle(previewSubtitle());
    redraw();
}

// The current draft is passed along as the source of what stays, such as the logo and own lines.
// This changes the draft alone; the user still has to save.
void BillDesignScreen::useReady(const BillDesign& ready) { m_draft->set(BillDesignTexts::fromReady(ready, m_draft->design(), true)); }

void BillDesignScreen::startOver() {
    // Emptied before the draft is set, so an edit this makes to the draft at once is replaced by
    // the whole Classic design. Unlike useReady(), nothing of the current design is carried over
    // here.
    m_ownLines->field()->setText(QString());
    m_draft->set(BillDesigns::classic());
}

void BillDesignScreen::save() {
    // The shortcut does not pass through the button, so its disabled state is no protection here:
    // a second save or one with no changes must be stopped in this place.
    if (m_saving || !isDirty()) return;
    // Copied now, so edits made while the save runs cannot change what is being stored. Such edits
    // leave the draft dirty, and the button offers them once the save is done.
    const BillDesign design = m_draft->design();
    const bool units = m_draft->units();
    m_saving = true;
    // Changes two fields on the settings handed in, so the others keep their current values
    // instead of going back to an older copy.
    QFuture<void> stored = m_settings.update([design, units](const AppSettings& s) {
        AppSettings next = s;
        next.billDesign = design;
        next.showItemUnits = units;
        return next;
    });
    whenDone(this, stored, [this](const QFuture<void>& done) {
        // Cleared on success and failure alike, and before redraw(), which reads it. After a
        // failure with the draft still dirty, the button is enabled again for another try.
        m_saving = false;
        if (!ZFailure::failed(this, done, QStringLiteral("Could not save the design: ")))
            ZFeedback::success(this, QStringLiteral("Bill design saved"));
        redraw();
    });
    // Shows the button as disabled while the save is under way.
    redraw();
}

void BillDesignScreen::openPart(BillPart part) {
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Changes show in the preview");
    options.scrollable = true;
    // The sheet edits the shared draft directly, so the preview follows through redraw(). Its
    // result is not read here, and closing it undoes nothing.
    ZFeedback::sheet<bool>(this, new BillPartSheet(*m_draft, part), toLabel(part), options);
}

void BillDesignScreen::openPreview() {
    // A separate view, filled once with the draft as it is now; redraw() updates m_preview, not
    // this one.
    auto* view = new BillView(sampleElements(m_draft->design()), true);
    view->setObjectName(QStringLiteral("previewSheetBill"));
    ZSheetOptions options;
    options.subtitle = previewSubtitle();
    options.scrollable = true;
    ZFeedback::sheet<bool>(this, centredBill(view), QStringLiteral("Preview"), options);
}
