/*
 * Builds the label settings page: a live preview and sections of controls that edit one
 * LabelSettings value, m_s. A control hands its change to apply(), which updates m_s, renews the
 * result the page goes back with, saves, and calls sync(). sync() repaints the preview and runs
 * the closures in m_syncs that the section builders registered, so controls, hidden rows and
 * warnings are set from m_s again. The sections must therefore be built before the first sync().
 * It also runs when the bill printer's or the shop's settings change, and around a test print.
 */
#include "screens/labels/label_settings_screen.h"

#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/screen_blocks.h"
#include "screens/labels/label_job.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/label_preview.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <cmath>

namespace {

// Set as a fixed width in the wide layout only; arrange() has to lift it again when the card moves
// above the sections.
constexpr int kPreviewWidth = 420;  // the preview column beside the sections

// Width and height of one label in millimetres, the units of widthMm and heightMm.
struct ReadySize {
    double width;
    double height;
};
// sizeSection() turns each entry into a chip key such as "50x25", parses that key on a click and
// compares the numbers exactly with m_s. A new size must survive the trip through text unchanged,
// or its chip would not light up after being chosen.
constexpr ReadySize kReadySizes[] = {{50, 25}, {38, 25}, {40, 30}, {50, 30}, {48, 40}, {58, 40}};


ZText* settingsCaption(const QString& text) {
    auto* t = new ZText(text, ZTextKind::caption);
    t->setColor(&ZColors::textMuted);
    return t;
}

// Used by the use-by chips and by the use-by row's subtitle, so both word the same number alike.
QString days(int n) { return ZFormat::count(n, QStringLiteral("day")); }

}  // namespace

// ---- the installed-printer picker ----

namespace {

// The picker's body: loading, none, or one row per printer.
class InstalledPrinterList : public QWidget {
public:
    // The list of printers arrives later, so the constructor only puts up a placeholder row and
    // starts the search; the callback swaps the placeholder for the result. A failed search ends
    // in the same empty state as a computer without printers.
    InstalledPrinterList(ProviderContainer& container) {
        setObjectName(QStringLiteral("installedPrinters"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(ZSpace::noMargins);
        m_layout->setSpacing(ZSpace::xxs);
        auto* loading = new ZSkeletonRow;
        loading->setObjectName(QStringLiteral("printersLoading"));
        m_layout->addWidget(loading);
        whenDone(this, PrinterLinks::installed(container.read(spoolerProvider).spooler),
                 [this, loading](const QFuture<QList<FoundPrinter>>& done) {
                     const QList<FoundPrinter> found = valueOf(done).value_or(QList<FoundPrinter>());  // failed: none installed
                     // deleteLater() removes the row only once control is back in the event loop;
                     // hiding it first keeps it from standing above the result until then.
                     loading->hide();
                     loading->deleteLater();
                     show(found);
                 });
    }

private:
    // Called once, when the search ends, so it adds rows without clearing old ones. The name hides
    // QWidget::show() for this class: showing the widget itself from in here needs the qualified
    // name.
    void show(const QList<FoundPrinter>& found) {
        if (found.isEmpty()) {
            auto* empty = new ZEmptyState(ZIcon("print_disabled"), QStringLiteral("No printers installed"),
                                          QStringLiteral("Install the label printer's driver (from its CD or the maker's "
                                                         "website), then come back."),
                                          ZTone::brand, true);
            empty->setObjectName(QStringLiteral("noPrinters"));
            m_layout->addWidget(empty);
            return;
        }
        for (const FoundPrinter& p : found) {
            auto* row = new ZListRow(p.name, p.detail);
            row->setObjectName(QStringLiteral("installed-") + p.id);
            row->setIcon(ZIcon("print"), ZTone::brand);
            row->setChevron(true);
            row->setTappable(true);
            // Both captures are copies because the list is gone by the time of a click. The value
            // handed to closeSheet() has to be a FoundPrinter, the type
            // showInstalledPrinterPicker() opens its sheet for.
            connect(row, &ZControl::clicked, row, [row, p] { ZFeedback::closeSheet(row, p); });
            m_layout->addWidget(row);
        }
    }

    QVBoxLayout* m_layout;
};

}  // namespace

// The result is empty when no printer was picked; pickPrinter() then leaves the settings as they
// are.
QFuture<std::optional<FoundPrinter>> showInstalledPrinterPicker(QWidget* context, ProviderContainer& container) {
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Printers installed on this computer");
    options.scrollable = true;
    return ZFeedback::sheet<FoundPrinter>(context, new InstalledPrinterList(container),
                                          QStringLiteral("Choose the label printer"), options);
}

// ---- LabelSettingsScreen ----

LabelItem LabelSettingsScreen::sampleItem() {
    // Carries a value for each part of a label: name, unit, barcode, and a price below the MRP
    // (320 against 345), so the two figures can be told apart in the preview. The barcode
    // satisfies the EAN-13 check: 28 + 3 × 34 = 130, a multiple of ten, hence the last digit 0.
    LabelItem item;
    item.name = QStringLiteral("Matta Rice Premium 5 kg");
    item.price = 320;
    item.unit = QStringLiteral("pc");
    item.mrp = 345;
    item.barcode = QStringLiteral("8901234567890");
    item.copies = 1;
    return item;
}

LabelItem LabelSettingsScreen::testItem() {
    // The name mixes Latin and Malayalam letters, so one printed label shows how both scripts come
    // out. The unit is left empty, unlike in the preview's sample.
    LabelItem item;
    item.name = QStringLiteral("Test label · ടെസ്റ്റ്");
    item.price = 99;
    item.unit = QString();
    item.mrp = 120;
    item.barcode = QStringLiteral("2012345678901");
    item.copies = 1;
    return item;
}

QString LabelSettingsScreen::mmText(double mm) {
    // Whole values lose the decimal and others keep one: 2.0 gives "2 mm", 1.5 gives "1.5 mm". It
    // words the choices for the blank edge and the barcode height.
    if (mm == std::floor(mm)) return QString::number(qint64(mm)) + QStringLiteral(" mm");
    return QString::number(mm, 'f', 1) + QStringLiteral(" mm");
}

// The order matters. The preview card and the sections come first, since arrange() moves the card
// and sync() writes to widgets the sections create; the page is then built around them, and sync()
// comes last to give the controls their values.
LabelSettingsScreen::LabelSettingsScreen(ProviderContainer& container, LabelSettings settings, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_s(std::move(settings)) {
    setObjectName(QStringLiteral("LabelSettingsScreen"));
    auto* body = new QWidget;
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, body);
    m_columns->setContentsMargins(ZSpace::noMargins);
    m_columns->setSpacing(ZSpace::xl);
    // The card stays without a parent here. arrange() takes that as the sign that it has not been
    // placed yet.
    m_previewCard = previewCard();

    m_sectionsColumn = screenColumn(0);
    m_sectionsColumn->layout()->setContentsMargins(int(ZPage::sideSpace),
                                                   ZSpace::xxs, int(ZPage::sideSpace), ZSpace::x4l);
    m_sectionsColumn->layout()->addWidget(buildSections());
    static_cast<QVBoxLayout*>(m_sectionsColumn->layout())->addStretch(1);
    // The column is resized with the viewport and there is no horizontal bar, so content too wide
    // for the page is cut off instead of scrolled to. Chips in the sections wrap for that reason.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("labelSettingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setWidget(m_sectionsColumn);
    // The stretch of 1 gives the sections the spare width; the preview's side column is inserted
    // without a stretch.
    m_columns->addWidget(m_scroll, 1);

    ZPageSpec spec;
    spec.title = QStringLiteral("Label settings");
    spec.maxWidth = 1200;
    spec.padding = ZSpace::noMargins;
    // The starting value, returned if nothing is changed. apply() replaces it after each change,
    // so the caller gets the latest settings without a save button.
    spec.backResult = QVariant::fromValue(m_s);
    build(body, spec);

    // The preview, the too-wide warning and the test print depend on the bill printer, and the
    // preview on the shop name. Neither is part of m_s, so a change to them has to trigger sync()
    // from here.
    connect(&m_container.read(printerSettingsProvider), &PrinterSettingsController::changed, this,
            &LabelSettingsScreen::sync);
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, &LabelSettingsScreen::sync);
    arrange();
    sync();
}

// Sets m_preview, which sync() dereferences without a check, so this must run before the first
// sync().
QWidget* LabelSettingsScreen::previewCard() {
    auto* card = new ZCard(ZCardTone::plain, 14);
    card->setObjectName(QStringLiteral("labelPreviewCard"));
    auto* title = new ZText(QStringLiteral("Preview"), ZTextKind::label);
    card->add(title);
    m_preview = new LabelPreview(previewHeight);
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    card->add(m_preview);
    card->add(settingsCaption(QStringLiteral("What prints, with a sample product. Change anything below and it shows here.")));
    return card;
}

// Runs on each resize, but arrange() returns early unless the width has crossed wideFrom.
void LabelSettingsScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    arrange();
}

// Moves the one preview card between two places: a side column of its own on a wide page, or the
// top of the scrolled sections on a narrow one. The card is never rebuilt, so m_preview stays
// valid through each move.
void LabelSettingsScreen::arrange() {
    const bool wide = width() >= wideFrom;
    // The width test alone would not do: on the first call the card has no parent yet and must be
    // placed even if the layout already matches m_wide.
    if (wide == m_wide && m_previewCard->parentWidget()) return;
    m_wide = wide;
    auto* sections = static_cast<QVBoxLayout*>(m_sectionsColumn->layout());
    if (wide) {
        // The preview stays in view beside the sections.
        sections->removeWidget(m_previewCard);
        // removeWidget() takes the gap out of the layout but neither hides nor deletes it. It is
        // hidden and kept, ready for the next narrow layout.
        if (m_previewGap) {
            sections->removeWidget(m_previewGap);
            m_previewGap->hide();
        }
        m_previewCard->setFixedWidth(kPreviewWidth);
        // A new side column is made on each switch to wide, and the narrow branch deletes it
        // again. Adding the card to its layout makes the column the card's parent.
        auto* side = new QWidget;
        side->setObjectName(QStringLiteral("previewSide"));
        auto* l = new QVBoxLayout(side);
        l->setContentsMargins(int(ZPage::sideSpace), ZSpace::xxs, ZSpace::none, ZSpace::none);
        l->addWidget(m_previewCard);
        l->addStretch(1);
        m_columns->insertWidget(0, side);
    } else {
        // Finds the side column to remove later. It is null when the card has no parent yet, or
        // when it already sits in the sections column.
        QWidget* side = m_previewCard->parentWidget() != m_sectionsColumn ? m_previewCard->parentWidget() : nullptr;
        // setFixedWidth() set both the minimum and the maximum to 420, so both must be released;
        // with one left in place the card could not follow the column's width in both directions.
        m_previewCard->setMinimumWidth(ZSpace::none);
        m_previewCard->setMaximumWidth(QWIDGETSIZE_MAX);
        // This has to come before the side column is deleted below. Inserting the card gives it a
        // new parent; as a child of the side column it would be destroyed along with it.
        sections->insertWidget(0, m_previewCard);
        // Made on the first narrow layout and reused after that, at index 1, right below the card.
        if (!m_previewGap) m_previewGap = screenGap(16);
        sections->insertWidget(1, m_previewGap);
        m_previewGap->show();
        if (side && side != this) {
            m_columns->removeWidget(side);
            side->deleteLater();
        }
    }
    // Qt hides a widget when its parent changes, so the card is shown again whichever way it
    // moved.
    m_previewCard->show();
}

// The printer kind, its note and the printer row.
QList<QWidget*> LabelSettingsScreen::printerSection() {
    // The note and the printer row start out empty: sync() writes the note from kindNote(), and
    // syncPrinterRow() fills m_printerHolder. Both are used there without a null check.
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("Printer"));
    auto* kinds = new ZSegmented({{int(LabelPrinterKind::billPrinter), QStringLiteral("Bill printer"), ZIcon("receipt")},
                                  {int(LabelPrinterKind::labelPrinter), QStringLiteral("Label printer"), ZIcon("label")},
                                  {int(LabelPrinterKind::driver), QStringLiteral("Printer driver"), ZIcon("print")}});
    kinds->setObjectName(QStringLiteral("labelKind"));
    // The kind travels through the chips as an int and is cast back here, so the option values
    // above must be LabelPrinterKind values.
    connect(kinds, &ZSegmented::chosen, this, [this](const QVariant& v) { apply({.kind = LabelPrinterKind(v.toInt())}); });
    m_syncs << [this, kinds] { kinds->setSelected(int(m_s.kind)); };
    m_kindNote = settingsCaption(QString());
    m_kindNote->setObjectName(QStringLiteral("kindNote"));
    m_printerHolder = screenColumn(0);
    m_printerHolder->setObjectName(QStringLiteral("printerRowHolder"));
    auto* printerBlock = screenColumn(8);
    printerBlock->layout()->addWidget(kinds);
    printerBlock->layout()->addWidget(m_kindNote);
    printerBlock->layout()->addWidget(m_printerHolder);
    blocks << printerBlock << screenGap(20);
    return blocks;
}

// The label size, gaps, labels across and the too-wide warning.
QList<QWidget*> LabelSettingsScreen::sizeSection() {
    // The size chips set width and height together, the steppers and choices below set one value
    // each, and the rows about several labels across appear only when they apply.
    QList<QWidget*> blocks;
    auto* sizeHeader = new ZSectionHeader(QStringLiteral("Label size"));
    m_syncs << [this, sizeHeader] { sizeHeader->setSubtitle(m_s.size().label()); };
    blocks << sizeHeader;
    auto* sizeCard = new ZCard(ZCardTone::plain, 14);
    QList<ZChoice> ready;
    for (const ReadySize& r : kReadySizes)
        ready << ZChoice{QStringLiteral("%1x%2").arg(r.width).arg(r.height), LabelSize{r.width, r.height, 2}.label(), {}};
    // This key has no "x" in it and is caught before the split below, which expects two numbers.
    ready << ZChoice{QStringLiteral("other"), QStringLiteral("Other size"), ZIcon("straighten")};
    auto* sizes = new ZFilterChips(ready);
    sizes->setObjectName(QStringLiteral("labelSizes"));
    sizes->setWrap(true);
    connect(sizes, &ZFilterChips::chosen, this, [this, sizes](const QVariant& v) {
        const QString key = v.toString();
        // A click has already marked this chip. With 50 × 25 in use, sync() puts the mark back on
        // "50x25" before the prompt opens, so cancelling the prompt leaves the right chip marked.
        if (key == QStringLiteral("other")) {
            sync();  // the action chip is not a choice
            customSize();
            return;
        }
        // "50x25" gives a width of 50 and a height of 25. Both go into one apply(), so the page is
        // saved and repainted once, never with the new width and the old height. The gap is left
        // as it was.
        const QStringList wh = key.split(QLatin1Char('x'));
        apply({.widthMm = wh.value(0).toDouble(), .heightMm = wh.value(1).toDouble()});
        Q_UNUSED(sizes);
    });
    // A size that is not in the list, such as 45 × 25 from the prompt, leaves the variant invalid,
    // and no chip is marked.
    m_syncs << [this, sizes] {
        QVariant selected;
        for (const ReadySize& r : kReadySizes)
            if (r.width == m_s.widthMm && r.height == m_s.heightMm)
                selected = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
        sizes->setSelected(selected);
    };
    sizeCard->add(sizes);
    // The same gap can be set in the size prompt, which clamps to the same 0 to 10 mm; keep the
    // two ranges alike.
    sizeCard->add(nudge(QStringLiteral("gapNudge"), QStringLiteral("Gap between labels"), &LabelSettings::gapMm,
                        &LabelSettings::Changes::gapMm, 0, 10));
    QList<std::pair<QVariant, QString>> acrossOptions;
    for (int n : {1, 2, 3, 4}) acrossOptions.append({n, n == 1 ? QStringLiteral("One") : QString::number(n) + QStringLiteral(" across")});
    sizeCard->add(choices(QStringLiteral("acrossChoices"), QStringLiteral("Labels across the roll"), acrossOptions,
                          [](const LabelSettings& s) { return QVariant(s.across); },
                          [](const QVariant& v) { return LabelSettings::Changes{.across = v.toInt()}; }));
    QWidget* colGap = nudge(QStringLiteral("colGapNudge"), QStringLiteral("Gap between them"), &LabelSettings::colGapMm,
                            &LabelSettings::Changes::colGapMm, 0, 10);
    // Hiding the stepper does not reset colGapMm: going back from one label to several brings the
    // earlier gap back.
    showWhen(colGap, [](const LabelSettings& s) { return s.across > 1; });
    sizeCard->add(colGap);
    auto* rowNote = settingsCaption(QString());
    rowNote->setObjectName(QStringLiteral("rowWidthNote"));
    m_syncs << [this, rowNote] {
        rowNote->setText(QStringLiteral("A row is ") + LabelSize::n(m_s.rowWidthMm()) +
                         QStringLiteral(" mm wide. An odd number of labels leaves the last one blank."));
    };
    showWhen(rowNote, [](const LabelSettings& s) { return s.across > 1; });
    sizeCard->add(rowNote);
    auto* tooWideHolder = screenColumn(0);
    sizeCard->add(tooWideHolder);
    // Shows, changes or removes the warning on each sync(). The holder keeps at most one child:
    // the banner, or an empty column after a warning has gone.
    m_syncs << [this, tooWideHolder] {
        const auto message = LabelPrinter::tooWide(m_s, m_container.read(printerSettingsProvider).state());
        auto* current = tooWideHolder->findChild<ZBanner*>(QStringLiteral("tooWideBanner"));
        // The banner's text is read back from the "message" property set below. A missing or
        // hidden banner counts as an empty text, which is also what no warning gives, so one
        // comparison covers all the cases.
        QString shown = current && current->isVisibleTo(tooWideHolder) ? current->property("message").toString() : QString();
        // With the same text nothing is replaced; otherwise the banner would be rebuilt on each
        // change anywhere on the page.
        if (shown == message.value_or(QString())) return;
        QWidget* next = nullptr;
        if (message) {
            auto* banner = new ZBanner(*message, ZTone::warning);
            banner->setObjectName(QStringLiteral("tooWideBanner"));
            banner->setProperty("message", *message);
            banner->setIcon(ZIcon("straighten"));
            next = banner;
        } else {
            next = screenColumn(0);
        }
        // Null the first time a warning appears, as the holder is still empty then.
        QWidget* old = tooWideHolder->layout()->count() ? tooWideHolder->layout()->itemAt(0)->widget() : nullptr;
        replaceBlock(tooWideHolder, old, next);
    };
    blocks << sizeCard << screenGap(20);
    return blocks;
}

// What a product label carries, the use-by days, the extra line and barcodes made.
QList<QWidget*> LabelSettingsScreen::contentSection() {
    // Mostly on/off rows bound to one setting each. The rows that refine another one, the MRP
    // wording and the use-by days, are shown only while the setting they refine is on.
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("On a product label"));
    auto* showCard = new ZCard(ZCardTone::plain, 6);
    showCard->add(toggle(QStringLiteral("showShop"), QStringLiteral("Shop name"), {}, ZIcon("storefront"),
                         &LabelSettings::showShop, &LabelSettings::Changes::showShop));
    showCard->add(toggle(QStringLiteral("showName"), QStringLiteral("Product name"), {}, ZIcon("title"),
                         &LabelSettings::showName, &LabelSettings::Changes::showName));
    showCard->add(toggle(QStringLiteral("showPrice"), QStringLiteral("Price"), {}, ZIcon("currency_rupee"),
                         &LabelSettings::showPrice, &LabelSettings::Changes::showPrice));
    QWidget* mrp = toggle(QStringLiteral("priceAsMrp"), QStringLiteral("Call the price MRP"),
                          QStringLiteral("MRP ₹980 — as garment and textile labels do"), ZIcon("sell"),
                          &LabelSettings::priceAsMrp, &LabelSettings::Changes::priceAsMrp);
    showWhen(mrp, [](const LabelSettings& s) { return s.showPrice; });
    showCard->add(mrp);
    showCard->add(toggle(QStringLiteral("showBarcode"), QStringLiteral("Barcode"), {}, ZIcon("qr_code_scanner"),
                         &LabelSettings::showBarcode, &LabelSettings::Changes::showBarcode));
    showCard->add(toggle(QStringLiteral("showPacked"), QStringLiteral("Packed date"), QStringLiteral("Today's date"),
                         ZIcon("today"), &LabelSettings::showPacked, &LabelSettings::Changes::showPacked));
    // toggle() returns a plain QWidget pointer but creates a ZToggleRow. The cast depends on that,
    // and is needed to reach setSubtitle().
    auto* bestBefore = static_cast<ZToggleRow*>(toggle(QStringLiteral("showBestBefore"), QStringLiteral("Use-by date"), {},
                                                       ZIcon("event"), &LabelSettings::showBestBefore,
                                                       &LabelSettings::Changes::showBestBefore));
    // The number of days is chosen further down, so the subtitle is set on each sync() to follow
    // it.
    m_syncs << [this, bestBefore] {
        bestBefore->setSubtitle(days(m_s.bestBeforeDays) + QStringLiteral(" after packing"));
    };
    showCard->add(bestBefore);
    blocks << showCard;
    QList<std::pair<QVariant, QString>> dayOptions;
    for (int d : {1, 2, 3, 5, 7, 15, 30, 90, 180}) dayOptions.append({d, days(d)});
    QWidget* dayChips = choices(QStringLiteral("bestBeforeDays"), QString(), dayOptions,
                                [](const LabelSettings& s) { return QVariant(s.bestBeforeDays); },
                                [](const QVariant& v) { return LabelSettings::Changes{.bestBeforeDays = v.toInt()}; });
    showWhen(dayChips, [](const LabelSettings& s) { return s.showBestBefore; });
    blocks << screenGap(8) << dayChips << screenGap(12);
    m_extra = new ZTextField;
    m_extra->setObjectName(QStringLiteral("extraLine"));
    m_extra->setLabel(QStringLiteral("Extra line on every label (optional)"));
    m_extra->setHint(QStringLiteral("e.g. Thank you · ph 98765 43210"));
    m_extra->setMaxLength(120);
    // Filled before the signal is connected, so the stored text does not arrive in apply() as an
    // edit.
    m_extra->setText(m_s.extraLine);
    // Each change of the text is applied, and so saved, at once. When sync() writes m_s.extraLine
    // into the field, the text equals the setting and this does nothing.
    connect(m_extra, &ZTextField::changed, this, [this](const QString& text) {
        if (text != m_s.extraLine) apply({.extraLine = text});
    });
    blocks << m_extra << screenGap(8);
    // Separate from the card above because it does not change what the label shows, but whether
    // products lacking a barcode get one.
    auto* autoCard = new ZCard(ZCardTone::plain, 6);
    autoCard->add(toggle(QStringLiteral("autoBarcode"), QStringLiteral("Make barcodes for products without one"),
                         QStringLiteral("Saved on the product, so the label scans at billing"), ZIcon("qr_code"),
                         &LabelSettings::autoBarcode, &LabelSettings::Changes::autoBarcode));
    blocks << autoCard << screenGap(20);
    return blocks;
}

// Text sizes, lines, alignment, the blank edge and bold.
QList<QWidget*> LabelSettingsScreen::textSection() {
    // Sizes are percentages kept as ints, one per kind of text. The dates, the MRP and the extra
    // line share infoSize, so they cannot be sized apart.
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("Text on the label"),
                                 QStringLiteral("100% is the size that fits; bigger may push the least needed lines off"));
    auto* textCard = new ZCard(ZCardTone::plain, 14);
    textCard->add(percent(QStringLiteral("shopSize"), QStringLiteral("Shop name"), &LabelSettings::shopSize,
                          &LabelSettings::Changes::shopSize));
    textCard->add(percent(QStringLiteral("nameSize"), QStringLiteral("Product name"), &LabelSettings::nameSize,
                          &LabelSettings::Changes::nameSize));
    textCard->add(percent(QStringLiteral("priceSize"), QStringLiteral("Price"), &LabelSettings::priceSize,
                          &LabelSettings::Changes::priceSize));
    textCard->add(percent(QStringLiteral("infoSize"), QStringLiteral("MRP, dates, extra line"), &LabelSettings::infoSize,
                          &LabelSettings::Changes::infoSize));
    textCard->add(choices(QStringLiteral("nameLines"), QStringLiteral("Product name on"),
                          {{1, QStringLiteral("One line")}, {2, QStringLiteral("2 lines")}, {3, QStringLiteral("3 lines")}},
                          [](const LabelSettings& s) { return QVariant(s.nameLines); },
                          [](const QVariant& v) { return LabelSettings::Changes{.nameLines = v.toInt()}; }));
    // The options carry bools: false for centred, true for the left. They are compared with the
    // setting as variants, like the numbers in the other choices.
    textCard->add(choices(QStringLiteral("alignLeft"), QStringLiteral("Line up"),
                          {{false, QStringLiteral("Centred")}, {true, QStringLiteral("From the left")}},
                          [](const LabelSettings& s) { return QVariant(s.alignLeft); },
                          [](const QVariant& v) { return LabelSettings::Changes{.alignLeft = v.toBool()}; }));
    QList<std::pair<QVariant, QString>> margins;
    // Auto is -1 here, because 0 is a real choice, "0 mm", with no blank edge. The halves are
    // exact in binary, so comparing these doubles for equality finds the chosen chip.
    for (double m : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 3.0}) margins.append({m, m < 0 ? QStringLiteral("Auto") : mmText(m)});
    textCard->add(choices(QStringLiteral("marginMm"), QStringLiteral("Blank edge inside the label"), margins,
                          [](const LabelSettings& s) { return QVariant(s.marginMm); },
                          [](const QVariant& v) { return LabelSettings::Changes{.marginMm = v.toDouble()}; }));
    textCard->add(toggle(QStringLiteral("boldName"), QStringLiteral("Product name in bold"), {}, ZIcon("text_fields"),
                         &LabelSettings::boldName, &LabelSettings::Changes::boldName));
    textCard->add(toggle(QStringLiteral("boldPrice"), QStringLiteral("Price in bold"), {}, ZIcon("text_fields"),
                         &LabelSettings::boldPrice, &LabelSettings::Changes::boldPrice));
    blocks << textCard << screenGap(20);
    return blocks;
}

// The barcode's height, bars, digits and place, with barcodes on.
QList<QWidget*> LabelSettingsScreen::barcodeSection() {
    QList<QWidget*> blocks;
    auto* barcodeHeader = new ZSectionHeader(QStringLiteral("Barcode"));
    auto* barcodeCard = new ZCard(ZCardTone::plain, 14);
    QList<std::pair<QVariant, QString>> heights;
    // Here 0 stands for Auto, as a barcode without height is no choice; the blank edge above uses
    // -1 instead.
    for (double h : {0.0, 5.0, 6.0, 8.0, 10.0, 12.0, 15.0, 20.0}) heights.append({h, h == 0 ? QStringLiteral("Auto") : mmText(h)});
    barcodeCard->add(choices(QStringLiteral("barcodeHeight"), QStringLiteral("Height"), heights,
                             [](const LabelSettings& s) { return QVariant(s.barcodeHeightMm); },
                             [](const QVariant& v) { return LabelSettings::Changes{.barcodeHeightMm = v.toDouble()}; }));
    barcodeCard->add(choices(QStringLiteral("barcodeModule"), QStringLiteral("Bar thickness"),
                             {{0, QStringLiteral("Auto")},
                              {1, QStringLiteral("Thin")},
                              {2, QStringLiteral("Normal")},
                              {3, QStringLiteral("Thick")},
                              {4, QStringLiteral("Extra thick")}},
                             [](const LabelSettings& s) { return QVariant(s.barcodeModule); },
                             [](const QVariant& v) { return LabelSettings::Changes{.barcodeModule = v.toInt()}; }));
    barcodeCard->add(settingsCaption(
        QStringLiteral("Thicker bars scan easier; if a size does not fit the label, the widest that fits is used.")));
    barcodeCard->add(toggle(QStringLiteral("showDigits"), QStringLiteral("Numbers under the barcode"), {}, ZIcon("numbers"),
                            &LabelSettings::showDigits, &LabelSettings::Changes::showDigits));
    barcodeCard->add(toggle(QStringLiteral("barcodeOnTop"), QStringLiteral("Barcode above the text"), {},
                            ZIcon("arrow_upward"), &LabelSettings::barcodeOnTop, &LabelSettings::Changes::barcodeOnTop));
    auto* barcodeGap = screenGap(20);
    // The gap gets the rule as well as the header and the card; without it the hidden section
    // would leave 20 pixels of empty space.
    for (QWidget* w : QList<QWidget*>{barcodeHeader, barcodeCard, barcodeGap})
        showWhen(w, [](const LabelSettings& s) { return s.showBarcode; });
    blocks << barcodeHeader << barcodeCard << barcodeGap;
    return blocks;
}

// A TSPL label printer's darkness, speed, sensor and tear.
QList<QWidget*> LabelSettingsScreen::labelPrinterSection() {
    // Shown for the labelPrinter kind only. The values stay in m_s when the section is hidden and
    // are back when that kind is chosen again.
    QList<QWidget*> blocks;
    auto* tsplHeader = new ZSectionHeader(QStringLiteral("Label printer"),
                                          QStringLiteral("For TSPL label printers (TSC, TVS LP, Xprinter, Gainscha…)"));
    auto* tsplCard = new ZCard(ZCardTone::plain, 14);
    QList<std::pair<QVariant, QString>> densities;
    // The printer's own darkness is -1, while its own speed below is 0, so the two lists mark "no
    // choice" with different values.
    for (int d : {-1, 4, 6, 8, 10, 12, 15}) densities.append({d, d < 0 ? QStringLiteral("Printer's own") : QString::number(d)});
    tsplCard->add(choices(QStringLiteral("density"), QStringLiteral("Darkness"), densities,
                          [](const LabelSettings& s) { return QVariant(s.density); },
                          [](const QVariant& v) { return LabelSettings::Changes{.density = v.toInt()}; }));
    QList<std::pair<QVariant, QString>> speeds;
    for (int sp : {0, 2, 3, 4, 5, 6}) speeds.append({sp, sp == 0 ? QStringLiteral("Printer's own") : QString::number(sp) + QStringLiteral(" in/s")});
    tsplCard->add(choices(QStringLiteral("speed"), QStringLiteral("Speed"), speeds,
                          [](const LabelSettings& s) { return QVariant(s.speed); },
                          [](const QVariant& v) { return LabelSettings::Changes{.speed = v.toInt()}; }));
    QList<std::pair<QVariant, QString>> sensors;
    // The sensor goes through the variant as an int, both in the options and in the value read
    // back, so that the two compare equal.
    for (LabelSensor sensor : {LabelSensor::gap, LabelSensor::blackMark, LabelSensor::continuous})
        sensors.append({int(sensor), toLabel(sensor)});
    tsplCard->add(choices(QStringLiteral("sensor"), QStringLiteral("How it finds each label"), sensors,
                          [](const LabelSettings& s) { return QVariant(int(s.sensor)); },
                          [](const QVariant& v) { return LabelSettings::Changes{.sensor = LabelSensor(v.toInt())}; }));
    tsplCard->add(settingsCaption(
        QStringLiteral("Faint print: more darkness or less speed. Black mark: the gap above is the mark's height.")));
    // This stepper and the one in billTearSection() edit the same tearMm. Only one of them is
    // shown at a time, by printer kind, and this one also allows moving back, down to -10 mm.
    tsplCard->add(nudge(QStringLiteral("tsplTear"), QStringLiteral("Move out after printing (to tear)"),
                        &LabelSettings::tearMm, &LabelSettings::Changes::tearMm, -10, 20));
    auto* tsplGap = screenGap(20);
    for (QWidget* w : QList<QWidget*>{tsplHeader, tsplCard, tsplGap})
        showWhen(w, [](const LabelSettings& s) { return s.kind == LabelPrinterKind::labelPrinter; });
    blocks << tsplHeader << tsplCard << tsplGap;
    return blocks;
}

// A bill printer's paper out for tearing.
QList<QWidget*> LabelSettingsScreen::billTearSection() {
    QList<QWidget*> blocks;
    auto* billTearCard = new ZCard(ZCardTone::plain, 14);
    // The counterpart of the tear stepper for label printers: the same setting, but the range
    // starts at 0, so it offers no backward move.
    billTearCard->add(nudge(QStringLiteral("billTear"), QStringLiteral("Paper out after printing (to tear)"),
                            &LabelSettings::tearMm, &LabelSettings::Changes::tearMm, 0, 20));
    auto* billTearGap = screenGap(20);
    for (QWidget* w : QList<QWidget*>{billTearCard, billTearGap})
        showWhen(w, [](const LabelSettings& s) { return s.kind == LabelPrinterKind::billPrinter; });
    blocks << billTearCard << billTearGap;
    return blocks;
}

// Moving, flipping and inverting labels that print in the wrong place.
QList<QWidget*> LabelSettingsScreen::placeSection() {
    // Corrections for output that lands wrongly. Sideways the label can move both ways, -10 to 10
    // mm; vertically only down, 0 to 20 mm.
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("If labels print in the wrong place"));
    auto* placeCard = new ZCard(ZCardTone::plain, 14);
    placeCard->add(nudge(QStringLiteral("offsetX"), QStringLiteral("Move right / left"), &LabelSettings::offsetXmm,
                         &LabelSettings::Changes::offsetXmm, -10, 10));
    placeCard->add(nudge(QStringLiteral("offsetY"), QStringLiteral("Move down"), &LabelSettings::offsetYmm,
                         &LabelSettings::Changes::offsetYmm, 0, 20));
    QWidget* flip = toggle(QStringLiteral("flip"), QStringLiteral("Upside down"),
                           QStringLiteral("Turn on if labels come out upside down"), ZIcon("unfold_more"),
                           &LabelSettings::flip, &LabelSettings::Changes::flip);
    QWidget* invert = toggle(QStringLiteral("invert"), QStringLiteral("Invert"),
                             QStringLiteral("Turn on if labels print as a black block"), ZIcon("brightness_6"),
                             &LabelSettings::invert, &LabelSettings::Changes::invert);
    // Upside down and Invert are hidden for a bill printer and shown for the other two kinds. Slow
    // sending has no such rule and stays for all three.
    for (QWidget* w : {flip, invert}) showWhen(w, [](const LabelSettings& s) { return s.kind != LabelPrinterKind::billPrinter; });
    placeCard->add(flip);
    placeCard->add(invert);
    placeCard->add(toggle(QStringLiteral("slow"), QStringLiteral("Slow sending"),
                          QStringLiteral("Turn on if labels print garbled or half"), ZIcon("hourglass_empty"),
                          &LabelSettings::slow, &LabelSettings::Changes::slow));
    blocks << placeCard << screenGap(20);
    return blocks;
}

// "Print a test label", busy while a test prints.
QWidget* LabelSettingsScreen::testButton() {
    auto* test = new ZButton(QStringLiteral("Print a test label"), ZButtonVariant::tonal, ZButtonSize::lg);
    test->setObjectName(QStringLiteral("testLabel"));
    test->setIcon(ZIcon("print"));
    test->setExpand(true);
    connect(test, &ZControl::clicked, this, &LabelSettingsScreen::testPrint);
    // The button has no state of its own: testPrint() changes m_testing and calls sync() at the
    // start and at the end of a test, and both calls pass through here.
    m_syncs << [this, test] {
        test->setLoading(m_testing);
        test->setEnabled(!m_testing);
    };
    return test;
}

// Calls the section builders through member pointers, and the order of the list is the order on
// the page. To be run once: each builder adds closures to m_syncs, which are not removed here, and
// sets members such as m_extra.
QWidget* LabelSettingsScreen::buildSections() {
    QList<QWidget*> blocks;
    for (auto section : {&LabelSettingsScreen::printerSection, &LabelSettingsScreen::sizeSection,
                         &LabelSettingsScreen::contentSection, &LabelSettingsScreen::textSection,
                         &LabelSettingsScreen::barcodeSection, &LabelSettingsScreen::labelPrinterSection,
                         &LabelSettingsScreen::billTearSection, &LabelSettingsScreen::placeSection})
        blocks << (this->*section)();
    blocks << testButton();

    auto* column = screenColumn(0);
    column->setObjectName(QStringLiteral("labelSettingsSections"));
    for (QWidget* b : blocks) column->layout()->addWidget(b);
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return column;
}

// ---- row builders ----

void LabelSettingsScreen::showWhen(QWidget* widget, std::function<bool(const LabelSettings&)> shown) {
    // Only registers the rule; the widget's visibility first changes at the next sync(). The
    // closure keeps a bare pointer, so the widget must live as long as m_syncs is used.
    m_syncs << [this, widget, shown] { widget->setVisible(shown(m_s)); };
}

// A titled row of chips for one setting. `value` reads the setting as a variant and `change` turns
// a chosen variant into a change; both must use the type of the option values, since the marked
// chip is found by comparing variants.
QWidget* LabelSettingsScreen::choices(const QString& name, const QString& title,
                                      const QList<std::pair<QVariant, QString>>& options,
                                      std::function<QVariant(const LabelSettings&)> value,
                                      std::function<LabelSettings::Changes(const QVariant&)> change) {
    auto* box = screenColumn(6);
    box->setObjectName(name);
    if (!title.isEmpty()) box->layout()->addWidget(new ZText(title, ZTextKind::label));
    QList<ZChoice> chips;
    for (const auto& [v, text] : options) chips << ZChoice{v, text, {}};
    auto* row = new ZFilterChips(chips);
    row->setObjectName(name + QStringLiteral("Chips"));
    row->setWrap(true);
    connect(row, &ZFilterChips::chosen, this, [this, change](const QVariant& v) { apply(change(v)); });
    box->layout()->addWidget(row);
    // The options are copied into the closure, because the callers pass lists that end with their
    // builder function.
    m_syncs << [this, row, value, options] {
        const QVariant now = value(m_s);
        QVariant selected;  // none when the value is not among the options
        // With bestBeforeDays at 10 and chips for 7 and 15, neither is marked, and the stored 10
        // stays until a chip is chosen.
        for (const auto& option : options)
            if (option.first == now) selected = option.first;
        row->setSelected(selected);
    };
    return box;
}

// `field` is where the value is read and `change` where the new one is written. The two must name
// the same setting: both are plain ints as far as the compiler can tell, so a mix-up would
// compile.
QWidget* LabelSettingsScreen::percent(const QString& name, const QString& title, int LabelSettings::*field,
                                      std::optional<int> LabelSettings::Changes::*change) {
    auto* stepper = new ZStepper;
    stepper->setObjectName(name);
    stepper->setRange(50, 200);
    stepper->setStep(10);
    stepper->setFormatter([](double v) { return QString::number(qRound(v)) + QStringLiteral("%"); });
    stepper->setTooltips(QStringLiteral("Smaller"), QStringLiteral("Bigger"));
    connect(stepper, &ZStepper::valueChanged, this, [this, change](double v) {
        LabelSettings::Changes c;
        // The stepper works in doubles and the setting is an int; rounding, not truncating, keeps
        // a value a hair under 110 at 110.
        c.*change = qRound(v);
        apply(c);
    });
    m_syncs << [this, stepper, field] { stepper->setValue(m_s.*field); };
    auto* row = new ZListRow(title);
    row->setCompact(true);
    row->setTrailing(stepper);
    return row;
}

// Works like percent() for settings in millimetres, with a range given by the caller. The lowest
// value may be negative where a move in both directions makes sense.
QWidget* LabelSettingsScreen::nudge(const QString& name, const QString& title, double LabelSettings::*field,
                                    std::optional<double> LabelSettings::Changes::*change, double lowest, double highest) {
    auto* stepper = new ZStepper;
    stepper->setObjectName(name);
    stepper->setRange(lowest, highest);
    // Steps of half a millimetre fit the one decimal shown: 2.0 goes to "2.5 mm", then "3.0 mm".
    stepper->setStep(0.5);
    stepper->setFormatter([](double v) { return QString::number(v, 'f', 1) + QStringLiteral(" mm"); });
    connect(stepper, &ZStepper::valueChanged, this, [this, change](double v) {
        LabelSettings::Changes c;
        c.*change = v;
        apply(c);
    });
    m_syncs << [this, stepper, field] { stepper->setValue(m_s.*field); };
    auto* row = new ZListRow(title);
    row->setObjectName(name + QStringLiteral("Row"));
    row->setCompact(true);
    row->setTrailing(stepper);
    return row;
}

// The on/off form of percent() and nudge(): `field` and `change` must again belong to the same
// setting. contentSection() relies on the returned widget being a ZToggleRow.
QWidget* LabelSettingsScreen::toggle(const QString& name, const QString& title, const QString& subtitle, ZIcon icon,
                                     bool LabelSettings::*field, std::optional<bool> LabelSettings::Changes::*change) {
    auto* row = new ZToggleRow(title, subtitle);
    row->setObjectName(name);
    row->setIcon(icon, ZTone::brand);
    connect(row, &ZToggleRow::toggled, this, [this, change](bool on) {
        LabelSettings::Changes c;
        c.*change = on;
        apply(c);
    });
    m_syncs << [this, row, field] { row->setValue(m_s.*field); };
    return row;
}

// ---- state ----

void LabelSettingsScreen::apply(const LabelSettings::Changes& changes) {
    const LabelSettings next = m_s.copyWith(changes);
    // Stops equal settings here, before saving. Since sync() sets the controls, a control that
    // signals when set comes back with the value m_s already has, and the round ends instead of
    // saving and syncing again.
    if (next == m_s) return;
    m_s = next;
    // Renewed before saving, so the caller gets the change even when the store refuses it. save()
    // lets no exception out, so sync() runs in that case too.
    setBackResult(QVariant::fromValue(m_s));
    save();
    sync();
}

// Failing, failing, succeeding and failing again gives two warnings: the second failure is silent,
// the success clears m_saveFailed, and the last one speaks up again. Without the flag each typed
// letter of the extra line could bring a warning.
void LabelSettingsScreen::save() {
    try {
        m_s.save(m_container.storage());
        m_saveFailed = false;
    } catch (...) {  // the store refused the write: said once, and the page goes on
        // The change stays in effect on the page; one warning per run of failures.
        if (!m_saveFailed)
            ZFeedback::warn(this, describeAfter(QStringLiteral("Label settings not saved: "), std::current_exception()));
        m_saveFailed = true;
    }
}

QString LabelSettingsScreen::kindNote() const {
    switch (m_s.kind) {
    case LabelPrinterKind::billPrinter:
        return QStringLiteral("Put a sticker or label roll in your bill printer. A 58 mm printer prints 48 mm wide.");
    case LabelPrinterKind::labelPrinter:
        return QStringLiteral("A label printer (TSPL: TSC, TVS LP 45 / LP 46, Xprinter and most others) finds the gap "
                              "between labels by itself and prints many copies quickly.");
    case LabelPrinterKind::driver:
        return QStringLiteral("Prints through the printer's own driver, like other software does. Works with any label "
                              "printer — set the same label size in its printing preferences.");
    }
    // Reached only by a kind outside the three cases; it then shows no note.
    return {};
}

// Brings the page in line with m_s, the bill printer and the shop name. It may run at any time
// after the constructor has built the sections, and running it again without a change leaves the
// controls as they are.
void LabelSettingsScreen::sync() {
    const PrinterSettings& printer = m_container.read(printerSettingsProvider).state();
    const QString shop = m_container.read(settingsProvider).state().profile.businessName;
    // The canvas depends on the bill printer as well as on the label settings, and the current
    // time goes along for the dates on the label.
    m_preview->setLabel(LabelPainter(sampleItem(), m_s, shop, m_container.now()), LabelPrinter::canvasDots(m_s, printer));
    m_kindNote->setText(kindNote());
    // While the user types, the field already matches m_s and is left alone, so the typing is not
    // disturbed by a write of the same text.
    if (m_extra->text() != m_s.extraLine) m_extra->setText(m_s.extraLine);
    // Runs in the order of registration, the order of the sections on the page.
    for (const auto& s : m_syncs) s();
    syncPrinterRow();
}

// Builds a new card on each sync() instead of changing the old one, because the texts, the chevron
// and the clear button differ between having a separate label printer and not having one.
void LabelSettingsScreen::syncPrinterRow() {
    auto* card = new ZCard(ZCardTone::plain, 6);
    card->setObjectName(QStringLiteral("labelPrinterCard"));
    ZListRow* row = nullptr;
    if (m_s.usesOwnPrinter()) {
        // A name that is missing or only spaces falls back to "Label printer", so the row has a
        // title to show.
        const QString name = m_s.printerName.value_or(QString()).trimmed();
        row = new ZListRow(name.isEmpty() ? QStringLiteral("Label printer") : name,
                           m_s.printerLink == PrinterLink::spooler ? QStringLiteral("Installed on this computer")
                                                                   : m_s.printerAddress.value_or(QString()));
        auto* clear = new ZIconButton(ZIcon("close"), QStringLiteral("Use the bill printer"));
        clear->setObjectName(QStringLiteral("clearLabelPrinter"));
        clear->setToolTip(QStringLiteral("Use the bill printer"));
        // Drops the separate printer. For the driver kind the row then asks for a printer, since
        // that kind cannot use the bill printer.
        connect(clear, &ZControl::clicked, this, [this] { apply({.clearPrinter = true}); });
        row->setTrailing(clear);
    } else {
        // The same rule as in labelPrinterKnown(): the driver kind needs a printer of its own, the
        // other two fall back on the one for bills.
        row = new ZListRow(m_s.kind == LabelPrinterKind::driver ? QStringLiteral("Choose the label printer")
                                                                : QStringLiteral("Same printer as bills"),
                           QStringLiteral("Click to choose a separate label printer"));
        row->setChevron(true);
    }
    row->setObjectName(QStringLiteral("labelPrinterRow"));
    row->setIcon(ZIcon("print"), ZTone::brand);
    row->setTappable(true);
    // The whole row opens the picker, also when a printer is already set, so it can be swapped
    // without clearing it first.
    connect(row, &ZControl::clicked, this, &LabelSettingsScreen::pickPrinter);
    card->add(row);
    replaceBlock(m_printerHolder, m_printerRow, card);
}

// ---- actions ----

void LabelSettingsScreen::pickPrinter() {
    whenResult(this, showInstalledPrinterPicker(this, m_container), [this](const std::optional<FoundPrinter>& p) {
        if (!p) return;
        // The picker lists installed printers, so the link is set to spooler and the printer's id
        // is kept as its address. Name, address and link change in one step, so no save holds the
        // name of one printer with the address of another.
        apply({.printerName = p->name, .printerAddress = p->id, .printerLink = PrinterLink::spooler});
    });
}

void LabelSettingsScreen::customSize() {
    const auto whole = [](double v) { return QString::number(qRound(v)); };
    // The short keys "w", "h" and "g" are what the values are looked up by when the prompt closes.
    // Width and height are required, the gap is not.
    auto field = [&whole](const char* key, const char* label, double value, bool required) {
        ZPromptField f;
        f.key = QString::fromLatin1(key);
        f.label = QString::fromUtf8(label);
        f.initial = whole(value);
        f.numeric = true;
        f.amount = true;
        f.required = required;
        return f;
    };
    const QList<ZPromptField> fields = {field("w", "Width (mm)", m_s.widthMm, true),
                                        field("h", "Height (mm)", m_s.heightMm, true),
                                        field("g", "Gap between labels (mm)", m_s.gapMm, false)};
    ZPromptOptions options;
    options.subtitle = QStringLiteral("Measure one label (not the backing paper), in millimetres");
    whenResult(this, zPrompt(this, fields, QStringLiteral("Label size"), options),
               [this](const std::optional<ZPromptValues>& values) {
                   if (!values) return;
                   bool okW = false, okH = false, okG = false;
                   const double w = values->value(QStringLiteral("w")).toDouble(&okW);
                   const double h = values->value(QStringLiteral("h")).toDouble(&okH);
                   const double g = values->value(QStringLiteral("g")).toDouble(&okG);
                   if (!okW || !okH || !(w >= 20 && w <= 104) || !(h >= 10 && h <= 150)) {
                       ZFeedback::warn(this, QStringLiteral("Width 20–104 mm, height 10–150 mm"));
                       return;
                   }
                   // An empty or unreadable gap keeps the current one. A number is brought into
                   // range: 12 becomes 10 and -1 becomes 0. The finite check comes first because
                   // std::clamp would let NaN through.
                   const double gap = okG && std::isfinite(g) ? std::clamp(g, 0.0, 10.0) : m_s.gapMm;
                   apply({.widthMm = w, .heightMm = h, .gapMm = gap});
               });
}

void LabelSettingsScreen::testPrint() {
    // The button is disabled during a test, but this check holds for any other call as well, so
    // two tests started here cannot overlap.
    if (m_testing) return;
    // Checked before the job starts, so a missing printer gives a hint on where to choose one and
    // no dialog opens.
    if (!labelPrinterKnown(m_s, m_container.read(printerSettingsProvider).state())) {
        ZFeedback::warn(this, m_s.kind == LabelPrinterKind::billPrinter ? QStringLiteral("Choose your printer first (More → Printer)")
                                                                        : QStringLiteral("Choose the label printer first"));
        return;
    }
    // The flag has to be set before sync(), which passes it to the button.
    m_testing = true;
    sync();
    // Prints with m_s as it stands on the page, even if the last save failed. The test item brings
    // its own barcode, so no code source is passed.
    whenDone(this, runLabelJob(this, m_container, {testItem()}, m_s, QStringLiteral("Printing a test label…")),
             [this](QFuture<LabelJobResult> done) {
                 // Cleared before the outcome is looked at, so the button is usable again after a
                 // failure as well as after a success.
                 m_testing = false;
                 sync();
                 if (const std::exception_ptr error = errorOf(done))
                     ZFeedback::error(this, PrintService::failureText(error));
                 else
                     ZFeedback::success(this, QStringLiteral("Test label sent"));
             });
}
