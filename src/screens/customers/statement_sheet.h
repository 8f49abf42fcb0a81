#pragma once

#include "customers/customer_statement.h"
#include "data/models/parties.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QWidget>
#include <memory>

class ProviderContainer;
class ZFilterChips;
class ZListRow;

// The ways a statement is sent, the rows of its sheet in order.
enum class StatementWay { pdfOnWhatsApp, pictureOnWhatsApp, textOnWhatsApp, sharePdf };

// The sheet's content: the period chips ("All time" at first) over the four rows; a row
// closes the sheet with its way, and the period chosen stays in `period`.
class StatementChoices : public QWidget {
    Q_OBJECT
public:
    StatementChoices(const Customer& customer, std::shared_ptr<StatementPeriod> period, QWidget* parent = nullptr);
    ZFilterChips* chips() const { return m_chips; }
    ZListRow* row(StatementWay way) const { return m_rows.value(int(way)); }

private:
    ZFilterChips* m_chips;
    QList<ZListRow*> m_rows;
};

namespace StatementFiles {
// "Statement-<name>-<yyyy-MM-dd>" with the extension (".pdf", ".png").
QString fileName(const Customer& customer, const QDateTime& now, const QString& extension);
// "Statement · <name>".
QString caption(const Customer& customer);
}  // namespace StatementFiles

// "Customer statement": the period, then the PDF or the picture on WhatsApp, the text on
// WhatsApp or the PDF by any other way. The statement is read on the database thread and
// the PDF and the picture made on a worker, each under the blocking "Making the …"
// dialog; a failure shows "Could not make the …: <reason>" and sends nothing. Completes
// when the way chosen is done (or the sheet is dismissed).
QFuture<void> showStatementSheet(QWidget* context, ProviderContainer& container, const Customer& customer);
