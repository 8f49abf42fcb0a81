#pragma once

#include "data/models/kot_entry.h"
#include "providers/provider_container.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QWidget>

struct KotTicket;
class ZButton;

// The two steps that hand a table to billing and to the kitchen, for the tables screen,
// the new-sale screen and the online orders.

// Loads the stored order of `tableKey` into the cart under that table (its stored label,
// else `label`) and opens the new-sale screen over `context`; completes once that screen
// is closed. When the cart holds lines of another bill it warns ("Finish or discard the
// bill in progress first", "<label> is still open") and completes at once. Nothing is
// opened once `context` is no longer shown.
QFuture<void> openTable(QWidget* context, ProviderContainer& container, const QString& tableKey, const QString& label);

// Sends what is new on the table to the kitchen: printed under "Printing KOT…" when KOT
// printing is on and a printer is set, else read out from the on-screen ticket. Gives
// true once the kitchen has it (printed, or "Told the kitchen") and the lines count as
// sent, even when `context` went meanwhile (only the toast is then skipped); false in
// every other case, with the toast of the outcome. Database failures fail the future.
QFuture<bool> sendKot(QWidget* context, ProviderContainer& container, const QString& tableKey);

// The kitchen ticket read out on screen: one line per change (cancellations first
// marked "CANCEL " and in the danger colour), the note, and "Told the kitchen", which
// Enter presses too and which closes the sheet holding it with true.
class KotOnScreen : public QWidget {
    Q_OBJECT
public:
    KotOnScreen(const QList<KotEntry>& changes, const QString& note, QWidget* parent = nullptr);

    // "CANCEL 2 kg × Rice  ·  അരി": the quantity without its sign, the unit unless "pc",
    // and the Malayalam name when there is one.
    static QString lineText(const KotEntry& entry);
    // The lines as shown, then "Note: …" when there is a note.
    QStringList texts() const;
    ZButton* toldButton() const { return m_told; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_texts;
    ZButton* m_told;
};

// Shows the ticket in a sheet titled "KOT #<n> · <label>", "Tell the kitchen"; true only
// when it closed through "Told the kitchen".
QFuture<bool> showKotOnScreen(QWidget* context, const KotTicket& ticket);
