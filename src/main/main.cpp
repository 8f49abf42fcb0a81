#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/db/open_failure.h"
#include "keychain/keychain_secret_store.h"
#include "main/shell_services.h"
#include "platform/app_dirs.h"
#include "platform/app_log.h"
#include "platform/app_platform.h"
#include "platform/instance_lock.h"
#include "printing/spooler_io.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "screens/bills/bill_routes.h"
#include "screens/shell/screen_routes.h"
#include "services/print_service.h"
#include "screens/startup/startup_failure_dialog.h"
#include "theme/appearance_providers.h"
#include "theme/z_theme.h"
#include "ui/gallery/z_gallery.h"
#include "widgets/system_print_dialog.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>


namespace {

// Whether a person can see a dialog. With no display (the offscreen or minimal
// platform, or ZARVEL_HEADLESS=1 as run.sh sets under xvfb-run) a failure is printed and
// the app ends instead of waiting on a dialog that nobody sees.
bool canShowDialogs() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal"))) return false;
    const QString headless = qEnvironmentVariable("ZARVEL_HEADLESS").trimmed();
    return headless.isEmpty() || headless == QLatin1String("0");
}

// Writes a start-up failure to stderr and the log, shows it when someone can see it,
// and gives the process's exit code.
int startupFailed(AppLog* log, const QString& sentence, QString detail) {
    QString record = sentence;
    if (!detail.isEmpty()) record += QStringLiteral("\nDetails: ") + detail;
    if (log) {
        log->write(QtCriticalMsg, record);
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                  QStringLiteral("Log: %1").arg(QDir::toNativeSeparators(log->filePath()));
    } else {
        std::fprintf(stderr, "zarvel: error: %s\n", qUtf8Printable(QString(record).replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
    }
    if (canShowDialogs()) StartupFailureDialog(sentence, detail).exec();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    AppPlatform::pinLocalTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVEL_VERSION));
    ZTheme::install();  // fonts, palette and default font, also for a failure dialog

    // The design system's gallery, for people working on the UI.
    if (QCoreApplication::arguments().contains(QStringLiteral("--gallery"))) {
        QWidget* gallery = ZGallery::window();
        gallery->setAttribute(Qt::WA_DeleteOnClose);
        gallery->show();
        return app.exec();
    }

    QString folder;
    try {
        folder = AppDirs::data();
    } catch (const UserError& e) {
        return startupFailed(nullptr, e.message(), {});
    }
    AppLog log(folder);
    log.install();

    // One copy of the app per shop, for as long as it runs.
    InstanceLock lock(folder);
    try {
        lock.acquire();
    } catch (const ShopInUse& e) {
        return startupFailed(&log, e.message(), e.detail());
    } catch (const UserError& e) {
        return startupFailed(&log, e.message(), {});
    }
    qInfo("zarvel %s started with the shop folder %s", ZARVEL_VERSION, qUtf8Printable(QDir::toNativeSeparators(folder)));

    // The shop's services, database and data, for every screen of the window.
    ProviderContainer container(folder);
    // The cloud token lives in the platform keychain where there is one.
    container.overrideProvider<CloudTokenStore>(cloudTokenStoreProvider, [](ProviderContainer& c) {
        return std::make_shared<CloudTokenStore>(c.dataDir(), std::make_shared<KeychainSecretStore>());
    });
    AppDatabase& db = container.database();
    // This computer's looks first, so that everything shown is in them.
    restoreAppearance(container);
    AppearanceBinding appearance(container);
    appearance.apply(false);
    ShellServices services(container);
    registerBillScreens(container.read(screenRoutesProvider));
    QMainWindow window;
    container.attachTo(&window);
    window.setWindowTitle(QStringLiteral("zarvel"));
    window.resize(1280, 800);
    // The system link prints through the UI library's print dialog.
    container.read(printServiceProvider)
        .setPrintDialog(std::make_shared<SystemPrintDialog>(&window, Spooler::system()));

    // The file opens (and upgrades) on the database thread; the window shows once it is ready.
    db.run([](Executor&) {})
        .then(&window,
              [&window, &db, &services] {
                  qInfo("The shop %s is open.", qUtf8Printable(QDir::toNativeSeparators(db.path())));
                  window.show();
                  services.afterFirstFrame(&window);
              })
        .onFailed(&window, [&db, &log](const std::exception& e) {
            const OpenFailure failure = describeOpenFailure(db.path(), e);
            const int code = startupFailed(&log, failure.sentence, failure.detail);
            // Queued: a future that failed before app.exec() runs this at once, and an exit
            // asked for before the loop starts would be lost, leaving the app running.
            QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        });
    return app.exec();
}
