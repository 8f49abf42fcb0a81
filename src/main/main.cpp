#include "data/db/app_database.h"
#include "platform/app_dirs.h"
#include "theme/z_theme.h"
#include "ui/gallery/z_gallery.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVEL_VERSION));
    ZTheme::install();  // fonts, palette and default font

    // The design system's gallery, for people working on the UI.
    if (QCoreApplication::arguments().contains(QStringLiteral("--gallery"))) {
        QWidget* gallery = ZGallery::window();
        gallery->setAttribute(Qt::WA_DeleteOnClose);
        gallery->show();
        return app.exec();
    }

    AppDatabase db(QDir(AppDirs::data()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("zarvel"));
    window.resize(1280, 800);

    // The file opens (and upgrades) on the database thread; the window shows once it is ready.
    db.run([](Executor&) {})
        .then(&window, [&window] { window.show(); })
        .onFailed(&window, [&db](const std::exception& e) {
            QMessageBox::critical(nullptr, QStringLiteral("zarvel"),
                                  QStringLiteral("The shop database could not be opened.\n\n%1\n\n%2")
                                      .arg(db.path(), QString::fromUtf8(e.what())));
            QCoreApplication::exit(1);
        });
    return app.exec();
}
