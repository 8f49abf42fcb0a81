/*
 * Runs a label print job behind a blocking dialog and tells whether there is a printer for it. The
 * bill printer's settings and the shop name are read once, when the job starts, and go to a
 * LabelPrinter with the labels. Its progress reports feed a live text, which is deleted after the
 * job.
 */
#include "screens/labels/label_job.h"

#include "data/models/printer_settings.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QPointer>
#include <QWidget>
#include <memory>

bool labelPrinterKnown(const LabelSettings& settings, const PrinterSettings& printer) {
    return settings.usesOwnPrinter() || (settings.kind != LabelPrinterKind::driver && printer.hasPrinter());
}

QFuture<LabelJobResult> runLabelJob(QWidget* context, ProviderContainer& container, const std::vector<LabelItem>& items,
                                    const LabelSettings& settings, const QString& label,
                                    const std::function<QString()>& codes) {
    const PrinterSettings printer = container.read(printerSettingsProvider).state();
    const QString shop = container.read(settingsProvider).state().profile.businessName;
    auto labels = std::make_shared<LabelPrinter>(container.read(printServiceProvider), container.database(),
                                                 container.read(productImagesProvider));
    if (codes) labels->setCodeSource(codes);
    auto* live = new ZLiveText(context);
    // The text may be gone before the job ends, so the progress reports and the clean-up reach it
    // through a QPointer, which turns null on deletion.
    QPointer<ZLiveText> progress(live);
    QFuture<LabelJobResult> job = ZFeedback::withBlocking<LabelJobResult>(
        context, label,
        [&]() {
            QFuture<LabelJobResult> running =
                labels->printLabels(items, settings, printer, shop, [progress](int done, int all) {
                    if (!progress) return;
                    // 3 of 5 reads "3 of 5 sent"; 5 of 5 clears the line.
                    progress->setText(done < all ? ZFormat::number(done) + QStringLiteral(" of ") + ZFormat::number(all) +
                                                       QStringLiteral(" sent")
                                                 : QString());
                });
            // The printer lives until its job ends.
            return thenHere(running, [labels](const LabelJobResult& r) { return r; });
        },
        live);
    // Hands on the finished future unread, so a failure reaches the caller unchanged.
    return chainHere(job, [progress](QFuture<LabelJobResult> done) {
        if (progress) progress->deleteLater();
        return done;
    });
}
