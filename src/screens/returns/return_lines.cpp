#include "screens/returns/return_lines.h"

#include "providers/data_providers.h"
#include "screens/billing/bill_panel.h"
#include "screens/returns/bounded_qty_stepper.h"
#include "theme/z_theme.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace return_lines {

constexpr int productPickLimit = 60;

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
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name->setMaxLines(2);
    texts->addWidget(name);
    texts->addWidget(caption, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return column;
}

}  // namespace return_lines

// ---- StockChoice ----

StockChoice::StockChoice(bool notBack, QWidget* parent) : ZControl(parent), m_notBack(notBack) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StockChoice::setNotBack(bool notBack) {
    if (notBack == m_notBack) return;
    m_notBack = notBack;
    updateGeometry();
    refreshEffect();
    update();
}

QString StockChoice::text() const { return return_lines::stockLook(m_notBack).text; }

QSize StockChoice::sizeHint() const { return ZPill::sizeOf(return_lines::stockLook(m_notBack)).toSize() + QSize(1, 1); }

void StockChoice::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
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
    QString out = ZFormat::money(line.item.unitPrice) + QStringLiteral(" each · sold ") + ZFormat::number(line.item.qty);
    if (line.item.unit != QLatin1String("pc")) out += u' ' + line.item.unit;
    if (line.returned > 0) out += QStringLiteral(" · ") + ZFormat::number(line.returned) + QStringLiteral(" back already");
    return out;
}

ReturnBillLine::ReturnBillLine(const ReturnableLine& line, double qty, bool tracksStock, bool notBack, QWidget* parent)
    : QWidget(parent), m_tracksStock(tracksStock) {
    setObjectName(QStringLiteral("returnBillLine"));
    const double left = line.left();
    auto* name = new ZText(line.item.name, ZTextKind::bodyStrong);
    if (!(left > 0)) name->setColor(&ZColors::textMuted);
    auto* caption = new ZText(captionOf(line), ZTextKind::caption);
    QWidget* trailing = nullptr;
    if (left > 0) {
        m_stepper = new BoundedQtyStepper(qty, left, line.item.name);
        connect(m_stepper, &BoundedQtyStepper::chosen, this, &ReturnBillLine::qtyChosen);
        trailing = m_stepper;
    } else {
        trailing = new ZPill(QStringLiteral("All back"), ZTone::neutral);
    }
    QVBoxLayout* column = return_lines::lineLayout(this, name, caption, trailing);
    if (left > 0 && tracksStock) {
        m_stock = new StockChoice(notBack);
        connect(m_stock, &ZControl::clicked, this, &ReturnBillLine::stockTapped);
        column->addWidget(m_stock, 0, Qt::AlignLeft);
        m_stock->setVisible(qty > 0);
    }
}

void ReturnBillLine::display(double qty, bool notBack) {
    if (m_stepper) m_stepper->setValue(qty);
    if (m_stock) {
        m_stock->setNotBack(notBack);
        m_stock->setVisible(qty > 0);
    }
}

// ---- ReturnLooseLine ----

ReturnLooseLine::ReturnLooseLine(const LooseReturnItem& item, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("returnLooseLine"));
    auto* name = new ZText(item.name, ZTextKind::bodyStrong);
    auto* price = new ZTextAction(ZFormat::money(item.price) + QStringLiteral(" each · edit"), ZTextKind::caption);
    price->setObjectName(QStringLiteral("loosePrice"));
    price->setColor(&ZColors::brandDeep);
    connect(price, &ZControl::clicked, this, &ReturnLooseLine::priceTapped);
    m_stepper = new BoundedQtyStepper(item.qty, BoundedQtyStepper::unlimited, item.name);
    connect(m_stepper, &BoundedQtyStepper::chosen, this, &ReturnLooseLine::qtyChosen);
    QVBoxLayout* column = return_lines::lineLayout(this, name, price, m_stepper);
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
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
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
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    column->addWidget(rows);
    column->addStretch(1);
    connect(m_search, &ZTextField::changed, this, [this] {
        m_pickOnArrival = false;
        load();
    });
    connect(m_search, &ZTextField::submitted, this, [this] {
        if (m_listShown && m_shownFor == m_search->text().trimmed()) {
            if (m_listed.size() == 1) ZFeedback::closeSheet(this, ReturnPick{m_listed.first(), std::nullopt});
            return;
        }
        m_pickOnArrival = true;  // the scanner's Enter came before its list
    });
    load();
}

void ReturnProductPick::clearList() {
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
    if (!m_listShown) {
        clearList();
        m_list->addWidget(new ZSkeletonRow);
        m_list->addWidget(new ZSkeletonRow);
    }
    whenDone(this, m_container.read(productPickProvider, term), [this, term](const QFuture<QList<Product>>& f) {
        if (term != m_search->text().trimmed()) return;  // a later search is on its way
        try {
            showList(f.result());
        } catch (...) {
            m_listShown = false;
            m_listed.clear();
            showState(new ZErrorState(describeError(std::current_exception()), true));
            return;
        }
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
        if (product.trackStock)
            caption += QStringLiteral(" · ") + ZFormat::number(product.stockQty.value_or(0)) + u' ' + product.unit +
                       QStringLiteral(" in stock");
        auto* row = new ZListRow(product.name, caption);
        row->setObjectName(QStringLiteral("pickRow"));
        row->setLeading(new ProductThumb(product, 36));
        row->setTappable(true);
        // Its height is the one for its width: the narrow minimum would make the sheet's
        // scrolling list far longer than its rows.
        row->setMinimumHeight(1);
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
    options.validate = [](const ZPromptValues& v) -> std::optional<QString> {
        const auto p = readTypedNumber(v.value(QStringLiteral("price")));
        if (!p || *p < 0) return QStringLiteral("Enter the price");
        return std::nullopt;
    };
    QPointer<ReturnProductPick> self(this);
    whenResult(this, zPrompt(this, {name, price}, QStringLiteral("Not in your products"), options),
               [self](const std::optional<ZPromptValues>& values) {
                   if (!values || !self) return;
                   LooseReturnItem item;
                   item.name = values->value(QStringLiteral("name")).trimmed();
                   item.price = readTypedNumber(values->value(QStringLiteral("price"))).value_or(0);
                   item.unit = QStringLiteral("pc");
                   item.gstRate = 0;
                   item.qty = 1;
                   ZFeedback::closeSheet(self, ReturnPick{std::nullopt, item});
               });
}

QFuture<std::optional<ReturnPick>> pickReturnItem(QWidget* context, ProviderContainer& container) {
    return ZFeedback::sheet<ReturnPick>(context, new ReturnProductPick(container), QStringLiteral("What came back?"),
                                        ZSheetOptions{.subtitle = {}, .scrollable = true});
}

QFuture<std::optional<QString>> askLoosePrice(QWidget* context, const LooseReturnItem& item) {
    ZPromptTextOptions o;
    o.subtitle = QStringLiteral("What the customer paid for one");
    o.initial = ZFormat::input(item.price);
    o.amount = true;
    o.submitLabel = QStringLiteral("Update");
    return zPromptText(context, QStringLiteral("Price of ") + item.name, o);
}
