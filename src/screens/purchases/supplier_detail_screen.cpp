#include "screens/purchases/supplier_detail_screen.h"

#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/common/owner_checks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/supplier_sheets.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/phone_call.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

// ---- SupplierDetail ----

SupplierDetail::BalanceLook SupplierDetail::balance(double balance, const QString& name) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed:
        return {QStringLiteral("You owe"), ZFormat::money(balance), QStringLiteral("What the shop still has to pay ") + name};
    case BalanceBand::ahead:
        return {QStringLiteral("Paid ahead"), ZFormat::money(-balance), QStringLiteral("Goes against the next purchase")};
    case BalanceBand::settled: break;
    }
    return {QStringLiteral("Balance"), ZFormat::money(std::fabs(balance)), QStringLiteral("All settled")};
}

QString SupplierDetail::subtitle(const Supplier& supplier) {
    QStringList parts;
    if (!supplier.phone.trimmed().isEmpty()) parts << supplier.phone.trimmed();
    if (const QString gstin = supplier.gstin.value_or(QString()).trimmed(); !gstin.isEmpty())
        parts << QStringLiteral("GSTIN ") + gstin;
    return parts.isEmpty() ? QStringLiteral("Supplier") : parts.join(QStringLiteral(" · "));
}

RecordRowLook SupplierDetail::ledgerLook(const SupplierEntry& entry) {
    RecordRowLook look;
    const QString date = ZFormat::date(entry.createdAt);
    const QString note = entry.note.value_or(QString()).trimmed();
    look.amount = entry.amount;
    look.chevron = false;
    if (entry.type == QLatin1String("purchase")) {
        look.title = note.isEmpty() ? QStringLiteral("Purchase") : note;
        look.subtitle = date;
        look.icon = ZIcon("local_shipping");
        look.tone = ZTone::warning;
        look.amountText = u'+' + ZFormat::money(entry.amount);
        look.amountColor = &ZColors::danger;
        return look;
    }
    look.title = entry.type == QLatin1String("return") ? QStringLiteral("Goods returned") : QStringLiteral("Paid");
    look.subtitle = note.isEmpty() ? date : date + QStringLiteral(" · ") + note;
    look.icon = entry.type == QLatin1String("return") ? ZIcon("undo") : ZIcon("arrow_upward");
    look.tone = ZTone::success;
    look.amountText = u'-' + ZFormat::money(entry.amount);
    look.amountColor = &ZColors::successDark;
    return look;
}

QString SupplierDetail::paySubtitle(double balance) {
    if (balanceBand(balance) == BalanceBand::owed) return QStringLiteral("You owe ") + ZFormat::money(balance);
    return QStringLiteral("Nothing is owed — this is paid ahead");
}

QString SupplierDetail::payPrefill(double balance) {
    return balanceBand(balance) == BalanceBand::owed ? ZFormat::input(balance) : QString();
}

std::optional<QString> SupplierDetail::payProblem(const QString& amount) {
    const double v = PurchaseDraft::readNumber(amount, 0);
    if (!(v > 0)) return QStringLiteral("Enter an amount");
    return std::nullopt;
}

QString SupplierDetail::deleteMessage(double balance) {
    QString out;
    if (balanceBand(balance) == BalanceBand::owed)
        out = QStringLiteral("You still owe them ") + ZFormat::money(balance) + QStringLiteral(". ");
    return out + QStringLiteral("Their account goes; their purchases stay in the list.");
}

// ---- RecordRowList ----

RecordRowList::RecordRowList(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void RecordRowList::setRows(int count, LookAt look, TappableAt tappable) {
    m_count = count;
    m_look = std::move(look);
    m_tappable = std::move(tappable);
    if (m_current >= m_count) m_current = m_count - 1;
    m_hover = -1;
    updateGeometry();
    update();
}

QSize RecordRowList::sizeHint() const {
    // A widget is at most QWIDGETSIZE_MAX high: about 230,000 rows.
    const qint64 h = std::min<qint64>(qint64(m_count) * rowHeight, QWIDGETSIZE_MAX);
    return QSize(200, int(h));
}

int RecordRowList::rowAt(int y) const {
    if (y < 0) return -1;
    const int row = y / rowHeight;
    return row < m_count ? row : -1;
}

void RecordRowList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const ZColors& c = ZTheme::colors();
    const QRect area = event->rect();
    const int first = std::max(0, area.top() / rowHeight);
    const int last = std::min(m_count - 1, area.bottom() / rowHeight);
    m_painted = 0;
    for (int row = first; row <= last; ++row) {
        const QRectF box = rowRect(row);
        if (row > 0) {
            p.setPen(QPen(c.border, 1));
            p.drawLine(QPointF(box.left() + 12, box.top() + 0.5), QPointF(box.right() - 12, box.top() + 0.5));
        }
        const bool hover = tappable(row) && (row == m_hover || (hasFocus() && row == m_current));
        RecordRow::paint(p, box, m_look(row), hover, c);
        if (hasFocus() && row == m_current) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(c.brand, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 12, 12);
            p.restore();
        }
        ++m_painted;
    }
}

void RecordRowList::setCurrentRow(int row) {
    if (m_count == 0) return;
    row = std::clamp(row, 0, m_count - 1);
    m_current = row;
    update();
    // Keep the row in view of the page's scroll area.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget()) {
            const QPoint at = mapTo(scroll->widget(), QPoint(0, row * rowHeight + rowHeight / 2));
            scroll->ensureVisible(at.x(), at.y(), 0, rowHeight / 2 + 8);
            break;
        }
}

void RecordRowList::open(int row) {
    if (tappable(row)) emit opened(row);
}

void RecordRowList::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(int(event->position().y()));
    setCursor(tappable(row) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (row != m_hover) {
        const int was = m_hover;
        m_hover = row;
        if (was >= 0) update(rowRect(was));
        if (row >= 0) update(rowRect(row));
    }
}

void RecordRowList::leaveEvent(QEvent*) {
    if (m_hover >= 0) update(rowRect(m_hover));
    m_hover = -1;
}

void RecordRowList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int row = rowAt(int(event->position().y()));
    if (row < 0) return;
    m_current = row;
    update();
    open(row);
}

void RecordRowList::keyPressEvent(QKeyEvent* event) {
    const int page = std::max(1, (parentWidget() ? window()->height() : height()) / rowHeight - 1);
    switch (event->key()) {
    case Qt::Key_Down: setCurrentRow(m_current + 1); break;
    case Qt::Key_Up: setCurrentRow(std::max(0, m_current - 1)); break;
    case Qt::Key_PageDown: setCurrentRow(m_current + page); break;
    case Qt::Key_PageUp: setCurrentRow(m_current - page); break;
    case Qt::Key_Home: setCurrentRow(0); break;
    case Qt::Key_End: setCurrentRow(m_count - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: open(m_current); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void RecordRowList::focusInEvent(QFocusEvent* event) {
    if (m_current < 0 && m_count > 0) m_current = 0;
    update();
    QWidget::focusInEvent(event);
}

void RecordRowList::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

// ---- SupplierDetailScreen ----

SupplierDetailScreen::SupplierDetailScreen(ProviderContainer& container, qint64 supplierId, QWidget* parent)
    : RecordPage(container, parent), m_id(supplierId) {
    setObjectName(QStringLiteral("supplierDetail"));
    m_supplierSub = m_container.watch(this, supplierProvider, supplierId, [this](const AsyncValue<std::optional<Supplier>>& v) {
        if (v.hasError()) {
            m_read = Read::error;
            m_error = v.errorMessage();
        } else if (v.hasValue()) {
            m_supplier = v.value();
            m_read = m_supplier ? Read::ready : Read::missing;
        }
        refresh();
    });
    m_balanceSub = m_container.watch(this, supplierBalanceProvider, supplierId, [this](const AsyncValue<double>& v) {
        if (v.hasValue()) {
            m_balance = v.value();
            refresh();
        }
    });
    m_ledgerSub = m_container.watch(this, supplierLedgerProvider, supplierId,
                                    [this](const AsyncValue<QList<SupplierEntry>>& v) {
                                        m_ledger = v;
                                        refresh();
                                    });
    m_purchasesSub = m_container.watch(this, purchasesProvider, std::optional<qint64>(supplierId),
                                       [this](const AsyncValue<QList<Purchase>>& v) {
                                           m_purchases = v;
                                           refresh();
                                       });
    m_returnsSub = m_container.watch(this, purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, supplierId},
                                     [this](const AsyncValue<QList<PurchaseReturn>>& v) {
                                         if (v.hasValue()) {
                                             m_returns = v.value();
                                             refresh();
                                         }
                                     });
    refresh();
}

QFuture<void> SupplierDetailScreen::reload() {
    m_container.invalidate(supplierBalanceProvider, m_id);
    m_container.invalidate(supplierLedgerProvider, m_id);
    m_container.invalidate(purchasesProvider, std::optional<qint64>(m_id));
    m_container.invalidate(purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, m_id});
    m_container.invalidate(supplierProvider, m_id);
    return thenOn(this, m_container.read(supplierLedgerProvider, m_id), [](const QList<SupplierEntry>&) {});
}

ZPage* SupplierDetailScreen::buildPage() {
    if (ZPage* waiting = readStatePage(QStringLiteral("Supplier"), ZIcon("store"), QStringLiteral("Supplier not found"), 320))
        return waiting;
    const Supplier& s = *m_supplier;
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);

    const SupplierDetail::BalanceLook look = SupplierDetail::balance(m_balance, s.name);
    ZHeroMetric::Spec hero;
    hero.label = look.label;
    hero.value = look.value;
    hero.caption = look.caption;
    hero.icon = ZIcon("account_balance_wallet");
    auto* metric = new ZHeroMetric(hero);
    metric->setObjectName(QStringLiteral("supplierBalance"));
    l->addWidget(metric);

    addActions(l, s);
    l->addWidget(new ZSectionHeader(QStringLiteral("Account")));
    l->addWidget(ledgerPart());
    l->addWidget(new ZSectionHeader(QStringLiteral("Purchases")));
    l->addWidget(purchasesPart());
    if (!m_returns.isEmpty()) {
        l->addWidget(new ZSectionHeader(QStringLiteral("Goods sent back")));
        l->addWidget(returnsPart());
    }
    l->addStretch(1);
    return new ZPage(body, pageSpec(s));
}

// Pay, New purchase, Call (with a phone) and "Return goods to <supplier>".
void SupplierDetailScreen::addActions(QVBoxLayout* l, const Supplier& s) {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    auto* payButton = new ZButton(QStringLiteral("Pay"), ZButtonVariant::success);
    payButton->setObjectName(QStringLiteral("paySupplier"));
    payButton->setIcon(ZIcon("payments"));
    payButton->setExpand(true);
    connect(payButton, &ZControl::clicked, this, &SupplierDetailScreen::pay);
    auto* purchaseButton = new ZButton(QStringLiteral("New purchase"), ZButtonVariant::outline);
    purchaseButton->setObjectName(QStringLiteral("newPurchase"));
    purchaseButton->setIcon(ZIcon("shopping_cart"));
    purchaseButton->setExpand(true);
    connect(purchaseButton, &ZControl::clicked, this, &SupplierDetailScreen::newPurchase);
    row->addWidget(payButton, 1);
    row->addWidget(purchaseButton, 1);
    if (!s.phone.trimmed().isEmpty()) {
        auto* callButton = new ZIconButton(ZIcon("call"), QStringLiteral("Call"));
        callButton->setObjectName(QStringLiteral("callSupplier"));
        callButton->setFilled(true);
        connect(callButton, &ZControl::clicked, this, &SupplierDetailScreen::call);
        row->addWidget(callButton);
    }
    l->addWidget(buttons);
    auto* returnButton = new ZButton(QStringLiteral("Return goods to ") + s.name, ZButtonVariant::tonal);
    returnButton->setObjectName(QStringLiteral("returnGoods"));
    returnButton->setIcon(ZIcon("undo"));
    returnButton->setExpand(true);
    connect(returnButton, &ZControl::clicked, this, &SupplierDetailScreen::returnGoods);
    auto* returnRow = new QHBoxLayout;
    returnRow->addWidget(returnButton, 1);
    l->addLayout(returnRow);
}

// The goods sent back, newest first; each opens its return.
QWidget* SupplierDetailScreen::returnsPart() {
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("supplierReturns"));
    auto* list = new RecordRowList;
    list->setObjectName(QStringLiteral("returnList"));
    list->setRows(
        int(m_returns.size()), [this](int row) { return PurchaseReturnRow::look(m_returns[row]); },
        [this](int row) { return m_returns[row].id.has_value(); });
    connect(list, &RecordRowList::opened, this, [this](int row) {
        if (row < m_returns.size() && m_returns[row].id) push(PurchasePages::returnDetail(m_container, *m_returns[row].id));
    });
    m_returnList = list;
    card->body()->addWidget(list);
    return card;
}

// The supplier's name and phone, refresh, and Edit and Delete.
ZPageSpec SupplierDetailScreen::pageSpec(const Supplier& s) {
    ZPageSpec spec;
    spec.title = s.name;
    spec.subtitle = SupplierDetail::subtitle(s);
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    spec.onRefresh = [this] { return reload(); };
    auto* editButton = new ZIconButton(ZIcon("edit"), QStringLiteral("Edit"));
    editButton->setObjectName(QStringLiteral("editSupplier"));
    connect(editButton, &ZControl::clicked, this, &SupplierDetailScreen::edit);
    auto* deleteButton = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
    deleteButton->setObjectName(QStringLiteral("deleteSupplier"));
    deleteButton->setColor(&ZColors::danger);
    connect(deleteButton, &ZControl::clicked, this, &SupplierDetailScreen::deleteSupplier);
    spec.actions = {editButton, deleteButton};
    return spec;
}

QWidget* SupplierDetailScreen::ledgerPart() {
    const QList<SupplierEntry>* entries = m_ledger.latest();
    if (m_ledger.hasError() && !entries) return new ZErrorState(m_ledger.errorMessage(), true);
    if (!entries) {
        auto* skeleton = new QWidget;
        auto* l = new QVBoxLayout(skeleton);
        l->setContentsMargins(ZSpace::noMargins);
        for (int i = 0; i < 3; ++i) l->addWidget(new ZSkeletonRow);
        return skeleton;
    }
    if (entries->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No entries yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("noEntries"));
        return empty;
    }
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("ledgerCard"));
    m_ledgerRows = *entries;
    auto* list = new RecordRowList;
    list->setObjectName(QStringLiteral("supplierLedger"));
    list->setRows(
        int(m_ledgerRows.size()), [this](int row) { return SupplierDetail::ledgerLook(m_ledgerRows[row]); },
        [this](int row) { return m_ledgerRows[row].purchaseId.has_value(); });
    connect(list, &RecordRowList::opened, this, [this](int row) {
        if (row < m_ledgerRows.size() && m_ledgerRows[row].purchaseId)
            push(PurchasePages::detail(m_container, *m_ledgerRows[row].purchaseId));
    });
    m_ledgerList = list;
    card->body()->addWidget(list);
    return card;
}

QWidget* SupplierDetailScreen::purchasesPart() {
    const QList<Purchase>* purchases = m_purchases.latest();
    if (m_purchases.hasError() && !purchases) return new ZErrorState(m_purchases.errorMessage(), true);
    if (!purchases) {
        auto* skeleton = new QWidget;
        auto* l = new QVBoxLayout(skeleton);
        l->setContentsMargins(ZSpace::noMargins);
        for (int i = 0; i < 3; ++i) l->addWidget(new ZSkeletonRow);
        return skeleton;
    }
    if (purchases->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("local_shipping"), QStringLiteral("No purchases yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("noPurchases"));
        return empty;
    }
    m_purchaseRows = *purchases;
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("supplierPurchases"));
    auto* list = new RecordRowList;
    list->setObjectName(QStringLiteral("purchaseList"));
    list->setRows(
        int(m_purchaseRows.size()), [this](int row) { return PurchaseRow::look(m_purchaseRows[row]); },
        [this](int row) { return m_purchaseRows[row].id.has_value(); });
    connect(list, &RecordRowList::opened, this, [this](int row) {
        if (row < m_purchaseRows.size() && m_purchaseRows[row].id) push(PurchasePages::detail(m_container, *m_purchaseRows[row].id));
    });
    m_purchaseList = list;
    card->body()->addWidget(list);
    return card;
}

// ---- actions ----

void SupplierDetailScreen::pay() {
    if (!m_supplier) return;
    const double balance = m_balance;  // the one the page showed
    const QString name = m_supplier->name;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("pay a supplier")),
               [this, balance, name](bool ok) {
                   if (!ok) return;
                   ZPromptField amount;
                   amount.key = QStringLiteral("amount");
                   amount.label = QStringLiteral("Amount (₹)");
                   amount.amount = true;
                   amount.required = true;
                   amount.initial = SupplierDetail::payPrefill(balance);
                   ZPromptField note;
                   note.key = QStringLiteral("note");
                   note.label = QStringLiteral("Note (optional)");
                   note.hint = QStringLiteral("e.g. Cash, or UPI ref");
                   note.capitalization = ZCapitalization::sentences;
                   ZPromptOptions options;
                   options.subtitle = SupplierDetail::paySubtitle(balance);
                   options.submitLabel = QStringLiteral("Record payment");
                   options.validate = [](const ZPromptValues& v) {
                       return SupplierDetail::payProblem(v.value(QStringLiteral("amount")));
                   };
                   whenResult(this, zPrompt(this, {amount, note}, QStringLiteral("Pay ") + name, options),
                              [this, name](const std::optional<ZPromptValues>& values) {
                                  if (!values) return;
                                  const double paid = PurchaseDraft::readNumber(values->value(QStringLiteral("amount")), 0);
                                  if (!(paid > 0)) return;
                                  const QString typed = values->value(QStringLiteral("note")).trimmed();
                                  const std::optional<QString> noteText =
                                      typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
                                  const qint64 id = m_id;
                                  whenDone(this,
                                           m_container.read(purchaseServiceProvider).pay(id, noteText, paid),
                                           [this, name, paid](const QFuture<void>& f) {
                                               if (ZFailure::failedOrRefused(this, f, QStringLiteral("Could not save: "))) return;
                                               ZFeedback::success(this, QStringLiteral("Paid ") + ZFormat::money(paid) +
                                                                            QStringLiteral(" to ") + name);
                                           });
                              });
               });
}

void SupplierDetailScreen::deleteSupplier() {
    if (!m_supplier) return;
    const double balance = m_balance;
    const QString name = m_supplier->name;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete suppliers")),
               [this, balance, name](bool ok) {
                   if (!ok) return;
                   ZConfirmOptions options;
                   options.destructive = true;
                   options.icon = ZIcon("warning");
                   whenResult(this,
                              ZFeedback::confirm(this, QStringLiteral("Delete ") + name + u'?',
                                                 SupplierDetail::deleteMessage(balance), QStringLiteral("Delete"), options),
                              [this](bool confirmed) {
                                  if (!confirmed) return;
                                  const qint64 id = m_id;
                                  whenDone(this,
                                           m_container.read(purchaseServiceProvider).removeSupplier(id),
                                           [this](const QFuture<int>& f) {
                                               if (ZFailure::failedOrRefused(this, f, QStringLiteral("Could not delete: "))) return;
                                               m_deleted = true;
                                               if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop();
                                           });
                              });
               });
}

void SupplierDetailScreen::edit() {
    if (!m_supplier) return;
    // The saved supplier reaches the page through its provider.
    whenResult(this, showSupplierEditor(this, m_container, {}, m_supplier), [](const std::optional<Supplier>&) {});
}

void SupplierDetailScreen::call() {
    if (m_supplier && !m_supplier->phone.trimmed().isEmpty()) callPhone(this, m_container, m_supplier->phone);
}

void SupplierDetailScreen::newPurchase() {
    if (m_supplier) push(PurchasePages::editor(m_container, m_supplier));
}

void SupplierDetailScreen::returnGoods() {
    if (!m_supplier) return;
    PurchaseReturnStart start;
    start.supplier = m_supplier;
    push(PurchasePages::returnEditor(m_container, start));
}
