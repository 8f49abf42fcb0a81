/*
 * Builds the rows and the product sheet of a return. The bill and loose rows show a quantity, a
 * price caption and a stock choice, and report taps and new quantities by signals; they do not
 * change the return themselves. A bill row measures its texts once, caches one box per width, and
 * uses that box for its height, for placing its controls and for painting, so the three agree. The
 * product sheet searches as the text changes and closes with a ReturnPick, holding either a listed
 * product or an item typed by hand.
 */
#include "screens/returns/return_lines.h"

#include "providers/data_providers.h"
#include "screens/billing/bill_panel.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace return_lines {

// showList() adds its hint about further matches once this many products are listed: 60 get it, 59
// do not.
constexpr int productPickLimit = 60;

// A line's room: at the sides, above and below; between its texts and the control at
// the right; between the name and the caption; above the stock choice.
constexpr int lineSide = 14;
constexpr int lineTop = 12;
constexpr int lineGap = ZSpace::m;
constexpr int textGap = ZSpace::xxxs;
constexpr int stockGap = ZSpace::s;

// Measured by trailingSize() and painted by paintEvent(), so the room kept for the pill is that of
// the pill drawn.
ZPill::Look allBack() {
    ZPill::Look look;
    look.text = QStringLiteral("All back");
    look.tone = ZTone::neutral;
    return look;
}

// The one source for the choice's text, size and painting, and for the room a bill line keeps for
// it. A change here reaches all of them together.
ZPill::Look stockLook(bool notBack) {
    ZPill::Look look;
    look.text = notBack ? QStringLiteral("Not back in stock") : QStringLiteral("Back in stock");
    look.tone = notBack ? ZTone::warning : ZTone::success;
    look.icon = notBack ? ZIcon("check_box_outline_blank") : ZIcon("inventory_2");
    return look;
}

// Name over caption, with `trailing` at the right and `below` (if any) under them.
QVBoxLayout* lineLayout(QWidget* owner, ZText* name, QWidget* caption, QWidget* trailing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(lineSide, lineTop, lineSide, lineTop);
    column->setSpacing(stockGap);
    auto* row = new QHBoxLayout;
    row->setSpacing(lineGap);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(textGap);
    // A long name wraps to a second line at most, as it does in ReturnBillLine.
    name->setMaxLines(2);
    texts->addWidget(name);
    // Left alignment keeps the caption as wide as its text. In a loose line the caption is the
    // price action, which would otherwise take clicks across the whole column.
    texts->addWidget(caption, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return column;
}

}  // namespace return_lines

// ---- StockChoice ----

StockChoice::StockChoice(bool notBack, QWidget* parent) : ZControl(parent), m_notBack(notBack) {
    // Fixed both ways, so a layout with room to spare does not stretch the pill beyond its
    // sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StockChoice::setNotBack(bool notBack) {
    if (notBack == m_notBack) return;
    m_notBack = notBack;
    // The two texts differ in width, so the parent has to ask for the size again. A
    // ReturnBillLine, which has no layout, hears of it as a LayoutRequest in event().
    updateGeometry();
    refreshEffect();
    update();
}

QString StockChoice::text() const { return return_lines::stockLook(m_notBack).text; }

// toSize() rounds to the nearest pixel and can cut off up to half of one; the extra pixel makes up
// for it. A pill of 103.4 by 24.4 becomes 103 by 24, then 104 by 25.
QSize StockChoice::sizeHint() const { return ZPill::sizeOf(return_lines::stockLook(m_notBack)).toSize() + QSize(1, 1); }

void StockChoice::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    // Checked means the goods go back into stock, the reverse of m_notBack.
    state.checked = !m_notBack;
}

void StockChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ZPill::paint(p, QPointF(0, 0), return_lines::stockLook(m_notBack), ZTheme::colors());
    paintInk(p, QRectF(rect()), height() / 2.0);
}

// ---- ReturnBillLine ----

QString ReturnBillLine::captionOf(const ReturnableLine& line) {
    // For 5 kg sold with 2 returned, the price is followed by "sold 5 kg" and "2 back already".
    // The unit "pc" is left out after the quantity, and the last part appears only when something
    // has come back.
    QString out = ZFormat::unitPrice(line.item.unitPrice, line.item.unit) + QStringLiteral(" · sold ") + ZFormat::number(line.item.qty);
    if (line.item.unit != QLatin1String("pc")) out += u' ' + line.item.unit;
    if (line.returned > 0) out += QStringLiteral(" · ") + ZFormat::number(line.returned) + QStringLiteral(" back already");
    return out;
}

// What is left to return is read once, here: it decides between a stepper and the "All back" pill
// for the life of the row. display() changes only the quantity and the stock choice, so a line
// whose remaining quantity has changed needs a new row.
ReturnBillLine::ReturnBillLine(const ReturnableLine& line, double qty, bool tracksStock, bool notBack, bool divider,
                               QWidget* parent)
    : QWidget(parent),
      m_name(line.item.name),
      m_caption(captionOf(line)),
      m_open(line.left() > 0),
      m_tracksStock(tracksStock),
      m_divider(divider) {
    setObjectName(QStringLiteral("returnBillLine"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The name and caption can wrap, so the height depends on the width the parent gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_name);
    setAccessibleDescription(m_caption);
    const ZTextStyles styles(ZTheme::colors());
    // Widths and line heights are measured once and kept, so that boxFor() can usually settle a
    // text's height by comparing numbers. Texts with line breaks of their own are marked, since
    // their width alone does not tell their height.
    m_nameWidth = styles.bodyStrong().width(m_name);
    m_captionWidth = styles.caption().width(m_caption);
    m_nameLine = int(std::ceil(styles.bodyStrong().lineHeight()));
    m_captionLine = int(std::ceil(styles.caption().lineHeight()));
    m_nameBreaks = ZTextStyle::breaksLines(m_name);
    m_captionBreaks = ZTextStyle::breaksLines(m_caption);
    if (m_open) {
        // The upper bound is what is left on the line, so sold goods cannot be chosen for return
        // twice.
        m_stepper = zBoundedStepper(qty, line.left(), line.item.name, this);
        connect(m_stepper, &ZStepper::chosen, this, &ReturnBillLine::qtyChosen);
    }
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        // A width of -1 marks the cache as empty; the next boxFor() measures with the new theme's
        // styles.
        m_box.width = -1;
        update();
    });
    // display() comes first because it may create the stock choice, which place() then positions.
    // The width is still provisional here; resizeEvent() places the controls again when the parent
    // sets the real one.
    display(qty, notBack);
    place();
}

void ReturnBillLine::display(double qty, bool notBack) {
    // Taken before setValue(), because a longer number can widen the stepper, as from 9 to 10.
    // That narrows the texts, so the difference decides below whether the whole row is measured
    // again.
    const QSize trailing = trailingSize();
    if (m_stepper) m_stepper->setValue(qty);
    bool reshaped = trailingSize() != trailing;
    const bool wanted = m_open && m_tracksStock && qty > 0;
    // Made at most once. When the quantity returns to 0 the choice is hidden and kept, and a later
    // quantity shows the same widget again.
    if (wanted && !m_stock) {
        m_stock = new StockChoice(notBack, this);
        connect(m_stock, &ZControl::clicked, this, &ReturnBillLine::stockTapped);
        QWidget::setTabOrder(m_stepper, m_stock);  // made later, it still follows its stepper
    }
    if (m_stock) {
        m_stock->setNotBack(notBack);
        // isHidden() tells whether this widget itself was hidden, while isVisible() would also be
        // false whenever the row is not on screen. A newly made choice counts as hidden, so with
        // wanted true the two are equal and it is shown.
        if (m_stock->isHidden() == wanted) {
            m_stock->setVisible(wanted);
            reshaped = true;
        }
    }
    // A new trailing size or a choice appearing needs a full reshape. A changed stock text moves
    // nothing else, since stockRoom() already allows for the taller of the two, so placing the
    // controls is enough.
    if (reshaped)
        reshape();
    else if (m_stock && m_stock->size() != m_stock->sizeHint())
        place();  // the other text
}

// The size of whatever stands at the right: the stepper while something is left, otherwise the
// pill that paintEvent() draws.
QSize ReturnBillLine::trailingSize() const {
    if (m_stepper) return m_stepper->sizeHint();
    return ZPill::sizeOf(return_lines::allBack()).toSize();
}

const ReturnBillLine::Box& ReturnBillLine::boxFor(int width) const {
    // Only the last width is remembered, and the reference returned is to that one cache. Asking
    // for another width overwrites it, so a caller should not hold the reference across such a
    // call.
    if (m_box.width == width) return m_box;
    using namespace return_lines;
    const QSize trailing = trailingSize();
    // As a row of the name over the caption (stretching) and the trailing control. A text
    // that fits on one line is one line high without being laid out.
    const int least = std::max(std::min(40, int(std::ceil(m_nameWidth)) + 1), std::min(40, int(std::ceil(m_captionWidth)) + 1));
    Box b;
    b.width = width;
    // At 360 wide with a 120 wide stepper, the texts get 360 - 28 - 120 = 212, less lineGap. The
    // floor is 40, or less when both texts are shorter: with texts 25 and 30 wide it is 31. On a
    // very narrow row the texts therefore keep that floor instead of reaching zero or below.
    b.textWidth = std::max(least, width - 2 * lineSide - lineGap - trailing.width());
    const ZTextStyles styles(ZTheme::colors());
    // One pixel is kept spare for rounding: a name 100 wide counts as one line from a text width
    // of 101. Otherwise the text is laid out, and the name is limited to two lines, the same limit
    // paintEvent() draws with.
    b.nameHeight = !m_nameBreaks && m_nameWidth + 1 <= b.textWidth
                       ? m_nameLine
                       : int(std::ceil(styles.bodyStrong().heightFor(m_name, b.textWidth, 2)));
    b.captionWidth = std::min(b.textWidth, int(std::ceil(m_captionWidth)) + 1);
    b.captionHeight = !m_captionBreaks && m_captionWidth + 1 <= b.textWidth
                          ? m_captionLine
                          : int(std::ceil(styles.caption().heightFor(m_caption, b.textWidth)));
    // The taller side sets the height; place() and paintEvent() centre the stepper or pill within
    // it.
    b.height = std::max(b.nameHeight + textGap + b.captionHeight, trailing.height());
    m_box = b;
    return m_box;
}

// A line that can show the stock choice keeps room for it from the start, so the rows
// below do not move when it appears under the pointer.
int ReturnBillLine::stockRoom() const {
    if (!m_open || !m_tracksStock) return 0;
    // Both looks are measured, so switching between them does not change the row's height. The
    // added pixel matches the one in StockChoice::sizeHint().
    const int chip = std::max(ZPill::sizeOf(return_lines::stockLook(false)).toSize().height(),
                              ZPill::sizeOf(return_lines::stockLook(true)).toSize().height()) + 1;
    return return_lines::stockGap + chip;
}

int ReturnBillLine::heightOf(const Box& box) const {
    using namespace return_lines;
    // With a divider, a box 40 high and no stock room, this gives 1 + 24 + 40 = 65. place() and
    // paintEvent() start from the same divider and top margin, so a change to one has to be made
    // in all three.
    return (m_divider ? 1 : 0) + 2 * lineTop + box.height + stockRoom();
}

int ReturnBillLine::heightForWidth(int width) const { return heightOf(boxFor(width)); }

QSize ReturnBillLine::sizeHint() const {
    using namespace return_lines;
    const QSize trailing = trailingSize();
    // The preferred width holds the longer text on one line, so the height below counts one line
    // for the name and one for the caption.
    const int texts = int(std::ceil(std::max(m_nameWidth, m_captionWidth))) + 1;
    const int lines = m_nameLine + textGap + m_captionLine;
    const int h = (m_divider ? 1 : 0) + 2 * lineTop + std::max(lines, trailing.height()) + stockRoom();
    int w = 2 * lineSide + texts + lineGap + trailing.width();
    // The stock choice stands on its own line under the texts, so it widens the row only when it
    // needs more than they and the trailing control take.
    if (stockShown()) w = std::max(w, 2 * lineSide + m_stock->sizeHint().width());
    return QSize(w, h);
}

QSize ReturnBillLine::minimumSizeHint() const {
    using namespace return_lines;
    const int least = std::max(std::min(40, int(std::ceil(m_nameWidth)) + 1), std::min(40, int(std::ceil(m_captionWidth)) + 1));
    const QSize hint = sizeHint();
    // Replaces the full text width in the hint by the least one boxFor() accepts. A hint of 400
    // with texts of 201 and a least width of 40 gives 400 - 201 + 40 = 239. The height stays that
    // of the hint.
    return QSize(hint.width() - (int(std::ceil(std::max(m_nameWidth, m_captionWidth))) + 1) + least, hint.height());
}

void ReturnBillLine::reshape() {
    // Cleared first: heightForWidth() and place() would otherwise answer from the old box when the
    // width has not changed.
    m_box.width = -1;
    updateGeometry();
    place();
}

void ReturnBillLine::place() {
    using namespace return_lines;
    const Box& box = boxFor(width());
    const int top = (m_divider ? 1 : 0) + lineTop;
    if (m_stepper) {
        const QSize s = m_stepper->sizeHint();
        // Right-aligned inside the side margin and centred on the texts, at the size the stepper
        // asks for.
        m_stepper->setGeometry(width() - lineSide - s.width(), top + (box.height - s.height()) / 2, s.width(), s.height());
    }
    // Placed even while hidden, so the choice is already in position when display() shows it.
    if (m_stock) m_stock->setGeometry(QRect(QPoint(lineSide, top + box.height + stockGap), m_stock->sizeHint()));
}

// Having no layout, the row itself receives the LayoutRequest that follows a control's
// updateGeometry(). Without this the control would keep its old geometry.
bool ReturnBillLine::event(QEvent* event) {
    // A control asked for another size (a wider number, the other stock text).
    if (event->type() == QEvent::LayoutRequest) reshape();
    return QWidget::event(event);
}

void ReturnBillLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The stepper is tied to the right edge, and a new width can wrap the texts and push the stock
    // choice down.
    place();
}

void ReturnBillLine::paintEvent(QPaintEvent*) {
    using namespace return_lines;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles styles(c);
    int top = lineTop;
    if (m_divider) {
        p.fillRect(QRectF(0, 0, width(), 1), c.border);
        top += 1;
    }
    // The same cached box as in place(), so the painted texts end where the stepper begins.
    const Box& box = boxFor(width());
    ZTextStyle name = styles.bodyStrong();
    // A line with nothing left to return has a muted name and the pill where the stepper would
    // stand.
    if (!m_open) name.color = c.textMuted;
    name.drawLines(p, QRectF(lineSide, top, box.textWidth, box.nameHeight), m_name, 2);
    styles.caption().drawLines(p, QRectF(lineSide, top + box.nameHeight + textGap, box.captionWidth, box.captionHeight),
                               m_caption);
    if (!m_open) {
        const QSize pill = trailingSize();
        ZPill::paint(p, QPointF(width() - lineSide - pill.width(), top + (box.height - pill.height()) / 2), allBack(), c);
    }
}

// ---- ReturnLooseLine ----

ReturnLooseLine::ReturnLooseLine(const LooseReturnItem& item, QWidget* parent) : QWidget(parent) {
    // The item is only read here and not kept. Unlike a bill line, this row uses ordinary layouts
    // and has no display(), so a changed price needs a new row.
    setObjectName(QStringLiteral("returnLooseLine"));
    // The texts and the stepper are made without a parent; adding them to the layout that belongs
    // to this row gives them one.
    auto* name = new ZText(item.name, ZTextKind::bodyStrong);
    auto* price = new ZTextAction(ZFormat::unitPrice(item.price, item.unit) + QStringLiteral(" · edit"), ZTextKind::caption);
    price->setObjectName(QStringLiteral("loosePrice"));
    price->setColor(&ZColors::brandDeep);
    connect(price, &ZControl::clicked, this, &ReturnLooseLine::priceTapped);
    m_stepper = zBoundedStepper(item.qty, ZStepper::unlimited, item.name);
    connect(m_stepper, &ZStepper::chosen, this, &ReturnLooseLine::qtyChosen);
    QVBoxLayout* column = return_lines::lineLayout(this, name, price, m_stepper);
    // An item typed by hand has no product, so it gets no stock choice.
    if (item.product && item.product->trackStock) {
        m_stock = new StockChoice(item.notBack);
        connect(m_stock, &ZControl::clicked, this, &ReturnLooseLine::stockTapped);
        column->addWidget(m_stock, 0, Qt::AlignLeft);
    }
}

// ---- the product sheet ----

ReturnProductPick::ReturnProductPick(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("returnProductPick"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    m_search = new ZSearchField(QStringLiteral("Search products"));
    m_search->setObjectName(QStringLiteral("returnPickSearch"));
    m_search->setAutofocus(true);
    column->addWidget(m_search);
    auto* other = new ZListRow(QStringLiteral("Not in the list"), QStringLiteral("Type its name and price"));
    other->setObjectName(QStringLiteral("notInList"));
    other->setIcon(ZIcon("edit_note"), ZTone::accent);
    other->setTappable(true);
    connect(other, &ZControl::clicked, this, &ReturnProductPick::other);
    column->addWidget(other);
    auto* rows = new QWidget;
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(ZSpace::noMargins);
    m_list->setSpacing(ZSpace::xxxs);
    column->addWidget(rows);
    column->addStretch(1);
    // Further typing cancels an Enter still waiting for its list, so a product is not taken for a
    // text the user has since changed.
    connect(m_search, &ZTextField::changed, this, [this] {
        m_pickOnArrival = false;
        load();
    });
    connect(m_search, &ZTextField::submitted, this, [this] {
        // Enter acts on the list only when it belongs to the present text. A single product closes
        // the sheet; with none or several the sheet stays open for the user to choose.
        if (m_listShown && m_shownFor == m_search->text().trimmed()) {
            if (m_listed.size() == 1) ZFeedback::closeSheet(this, ReturnPick{m_listed.first(), std::nullopt});
            return;
        }
        m_pickOnArrival = true;  // the scanner's Enter came before its list
    });
    // Starts with the empty search, so there are products to choose from before anything is typed.
    load();
}

void ReturnProductPick::clearList() {
    // takeAt() hands over the layout item but not its widget, so each is released separately. The
    // widget is hidden at once because deleteLater() waits for the event loop, and the old rows
    // would stay on screen until then. Waiting also lets a row finish an event it is still
    // handling.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void ReturnProductPick::showState(QWidget* state) {
    clearList();
    m_list->addWidget(state);
}

void ReturnProductPick::load() {
    const QString term = m_search->text().trimmed();
    // Skeleton rows appear only when no list is shown. While a search is refined the previous
    // results stay until the new ones arrive, which avoids a flicker on each key.
    if (!m_listShown) {
        clearList();
        m_list->addWidget(new ZSkeletonRow);
        m_list->addWidget(new ZSkeletonRow);
    }
    whenDone(this, m_container.read(productPickProvider, term), [this, term](const QFuture<QList<Product>>& f) {
        if (term != m_search->text().trimmed()) return;  // a later search is on its way
        if (const std::exception_ptr error = errorOf(f)) {
            // Marks the sheet as having no list, so the next load() shows skeletons and Enter
            // cannot take a product found before the error.
            m_listShown = false;
            m_listed.clear();
            showState(new ZErrorState(describeError(error), true));
            return;
        }
        showList(f.result());
        // Set together with the list it describes; the submitted handler compares it with the text
        // to know whether the rows are current.
        m_shownFor = term;
        if (m_pickOnArrival) {
            m_pickOnArrival = false;
            if (m_listed.size() == 1) ZFeedback::closeSheet(this, ReturnPick{m_listed.first(), std::nullopt});
        }
    });
}

void ReturnProductPick::showList(const QList<Product>& found) {
    clearList();
    m_listed = found;
    m_listShown = true;
    for (const Product& product : found) {
        QString caption = ZFormat::money(product.price);
        // A tracked product without a recorded quantity is shown with 0 in stock.
        if (product.trackStock)
            caption += QStringLiteral(" · ") + ZFormat::number(product.stockQty.value_or(0)) + u' ' + product.unit +
                       QStringLiteral(" in stock");
        auto* row = new ZListRow(product.name, caption);
        row->setObjectName(QStringLiteral("pickRow"));
        row->setLeading(new ProductThumb(product, 36));
        row->setTappable(true);
        // Its height is the one for its width: the narrow minimum would make the sheet's
        // scrolling list far longer than its rows.
        row->setMinimumHeight(ZSpace::hairline);
        // The product is captured by value, so the click does not depend on m_listed, which the
        // next search replaces.
        connect(row, &ZControl::clicked, this,
                [this, product] { ZFeedback::closeSheet(this, ReturnPick{product, std::nullopt}); });
        m_list->addWidget(row);
    }
    if (found.size() > return_lines::productPickLimit - 1) m_list->addWidget(new PickMoreHint);
}

void ReturnProductPick::other() {
    ZPromptField name;
    name.key = QStringLiteral("name");
    name.label = QStringLiteral("Item");
    name.capitalization = ZCapitalization::sentences;
    name.required = true;
    ZPromptField price;
    price.key = QStringLiteral("price");
    price.label = QStringLiteral("Price paid (₹)");
    price.amount = true;
    price.required = true;
    ZPromptOptions options;
    options.submitLabel = QStringLiteral("Add");
    // Text that is not a number and negative prices are refused; 0 is accepted, for goods that
    // were given free.
    options.validate = [](const ZPromptValues& v) -> std::optional<QString> {
        const auto p = zTypedNumber(v.value(QStringLiteral("price")));
        if (!p || *p < 0) return QStringLiteral("Enter the price");
        return std::nullopt;
    };
    // The sheet can be gone by the time the prompt is answered; the guarded pointer is then null
    // and the answer is dropped.
    QPointer<ReturnProductPick> self(this);
    whenResult(this, zPrompt(this, {name, price}, QStringLiteral("Not in your products"), options),
               [self](const std::optional<ZPromptValues>& values) {
                   if (!values || !self) return;
                   // An item typed here is one piece with no GST and no product behind it. The
                   // quantity can be raised later on its ReturnLooseLine.
                   LooseReturnItem item;
                   item.name = values->value(QStringLiteral("name")).trimmed();
                   item.price = zTypedNumber(values->value(QStringLiteral("price"))).value_or(0);
                   item.unit = QStringLiteral("pc");
                   item.gstRate = 0;
                   item.qty = 1;
                   ZFeedback::closeSheet(self, ReturnPick{std::nullopt, item});
               });
}

QFuture<std::optional<ReturnPick>> pickReturnItem(QWidget* context, ProviderContainer& container) {
    // The result type has to match what ReturnProductPick passes to closeSheet(): each path there
    // closes with a ReturnPick.
    return ZFeedback::sheet<ReturnPick>(context, new ReturnProductPick(container), QStringLiteral("What came back?"),
                                        ZSheetOptions{.subtitle = {}, .scrollable = true});
}

QFuture<std::optional<QString>> askLoosePrice(QWidget* context, const LooseReturnItem& item) {
    ZPromptTextOptions o;
    o.subtitle = QStringLiteral("What the customer paid for one");
    // The prompt opens with the present price, so a small correction does not mean typing it all
    // again.
    o.initial = ZFormat::input(item.price);
    o.amount = true;
    o.submitLabel = QStringLiteral("Update");
    return zPromptText(context, QStringLiteral("Price of ") + item.name, o);
}
