#pragma once

#include "data/models/catalogue.h"
#include "providers/provider_container.h"
#include "screens/common/list_page.h"
#include "ui/layout/z_page.h"
#include "widgets/paged.h"

#include <QDateTime>
#include <QSet>

class ProductRowsDelegate;
class SelectionActions;
class ZAppBar;
class ZBanner;
class QVBoxLayout;

// The products deleted lately, newest change first, read in pages of 50. Opening it
// removes for good those deleted over 30 days ago that no document uses. Tapping cards
// picks them; the bar brings the picked back, "Bring all back" every one. Back with a
// selection clears it and stays.
class DeletedProductsScreen : public ZPage {
    Q_OBJECT
public:
    explicit DeletedProductsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // "deleted just now", "deleted 3d ago", "deleted yesterday".
    static QString deletedText(const QDateTime& at, const QDateTime& now);

    const QSet<qint64>& picked() const { return m_picked; }
    std::optional<int> total() const { return m_total; }
    bool purged() const { return m_purged; }
    PressListView* list() const { return m_list; }
    PagedRowModel<Product>* model() const { return m_model; }
    ZAppBar* bar() const { return m_bar; }
    SelectionActions* selectionActions() const { return m_actions; }
    QWidget* stateView() const { return m_state; }
    const Product* productAt(int row) const { return m_model ? m_model->item(row) : nullptr; }

    void toggle(const Product& product);
    void clearSelection();
    void selectAll();
    void restore(const QList<qint64>& ids);
    void restoreAll();

private:
    void purge();
    void rebuildBar();
    void showState();
    void updateActions();
    void bringBack(const std::function<QFuture<int>()>& write);

    ProviderContainer& m_container;
    QSet<qint64> m_picked;
    std::optional<int> m_total;
    bool m_purged = false;

    QWidget* m_barHolder = nullptr;
    ZAppBar* m_bar = nullptr;
    ListPageBody m_parts{int(ZPage::sideSpace), 16};
    QWidget* m_state = nullptr;
    QWidget* m_listBlock = nullptr;
    PressListView* m_list = nullptr;
    PagedRowModel<Product>* m_model = nullptr;
    ProductRowsDelegate* m_delegate = nullptr;
    SelectionActions* m_actions = nullptr;
    enum class Shown { none, loading, error, empty, list };
    Shown m_shown = Shown::none;
};
