/*
 * Builds a sample page of the interface's widgets and a demo window around it. The section
 * builders here fill widgets with fixed sample data, put them in the states to be seen and wrap
 * them in a titled card. A shared registry keeps titles with their builders; page() runs the
 * builders in that order and lays the cards out in columns. window() puts the page in a scroll
 * area under a bar of theme switches and feedback buttons. A section has to be added before page()
 * runs, since a page that is already built does not look at the registry again.
 */
#include "ui/gallery/z_gallery.h"

#include "ui/gallery/z_gallery_controls.h"
#include "ui/gallery/z_gallery_figures.h"
#include "ui/gallery/z_gallery_pages.h"

#include "theme/app_themes.h"
#include "theme/theme_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_table.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- ZGalleryColumns ----

ZGalleryColumns::ZGalleryColumns(int maxColumns, double minColumn, double gap, QWidget* parent)
    : ZArrangedBox(parent), m_maxColumns(maxColumns), m_minColumn(minColumn), m_gap(gap) {
    // The height depends on how the children fall into columns, so the policy tells the parent
    // layout to ask for a height at a given width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// updateGeometry makes the parent layout ask for the size again; without it the box could keep the
// height it had before this child.
void ZGalleryColumns::add(QWidget* child) {
    adopt(child);
    updateGeometry();
}

// Works out the total height for a width, and moves the children too when apply is set, so
// measuring and placing cannot disagree. With three columns in 624 px and a gap of 12, each column
// is 200 wide. Children 100, 300 and 200 high leave the bottoms at 112, 312 and 212; a fourth, 50
// high, goes to the first column at y 112. The result is 312 less the last gap, 300.
int ZGalleryColumns::arrange(int width, bool apply) const {
    const QList<QWidget*> children = shown();
    // The count must be at least 1: it divides the width below, and an empty list of bottoms would
    // have no smallest or largest entry.
    const int n = ZLayout::columns(m_maxColumns, width, m_gap, m_minColumn);
    const double w = (width - (n - 1) * m_gap) / n;
    QList<double> bottoms(n, 0.0);
    for (QWidget* child : children) {
        // The shortest column takes the next section.
        const int col = int(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
        // Heights are asked for a whole number of pixels, rounded down: a column 413.33 wide
        // measures its child at 413. When several columns are equally short, min_element gives the
        // leftmost.
        const int h = heightOf(child, int(w));
        if (apply) child->setGeometry(QRectF(col * (w + m_gap), bottoms[col], w, h).toRect());
        bottoms[col] += h + m_gap;
    }
    // Each filled column ends with one gap too many, which comes off here. Without children the
    // bottoms are 0, and the max keeps the height from going negative.
    const double bottom = *std::max_element(bottoms.begin(), bottoms.end());
    return int(std::ceil(std::max(0.0, bottom - m_gap)));
}

// ---- sections ----

namespace {

QWidget* galleryTitled(const QString& title, QWidget* body) { return ZGallery::titled(title, body); }

}  // namespace

QWidget* ZGallery::titled(const QString& title, QWidget* body) {
    auto* card = new ZCard(ZCardTone::plain, 16);
    // The title becomes part of the object name, such as "gallery:Buttons", by which findChild can
    // reach one section's card. Changing a title changes this name as well.
    card->setObjectName(QStringLiteral("gallery:") + title);
    auto* heading = new ZText(title, ZTextKind::h3);
    card->add(heading);
    card->body()->addSpacing(12);
    card->add(body);
    return card;
}

// Installs the layout on the body, so the body must not have a layout yet: Qt refuses a second
// one. The margins are zeroed because the card around the body has its own padding.
QVBoxLayout* ZGallery::column(QWidget* body, int spacing) {
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

namespace {

QWidget* galleryColumn(const QList<QWidget*>& items, int spacing = 10) {
    auto* w = new QWidget;
    // The layout is installed on the widget before the items are added, so addWidget makes each
    // item a child of it and they are deleted together.
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* item : items) l->addWidget(item);
    return w;
}

// Children left to right at their own sizes, wrapping onto new lines.
class ZGalleryFlow : public QWidget {
public:
    // The flow becomes the items' parent and so owns them. It keeps plain pointers, so an item
    // must not be deleted while the flow is still in use.
    ZGalleryFlow(const QList<QWidget*>& items, int spacing) : m_items(items), m_spacing(spacing) {
        for (QWidget* item : items) item->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    // A width has to be assumed before the layout gives one; 360 px stands in until then, and
    // heightForWidth gives the height for the real width.
    QSize sizeHint() const override { return QSize(360, heightForWidth(360)); }

protected:
    // The items are placed here, on a resize. heightForWidth runs the same pass without moving
    // anything.
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // Walks the items with a pen position and the height of the tallest item on the line. With a
    // spacing of 8 in 200 px, items of 90x30, 90x40 and 60x30 go to x 0, x 98 and, since 196 + 60
    // passes 200, to the start of a new line at y 48. The height is 48 + 30 = 78.
    int arrange(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* item : m_items) {
            const QSize s = item->sizeHint();
            // The test for x above 0 keeps an item that is wider than the flow on the line it
            // starts; otherwise it would leave an empty line above itself.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + m_spacing;
                line = 0;
            }
            // An item that is too wide is cut to the flow's width, but the pen still moves on by
            // its full hint, so the next item wraps.
            if (apply) item->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + m_spacing;
            line = std::max(line, s.height());
        }
        // The last line adds no spacing below it, and an empty flow has a height of 0.
        return y + line;
    }
    QList<QWidget*> m_items;
    int m_spacing;
};

QWidget* galleryRow(const QList<QWidget*>& items, int spacing = 10, bool = true) { return new ZGalleryFlow(items, spacing); }

QWidget* galleryCaption(const QString& text) { return new ZText(text, ZTextKind::caption); }

ZButton* galleryButton(const QString& label, ZButtonVariant v, ZButtonSize s = ZButtonSize::md) {
    auto* b = new ZButton(label, v, s);
    // A fixed policy holds the button at its size hint, so a box layout would neither stretch nor
    // squeeze it.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// Gives one row of six buttons for each variant, then the three sizes, then two buttons that
// follow the card's width. Hovered, pressed and focused are asked for with setPreview, as one
// pointer and one keyboard focus could not show them all at once. Disabled and loading use the
// control's own switches.
QWidget* buttonsSection() {
    const QList<std::pair<ZButtonVariant, QString>> variants = {
        {ZButtonVariant::primary, QStringLiteral("Primary")}, {ZButtonVariant::tonal, QStringLiteral("Tonal")},
        {ZButtonVariant::outline, QStringLiteral("Outline")}, {ZButtonVariant::ghost, QStringLiteral("Ghost")},
        {ZButtonVariant::danger, QStringLiteral("Danger")},   {ZButtonVariant::success, QStringLiteral("Success")},
    };
    QList<QWidget*> items;
    // The caption names the states in the order in which the rows list them; keep the two in step.
    items << galleryCaption(QStringLiteral("Normal · hovered · pressed · focused · disabled · loading"));
    for (const auto& [variant, name] : variants) {
        auto* normal = galleryButton(name, variant);
        normal->setIcon(ZIcon("add"));
        auto* hovered = galleryButton(QStringLiteral("Hover"), variant);
        hovered->setPreview(ZControl::Preview::hovered);
        auto* pressed = galleryButton(QStringLiteral("Pressed"), variant);
        pressed->setPreview(ZControl::Preview::pressed);
        auto* focused = galleryButton(QStringLiteral("Focus"), variant);
        focused->setPreview(ZControl::Preview::focused);
        auto* disabled = galleryButton(QStringLiteral("Off"), variant);
        disabled->setEnabled(false);
        auto* loading = galleryButton(QStringLiteral("Saving"), variant);
        loading->setLoading(true);
        items << galleryRow({normal, hovered, pressed, focused, disabled, loading}, 8);
    }
    auto* sm = galleryButton(QStringLiteral("Small"), ZButtonVariant::tonal, ZButtonSize::sm);
    auto* md = galleryButton(QStringLiteral("Medium"), ZButtonVariant::tonal, ZButtonSize::md);
    auto* lg = galleryButton(QStringLiteral("Large"), ZButtonVariant::tonal, ZButtonSize::lg);
    items << galleryRow({sm, md, lg});
    // This button and the long one below are made without galleryButton, whose fixed policy would
    // stop the column from fitting them to its width.
    auto* wide = new ZButton(QStringLiteral("Save bill"), ZButtonVariant::primary, ZButtonSize::lg);
    wide->setIcon(ZIcon("receipt_long"));
    wide->setExpand(true);
    auto* longLabel = new ZButton(QStringLiteral("A very long label that is cut with an ellipsis when the row is narrow"),
                                  ZButtonVariant::outline);
    items << wide << longLabel;
    return galleryTitled(QStringLiteral("Buttons"), galleryColumn(items));
}

QWidget* iconButtonsSection() {
    auto* plain = new ZIconButton(ZIcon("search"), QStringLiteral("Search"));
    auto* filled = new ZIconButton(ZIcon("print"), QStringLiteral("Print"));
    filled->setFilled(true);
    auto* hovered = new ZIconButton(ZIcon("share"), QStringLiteral("Share"));
    hovered->setPreview(ZControl::Preview::hovered);
    // Pressed is shown on a filled button, while hovered and focused are shown on plain ones.
    auto* pressed = new ZIconButton(ZIcon("edit"), QStringLiteral("Edit"));
    pressed->setFilled(true);
    pressed->setPreview(ZControl::Preview::pressed);
    auto* focused = new ZIconButton(ZIcon("settings"), QStringLiteral("Settings"));
    focused->setPreview(ZControl::Preview::focused);
    auto* disabled = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
    disabled->setEnabled(false);
    auto* compact = new ZIconButton(ZIcon("more_vert"), QStringLiteral("More"));
    compact->setEdge(34);
    compact->setIconSize(18);
    return galleryTitled(QStringLiteral("Icon buttons"), galleryRow({plain, filled, hovered, pressed, focused, disabled, compact}, 8));
}

// Shows the card tones and the states of a tappable card. The cards share one helper, so a change
// to their padding or text styles is made in one place.
QWidget* cardsSection() {
    const auto card = [](ZCardTone tone, const QString& title, const QString& text) {
        auto* c = new ZCard(tone, 16);
        auto* t = new ZText(title, ZTextKind::bodyStrong);
        auto* s = new ZText(text, ZTextKind::small);
        // The brand card has a coloured background, so both texts switch to the colour meant for
        // it. Colours are given as members of ZColors and not as values, which lets a widget look
        // them up in the palette in use.
        if (tone == ZCardTone::brand) {
            t->setColor(&ZColors::onBrand);
            s->setColor(&ZColors::onBrand);
        }
        c->add(t);
        c->add(s);
        return c;
    };
    auto* tappable = card(ZCardTone::plain, QStringLiteral("Tappable"), QStringLiteral("Opens a bill"));
    tappable->setTappable(true);
    // A card has no label of its own for a screen reader, so the tappable ones are given a name.
    tappable->setAccessibleName(QStringLiteral("Open bill"));
    auto* hovered = card(ZCardTone::plain, QStringLiteral("Hovered"), QStringLiteral("Brand wash"));
    hovered->setTappable(true);
    hovered->setPreview(ZControl::Preview::hovered);
    hovered->setAccessibleName(QStringLiteral("Hovered card"));
    auto* focused = card(ZCardTone::plain, QStringLiteral("Focused"), QStringLiteral("Keyboard ring"));
    focused->setTappable(true);
    focused->setPreview(ZControl::Preview::focused);
    focused->setAccessibleName(QStringLiteral("Focused card"));
    auto* accent = card(ZCardTone::accent, QStringLiteral("Accent"), QStringLiteral("Tinted by its colour"));
    accent->setColor(&ZColors::warning);
    // This is the column layout the page itself uses, nested inside a section. The cards go to the
    // shortest column, so their order on screen can differ from the order of these calls when
    // their heights differ.
    auto* grid = new ZGalleryColumns(2, 150, 12);
    grid->add(card(ZCardTone::plain, QStringLiteral("Plain"), QStringLiteral("Surface, border, e1")));
    grid->add(card(ZCardTone::muted, QStringLiteral("Muted"), QStringLiteral("Sunken, flat")));
    grid->add(card(ZCardTone::brand, QStringLiteral("Brand"), QStringLiteral("Gradient, e2")));
    grid->add(accent);
    grid->add(tappable);
    grid->add(hovered);
    grid->add(focused);
    return galleryTitled(QStringLiteral("Cards"), grid);
}

QWidget* fieldsSection() {
    auto* name = new ZTextField;
    name->setLabel(QStringLiteral("Customer name"));
    name->setHint(QStringLiteral("e.g. Ravi Kumar"));
    name->setIcon(ZIcon("person"));
    auto* phone = new ZTextField;
    phone->setLabel(QStringLiteral("Mobile"));
    phone->setText(QStringLiteral("9876543210"));
    phone->setNote(QStringLiteral("Bills go to this number on WhatsApp"));
    // The sample number has exactly the ten digits that the filter and the length limit below let
    // through.
    phone->setFilters({ZInputFilters::digitsOnly()});
    phone->setMaxLength(10);
    auto* error = new ZTextField;
    error->setLabel(QStringLiteral("GSTIN"));
    error->setText(QStringLiteral("29ABCDE"));
    // Nothing checks the text here: the error is set by hand, and the sample has 7 characters to
    // match the message.
    error->setError(QStringLiteral("A GSTIN has 15 characters"));
    auto* focused = new ZTextField;
    focused->setLabel(QStringLiteral("Focused"));
    focused->setHint(QStringLiteral("Ring and keyboard outline"));
    focused->setPreviewFocused(true);
    auto* amount = new ZTextField;
    amount->setLabel(QStringLiteral("Amount"));
    amount->setHint(QStringLiteral("0.00"));
    amount->setNumeric(true);
    amount->setFilters({ZInputFilters::amount()});
    auto* price = new ZTextField;
    price->setLabel(QStringLiteral("Price"));
    price->setNumeric(true);
    // This text has a thousands comma. The field has no filter, unlike the amount field above, so
    // the sample does not depend on what the amount filter accepts.
    price->setText(QStringLiteral("1,249.50"));
    price->setSuffix(new ZIconAffix(ZIcon("close"), QStringLiteral("Clear")));
    auto* notes = new ZTextField(3);
    notes->setLabel(QStringLiteral("Notes"));
    notes->setHint(QStringLiteral("Delivery address, landmarks"));
    notes->setIcon(ZIcon("description"));
    auto* search = new ZSearchField(QStringLiteral("Search products or scan a barcode"));
    auto* searched = new ZSearchField(QStringLiteral("Search"));
    searched->setText(QStringLiteral("Basmati rice"));
    return galleryTitled(QStringLiteral("Fields"), galleryColumn({name, phone, error, focused, amount, price, notes, search, searched}, 12));
}

// Shows list rows in their tones and states, then toggle rows, as two groups. Nothing is connected
// to the rows here, so tapping "Reset shop" deletes nothing.
QWidget* listsSection() {
    auto* sales = new ZListRow(QStringLiteral("Sales history"), QStringLiteral("Bills, returns and dues"));
    sales->setIcon(ZIcon("receipt_long"));
    sales->setChevron(true);
    sales->setTappable(true);
    auto* customers = new ZListRow(QStringLiteral("Customers"), QStringLiteral("128 people · ₹12,450 due"));
    customers->setIcon(ZIcon("people"), ZTone::success);
    customers->setTrailing(new ZPill(QStringLiteral("3 new"), ZTone::success));
    customers->setTappable(true);
    auto* hovered = new ZListRow(QStringLiteral("Hovered row"));
    hovered->setIcon(ZIcon("inventory_2"), ZTone::accent);
    hovered->setTappable(true);
    hovered->setChevron(true);
    hovered->setPreview(ZControl::Preview::hovered);
    auto* focused = new ZListRow(QStringLiteral("Focused row"), QStringLiteral("Reached with Tab"));
    focused->setIcon(ZIcon("print"), ZTone::warning);
    focused->setTappable(true);
    focused->setChevron(true);
    focused->setPreview(ZControl::Preview::focused);
    auto* danger = new ZListRow(QStringLiteral("Reset shop"), QStringLiteral("Deletes every bill on this computer"));
    danger->setIcon(ZIcon("warning_amber"));
    danger->setDanger(true);
    danger->setTappable(true);
    auto* compact = new ZListRow(QStringLiteral("Compact row"));
    compact->setIcon(ZIcon("tag"), ZTone::neutral);
    compact->setCompact(true);
    compact->setLeading(new ZAvatar(QStringLiteral("Meena Stores"), 32));
    auto* on = new ZToggleRow(QStringLiteral("Print after saving"), QStringLiteral("Sends every bill to the printer"));
    on->setIcon(ZIcon("print"));
    // The three toggles cover on, off and disabled; the second keeps the value it is created with.
    on->setValue(true);
    auto* off = new ZToggleRow(QStringLiteral("Round off totals"));
    off->setIcon(ZIcon("percent"), ZTone::accent);
    auto* disabled = new ZToggleRow(QStringLiteral("Sync"), QStringLiteral("Needs a shop account"));
    disabled->setIcon(ZIcon("sync"), ZTone::neutral);
    disabled->setEnabled(false);
    auto* group = new ZListGroup({sales, customers, hovered, focused, danger, compact}, QStringLiteral("Shop"),
                                 QStringLiteral("Rows open their screens."));
    auto* toggles = new ZListGroup({on, off, disabled}, QStringLiteral("Billing"));
    return galleryTitled(QStringLiteral("Lists"), galleryColumn({group, toggles}, 16));
}

QWidget* chipsSection() {
    QList<QWidget*> pills;
    const QList<std::pair<ZTone, QString>> tones = {
        {ZTone::neutral, QStringLiteral("Draft")}, {ZTone::brand, QStringLiteral("UPI")},
        {ZTone::success, QStringLiteral("Paid")},  {ZTone::warning, QStringLiteral("Due")},
        {ZTone::danger, QStringLiteral("Void")},   {ZTone::accent, QStringLiteral("Online")},
    };
    for (const auto& [tone, text] : tones) pills << new ZPill(text, tone);
    auto* dot = new ZPill(QStringLiteral("Live"), ZTone::success);
    dot->setDot(true);
    auto* icon = new ZPill(QStringLiteral("Printer"), ZTone::brand);
    icon->setIcon(ZIcon("print"));
    auto* compact = new ZPill(QStringLiteral("Compact"), ZTone::warning);
    compact->setCompact(true);
    // Each choice pairs an identifier with the label shown. setSelected takes the identifier, so
    // it is "today" below and not "Today".
    const QList<ZChoice> filters = {
        {QStringLiteral("all"), QStringLiteral("All"), ZIcon()},
        {QStringLiteral("today"), QStringLiteral("Today"), ZIcon("today")},
        {QStringLiteral("week"), QStringLiteral("This week"), ZIcon()},
        {QStringLiteral("month"), QStringLiteral("This month"), ZIcon()},
        {QStringLiteral("due"), QStringLiteral("With dues"), ZIcon("account_balance_wallet")},
    };
    auto* chips = new ZFilterChips(filters);
    chips->setSelected(QStringLiteral("today"));
    chips->setAccessibleName(QStringLiteral("Period"));
    // The same choices as above with wrapping turned on, so that both ways of handling a narrow
    // width can be compared.
    auto* wrapped = new ZFilterChips(filters);
    wrapped->setWrap(true);
    wrapped->setSelected(QStringLiteral("due"));
    wrapped->setAccessibleName(QStringLiteral("Filter"));
    const QList<ZChoice> views = {
        {QStringLiteral("grid"), QStringLiteral("Grid"), ZIcon("dashboard")},
        {QStringLiteral("list"), QStringLiteral("List"), ZIcon("menu")},
        {QStringLiteral("table"), QStringLiteral("Table"), ZIcon()},
    };
    auto* segmented = new ZSegmented(views);
    segmented->setSelected(QStringLiteral("list"));
    segmented->setAccessibleName(QStringLiteral("View"));
    // No choice has the identifier "none", so this control shows how it looks with nothing chosen.
    auto* unknown = new ZSegmented(views);
    unknown->setSelected(QStringLiteral("none"));
    unknown->setAccessibleName(QStringLiteral("View, nothing chosen"));
    return galleryTitled(QStringLiteral("Pills and choices"),
                  galleryColumn({galleryRow(pills, 6), galleryRow({dot, icon, compact}, 6), chips, wrapped, segmented, unknown}, 12));
}

// Shows a table in two ways: as rows built from cell widgets, and as a view whose delegate paints
// the items of a model. Both start from the same column list, so header and cells share their
// proportions.
QWidget* tableSection() {
    const QList<ZColumn> columns = {
        {QStringLiteral("Bill"), 3, std::nullopt, false},
        {QStringLiteral("Customer"), 4, std::nullopt, false},
        {QStringLiteral("Items"), 1, 72.0, true},
        {QStringLiteral("Amount"), 3, std::nullopt, true},
    };
    // Gives one cell for each column, in column order. The last flag on the Items and Amount cells
    // repeats the last flag of their columns; change them together.
    const auto cells = [&](const QString& bill, const QString& customer, const QString& items, const QString& amount) {
        return QList<QWidget*>{new ZCellText(bill, ZCellStyle::strong), new ZCellText(customer, ZCellStyle::muted),
                               new ZCellText(items, ZCellStyle::plain, true), new ZCellText(amount, ZCellStyle::strong, true)};
    };
    auto* a = new ZTableRow(columns, cells(QStringLiteral("INV0142"), QStringLiteral("Ravi Kumar"), QStringLiteral("3"),
                                           QStringLiteral("₹1,240.00")));
    a->setTappable(true);
    auto* b = new ZTableRow(columns, cells(QStringLiteral("INV0141"), QStringLiteral("Walk-in"), QStringLiteral("12"),
                                           QStringLiteral("₹8,915.50")));
    b->setTappable(true);
    b->setSelected(true);
    // Two cells for four columns: the row shows what happens when the trailing cells are missing.
    auto* shortRow = new ZTableRow(columns, {new ZCellText(QStringLiteral("INV0140"), ZCellStyle::strong),
                                             new ZCellText(QStringLiteral("Short row: two cells"), ZCellStyle::muted)});
    shortRow->setTappable(true);
    shortRow->setLast(true);
    // A spacing of 0 lets the header and the rows touch, so they read as one table.
    auto* rows = galleryColumn({new ZTableHeader(columns), a, b, shortRow}, 0);

    auto* model = new QStandardItemModel(0, 4);
    const QStringList names = {QStringLiteral("Meena"), QStringLiteral("Walk-in"), QStringLiteral("Anand Traders"),
                               QStringLiteral("Fatima")};
    for (int i = 0; i < 4; ++i) {
        QList<QStandardItem*> items;
        // The number counts down and is padded with zeros to four digits: 139 - 0 gives INV0139,
        // and the last row gives INV0136.
        items << new QStandardItem(QStringLiteral("INV%1").arg(139 - i, 4, 10, QChar(u'0')));
        items << new QStandardItem(names[i]);
        // The look of a cell travels with its item as role data, since there is no cell widget to
        // carry it. last() is the name item added just above.
        items.last()->setData(int(ZCellStyle::muted), ZTableDelegate::CellStyleRole);
        // The third row is the one that is due. The text and the tone below test the same index,
        // so a change to one needs a change to the other.
        auto* status = new QStandardItem(i == 2 ? QStringLiteral("Due") : QStringLiteral("Paid"));
        status->setData(true, ZTableDelegate::CellPillRole);
        status->setData(int(i == 2 ? ZTone::warning : ZTone::success), ZTableDelegate::CellToneRole);
        items << status;
        // The amounts rise by 437.25 a row, from 1000 to 2311.75 in the fourth. The items must be
        // appended in column order: bill, name, status, amount.
        auto* amount = new QStandardItem(ZFormat::money(1000 + i * 437.25));
        amount->setData(int(ZCellStyle::strong), ZTableDelegate::CellStyleRole);
        items << amount;
        model->appendRow(items);
    }
    // A copy, so that replacing the third column for the view leaves the widget rows above with
    // their Items column. The new entry has to match the status item, which is third in each model
    // row.
    QList<ZColumn> viewColumns = columns;
    viewColumns[2] = {QStringLiteral("Status"), 1, 90.0, true};
    auto* table = new ZTable(viewColumns);
    // A view does not take ownership of its model, so the table becomes the parent and the model
    // is deleted with it.
    model->setParent(table);
    table->view()->setModel(model);
    // Room for four rows of 56 px, 224 in all. A change to the number of rows in the loop needs a
    // change here.
    table->view()->setFixedHeight(4 * 56);
    table->view()->setAccessibleName(QStringLiteral("Bills"));
    // This has to follow setModel, which gives the view a new selection and would drop an earlier
    // current row. Row 1 is INV0138.
    table->view()->setCurrentIndex(model->index(1, 0));
    return galleryTitled(QStringLiteral("Tables"), galleryColumn({rows, galleryCaption(QStringLiteral("The same rows painted by the delegate:")), table}, 12));
}

// Gathers the smaller pieces: banners, detail rows, progress bars, avatars, icon tiles and a
// decorated card. Several get unusual input on purpose, to show their limits.
QWidget* smallSection() {
    auto* info = new ZBanner(QStringLiteral("Printer is not set up yet."), ZTone::brand, QStringLiteral("Printing"));
    info->setAction(QStringLiteral("Set up printer"));
    info->setClosable(true);
    auto* success = new ZBanner(QStringLiteral("Backup saved to this computer."), ZTone::success);
    auto* warning = new ZBanner(QStringLiteral("3 products are below their stock level."), ZTone::warning);
    auto* danger = new ZBanner(QStringLiteral("Sync failed: no internet."), ZTone::danger, QStringLiteral("Sync"));
    danger->setClosable(true);
    auto* header = new ZSectionHeader(QStringLiteral("Recent bills"), QStringLiteral("Today"));
    header->setAction(QStringLiteral("See all"));
    auto* total = new ZDetailRow(QStringLiteral("Total"), ZFormat::money(12450.5), true);
    auto* tax = new ZDetailRow(QStringLiteral("CGST"), ZFormat::money(112.25));
    auto* due = new ZDetailRow(QStringLiteral("Due"), ZFormat::money(450));
    due->setValueColor(&ZColors::danger);
    auto* p1 = new ZProgressBar(0.35);
    // The values 1.4 here and -0.2 below lie outside the range from 0 to 1, to show how the bar
    // draws them next to the ordinary 0.35.
    auto* p2 = new ZProgressBar(1.4);
    p2->setColor(&ZColors::success);
    p2->setBarHeight(8);
    auto* p3 = new ZProgressBar(-0.2);
    p3->setBarHeight(4);
    QList<QWidget*> avatars;
    // The last two names test the edges: one has spaces around it and one is empty.
    for (const QString& n : {QStringLiteral("Ravi Kumar"), QStringLiteral("Meena"), QStringLiteral("Anand Traders"),
                             QStringLiteral("  Fatima  "), QString()})
        avatars << new ZAvatar(n, 40);
    auto* ringed = new ZAvatar(QStringLiteral("City Fresh Mart"), 40);
    ringed->setRing(true);
    auto* square = new ZAvatar(QStringLiteral("City Fresh Mart"), 40);
    square->setSquare(true);
    auto* iconAvatar = new ZAvatar(QString(), 40);
    iconAvatar->setSquare(true);
    iconAvatar->setIcon(ZIcon("storefront"));
    avatars << ringed << square << iconAvatar << new ZDot(8, &ZColors::brand);
    auto* hero = new ZCard(ZCardTone::brand, 20);
    hero->setClip(true);
    hero->setMinimumHeight(150);
    // The wash is given the card directly and is not added to its layout, so it takes no room from
    // the text and the ripple.
    new ZGlowWash(hero, 220, 0.3);
    auto* ripple = new ZRipple(110, 4, 0.5);
    auto* heroRow = new QHBoxLayout;
    auto* heroText = new ZText(QStringLiteral("Decorations: glow wash and ripple"), ZTextKind::bodyStrong);
    heroText->setColor(&ZColors::onBrand);
    // The stretch of 1 gives the text all the spare width and pushes the ripple to the right edge.
    // The row has no parent yet; its widgets become children of the card when addLayout hooks it
    // in below.
    heroRow->addWidget(heroText, 1);
    heroRow->addWidget(ripple);
    hero->body()->addLayout(heroRow);
    // The third tile comes from a lambda that is called on the spot, because setSolid has to be
    // called on it before it goes into the list.
    auto* tiles = galleryRow({new ZIconTile(ZIcon("payments"), ZTone::brand, 38), new ZIconTile(ZIcon("qr_code_2"), ZTone::accent, 38),
                       [] {
                           auto* t = new ZIconTile(ZIcon("check"), ZTone::success, 38);
                           t->setSolid(true);
                           return t;
                       }(),
                       new ZIconTile(ZIcon("warning_amber"), ZTone::danger, 38)},
                      8);
    return galleryTitled(QStringLiteral("Messages and details"),
                  galleryColumn({info, success, warning, danger, header, total, tax, due, new ZDivider(8, 0), p1, p2, p3,
                          galleryRow(avatars, 8), tiles, hero},
                         10));
}

// Holds the one list of sections, in page order. It is created on the first call, so addSection
// works even from code that runs before main. The reference lets addSection change the list
// itself. Builders are stored instead of widgets, so each page gets its own set.
QList<ZGallery::Section>& registry() {
    static QList<ZGallery::Section> sections = {
        {QStringLiteral("Buttons"), buttonsSection},     {QStringLiteral("Icon buttons"), iconButtonsSection},
        {QStringLiteral("Cards"), cardsSection},         {QStringLiteral("Fields"), fieldsSection},
        {QStringLiteral("Lists"), listsSection},         {QStringLiteral("Pills and choices"), chipsSection},
        {QStringLiteral("Tables"), tableSection},        {QStringLiteral("Messages and details"), smallSection},
        {QStringLiteral("Page"), zGalleryPageSection},   {QStringLiteral("Navigation"), zGalleryNavigationSection},
        {QStringLiteral("Appearance"), zGalleryAppearanceSection},
        {QStringLiteral("Figures"), zGalleryFiguresSection},     {QStringLiteral("States"), zGalleryStatesSection},
        {QStringLiteral("Chart"), zGalleryChartSection},         {QStringLiteral("Selection"), zGallerySelectionSection},
        {QStringLiteral("Photos"), zGalleryPhotosSection},       {QStringLiteral("Tiles"), zGalleryTilesSection},
        // Form controls and the date sheets.
        {QStringLiteral("Calendar"), zGalleryCalendarSection},
        {QStringLiteral("Stepper"), zGalleryStepperSection},
        {QStringLiteral("Slider"), zGallerySliderSection},
        {QStringLiteral("Reorder list"), zGalleryReorderSection},
        {QStringLiteral("Drop-down"), zGalleryDropdownSection},
    };
    return sections;
}

// The demo window's background.
class ZGalleryBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is read on each paint and not stored, so after a theme change a repaint is
        // enough to show the new one.
        p.fillRect(rect(), ZTheme::colors().background);
    }
};

}  // namespace

// Adds the section at the end and does not compare titles, so adding the same one twice shows it
// twice.
void ZGallery::addSection(const QString& title, Builder build) { registry().append({title, std::move(build)}); }

// Returns a copy: changes to the returned list do not reach the registry.
QList<ZGallery::Section> ZGallery::sections() { return registry(); }

// Builds a new page on each call, without a parent, so the caller has to give it one or delete it.
QWidget* ZGallery::page() {
    auto* page = new ZGalleryBackdrop;
    page->setObjectName(QStringLiteral("galleryPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    // At most three columns. With 420 px each and two gaps of 20 they need 1300 px, more than the
    // demo window's starting width of 1280.
    auto* columns = new ZGalleryColumns(3, 420, 20);
    for (const Section& s : registry()) columns->add(s.build());
    layout->addWidget(columns);
    // The page is the receiver, so the connection ends when the page is destroyed. qOverload<>
    // picks the update() without arguments from its overloads.
    QObject::connect(ZTheme::instance(), &ZTheme::changed, page, qOverload<>(&QWidget::update));
    return page;
}

// Builds the demo window without showing it; the caller shows and owns it. The widgets made here
// end up under the window through its layouts, so the pointers caught by the click handlers stay
// valid as long as the window does.
QWidget* ZGallery::window() {
    auto* window = new ZGalleryBackdrop;
    window->setWindowTitle(QStringLiteral("zarvel · design system"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Theme and brightness switches, and the feedback demos.
    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(20, 16, 20, 8);
    barLayout->setSpacing(10);
    QList<ZChoice> themes;
    for (const AppTheme& t : AppThemes::all()) themes << ZChoice{t.id, t.name, ZIcon()};
    auto* themeChips = new ZFilterChips(themes);
    themeChips->setAccessibleName(QStringLiteral("Theme"));
    themeChips->setSelected(QStringLiteral("teal"));
    // The identifiers are the enum values as integers, which lets the handler below cast the
    // selection straight back to a ThemeMode.
    auto* mode = new ZSegmented({{int(ThemeMode::light), QStringLiteral("Light"), ZIcon("light_mode")},
                                 {int(ThemeMode::dark), QStringLiteral("Dark"), ZIcon("dark_mode")}});
    mode->setAccessibleName(QStringLiteral("Brightness"));
    // Both selections are set before the handlers are connected, so building the window does not
    // itself change the theme.
    mode->setSelected(int(ZTheme::colors().isDark() ? ThemeMode::dark : ThemeMode::light));
    mode->setMaximumWidth(320);
    // Reads both controls whichever one changed, so picking a theme keeps the brightness and
    // switching the brightness keeps the theme.
    const auto show = [themeChips, mode] {
        zShowTheme(AppThemes::byId(themeChips->selected().toString()), ThemeMode(mode->selected().toInt()));
    };
    QObject::connect(themeChips, &ZFilterChips::chosen, window, show);
    QObject::connect(mode, &ZSegmented::chosen, window, show);
    barLayout->addWidget(themeChips);

    auto* toast = galleryButton(QStringLiteral("Toast"), ZButtonVariant::tonal, ZButtonSize::sm);
    QObject::connect(toast, &ZControl::clicked, window, [toast] {
        // The counter lives on between clicks and is shared by all windows built here. The tones
        // run neutral, success, warning, danger, and the fifth click is neutral again.
        static int n = 0;
        const ZTone tones[] = {ZTone::neutral, ZTone::success, ZTone::warning, ZTone::danger};
        ZToastOptions o;
        o.tone = tones[n++ % 4];
        // The undo does nothing, as the demo has no bill to bring back.
        o.undo = [] {};
        ZFeedback::toast(toast, QStringLiteral("Bill INV0142 saved"), o);
    });
    auto* confirm = galleryButton(QStringLiteral("Confirm"), ZButtonVariant::tonal, ZButtonSize::sm);
    QObject::connect(confirm, &ZControl::clicked, window, [confirm] {
        ZConfirmOptions o;
        o.destructive = true;
        const QFuture<bool> answered =
            ZFeedback::confirm(confirm, QStringLiteral("Cancel this bill?"),
                               QStringLiteral("Stock and the customer's khata go back to how they were."),
                               QStringLiteral("Cancel bill"), o);
        // The answer comes through a future once the question is settled, so the reply is shown
        // from this handler and not straight after the call.
        whenResult(confirm, answered, [confirm](bool yes) {
            ZFeedback::toast(confirm, yes ? QStringLiteral("Confirmed") : QStringLiteral("Kept"));
        });
    });
    auto* prompt = galleryButton(QStringLiteral("Prompt"), ZButtonVariant::tonal, ZButtonSize::sm);
    QObject::connect(prompt, &ZControl::clicked, window, [prompt] {
        ZPromptTextOptions o;
        o.label = QStringLiteral("Amount received");
        // The amount flag also turns on the large figures, through zPromptText.
        o.amount = true;
        whenResult(prompt, zPromptText(prompt, QStringLiteral("Collect payment"), o), [prompt](const std::optional<QString>& v) {
            // Closing the sheet without submitting gives no value and shows no message; typing 250
            // shows "Received ₹250".
            if (v) ZFeedback::success(prompt, QStringLiteral("Received ₹") + *v);
        });
    });
    auto* blocking = galleryButton(QStringLiteral("Blocking"), ZButtonVariant::tonal, ZButtonSize::sm);
    // Runs a pretend backup behind a blocking message. A live text is made for each click, handed
    // to withBlocking, updated by the work and removed when the result arrives.
    QObject::connect(blocking, &ZControl::clicked, window, [blocking] {
        auto* live = new ZLiveText(blocking);
        const QFuture<int> saved = ZFeedback::withBlocking<int>(blocking, QStringLiteral("Backing up…"), [live]() {
            // The text is set before the background work is started, so the worker itself does not
            // touch the interface object.
            live->setText(QStringLiteral("Step 1 of 1"));
            return inBackground([] {
                // msleep stops the thread it runs on, which is why it sits inside inBackground: in
                // the outer lambda it would hold up the code that started the work.
                QThread::msleep(1500);
                return 1;
            });
        }, live);
        whenResult(blocking, saved, [blocking, live](int) {
            // deleteLater waits for the event loop, so the text is not destroyed in the middle of
            // the call that delivers the result. Without it, one more would be left behind after
            // each click.
            live->deleteLater();
            ZFeedback::success(blocking, QStringLiteral("Backup saved"));
        });
    });
    // The flow wraps these controls onto more lines when the window is narrow, where a plain
    // horizontal layout would force a minimum width.
    barLayout->addWidget(galleryRow({mode, toast, confirm, prompt, blocking}, 8));
    barLayout->addWidget(galleryRow(zGalleryDateButtons(), 8));
    layout->addWidget(bar);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so its columns are worked out again when the
    // window is resized. Otherwise the page would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page());
    // This must come after setWidget, which turns the automatic background on for the widget it is
    // given. The page paints its own background from the theme.
    scroll->widget()->setAutoFillBackground(false);
    // The stretch gives the scroll area the height that the bar leaves over.
    layout->addWidget(scroll, 1);
    window->resize(1280, 860);
    return window;
}
