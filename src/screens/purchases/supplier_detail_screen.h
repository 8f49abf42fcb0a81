#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"
#include "screens/purchases/purchase_rows.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

// What the supplier's page derives from the supplier, its balance and its ledger.
namespace SupplierDetail {
// The balance card's label, value and caption by the balance's band.
struct BalanceLook {
    QString label;
    QString value;
    QString caption;
};
BalanceLook balance(double balance, const QString& name);
// The phone and "GSTIN …" joined by " · "; "Supplier" when both are blank.
QString subtitle(const Supplier& supplier);
// A ledger entry as a row: purchases "+₹…" in the danger colour, returns and payments
// (any other type) "-₹…" in the money green.
RecordRowLook ledgerLook(const SupplierEntry& entry);
// The Pay prompt: its subtitle, the amount it starts with, and the check of the amount.
QString paySubtitle(double balance);
QString payPrefill(double balance);
std::optional<QString> payProblem(const QString& amount);
QString deleteMessage(double balance);
}  // namespace SupplierDetail

// Rows of one height painted from their looks, only where the page shows them: a
// supplier with years of entries opens at once. Tappable rows open (a click, or Enter on
// the current row); the others take no tap. Up/Down, Page Up/Down, Home and End move the
// current row, and the page scrolls to keep it in view.
class RecordRowList : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = int(RecordRow::height);
    using LookAt = std::function<RecordRowLook(int row)>;
    using TappableAt = std::function<bool(int row)>;

    explicit RecordRowList(QWidget* parent = nullptr);
    void setRows(int count, LookAt look, TappableAt tappable);
    int count() const { return m_count; }
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    // The rows painted by the last paint (tests).
    int lastPaintedRows() const { return m_painted; }
    QRect rowRect(int row) const { return QRect(0, row * rowHeight, width(), rowHeight); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void opened(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int rowAt(int y) const;
    bool tappable(int row) const { return row >= 0 && row < m_count && m_tappable && m_tappable(row); }
    void open(int row);

    int m_count = 0;
    LookAt m_look;
    TappableAt m_tappable;
    int m_current = -1;
    int m_hover = -1;
    int m_painted = 0;
};

// One supplier: where the shop stands with them (the balance card), Pay, New purchase,
// Call, Return goods, Edit and Delete; their account, their purchases and the goods sent
// back. Everything comes from the providers, so the page follows every write; pulling it
// down reads it all again.
class SupplierDetailScreen : public RecordPage {
    Q_OBJECT
public:
    SupplierDetailScreen(ProviderContainer& container, qint64 supplierId, QWidget* parent = nullptr);

    qint64 supplierId() const { return m_id; }
    const std::optional<Supplier>& supplier() const { return m_supplier; }
    double balance() const { return m_balance; }
    // The account, newest first, as the page shows it (empty until read).
    const QList<SupplierEntry>& ledger() const { return m_ledgerRows; }
    RecordRowList* ledgerList() const { return m_ledgerList; }
    RecordRowList* purchaseList() const { return m_purchaseList; }
    RecordRowList* returnList() const { return m_returnList; }

    void pay();
    void deleteSupplier();
    void edit();
    void call();
    void newPurchase();
    void returnGoods();

protected:
    ZPage* buildPage() override;

private:
    void addActions(QVBoxLayout* l, const Supplier& s);
    QWidget* ledgerPart();
    QWidget* returnsPart();
    ZPageSpec pageSpec(const Supplier& s);
    QWidget* purchasesPart();
    QFuture<void> reload();

    qint64 m_id;
    std::optional<Supplier> m_supplier;
    double m_balance = 0;
    AsyncValue<QList<SupplierEntry>> m_ledger;
    AsyncValue<QList<Purchase>> m_purchases;
    QList<PurchaseReturn> m_returns;
    QList<SupplierEntry> m_ledgerRows;
    QList<Purchase> m_purchaseRows;
    QPointer<RecordRowList> m_ledgerList;
    QPointer<RecordRowList> m_purchaseList;
    QPointer<RecordRowList> m_returnList;
    bool m_deleted = false;
    ProviderSubscription m_supplierSub;
    ProviderSubscription m_balanceSub;
    ProviderSubscription m_ledgerSub;
    ProviderSubscription m_purchasesSub;
    ProviderSubscription m_returnsSub;
};
