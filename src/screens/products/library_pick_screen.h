#pragma once

#include "library/library_service.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class QVBoxLayout;
class ZCard;
class ZSearchField;

// Finds one product of the maker's library by name (English, Malayalam or Manglish) or by
// a scanned code typed into the box, and pops with the chosen LibraryItem; Back or Esc
// pops with nothing. Searches run 350 ms after the last change (at once for a starting
// text of two letters or more); only the latest search started may change the screen.
class LibraryPickScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int typingDelayMs = 350;

    LibraryPickScreen(ProviderContainer& container, const QString& startText, QWidget* parent = nullptr);

    enum class Body { error, loading, empty, results };
    Body body() const { return m_body; }
    const QList<LibraryItem>& results() const { return m_results; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    ZSearchField* searchField() const { return m_search; }
    // The result cards, in order.
    QList<ZCard*> cards() const { return m_cards; }
    // Runs a search for the box's text now ("Try again").
    void retry();
    // Pops with the result at `index`.
    void choose(int index);

    // The second line of a result: Malayalam name, brand, "per <unit>" and barcode,
    // the empty ones left out.
    static QString caption(const LibraryItem& item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);
    void search(const QString& text);
    void render();
    void moveFocus(int step);

    ProviderContainer& m_container;
    ZSearchField* m_search = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_shown = nullptr;
    QPointer<QObject> m_timer;  // the pending typing delay; deleting it cancels it
    QList<LibraryItem> m_results;
    QList<ZCard*> m_cards;
    bool m_loading = false;
    std::optional<QString> m_error;
    quint64 m_searchNo = 0;
    Body m_body = Body::empty;
};
