#pragma once

#include "library/library_service.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class QListView;
class QVBoxLayout;
class LibraryPackModel;
class ZButton;
class ZFilterChips;
class ZSearchField;
class ZSwitch;
class ZText;
class ZTextAction;

// What one run of adding a pack gave: the products saved, and the failure that stopped it.
struct PackAddResult {
    int added = 0;
    std::optional<QString> error;  // as told, "Could not add all products: …"
};

// "Add common products": the maker's pack of common products for a kind of shop, the
// shop's own products shown ticked and fixed, the first 60 others ticked; the ticked ones
// are added as products without a price (with category, unit, barcode, GST rate, HSN,
// Malayalam name and picture), and the page gives way to "Set prices". Ticks are kept by
// each item's place in the pack: the library may send items without an id.
class LibraryPackScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int firstPicked = 60;

    explicit LibraryPackScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The kinds of shop, in order: none ("For my shop") first.
    static QList<std::pair<std::optional<QString>, QString>> kinds();
    // The label of a kind, or the kind itself when it has none.
    static QString kindLabel(const QString& kind);

    // The error toast of a run that stopped: the failure as told ("Could not add all products:
    // …"), then how many of those taken were added before it.
    static QString addFailedText(const QString& error, int added, int taken);

    bool isLoading() const { return m_loading; }
    // No Shop ID is stored: the pack is not asked for and the page says where the ID comes from.
    bool needsShopId() const { return m_needsShopId; }
    std::optional<QString> error() const { return m_error; }
    const QList<LibraryItem>& items() const { return m_items; }
    QString answeredKind() const { return m_answeredKind; }
    // Whether the item at that place in the pack is ticked, or already in the shop.
    bool isPicked(int position) const { return m_picked.contains(position); }
    bool isHad(int position) const;
    // Positions of the items the filter shows, in pack order.
    QList<int> visible() const;
    // Items ticked that the shop lacks.
    int pickCount() const;
    int photoCount() const;
    bool downloadPhotos() const { return m_photos; }

    void choose(const std::optional<QString>& kind);
    void setFilter(const QString& text);
    void toggle(int position);
    // Ticks every visible item the shop lacks, or unticks them when all were ticked.
    void selectAllOrNone();
    void setDownloadPhotos(bool on);
    // Adds the ticked items (the bottom button). Gives what the run did.
    QFuture<PackAddResult> add();
    // Reads the pack again.
    void load();

    QListView* list() const { return m_list; }
    ZButton* addButton() const { return m_add; }
    ZFilterChips* kindChips() const { return m_chips; }
    ZSearchField* filterField() const { return m_filter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's parts.
    QWidget* headerBlock();
    QWidget* listBlock();
    void render();
    // Shop details, where the Shop ID is entered; the pack is asked for again on return.
    void openShopDetails();

    ProviderContainer& m_container;
    std::optional<QString> m_kind;
    QString m_answeredKind;
    QList<LibraryItem> m_items;
    QSet<int> m_picked;
    QSet<QString> m_have;
    bool m_loading = false;
    bool m_needsShopId = false;
    std::optional<QString> m_error;
    QString m_filterText;
    bool m_photos = true;
    bool m_adding = false;
    quint64 m_loads = 0;

    ZFilterChips* m_chips = nullptr;
    ZSearchField* m_filter = nullptr;
    QWidget* m_countLine = nullptr;
    ZText* m_countText = nullptr;
    QWidget* m_photoLine = nullptr;
    ZText* m_photoText = nullptr;
    ZSwitch* m_photoSwitch = nullptr;
    QWidget* m_states = nullptr;
    QVBoxLayout* m_stateBox = nullptr;
    QListView* m_list = nullptr;
    LibraryPackModel* m_model = nullptr;
    ZButton* m_add = nullptr;
};
