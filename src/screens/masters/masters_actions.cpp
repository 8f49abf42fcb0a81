/*
 * Chains the owner check, the workbook build and the save dialog as futures, each step started
 * from the callback of the one before. One shared promise travels through the callbacks and is
 * settled where the chain ends, be it a refusal, an empty list, an error or the end of the save
 * step. The widget is held in a QPointer and tested again before each message, since the user may
 * leave the page while a step runs.
 */
#include "screens/masters/masters_actions.h"

#include "data/db/app_database.h"
#include "masters/master_export.h"
#include "platform/file_saver.h"
#include "providers/shell_providers.h"
#include "screens/common/file_handover.h"
#include "screens/common/owner_checks.h"
#include "screens/common/share_providers.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <utility>

namespace {

using Done = std::shared_ptr<QPromise<void>>;

void finish(const Done& done) {
    settle(done, [] {});
}

// The QPointer turns null when the widget is destroyed, so the null test has to come before
// isVisible().
bool shown(const QPointer<QWidget>& context) { return context && context->isVisible(); }

void showFailure(const QPointer<QWidget>& context, const std::exception_ptr& error) {
    if (shown(context)) ZFailure::show(context, QStringLiteral("Could not export: "), error);
}

// The save dialog with the bytes; "Saved <name>" once written, nothing when cancelled.
void send(const QPointer<QWidget>& context, ProviderContainer& container, const QString& fileName,
          const QByteArray& bytes, const Done& done) {
    FileSaver& saver = container.read(fileSaverProvider);
    QFuture<std::optional<QString>> saved = futureFrom(
        [&] { return saver.save(QStringLiteral("Save the Excel file"), fileName, {QStringLiteral("xlsx")}, bytes); });
    UrlOpener* opener = &container.read(urlOpenerProvider);
    whenDone(context, saved, [context, done, opener](QFuture<std::optional<QString>> f) {
        // An error goes first; then value_or folds "no value" and "dialog cancelled" into one
        // empty path, which shows nothing.
        if (const std::exception_ptr error = errorOf(f))
            showFailure(context, error);
        else if (const std::optional<QString> path = valueOf(f).value_or(std::nullopt); path && shown(context))
            showSavedFile(context, *opener, *path);
        finish(done);
    });
}

}  // namespace

QString MastersActions::exportFileName(MasterKind kind, const QDate& day) {
    return QStringLiteral("zarvel ") + MasterKindX::many(kind) + u' ' + ZFormat::iso(day) + QStringLiteral(".xlsx");
}

QString MastersActions::templateFileName(MasterKind kind) {
    return QStringLiteral("zarvel ") + MasterKindX::many(kind) + QStringLiteral(" sheet.xlsx");
}

QFuture<void> MastersActions::exportList(QWidget* context, ProviderContainer& container, MasterKind kind) {
    const Done done = startedPromise<void>();
    const QPointer<QWidget> page(context);
    const QString many = MasterKindX::many(kind);
    QFuture<bool> allowed = container.read(ownerChecksProvider).ownerOk(context, QStringLiteral("export ") + many);
    whenDone(context, allowed, [page, &container, kind, many, done](QFuture<bool> ok) {
        // An error does not return here: the code counts on valueOf giving nothing for a failed
        // future, so `go` is false and the branch below settles the promise.
        if (const std::exception_ptr error = errorOf(ok)) showFailure(page, error);
        const bool go = valueOf(ok).value_or(false);
        if (!go || !shown(page)) {
            finish(done);
            return;
        }
        // The pair is the workbook's bytes and its row count; a count of 0 ends in the toast
        // below.
        QFuture<std::pair<QByteArray, int>> built =
            container.database().read([kind](Executor& ex) { return MasterExport::build(ex, kind); });
        whenDone(page, built, [page, &container, kind, many, done](QFuture<std::pair<QByteArray, int>> f) {
            if (const std::exception_ptr error = errorOf(f)) {
                showFailure(page, error);
                finish(done);
                return;
            }
            const std::optional<std::pair<QByteArray, int>> made = valueOf(f);
            if (!made || !shown(page)) {
                finish(done);
            } else if (made->second == 0) {
                ZFeedback::toast(page, QStringLiteral("No ") + many + QStringLiteral(" to export yet"));
                finish(done);
            } else {
                // From here send settles the promise. Finishing it here as well would report the
                // export over while the dialog is still open.
                send(page, container, exportFileName(kind, QDate::currentDate()), made->first, done);
            }
        });
    });
    return done->future();
}

QFuture<void> MastersActions::saveTemplate(QWidget* context, ProviderContainer& container, MasterKind kind) {
    const Done done = startedPromise<void>();
    // Needs neither the database nor the owner check, so the save step is the whole chain.
    send(QPointer<QWidget>(context), container, templateFileName(kind), MasterExport::sheetTemplate(kind), done);
    return done->future();
}
