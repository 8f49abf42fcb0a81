#include "data/db/app_database.h"
#include "platform/app_dirs.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVEL_VERSION));
    ZTheme::install();  // fonts, palette and default font

    AppDatabase db(QDir(AppDirs::data()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    try {
        db.run([](Executor&) {}).waitForFinished();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("zarvel"),
                              QStringLiteral("The shop database could not be opened.\n\n%1\n\n%2")
                                  .arg(db.path(), QString::fromUtf8(e.what())));
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("zarvel"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
