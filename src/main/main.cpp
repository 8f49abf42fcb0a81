#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/db/open_failure.h"
#include "keychain/keychain_secret_store.h"
#include "main/shell_services.h"
#include "main/zarvel_app.h"
#include "net/storage_service.h"
#include "output/print_service.h"
#include "platform/app_dirs.h"
#include "platform/app_log.h"
#include "platform/app_platform.h"
#include "platform/instance_lock.h"
#include "platform/stop_signals.h"
#include "platform/write_access.h"
#include "printing/spooler_io.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/common/screen_routes.h"
#include "screens/shell/app_boot.h"
#include "screens/shell/app_window.h"
#include "screens/shell/main_screen.h"
#include "screens/shell/splash_screen.h"
#include "screens/startup/startup_failure_dialog.h"
#include "theme/z_theme.h"
#include "ui/gallery/z_gallery.h"
#include "ui/layout/z_navigator.h"
#include "widgets/paged.h"
#include "widgets/system_print_dialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <cstdio>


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
        // A log the disk had no room for is not named as holding the failure.
        if (log->write(QtCriticalMsg, record))
            detail += (detail.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                      QStringLiteral("Log: %1").arg(QDir::toNativeSeparators(log->filePath()));
    } else {
        std::fprintf(stderr, "zarvel: error: %s\n", qUtf8Printable(QString(record).replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
    }
    if (canShowDialogs()) StartupFailureDialog(sentence, detail).exec();
    return 1;
}

// For the start-up benchmark (ZARVEL_EXIT_AT_FIRST_FRAME set): once the main screen has
// painted its first frame, prints the time since main() began and the splash's hold, then
// ends the app. Set to "sale", it then opens a new sale as F2 does and ends once the sale
// screen's first tiles are painted (a shop with products and without tables), printing that
// time too.
class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(ZNavigator* navigator, const QElapsedTimer& sinceStart, bool toSale)
        : QObject(navigator), m_since(sinceStart), m_toSale(toSale) {
        connect(navigator, &ZNavigator::stackChanged, this, [this, navigator] {
            if (!m_main && (m_main = qobject_cast<MainScreen*>(navigator->root()))) m_main->installEventFilter(this);
        });
    }
    void holdStarted() { m_holdStart = m_since.elapsed(); }
    void holdEnded() { m_hold = m_since.elapsed() - m_holdStart; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_done) return QObject::eventFilter(watched, event);
        if (watched == m_main && m_frame < 0) {
            m_frame = m_since.elapsed();
            if (!m_toSale) {
                end(QStringLiteral("first frame of the main screen after %1 ms").arg(m_frame));
            } else {
                // The sale screen is made when its page is first shown: its tiles are
                // found by the paint of a products view's viewport.
                qApp->installEventFilter(this);
                QMetaObject::invokeMethod(m_main, [main = m_main] { main->openSale(); }, Qt::QueuedConnection);
            }
        } else if (m_frame >= 0 && tilesShown(watched)) {
            end(QStringLiteral("first tiles of a new sale after %1 ms (first frame of the main screen after %2 ms)")
                    .arg(m_since.elapsed())
                    .arg(m_frame));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whether `watched` is the viewport of a sale screen's products with its first page read.
    static bool tilesShown(QObject* watched) {
        if (!watched->parent() || !qobject_cast<SaleProductsView*>(watched->parent())) return false;
        for (QObject* o = watched->parent(); o; o = o->parent())
            if (auto* sale = qobject_cast<SaleScreen*>(o))
                return sale->productsModel() && sale->productsModel()->headRead() && !sale->filterPending();
        return false;
    }
    // Reports once the frame being painted is out.
    void end(const QString& what) {
        m_done = true;
        QMetaObject::invokeMethod(this, [this, what] {
            std::fprintf(stderr, "zarvel: %s (splash hold %lld ms)\n", qUtf8Printable(what), static_cast<long long>(m_hold));
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
    }

    const QElapsedTimer& m_since;
    const bool m_toSale;
    MainScreen* m_main = nullptr;
    qint64 m_frame = -1;
    qint64 m_holdStart = 0;
    qint64 m_hold = 0;
    bool m_done = false;
};

// The app from its data folder to the end of its event loop; everything of the shop it
// opened is closed when it returns (queued writes done, the write-ahead log folded back into
// the shop file, the lock released).
int run(const QElapsedTimer& sinceStart) {
    // The design system's gallery, for people working on the UI.
    if (QCoreApplication::arguments().contains(QStringLiteral("--gallery"))) {
        QWidget* gallery = ZGallery::window();
        gallery->setAttribute(Qt::WA_DeleteOnClose);
        gallery->show();
        return QApplication::exec();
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
    // Everything the first frame shows comes from the store: it is drawn in the stored looks.
    try {
        AppBoot::bootContainer(container);
    } catch (const StorageError& e) {
        // The settings file could not be read: what stands at its path is named when found.
        if (!e.finding()) return startupFailed(&log, e.message(), {});
        return startupFailed(&log, WriteAccess::sentence(e.finding(), StorageService::naming(),
                                                         QStringLiteral("zarvel cannot open the shop"),
                                                         QStringLiteral("start zarvel again")),
                             {});
    }
    registerAppScreens(container.read(screenRoutesProvider));
    ShellServices services(container);

    AppWindow window(container);
    // A phone-sized screen starts in a portrait-shaped window; a desktop gets room for the menu.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool portrait = screen && AppBoot::portraitOnly(QSizeF(screen->size()) * screen->devicePixelRatio(),
                                                          screen->devicePixelRatio());
    window.resize(portrait ? QSize(420, 800) : QSize(1280, 800));
    // The system link prints through the UI library's print dialog.
    container.read(printServiceProvider)
        .setPrintDialog(std::make_shared<SystemPrintDialog>(&window, Spooler::system()));

    // The splash opens the file (and upgrades it) on the database thread.
    SplashScreen* splash = window.splash();
    QObject::connect(splash, &SplashScreen::opened, &window, [&db, &services] {
        qInfo("The shop %s is open.", qUtf8Printable(QDir::toNativeSeparators(db.path())));
        services.afterShopOpened();
    });
    QObject::connect(splash, &SplashScreen::openFailed, &window, [&log](const QString& sentence, const QString& detail) {
        if (canShowDialogs()) {
            log.write(QtCriticalMsg, sentence + (detail.isEmpty() ? QString() : QStringLiteral("\nDetails: ") + detail));
            return;  // the splash offers Retry and Quit
        }
        const int code = startupFailed(&log, sentence, detail);
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    });
    if (qEnvironmentVariableIsSet("ZARVEL_EXIT_AT_FIRST_FRAME")) {
        auto* probe = new FirstFrameProbe(window.navigator(), sinceStart,
                                          qEnvironmentVariable("ZARVEL_EXIT_AT_FIRST_FRAME") == QLatin1String("sale"));
        QObject::connect(splash, &SplashScreen::opened, probe, [probe] { probe->holdStarted(); });
        // The main screen is made after the hold: its making is timed.
        QObject::connect(splash, &SplashScreen::handingOver, probe, [probe] { probe->holdEnded(); });
    }
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    AppPlatform::pinLocalTimeZone();
    // Customers, khata and PIN hashes are no other account's to read.
    AppDirs::keepNewFilesPrivate();
    ZarvelApp app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVEL_VERSION));
    ZTheme::install();  // fonts, palette and default font, also for a failure dialog

    // Ctrl-C, SIGTERM and SIGHUP end the app as a close of its window does: the windows
    // close, the event loop ends after the event it is in, and the shop is closed on the way
    // out of run(). Signals that come meanwhile are dropped.
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopAsked, &app, [] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);  // also when a window would not close
    });
    const int code = run(sinceStart);
    if (stop.received()) std::fputs("zarvel stopped.\n", stderr);
    return code;
}
