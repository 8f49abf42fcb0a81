#pragma once

#include "data/models/catalogue.h"
#include "data/models/stock_batch.h"
#include "providers/provider_container.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/layout/z_page.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class QHBoxLayout;
class QListView;
class QVBoxLayout;
class ExpiryListModel;
class ZSegmented;
class ZStatTile;

// What the batch prompt was answered with.
struct BatchAnswer {
    QString batchNo;  // trimmed; may be empty
    QDate expiry;
    double qty = 0;
};

struct AskBatchOptions {
    QString batchNo;
    std::optional<QDate> expiry;
    std::optional<double> qty;
    QString title = QStringLiteral("Stock in with a date");
};

// Asks for a batch of `product`: quantity, expiry date as on the packet, batch number.
// None when cancelled.
QFuture<std::optional<BatchAnswer>> askBatch(QWidget* context, const Product& product,
                                             const AskBatchOptions& options = {});

// The words of a batch's pill for its expiry seen from today: "Expired 3 days ago",
// "Expired yesterday", "Expires today", "Expires tomorrow", "In 12 days", else the date.
QString expiryWords(const QDate& expiry, const QDate& today);

// How one batch shows as a row: the product over "Batch …" and what is left, an icon and
// tone by its state, and a pill of its expiry.
namespace BatchRow {
ZListRowSpec spec(const BatchLeft& batch, const QDate& today, int alertDays);
ZPill::Look pill(const BatchLeft& batch, const QDate& today, int alertDays);
}  // namespace BatchRow

// "Expiry dates": open batches that still hold stock, by how soon they expire (expired,
// within the alert days, later), expiry-tracked stock without a date, stock taken in with
// a date, actions on a batch, and how many days before the date count as soon. One
// virtual list, group headers as its rows, so tens of thousands of batches open at once.
class ExpiryScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int alertChoices[] = {3, 7, 15, 30};

    explicit ExpiryScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ExpiryScreen() override;

    enum class Shown { loading, error, empty, list };
    Shown shown() const { return m_shown; }
    QListView* list() const { return m_list; }
    ExpiryListModel* model() const { return m_model; }
    ZStatTile* expiredTile() const { return m_expiredTile; }
    ZStatTile* soonTile() const { return m_soonTile; }
    ZSegmented* alertControl() const { return m_alert; }
    int alertDays() const;

    // Bottom button: product, then its batch; the stock goes up.
    QFuture<void> stockIn();
    // "Add date" of an undated row: a batch for stock on hand, counted as the oldest.
    QFuture<void> datesFor(const Product& product, double undated);
    // The actions sheet of a batch.
    QFuture<void> actions(const BatchLeft& batch);
    // Each row of the list as "title | subtitle | pill" (headers: "# title | subtitle").
    QStringList rowTexts() const;
    // Activates the list row at `row` (a batch or an undated product).
    void activateRow(int row);
    // Reads the batches and the undated stock again (pull, F5, Ctrl+R).
    QFuture<void> reload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's parts under the tiles.
    void addList(QVBoxLayout* column);
    void addAlertChoice(QVBoxLayout* column);
    void render();
    QDate today() const;

    ProviderContainer& m_container;
    ProviderSubscription m_batchesSub;
    ProviderSubscription m_undatedSub;
    AsyncValue<QList<BatchLeft>> m_batches;
    QList<UndatedStock> m_undated;
    Shown m_shown = Shown::loading;

    QHBoxLayout* m_tiles = nullptr;
    ZStatTile* m_expiredTile = nullptr;
    ZStatTile* m_soonTile = nullptr;
    QWidget* m_states = nullptr;
    QVBoxLayout* m_stateBox = nullptr;
    QListView* m_list = nullptr;
    ExpiryListModel* m_model = nullptr;
    ZSegmented* m_alert = nullptr;
};
