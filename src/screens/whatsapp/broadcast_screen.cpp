/*
 * Runs the page that writes one WhatsApp message and sends it to a chosen group of customers and
 * leads. refreshPage() reads the people first and then the credits and past broadcasts, and the
 * show methods redraw their parts from the members it fills. The people of each audience are
 * cached in m_lists, so a change of customers, leads or picks must drop the lists it affects.
 * doSend() takes a message through checks, questions, upload and sending, with m_busy keeping out
 * a second run. The picker sheet works on a model of its own and returns a set of phone numbers.
 */
#include "screens/whatsapp/broadcast_screen.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "masters/sheet_reader.h"
#include "platform/file_picker.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/share_providers.h"
#include "screens/common/shop_details.h"
#include "screens/whatsapp/broadcast_providers.h"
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
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "whatsapp/broadcast_service.h"
#include "whatsapp/wa_outbox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Both limits count UTF-16 units. They are applied while typing and once more in doSend().
constexpr int kLineLimit = 140;
constexpr int kOwnWordsLimit = 700;
// Where customers meet the shop's name and phone number.
const QString kInEveryMessage = QStringLiteral("in every message");

// Fills the name in the preview when the audience is empty or its first person has no name, in the
// language of the message.
QString sampleName(bool ml) { return ml ? QStringLiteral("സുഹൃത്ത്") : QStringLiteral("Friend"); }

// The box owns the label and the content through its layout but has no parent yet, so the caller
// must place it somewhere.
QWidget* labelled(const QString& label, QWidget* content, int gap = ZSpace::xs) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(gap);
    layout->addWidget(new ZText(label, ZTextKind::label));
    layout->addWidget(content);
    return box;
}

ZListRow* actionRow(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone) {
    auto* row = new ZListRow(title, subtitle);
    row->setIcon(icon, tone);
    row->setTappable(true);
    row->setChevron(true);
    return row;
}

// The row of one person in the picker: name over phone and a check box at the end.
class PersonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static ZListRowSpec specOf(const QModelIndex& index) {
        ZListRowSpec spec;
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString phone = index.data(BroadcastPeopleModel::PhoneRole).toString();
        // A person without a name is titled by the number, and the second line is then left empty
        // so that the number does not show twice.
        spec.title = name.isEmpty() ? phone : name;
        spec.subtitle = name.isEmpty() ? QString() : phone;
        spec.compact = true;
        spec.tappable = true;
        // Keeps a square free at the end of the row, where paint() draws the check box;
        // rowHeight() reserves the same size.
        spec.trailing = QSizeF(22, 22);
        return spec;
    }
    // Every row as tall as a row with a name and a phone.
    static int rowHeight(int width) {
        // The texts only stand for a row with both lines. The list treats its rows as equally
        // tall, so the height must not depend on the person.
        ZListRowSpec spec;
        spec.title = QStringLiteral("Name");
        spec.subtitle = QStringLiteral("9876543210");
        spec.compact = true;
        spec.trailing = QSizeF(22, 22);
        return int(ZListRowLayout::of(spec, width, ZTheme::text()).height);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ZColors& c = ZTheme::colors();
        // The view paints its rows with one painter, so the shift and pen set here must be undone
        // before the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF box = option.rect;
        if (option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected)
            p->fillRect(box, c.sunken);
        const ZListRowSpec spec = specOf(index);
        // Laid out 8 px narrower than the row and later shifted by 4, which leaves 4 px free on
        // either side.
        ZListRowLayout layout = ZListRowLayout::of(spec, box.width() - 8, ZTheme::text());
        // One line per text: the rows are of one height.
        layout.title = layout.title.mid(0, 1);
        layout.subtitle = layout.subtitle.mid(0, 1);
        // Centres a layout that is lower than the row, as one with just a number is: 40 px in a
        // row of 56 moves down by 8. A long text that would wrap can make the layout taller than
        // the row; the shift is then held at 0.
        const double shift = (box.height() - layout.height) / 2;
        p->translate(box.left() + 4, box.top() + std::max(0.0, shift));
        zPaintListRow(*p, spec, layout, c);
        // One pixel in on each side, so the 2 px outline stays inside the reserved square.
        const QRectF tick = layout.trail.adjusted(1, 1, -1, -1);
        const bool on = index.data(BroadcastPeopleModel::PickedRole).toBool();
        p->setPen(on ? Qt::NoPen : QPen(c.control, 2));
        p->setBrush(on ? QBrush(c.brand) : Qt::NoBrush);
        p->drawRoundedRect(tick, 6, 6);
        if (on) ZIcon("check").paint(*p, tick, 16, c.onBrand);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // A list narrower than 200 px, as it may be before it is laid out, is measured as if it
        // were 200.
        return {option.rect.width(), rowHeight(std::max(200, option.rect.width()))};
    }
};

}  // namespace

// ---- BroadcastThumb

BroadcastThumb::BroadcastThumb(const BroadcastFile& file, int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size, size);
    if (!file.pdf) {
        QImage image = QImage::fromData(file.bytes);
        // Bytes that cannot be decoded give a null image; m_picture then stays empty and
        // paintEvent() draws the file icon, as for a PDF.
        if (!image.isNull()) {
            // The picture is kept at twice the shown size, 96 pixels for a thumb of 48, so that it
            // stays sharp on dense screens.
            const qreal dpr = 2;
            const int edge = int(size * dpr);
            // Scaled until the shorter side fills the square, after which the middle is cut out.
            // With an edge of 96 a 400 × 200 photo becomes 192 × 96, and the cut starts at (192 -
            // 96) / 2 = 48.
            image = image.scaled(edge, edge, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            image = image.copy((image.width() - edge) / 2, (image.height() - edge) / 2, edge, edge);
            m_picture = QPixmap::fromImage(image);
            m_picture.setDevicePixelRatio(dpr);
        }
    }
    // The icon and its background take their colours while painting, so a repaint is enough after
    // a change of theme.
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void BroadcastThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    if (!m_picture.isNull()) {
        p.setClipPath(clip);
        p.drawPixmap(rect(), m_picture);
        return;
    }
    const ZColors& c = ZTheme::colors();
    p.fillPath(clip, c.dangerSoft);
    ZIcon("description").paint(p, QRectF(rect()), m_size * 0.5, c.danger);
}

// ---- BroadcastPeopleModel

BroadcastPeopleModel::BroadcastPeopleModel(QList<BroadcastPerson> people, QSet<QString> on, QObject* parent)
    : QAbstractListModel(parent), m_people(std::move(people)), m_on(std::move(on)) {
    // Names are put in lower case once, so that a search does not convert every name again at each
    // letter. m_lower shares its indices with m_people, and the two must stay in the same order.
    m_lower.reserve(size_t(m_people.size()));
    for (const BroadcastPerson& p : m_people) m_lower.push_back(p.name.toLower());
    // An empty search fills m_shown with everyone and counts the picks handed in.
    search({});
}

// The list is flat, so a valid parent has no rows, as Qt expects of list models.
int BroadcastPeopleModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCount(); }

QVariant BroadcastPeopleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shownCount()) return {};
    const BroadcastPerson& p = shown(index.row());
    switch (role) {
    case Qt::DisplayRole: return p.name;
    case PhoneRole: return p.phone;
    // Picks are kept by phone number and not by row, so they survive every search.
    case PickedRole: return m_on.contains(p.phone);
    case Qt::AccessibleTextRole: return p.name.isEmpty() ? p.phone : p.name + QStringLiteral(", ") + p.phone;
    default: return {};
    }
}

// Names match in any letter case, the phone as typed; an empty term shows everyone. Picks of
// people the search hides are left as they are.
void BroadcastPeopleModel::search(const QString& text) {
    const QString term = text.trimmed();
    const QString lower = term.toLower();
    // The reset makes the view forget its current row, which is why the picker sets it again after
    // a search.
    beginResetModel();
    m_shown.clear();
    m_onShown = 0;
    for (int i = 0; i < m_people.size(); ++i) {
        if (!term.isEmpty() && !m_lower[size_t(i)].contains(lower) && !m_people[i].phone.contains(term)) continue;
        // Holds positions in m_people rather than copies; shown() and setShown() go through them.
        m_shown.push_back(i);
        // A running count of the picked rows among those shown. It spares allShownPicked() a walk
        // through the list, but toggle() and setShown() have to keep it right.
        if (m_on.contains(m_people[i].phone)) ++m_onShown;
    }
    endResetModel();
}

// An empty result counts as not picked, as there is nothing to clear.
bool BroadcastPeopleModel::allShownPicked() const { return !m_shown.empty() && m_onShown == shownCount(); }

void BroadcastPeopleModel::toggle(int row) {
    // Also catches the row -1 of an invalid index, which the picker passes on when Space is
    // pressed without a current row.
    if (row < 0 || row >= shownCount()) return;
    const QString& phone = shown(row).phone;
    // remove() tells whether the phone was in the set, so one call both tests the pick and takes
    // it back.
    if (m_on.remove(phone)) {
        --m_onShown;
    } else {
        m_on.insert(phone);
        ++m_onShown;
    }
    // The same phone may not be shown twice: lists hold one person per phone.
    emit dataChanged(index(row), index(row), {PickedRole});
    emit pickedChanged();
}

// Touches only the rows the search shows: with 5 of 40 people shown, clearing takes those five out
// and leaves the other picks alone.
void BroadcastPeopleModel::setShown(bool on) {
    for (int i : m_shown) {
        if (on)
            m_on.insert(m_people[i].phone);
        else
            m_on.remove(m_people[i].phone);
    }
    m_onShown = on ? shownCount() : 0;
    // Without rows there is no first and last index to report, but pickedChanged still goes out.
    if (!m_shown.empty()) emit dataChanged(index(0), index(shownCount() - 1), {PickedRole});
    emit pickedChanged();
}

// ---- BroadcastPeoplePicker

BroadcastPeoplePicker::BroadcastPeoplePicker(QList<BroadcastPerson> people, QSet<QString> on, QWidget* parent)
    : QWidget(parent), m_model(new BroadcastPeopleModel(std::move(people), std::move(on), this)) {
    setObjectName(QStringLiteral("broadcastPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::sm);
    m_search = new ZSearchField(QStringLiteral("Name or mobile"));
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setAutofocus(true);
    column->addWidget(m_search);
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::s);
    m_picked = new ZText(QString(), ZTextKind::bodyMuted);
    line->addWidget(m_picked, 1, Qt::AlignVCenter);
    m_all = new ZButton(QStringLiteral("Select all these"), ZButtonVariant::ghost, ZButtonSize::sm);
    m_all->setObjectName(QStringLiteral("pickerAll"));
    line->addWidget(m_all, 0, Qt::AlignVCenter);
    column->addLayout(line);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PersonDelegate(m_list));
    // Lets the view measure one row for all of them, which holds because PersonDelegate gives one
    // height for a given width.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Qt's own selection is off because the picks live in the model. The current index only marks
    // where the keyboard is.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    column->addWidget(m_list);
    m_empty = new ZEmptyState(ZIcon("search"), QStringLiteral("Nobody found"), {}, ZTone::brand, true);
    m_empty->hide();
    column->addWidget(m_empty);
    m_done = new ZButton(QString(), ZButtonVariant::primary, ZButtonSize::lg);
    m_done->setObjectName(QStringLiteral("pickerDone"));
    m_done->setIcon(ZIcon("check"));
    m_done->setExpand(true);
    column->addWidget(m_done);

    connect(m_search, &ZTextField::changed, this, [this](const QString& text) {
        m_model->search(text);
        m_list->scrollToTop();
        // Brings back the current row lost in the reset, so that Space works as soon as the list
        // has the focus.
        if (m_model->shownCount() > 0) m_list->setCurrentIndex(m_model->index(0));
        showCounts();
    });
    connect(m_search, &ZSearchField::cleared, this, [this] {
        m_model->search({});
        showCounts();
    });
    // Enter in the search field finishes the picking just as the Done button does.
    connect(m_search, &ZTextField::submitted, this, [this] { done(); });
    m_search->lineEdit()->installEventFilter(this);
    // One button for both directions: it clears when everyone shown is picked, and else picks the
    // rest of those shown.
    connect(m_all, &ZControl::clicked, this, [this] { m_model->setShown(!m_model->allShownPicked()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { m_model->toggle(index.row()); });
    // Covers toggle() and setShown(). A search does not emit this signal, so the search handlers
    // call showCounts() themselves.
    connect(m_model, &BroadcastPeopleModel::pickedChanged, this, &BroadcastPeoplePicker::showCounts);
    connect(m_done, &ZControl::clicked, this, &BroadcastPeoplePicker::done);
    if (m_model->shownCount() > 0) m_list->setCurrentIndex(m_model->index(0));
    showCounts();
}

// The picks go out before the sheet is closed, while the picker and its model are sure to exist.
void BroadcastPeoplePicker::done() {
    emit chosen(m_model->on());
    ZFeedback::closeSheet(this, true);
}

void BroadcastPeoplePicker::showCounts() {
    // Counts all picks, including people the search hides, so "12 picked" can stand above a list
    // of three.
    const int n = int(m_model->on().size());
    m_picked->setText(QString::number(n) + QStringLiteral(" picked"));
    const bool any = m_model->shownCount() > 0;
    // The label names what the next click will do, by the same test the click handler uses.
    m_all->setLabel(any && m_model->allShownPicked() ? QStringLiteral("Clear these") : QStringLiteral("Select all these"));
    m_all->setEnabled(any);
    m_all->setToolTip(any ? QString() : QStringLiteral("Nobody is shown"));
    // The list and the "Nobody found" block take each other's place. resizeEvent() gives them the
    // same height, so the sheet does not jump.
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    m_done->setLabel(QStringLiteral("Done · ") + QString::number(n));
}

void BroadcastPeoplePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QWidget* window = this->window();
    // The list takes 42 % of the window's height but at least 160: a window of 800 gives 336, one
    // of 300 would give 126 and gets 160.
    const int h = std::max(160, int((window ? window->height() : 800) * 0.42));
    // Setting a fixed height can bring another resize event; the comparison ends that circle.
    if (m_list->height() != h) {
        m_list->setFixedHeight(h);
        m_empty->setFixedHeight(h);
    }
}

void BroadcastPeoplePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The picker is created before it sits in its window, so the height is worked out again once
    // it is shown.
    resizeEvent(nullptr);
}

bool BroadcastPeoplePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_search->lineEdit()) {
        // Down leads from the search field into the list, and Up on the first row leads back, so
        // picking needs no mouse.
        if (key->key() == Qt::Key_Down && m_model->shownCount() > 0) {
            m_list->setFocus(Qt::TabFocusReason);
            if (!m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0));
            return true;
        }
        // Other keys go to the line edit untouched, Space included, so a name with a space can be
        // searched.
        return false;
    }
    if (watched == m_list) {
        if (key->key() == Qt::Key_Space) {
            m_model->toggle(m_list->currentIndex().row());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            done();
            return true;
        }
        // A list without a current row reports -1, so Up leaves it in that case too.
        if (key->key() == Qt::Key_Up && m_list->currentIndex().row() <= 0) {
            m_search->lineEdit()->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- BroadcastScreen

BroadcastScreen::BroadcastScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_service(container.read(broadcastServiceProvider)),
      m_ml(container.read(settingsProvider).state().wa.malayalam) {
    setObjectName(QStringLiteral("BroadcastScreen"));
    QList<QWidget*> blocks;
    // The sections create the widgets that showAll() fills, so all of them must exist before it is
    // called; m_lineOne is also needed for the autofocus below.
    blocks << creditsSection() << draftSection() << leadsSection() << sentSection();

    ZPageSpec spec;
    spec.keepsTypedInput = true;  // a sent message clears its fields
    spec.title = QStringLiteral("WhatsApp broadcast");
    spec.subtitle = QStringLiteral("Offers, photos and PDFs to many at once");
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.onRefresh = [this] { return refreshPage(); };
    spec.autofocus = m_lineOne->input();
    build(new ZSectionedColumn(blocks), spec);

    // The preview carries the shop's name and phone number, so a change of settings has to redraw
    // it.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &BroadcastScreen::showPreview);
    // The page shows itself with empty lists first, and refreshPage() fills it when its reads are
    // done.
    showAll();
    refreshPage();
}

// 1. Messages left, 2. the overview's failure.
QList<QWidget*> BroadcastScreen::creditsSection() {
    auto* creditsCard = new ZCard(ZCardTone::plain, 16);
    creditsCard->setObjectName(QStringLiteral("broadcastCredits"));
    creditsCard->add(new ZText(QStringLiteral("Broadcast credits left"), ZTextKind::caption));
    // The dash stands for a number not known yet, and showOverview() writes it again as long as
    // m_credits is empty.
    m_creditsText = new ZText(QStringLiteral("—"), ZTextKind::display);
    m_creditsText->setObjectName(QStringLiteral("broadcastCreditsText"));
    creditsCard->add(m_creditsText);
    creditsCard->add(new ZText(QStringLiteral("One a person; ones that do not go come back. Automatic bills and "
                                              "reminders are counted apart."),
                               ZTextKind::caption));

    // The holder keeps the place in the page while showOverview() puts banners in and takes them
    // out. It is hidden without one, so that it leaves no gap.
    m_bannerHolder = new QWidget;
    auto* bannerLayout = new QVBoxLayout(m_bannerHolder);
    bannerLayout->setContentsMargins(ZSpace::noMargins);
    m_bannerHolder->hide();
    return {creditsCard, m_bannerHolder};
}

// 3. The new broadcast: its kind, its line, the file, the language, who gets it, what
// they get, and Send.
QList<QWidget*> BroadcastScreen::draftSection() {
    QList<ZChoice> kinds;
    // The number of the enum value serves as the chip's id and is cast back when a chip is chosen.
    for (BroadcastKind k : BroadcastKinds::all) kinds.append({int(k), BroadcastKinds::label(k), {}});
    m_kinds = new ZFilterChips(kinds);
    m_kinds->setObjectName(QStringLiteral("broadcastKinds"));
    m_kinds->setWrap(true);
    m_kinds->setSelected(int(m_kind));
    connect(m_kinds, &ZFilterChips::chosen, this, [this](const QVariant& v) { chooseKind(BroadcastKind(v.toInt())); });
    // Label and chips form one widget, so showAttachment() can hide both at once.
    m_kindRow = labelled(QStringLiteral("What is it"), m_kinds);
    addLineFields();

    // Stays in the card while showAttachment() swaps its content between the two add buttons and
    // the attached file.
    m_attachHolder = new QWidget;
    auto* attachLayout = new QVBoxLayout(m_attachHolder);
    attachLayout->setContentsMargins(ZSpace::noMargins);

    m_language = new ZSegmented({{false, QStringLiteral("English"), {}}, {true, QStringLiteral("മലയാളം"), {}}});
    m_language->setObjectName(QStringLiteral("broadcastLanguage"));
    // Starts from the language in the settings; a choice made here changes m_ml alone and is not
    // saved by this page.
    m_language->setSelected(m_ml);
    connect(m_language, &ZSegmented::chosen, this, [this](const QVariant& v) {
        m_ml = v.toBool();
        showPreview();
    });
    QWidget* who = audienceBlock();
    QWidget* previewBox = previewBlock();

    m_send = new ZButton(QString(), ZButtonVariant::primary, ZButtonSize::lg);
    m_send->setObjectName(QStringLiteral("broadcastSend"));
    m_send->setIcon(ZIcon("campaign"));
    m_send->setExpand(true);
    m_send->setKeyHint(QStringLiteral("Ctrl+Enter"));
    connect(m_send, &ZControl::clicked, this, [this] { send(); });

    auto* draft = new ZCard(ZCardTone::plain, 16);
    draft->setObjectName(QStringLiteral("broadcastDraft"));
    draft->body()->setSpacing(ZSpace::ml);  // a hidden part (the kinds, one of the fields) takes no room
    // Both line fields are in the card, one after the other, and setLine() shows the one that fits
    // the kind.
    for (QWidget* w : QList<QWidget*>{m_kindRow, m_lineOne, m_lineMany, m_attachHolder, m_language, who,
                                      labelled(QStringLiteral("What they get"), previewBox), m_send})
        draft->add(w);
    return {screenGap(16), new ZSectionHeader(QStringLiteral("New broadcast")), draft};
}

// The line: one line for a template, four for own words; the two fields share the
// text. Input stops at the limit (UTF-16 units), but a longer text already there
// stays, and can be shortened, so that a switch of kind never cuts what was typed.
// Ctrl+Enter sends.
void BroadcastScreen::addLineFields() {
    m_lineOne = new ZTextField(1);
    m_lineMany = new ZTextField(4);
    for (ZTextField* f : {m_lineOne, m_lineMany}) {
        const bool many = f == m_lineMany;
        f->setObjectName(many ? QStringLiteral("broadcastWords") : QStringLiteral("broadcastLine"));
        f->setLabel(many ? QStringLiteral("Your message") : QStringLiteral("Your line"));
        const int limit = many ? kOwnWordsLimit : kLineLimit;
        // m_lineSize is the length before the edit. If 200 letters of own words are carried to the
        // field with the limit of 140, 199 passes because it is shorter, while 201 is refused.
        f->setFilters({[this, limit](const QString& text) { return text.size() <= limit || text.size() < m_lineSize; }});
        connect(f, &ZTextField::changed, this, [this](const QString& text) {
            // Must follow every accepted edit, or the filter would compare the next one with an
            // old length.
            m_lineSize = int(text.size());
            showPreview();
        });
    }
    m_lineMany->setNote(QStringLiteral("WhatsApp shows it as one paragraph"));
    m_lineMany->hide();
    // Qt treats Enter on the main keys and Enter on the keypad as different keys, hence two
    // shortcuts.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    auto* sendKeyPad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    for (QShortcut* s : {sendKey, sendKeyPad}) {
        // The keys work wherever the focus is inside this page, but not from other pages or
        // windows.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this] { send(); });
    }
}

// "Who gets it": the audiences and "Change the people".
QWidget* BroadcastScreen::audienceBlock() {
    m_audiences = new ZFilterChips;
    m_audiences->setObjectName(QStringLiteral("broadcastAudiences"));
    m_audiences->setWrap(true);
    connect(m_audiences, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        const auto chosen = BroadcastAudience(v.toInt());
        if (chosen == BroadcastAudience::picked) {
            // The chip shows the audience as it stands until the sheet closes with a pick.
            m_audiences->setSelected(int(m_audience));
            pickPeople();
            return;
        }
        chooseAudience(chosen);
    });
    m_change = new ZButton(QStringLiteral("Change the people"), ZButtonVariant::ghost, ZButtonSize::sm);
    m_change->setObjectName(QStringLiteral("broadcastChangePeople"));
    m_change->setIcon(ZIcon("edit"));
    connect(m_change, &ZControl::clicked, this, &BroadcastScreen::pickPeople);
    auto* who = new QWidget;
    auto* whoLayout = new QVBoxLayout(who);
    whoLayout->setContentsMargins(ZSpace::noMargins);
    whoLayout->setSpacing(ZSpace::xs);
    whoLayout->addWidget(new ZText(QStringLiteral("Who gets it"), ZTextKind::label));
    whoLayout->addWidget(m_audiences);
    whoLayout->addWidget(m_change, 0, Qt::AlignLeft);
    return who;
}

// The message as it goes, with the picture or file sent beside it.
QWidget* BroadcastScreen::previewBlock() {
    auto* previewBox = new ZCard(ZCardTone::muted, 14);
    previewBox->setObjectName(QStringLiteral("broadcastPreview"));
    m_previewThumbHolder = new QWidget;
    auto* thumbLayout = new QHBoxLayout(m_previewThumbHolder);
    thumbLayout->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::sm);
    thumbLayout->setSpacing(ZSpace::sm);
    previewBox->add(m_previewThumbHolder);
    // Holds the banner about missing shop details when showPreview() gets one, and is hidden
    // otherwise.
    m_detailsHolder = new QWidget;
    auto* detailsLayout = new QVBoxLayout(m_detailsHolder);
    detailsLayout->setContentsMargins(ZSpace::noMargins);
    previewBox->add(m_detailsHolder);
    m_preview = new ZText(QString(), ZTextKind::body);
    m_preview->setObjectName(QStringLiteral("broadcastPreviewText"));
    previewBox->add(m_preview);
    return previewBox;
}

// 4. Leads: import, add one, remove all.
QList<QWidget*> BroadcastScreen::leadsSection() {
    // showLeads() writes the number of leads into this header's subtitle after each load.
    m_leadsHeader = new ZSectionHeader(QStringLiteral("Leads"));
    m_leadsHeader->setObjectName(QStringLiteral("broadcastLeadsHeader"));
    auto* import = actionRow(QStringLiteral("Import from Excel or CSV"), QStringLiteral("A column of mobile numbers (and names)"),
                             ZIcon("upload_file"), ZTone::brand);
    import->setObjectName(QStringLiteral("leadsImport"));
    connect(import, &ZControl::clicked, this, &BroadcastScreen::importLeads);
    auto* add = actionRow(QStringLiteral("Add a lead"), QStringLiteral("Name and mobile"), ZIcon("person_add"), ZTone::accent);
    add->setObjectName(QStringLiteral("leadsAdd"));
    connect(add, &ZControl::clicked, this, &BroadcastScreen::addLead);
    m_clearRow = actionRow(QStringLiteral("Remove all leads"), QString(), ZIcon("delete"), ZTone::danger);
    m_clearRow->setObjectName(QStringLiteral("leadsClear"));
    m_clearRow->setDanger(true);
    connect(m_clearRow, &ZControl::clicked, this, &BroadcastScreen::clearLeads);
    return {screenGap(16), m_leadsHeader, new ZListGroup({import, add, m_clearRow})};
}

// 5. Sent.
QList<QWidget*> BroadcastScreen::sentSection() {
    // showSent() replaces the content as a whole, either with the list or with the empty state.
    m_sentHolder = new QWidget;
    m_sentHolder->setObjectName(QStringLiteral("broadcastSent"));
    auto* sentLayout = new QVBoxLayout(m_sentHolder);
    sentLayout->setContentsMargins(ZSpace::noMargins);
    return {screenGap(16), new ZSectionHeader(QStringLiteral("Sent")), m_sentHolder};
}

// Goes by the kind and not by which field is visible, so m_kind must be set before the text is
// read.
ZTextField* BroadcastScreen::lineField() const { return m_kind == BroadcastKind::message ? m_lineMany : m_lineOne; }

QString BroadcastScreen::lineText() const { return lineField()->text(); }

// Shows the field of the kind, holding the text of the other.
void BroadcastScreen::setLine(bool ownWords) {
    ZTextField* from = ownWords ? m_lineOne : m_lineMany;
    ZTextField* to = ownWords ? m_lineMany : m_lineOne;
    // The right field is already showing, as after a switch between two templates. Copying now
    // would overwrite the typed text with the older one in the hidden field.
    if (to->isVisible() && !from->isVisible()) return;
    // Asked before the field is hidden, because hiding takes the focus away; the other field then
    // gets it, so typing can go on.
    const bool focused = from->isInputFocused();
    // The filter of the field about to show has to measure against the text carried over, even
    // when that is longer than its own limit.
    m_lineSize = int(from->text().size());
    to->setText(from->text());
    from->hide();
    to->show();
    if (focused) to->input()->setFocus();
}

void BroadcastScreen::chooseKind(BroadcastKind kind) {
    m_kind = kind;
    m_kinds->setSelected(int(kind));
    // The text has to be in the right field before showPreview() reads it through lineField().
    setLine(kind == BroadcastKind::message);
    showPreview();
}

void BroadcastScreen::chooseAudience(BroadcastAudience audience) {
    m_audience = audience;
    showAudiences();
    // The preview changes with the audience as well, since it greets the first person in it.
    showPreview();
    showSendButton();
}

QList<BroadcastPerson> BroadcastScreen::people(BroadcastAudience audience) {
    // The first request builds and keeps the list. Later ones return it until doRefresh() clears
    // them all or a new pick removes the picked one, so chips, button and doSend() speak of the
    // same people.
    const auto it = m_lists.constFind(int(audience));
    if (it != m_lists.constEnd()) return *it;
    // The cut-offs of 30 and 60 days are those of this moment, until the next refresh.
    QList<BroadcastPerson> built =
        BroadcastAudiences::people(audience, m_customers, m_lastBills, m_leads, m_picked, m_container.now());
    m_lists.insert(int(audience), built);
    return built;
}

QString BroadcastScreen::previewText() const { return m_preview->text(); }

void BroadcastScreen::warn(const QString& message) { ZFeedback::warn(this, message); }

// ---- Showing

void BroadcastScreen::showAll() {
    showOverview();
    showAttachment();
    showAudiences();
    showPreview();
    showSendButton();
    showLeads();
}

void BroadcastScreen::showOverview() {
    m_creditsText->setText(m_credits ? ZFormat::number(*m_credits) : QStringLiteral("—"));
    if (m_error) {
        auto* banner = new ZBanner(*m_error, ZTone::warning);
        banner->setObjectName(QStringLiteral("broadcastError"));
        replaceBlock(m_bannerHolder, m_banner, banner);
    } else if (m_banner) {
        // Taken out of the layout and hidden at once but deleted later, so it leaves no gap now
        // and events still under way for it do no harm.
        QWidget* gone = m_banner;
        m_bannerHolder->layout()->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
        m_banner = nullptr;
    }
    m_bannerHolder->setVisible(m_error.has_value());
    showSent();
}

void BroadcastScreen::showAttachment() {
    // A file goes out with own words, as attach() switches to that kind, so there is no kind to
    // choose while one is attached.
    m_kindRow->setVisible(!m_file);
    QWidget* next;
    if (!m_file) {
        next = new QWidget;
        auto* row = new QHBoxLayout(next);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::s);
        auto* photo = new ZButton(QStringLiteral("Add a photo"), ZButtonVariant::outline, ZButtonSize::sm);
        photo->setObjectName(QStringLiteral("broadcastAddPhoto"));
        photo->setIcon(ZIcon("image"));
        photo->setExpand(true);
        connect(photo, &ZControl::clicked, this, [this] { attach(false); });
        auto* pdf = new ZButton(QStringLiteral("Add a PDF"), ZButtonVariant::outline, ZButtonSize::sm);
        pdf->setObjectName(QStringLiteral("broadcastAddPdf"));
        pdf->setIcon(ZIcon("description"));
        pdf->setExpand(true);
        connect(pdf, &ZControl::clicked, this, [this] { attach(true); });
        row->addWidget(photo, 1);
        row->addWidget(pdf, 1);
    } else {
        next = new QWidget;
        next->setObjectName(QStringLiteral("broadcastAttachment"));
        auto* row = new QHBoxLayout(next);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::m);
        row->addWidget(new BroadcastThumb(*m_file, 48));
        auto* name = new ZText(m_file->name, ZTextKind::body);
        name->setWeight(600);
        name->setMaxLines(1);
        row->addWidget(name, 1, Qt::AlignVCenter);
        auto* remove = new ZIconButton(ZIcon("close"), QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("broadcastRemoveFile"));
        // Read only when the row is built, which is why doSend() calls showAttachment() both when
        // sending starts and when it ends.
        remove->setEnabled(!m_sending);
        connect(remove, &ZControl::clicked, this, &BroadcastScreen::removeFile);
        row->addWidget(remove, 0, Qt::AlignVCenter);
    }
    replaceBlock(m_attachHolder, m_attachment, next);

    // Without a file this stays an empty widget; putting it in still matters, as it replaces the
    // thumb of a file just removed.
    QWidget* thumb = new QWidget;
    if (m_file) {
        auto* row = new QHBoxLayout(thumb);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::sm);
        row->addWidget(new BroadcastThumb(*m_file, 72), 0, Qt::AlignTop);
        // A photo is known by its picture, while PDFs look alike and need their name.
        if (m_file->pdf) {
            auto* name = new ZText(m_file->name, ZTextKind::small);
            name->setMaxLines(2);
            row->addWidget(name, 1, Qt::AlignVCenter);
        } else {
            row->addStretch(1);
        }
    }
    replaceBlock(m_previewThumbHolder, m_previewThumb, thumb);
    m_previewThumbHolder->setVisible(m_file.has_value());
}

void BroadcastScreen::showAudiences() {
    // The counts in the labels ask people() for each audience, so drawing the chips also fills the
    // cache for those not chosen.
    QList<ZChoice> chips;
    for (BroadcastAudience a : BroadcastAudiences::all)
        chips.append({int(a), BroadcastAudiences::label(a) + QStringLiteral(" · ") + ZFormat::number(people(a).size()), {}});
    m_audiences->setOptions(chips);
    m_audiences->setSelected(int(m_audience));
    m_change->setVisible(m_audience == BroadcastAudience::picked);
}

void BroadcastScreen::showPreview() {
    const BusinessProfile& profile = m_container.read(settingsProvider).state().profile;
    // Only the first person is used, as an example of how the message will greet people.
    const QList<BroadcastPerson> who = people(m_audience);
    const QString name = !who.isEmpty() && !who.first().name.isEmpty() ? who.first().name : sampleName(m_ml);
    // The shop's own details, as every message carries them; a gap shows as one and is named.
    const QString phone = !profile.mobile.trimmed().isEmpty() ? profile.mobile : QStringLiteral("[phone number]");
    // Details made of spaces count as missing too, so the preview shows the bracketed words
    // instead of a blank.
    const QString shop = !profile.businessName.trimmed().isEmpty() ? profile.businessName : QStringLiteral("[shop name]");
    m_preview->setText(BroadcastKinds::preview(m_kind, lineText(), m_ml, name, phone, shop));
    QWidget* details = ShopDetails::banner(this, m_container, kInEveryMessage);
    // With no banner to show, an empty widget takes its place, so a banner from before the details
    // were filled in goes away.
    replaceBlock(m_detailsHolder, m_details, details ? details : new QWidget);
    m_detailsHolder->setVisible(details != nullptr);
    // Both fields get the example of the current kind, whichever is showing, so a later switch
    // finds it in place.
    m_lineOne->setHint(BroadcastKinds::sample(m_kind));
    m_lineMany->setHint(BroadcastKinds::sample(m_kind));
}

void BroadcastScreen::showSendButton() {
    const int n = int(people(m_audience).size());
    m_send->setLabel(QStringLiteral("Send to ") + Broadcasts::countText(n));
    m_send->setLoading(m_sending);
    // Switched off while sending and for an empty audience. doSend() checks both again, because
    // Ctrl+Enter does not go through the button.
    m_send->setEnabled(!m_sending && n > 0);
    m_send->setToolTip(n == 0 ? QStringLiteral("Nobody with a mobile number in ") +
                                    BroadcastAudiences::label(m_audience).toLower()
                              : QString());
}

void BroadcastScreen::showLeads() {
    m_leadsHeader->setSubtitle(QString::number(m_leads.size()) +
                               QStringLiteral(" on this computer · people who are not customers yet"));
    m_clearRow->setVisible(!m_leads.isEmpty());
}

void BroadcastScreen::showSent() {
    QWidget* next;
    if (m_broadcasts.isEmpty()) {
        next = new ZEmptyState(ZIcon("campaign"), QStringLiteral("No broadcasts yet"),
                               QStringLiteral("What you send shows here, with how many got it."), ZTone::brand, true);
    } else {
        QList<QWidget*> rows;
        for (const BroadcastRecord& r : m_broadcasts) {
            // An attachment names the row before the kind does: a picture sent with own words
            // reads "Photo" and then the line.
            const QString what = r.mediaType == u"image"      ? QStringLiteral("Photo")
                                 : r.mediaType == u"document" ? QStringLiteral("PDF")
                                                              : BroadcastKinds::label(r.kind);
            QString subtitle = ZFormat::dateShort(r.createdAt) + QStringLiteral(" ") + ZFormat::time(r.createdAt) +
                               QStringLiteral(" · %1 of %2 sent").arg(r.sent).arg(r.count);
            // Each part is added only when it has something to tell: 40 people with 37 sent, 2
            // failed and 1 opted out read "37 of 40 sent · 2 not · 1 said STOP".
            if (r.failed >= 1) subtitle += QStringLiteral(" · %1 not").arg(r.failed);
            if (r.optedOut >= 1) subtitle += QStringLiteral(" · %1 said STOP").arg(r.optedOut);
            auto* row = new ZListRow(what + QStringLiteral(" · ") + r.line, subtitle);
            row->setIcon(r.mediaType == u"image"      ? ZIcon("image")
                         : r.mediaType == u"document" ? ZIcon("description")
                                                      : ZIcon("campaign"),
                         ZTone::success);
            // Tells the state at the last read. A row marked "Sending" stays so until the overview
            // is read again.
            row->setTrailing(r.done ? new ZPill(QStringLiteral("Done"), ZTone::success)
                                    : new ZPill(QStringLiteral("Sending"), ZTone::warning));
            rows << row;
        }
        next = new ZListGroup(rows);
    }
    replaceBlock(m_sentHolder, m_sent, next);
}

// ---- Loading

QFuture<void> BroadcastScreen::refreshPage() { return doRefresh(); }

// Works in two stages that fail apart: people and leads first, then the credits and past
// broadcasts from the service. If the first fails, the second is still tried.
CoFuture<void> BroadcastScreen::doRefresh() {
    QFuture<CustomersWithLastBills> read = m_container.read(customerServiceProvider).withLastBills();
    try {
        CustomersWithLastBills got = co_await read;
        m_customers = std::move(got.customers);
        m_lastBills = std::move(got.lastBills);
        m_leads = m_service.leads();
        // The old lists go before anything is drawn, as showAll() would otherwise count the people
        // of the previous load.
        m_lists.clear();
        // Every chip counts its audience: all of them in one pass, at this moment's cut-offs.
        const auto lists =
            BroadcastAudiences::everyAudience(m_customers, m_lastBills, m_leads, m_picked, m_container.now());
        for (BroadcastAudience a : BroadcastAudiences::all) m_lists.insert(int(a), lists[size_t(a)]);
        showAll();
        emit peopleCounted();
    } catch (const CoCancelled&) {
        // A cancelled run must end here. Caught by the clause below, it would go on and touch the
        // page.
        throw;
    } catch (const std::exception&) {
        ZFailure::showCurrent(this, {});
    }
    QFuture<BroadcastOverview> overview = m_service.overview();
    try {
        BroadcastOverview got = co_await overview;
        // Replaced only after a successful read, so a failure leaves the last known credits and
        // list in view under its banner.
        m_credits = got.credits;
        m_broadcasts = got.broadcasts;
        // Clears an earlier failure, upon which showOverview() removes the banner.
        m_error.reset();
    } catch (const BroadcastException& e) {
        m_error = e.message();
    }
    // Stands after the try block so that it draws the new figures and the failure alike.
    showOverview();
}

// ---- Sending

QFuture<void> BroadcastScreen::send() { return doSend(); }

CoFuture<void> BroadcastScreen::doSend() {
    // m_busy covers the time of the questions, when the button does not show any work yet, and
    // m_sending the upload and the send.
    if (m_busy || m_sending) co_return;
    // The people and the text are taken before the first question, so the number confirmed is the
    // number sent to, even if a refresh changes the lists meanwhile.
    const QList<BroadcastPerson> to = people(m_audience);
    const QString line = lineText().trimmed();
    // Measured without the spaces around it, so three blanks do not pass for a line.
    if (line.size() < 3) {
        warn(QStringLiteral("Type your line for the message"));
        co_return;
    }
    // The filter lets a longer text stand after a change of kind, so the limit is checked here
    // again: 200 letters of own words are too many once a template is chosen.
    const int limit = m_kind == BroadcastKind::message ? kOwnWordsLimit : kLineLimit;
    if (line.size() > limit) {
        warn(QStringLiteral("Keep it to %1 letters, or choose My own words").arg(limit));
        co_return;
    }
    if (to.isEmpty()) {
        warn(QStringLiteral("Nobody with a mobile number in ") + BroadcastAudiences::label(m_audience).toLower());
        co_return;
    }
    // From here on each way out has to clear the flag, or the page would refuse every later send.
    m_busy = true;
    try {
        QFuture<bool> complete = ShopDetails::ready(this, m_container, kInEveryMessage);
        // A no here ends the run quietly, as do a refused owner check and an unconfirmed question;
        // the typed text stays.
        if (!co_await complete) {
            m_busy = false;
            co_return;
        }
        QFuture<bool> owner = m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("send a broadcast"));
        const bool ok = co_await owner;
        if (!ok) {
            m_busy = false;
            co_return;
        }
        ZConfirmOptions options;
        options.icon = ZIcon("campaign");
        // One credit is counted for each person. The balance shows as a dash when it could not be
        // read, and that does not stop the sending.
        QFuture<bool> asked = ZFeedback::confirm(
            this, QStringLiteral("Send to ") + Broadcasts::countText(to.size()) + QStringLiteral("?"),
            QStringLiteral("Uses %1 of your %2 broadcast credits. Anyone who asked not to get messages is left out, and that "
                           "message comes back.")
                .arg(to.size())
                .arg(m_credits ? QString::number(*m_credits) : QStringLiteral("—")),
            QStringLiteral("Send"), options);
        const bool confirmed = co_await asked;
        if (!confirmed) {
            m_busy = false;
            co_return;
        }
    } catch (const CoCancelled&) {
        // This clause has to stand before the general one, which would otherwise catch the
        // cancellation and show it as a failure.
        throw;
    } catch (...) {  // the owner check or the question failed: one toast for either
        m_busy = false;
        ZFailure::showCurrent(this, {});
        co_return;
    }

    // Set before the redraws, because the button's loading look and the locked remove button are
    // read from it.
    m_sending = true;
    showSendButton();
    showAttachment();
    try {
        // Uploads only if an earlier try has not done so. attach() and removeFile() clear m_media,
        // so what is kept here belongs to the current file.
        if (m_file && !m_media) {
            QFuture<BroadcastMedia> uploaded = m_service.uploadMedia(*m_file);
            m_media = co_await uploaded;  // kept at once: a failed send does not upload again
        }
        QFuture<BroadcastSent> sending = m_service.send(m_kind, line, m_ml, m_media, to);
        const BroadcastSent sent = co_await sending;
        // The number comes from the service's answer and can be lower than the number asked for,
        // as when people have opted out.
        QString message = QStringLiteral("Sending to ") + Broadcasts::countText(sent.count);
        if (sent.optedOut >= 1) message += QStringLiteral(" · %1 asked not to get messages").arg(sent.optedOut);
        ZFeedback::success(this, message);
        // The text and the file are cleared only after the send went through; after a failure they
        // stay for another try.
        m_lineOne->setText(QString());
        m_lineMany->setText(QString());
        m_lineSize = 0;
        m_file.reset();
        m_media.reset();
        // Not waited for: the page is free at once, and the new credits and the new row appear
        // when the reads finish.
        refreshPage();
    } catch (const CoCancelled&) {
        throw;
    } catch (...) {  // the upload or the send failed: one toast for either, and the page is free again
        ZFailure::showCurrent(this, {});
    }
    // Reached after success and failure alike. The flags are cleared before the redraws, since
    // these read m_sending.
    m_sending = false;
    m_busy = false;
    showAttachment();
    showPreview();
    showSendButton();
}

// ---- People and attachments

void BroadcastScreen::pickPeople() {
    // Starts with the present picks, so opening the sheet again goes on from them.
    auto* picker = new BroadcastPeoplePicker(BroadcastAudiences::everyone(m_customers, m_leads), m_picked);
    // "Done" gives the picks; a dismissed sheet changes nothing, the audience included.
    connect(picker, &BroadcastPeoplePicker::chosen, this, [this](const QSet<QString>& phones) {
        m_picked = phones;
        // Only the picked list is out of date now; chooseAudience() builds it anew while it draws
        // the chips.
        m_lists.remove(int(BroadcastAudience::picked));
        chooseAudience(BroadcastAudience::picked);
    });
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Customers and leads with a mobile number");
    // The result of the sheet is not needed, as the picks have already come through the signal
    // above.
    whenDone(this, ZFeedback::sheet<bool>(this, picker, QStringLiteral("Pick people"), options),
             [](const QFuture<std::optional<bool>>&) {});
}

void BroadcastScreen::attach(bool pdf) {
    whenDone(this, m_service.pickFile(pdf), [this](const QFuture<std::optional<BroadcastFile>>& done) {
        // A failure that has a sentence of its own is shown as that warning; what is left goes
        // through ZFailure::failed().
        if (const std::optional<QString> refused = ZFailure::sentenceOf(errorOf(done))) return warn(*refused);
        if (ZFailure::failed(this, done, {})) return;
        std::optional<BroadcastFile> file = done.result();
        // Without a chosen file the earlier attachment and its upload stay as they were.
        if (!file) return;
        m_file = std::move(file);
        // The kept upload belongs to the previous file and would otherwise be sent with the new
        // message.
        m_media.reset();
        // Changes to own words, which also carries the typed line over to the larger field.
        chooseKind(BroadcastKind::message);
        showAttachment();
    });
}

void BroadcastScreen::removeFile() {
    // The file is in use while it is uploaded and sent; this holds even if the call does not come
    // from the disabled button.
    if (m_sending) return;
    m_file.reset();
    m_media.reset();
    showAttachment();
}

// ---- Leads

void BroadcastScreen::addLead() {
    // Adding, importing and removing share this flag, so that one change of the leads ends before
    // the next begins.
    if (m_leadsBusy) return;
    ZPromptField name;
    name.key = QStringLiteral("name");
    name.label = QStringLiteral("Name");
    name.capitalization = ZCapitalization::words;
    name.maxLength = 80;
    ZPromptField phone;
    phone.key = QStringLiteral("phone");
    phone.label = QStringLiteral("Mobile");
    phone.hint = QStringLiteral("10-digit mobile");
    phone.numeric = true;
    // Leaves room for more than ten characters, since cleanMobile() decides afterwards whether
    // there is a number in them.
    phone.maxLength = 20;
    phone.required = true;
    ZPromptOptions options;
    options.submitLabel = QStringLiteral("Add");
    options.submitIcon = ZIcon("person_add");
    whenResult(this, zPrompt(this, {name, phone}, QStringLiteral("Add a lead"), options),
               [this](const std::optional<ZPromptValues>& values) {
                   if (!values) return;
                   const std::optional<QString> mobile = cleanMobile(values->value(QStringLiteral("phone")));
                   if (!mobile) return warn(QStringLiteral("A 10-digit mobile number, please"));
                   // Set only once there is a valid number, so a dismissed prompt or a wrong
                   // number leaves the other actions free.
                   m_leadsBusy = true;
                   whenDone(this, m_service.addLeads({{values->value(QStringLiteral("name")), *mobile}}),
                            [this](const QFuture<int>& added) {
                                m_leadsBusy = false;
                                ZFailure::failed(this, added, {});
                                // Runs after a failure too; it reads the leads again and drops the
                                // cached audiences, so the counts match what is stored.
                                refreshPage();
                            });
               });
}

void BroadcastScreen::importLeads() {
    if (m_leadsBusy) return;
    doImport();
}

CoFuture<void> BroadcastScreen::doImport() {
    // Set before the file dialog opens and held until the leads are stored, so each early return
    // below has to clear it.
    m_leadsBusy = true;
    try {
        QFuture<std::optional<PickedFile>> picking = m_container.read(filePickerProvider)
                                                         .pick(QStringLiteral("Choose the leads file"),
                                                               {QStringLiteral("xlsx"), QStringLiteral("csv"),
                                                                QStringLiteral("txt")});
        const std::optional<PickedFile> picked = co_await picking;
        // A dialog closed without a choice and an empty file both end here without a message.
        if (!picked || picked->bytes.isEmpty()) {
            m_leadsBusy = false;
            co_return;
        }
        // Reading in the background keeps the page responsive while a large sheet is taken apart.
        QFuture<SheetData> reading = SheetReader::readInBackground({picked->bytes, picked->name, {}});
        const SheetData sheet = co_await reading;
        const QList<BroadcastPerson> found = Broadcasts::leadsFromRows(sheet.rows);
        if (found.isEmpty()) {
            m_leadsBusy = false;
            warn(QStringLiteral("No 10-digit mobile numbers found in that file"));
            co_return;
        }
        QFuture<int> adding = m_service.addLeads(found);
        const int added = co_await adding;
        QString message = QString::number(added) + (added == 1 ? QStringLiteral(" new lead") : QStringLiteral(" new leads")) +
                          QStringLiteral(" added");
        // `added` counts the new ones only: 50 numbers found and 42 added read "42 new leads added
        // · 8 were already there".
        if (added < found.size()) message += QStringLiteral(" · %1 were already there").arg(found.size() - added);
        ZFeedback::success(this, message);
        // Brings the new leads into the counts and drops the cached lists; the import does not
        // wait for it.
        refreshPage();
    } catch (const CoCancelled&) {
        throw;
    } catch (...) {  // picking, reading or adding the leads failed: one toast for any, and the page is free again
        ZFailure::showCurrent(this, {});
    }
    // Reached after success and after a failure already shown, so another import can start.
    m_leadsBusy = false;
}

void BroadcastScreen::clearLeads() {
    // With no leads there is nothing to ask about. The row is hidden then, but the method does not
    // rely on that.
    if (m_leadsBusy || m_leads.isEmpty()) return;
    ZConfirmOptions options;
    options.destructive = true;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Remove all ") + ZFormat::count(double(m_leads.size()), QStringLiteral("lead")) + u'?',
                                  QStringLiteral("Only the list on this computer; customers stay."), QStringLiteral("Remove"),
                                  options),
               [this](bool yes) {
                   if (!yes) return;
                   // Set after the yes, so a question answered with no leaves nothing to undo.
                   m_leadsBusy = true;
                   whenDone(this, m_service.clearLeads(), [this](const QFuture<void>& done) {
                       m_leadsBusy = false;
                       ZFailure::failed(this, done, {});
                       // Reads the leads again whether or not the removal worked, so the header
                       // and the audiences show what is really left.
                       refreshPage();
                   });
               });
}
