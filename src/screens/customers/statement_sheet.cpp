/*
 * Lets the user choose a period and a way of sending for one customer's statement, then makes that
 * form of it and hands it to WhatsApp or to the share path. showStatementSheet puts a
 * StatementChoices in a sheet; a tapped row closes the sheet with an int code, which makeAndSend
 * receives as a StatementWay again. The period does not travel in that code but through a
 * shared_ptr held by both the chips and the sheet's completion. The text form goes from the
 * database straight to WhatsApp, while the PDF and the picture take a further step on a worker
 * that writes a file first.
 */
#include "screens/customers/statement_sheet.h"

#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "net/whatsapp_service.h"
#include "output/document_share.h"
#include "output/pdf_service.h"
#include "printing/bill_picture.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/share_providers.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// The picture is laid out like a bill 42 characters wide on 512 dots.
constexpr PaperSize kPicturePaper{42, 512};

}  // namespace

// Builds the chips from the period passed in and the rows from a local table. Nothing is sent from
// here: the widget's results are the value left in `period` and the code the sheet is closed with.
StatementChoices::StatementChoices(const Customer& customer, std::shared_ptr<StatementPeriod> period, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("statementChoices"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::s);
    QList<ZChoice> chips;
    // The chip's value is the enum as an int; the chosen handler casts it back, so both ends must
    // keep using the same numbering.
    for (StatementPeriod p : kStatementPeriods) chips << ZChoice{int(p), label(p), {}};
    m_chips = new ZFilterChips(chips);
    m_chips->setObjectName(QStringLiteral("statementPeriods"));
    m_chips->setSelected(int(*period));
    // The lambda holds its own reference to `period`, so the value lives as long as either the
    // chips or the sheet's completion needs it.
    connect(m_chips, &ZFilterChips::chosen, this, [this, period](const QVariant& v) {
        *period = StatementPeriod(v.toInt());
        m_chips->setSelected(v);
    });
    l->addWidget(m_chips);
    // A phone of spaces only counts as missing. This changes just the subtitle of the first row;
    // the row itself stays available.
    const bool noPhone = customer.phone.trimmed().isEmpty();
    struct Row {
        StatementWay way;
        QString title;
        QString subtitle;
        ZIcon icon;
        ZTone tone;
    };
    // The order must match the enumerators of StatementWay, because row() uses int(way) as an
    // index into m_rows: textOnWhatsApp is 2 and so must be the third entry here.
    const QList<Row> rows{
        {StatementWay::pdfOnWhatsApp, QStringLiteral("PDF on WhatsApp"),
         noPhone ? QStringLiteral("Every bill and khata entry · pick the chat")
                 : QStringLiteral("Every bill and khata entry · to ") + customer.phone,
         ZIcon("whatsapp"), ZTone::success},
        {StatementWay::pictureOnWhatsApp, QStringLiteral("Picture on WhatsApp"),
         QStringLiteral("Like a bill: totals, recent bills and khata"), ZIcon("image"), ZTone::success},
        {StatementWay::textOnWhatsApp, QStringLiteral("Text on WhatsApp"),
         QStringLiteral("Totals, balance and the last 10 bills as a message"), ZIcon("chat"), ZTone::success},
        {StatementWay::sharePdf, QStringLiteral("Save, print or share the PDF"), QStringLiteral("Any other way"),
         ZIcon("share"), ZTone::brand},
    };
    for (const Row& r : rows) {
        auto* row = new ZListRow(r.title, r.subtitle);
        row->setObjectName(QStringLiteral("statementWay%1").arg(int(r.way)));
        row->setIcon(r.icon, r.tone);
        row->setTappable(true);
        // Copied out of the loop because the click comes after the constructor has returned, when
        // `rows` and the reference `r` are gone.
        const int code = int(r.way);
        connect(row, &ZControl::clicked, row, [row, code] { ZFeedback::closeSheet(row, code); });
        l->addWidget(row);
        m_rows << row;
    }
}

// makeAndSend passes the same `now` here and to the statement's load, so the date in the name is
// the day the content was read for.
QString StatementFiles::fileName(const Customer& customer, const QDateTime& now, const QString& extension) {
    return QStringLiteral("Statement-") + customer.name + u'-' + ZFormat::iso(now.date()) + extension;
}

QString StatementFiles::caption(const Customer& customer) { return QStringLiteral("Statement · ") + customer.name; }

namespace {

// Makes one of the statement's forms under the blocking dialog and hands it on; a
// failure is the error toast "Could not make the <what>: <reason>".
void makeAndSend(QWidget* context, ProviderContainer& container, const Customer& customer, StatementPeriod period,
                 StatementWay way) {
    // Settings, time and share helper are taken once, up front, and the later steps carry copies.
    // The name and the content therefore belong to one moment even if the work takes a while.
    const AppSettings settings = container.read(settingsProvider).state();
    const QDateTime now = container.now();
    AppDatabase& db = container.database();
    const DocumentShare docs = shopDocuments(container);
    const QString caption = StatementFiles::caption(customer);
    // Generic over the future's type so that it serves both the loaded statement and the written
    // file. True means that the failure has been shown and the caller must stop before it calls
    // result().
    const auto failed = [context](const QString& what, const auto& done) {
        return ZFailure::failed(context, done, QStringLiteral("Could not make the ") + what + QStringLiteral(": "));
    };
    // Nothing is read until this is called, which happens under the blocking dialog. The inner
    // lambda captures by value because it runs on the database thread, possibly after this
    // function has returned.
    auto load = [&db, customer, period, now] {
        return db.run([customer, period, now](Executor& ex) { return CustomerStatement::load(ex, customer, period, now); });
    };
    // The text needs no file, so this way ends here and the code below deals with the PDF and the
    // picture only.
    if (way == StatementWay::textOnWhatsApp) {
        QFuture<CustomerStatement> made =
            ZFeedback::withBlocking<CustomerStatement>(context, QStringLiteral("Making the text…"), load);
        WhatsAppService& wa = container.read(whatsAppServiceProvider);
        whenDone(context, made, [context, &wa, settings, customer, failed](QFuture<CustomerStatement> done) {
            if (failed(QStringLiteral("text"), done)) return;
            const CustomerStatement statement = done.result();
            // A blank number is passed as nullopt rather than as an empty string, so the send is
            // made without a number.
            const QString phone = customer.phone.trimmed();
            whenResult(context, wa.send(phone.isEmpty() ? std::nullopt : std::optional<QString>(phone), statement.text(settings)),
                       [context](bool opened) {
                           if (!opened) ZFeedback::error(context, QStringLiteral("Could not open WhatsApp"));
                       });
        });
        return;
    }
    // False stands for both pdfOnWhatsApp and sharePdf: they make the same PDF and part only in
    // the switch at the end.
    const bool picture = way == StatementWay::pictureOnWhatsApp;
    const QString what = picture ? QStringLiteral("picture") : QStringLiteral("PDF");
    const QString name = StatementFiles::fileName(customer, now, picture ? QStringLiteral(".png") : QStringLiteral(".pdf"));
    QFuture<SharedFile> made = ZFeedback::withBlocking<SharedFile>(
        context, QStringLiteral("Making the ") + what + QStringLiteral("…"), [load, picture, settings, docs, name] {
            // The read and the making of the file are chained into one future, so the dialog spans
            // both and a single check of `made` follows.
            return chainHere(load(), [picture, settings, docs, name](const CustomerStatement& statement) {
                // The bytes and the file are made off the UI thread.
                return inBackground([picture, settings, docs, name, statement] {
                    const QByteArray bytes = picture ? BillPicture::layout(statement.rows(settings), kPicturePaper).png()
                                                     : PdfService().statement(settings, statement);
                    return docs.write(name, bytes);
                });
            });
        });
    whenDone(context, made, [docs, way, caption, what, failed](QFuture<SharedFile> done) {
        if (failed(what, done)) return;
        const SharedFile file = done.result();
        switch (way) {
        case StatementWay::pdfOnWhatsApp: docs.whatsapp(file, caption); break;
        case StatementWay::pictureOnWhatsApp: docs.whatsapp(file, caption, QStringLiteral("image/png")); break;
        // Only sharePdf gets here, since the text way returned earlier.
        default: docs.share(file, caption); break;
        }
    });
}

}  // namespace

QFuture<void> showStatementSheet(QWidget* context, ProviderContainer& container, const Customer& customer) {
    auto period = std::make_shared<StatementPeriod>(StatementPeriod::all);
    auto* content = new StatementChoices(customer, period);
    // The screen behind the sheet can be destroyed while the sheet is open; the guard then turns
    // null and nothing is made.
    QPointer<QWidget> guard(context);
    return thenOn(context,
                  ZFeedback::sheet<int>(context, content, QStringLiteral("Customer statement"),
                                        {.subtitle = QStringLiteral("Bills and khata with ") + customer.name,
                                         .scrollable = true}),
                  [guard, &container, customer, period](const std::optional<int>& way) {
                      if (!way || !guard) return;
                      // The period is read only now, after the sheet has closed, so it is the last
                      // chip chosen and not the one shown at first.
                      makeAndSend(guard, container, customer, *period, StatementWay(*way));
                  });
}
