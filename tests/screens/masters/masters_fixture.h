#pragma once

#include "../shell_fixture.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/masters/import_screen.h"
#include "screens/masters/masters_screen.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"

#include <QDir>

// A real shop with the app's routes, fake owner checks and fake open and save dialogs.
class MastersTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FilePicker>(&picker, [](FilePicker*) {});
        });
        container->overrideProvider<FileSaver>(fileSaverProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FileSaver>(&saver, [](FileSaver*) {});
        });
        registerAppScreens(container->read(screenRoutesProvider));
    }

    template <class F>
    auto onDb(F&& fn) {
        return awaitFuture(container->database().run(std::forward<F>(fn)));
    }

    ImportScreen* openImport(MasterKind kind, int width = 420) {
        importPage = show(new ImportScreen(*container, kind), width);
        QObject::connect(importPage, &ImportScreen::settled, importPage, [this] { ++settledCount; });
        return importPage;
    }
    // Reads `text` as the picked file and waits for the read and the row check.
    void pickFile(const QByteArray& bytes, const QString& name) {
        picker.next = PickedFile{bytes, name};
        const int before = settledCount;
        QTest::mouseClick(importPage->mainButton()->isVisible() && importPage->view() == ImportScreen::View::intro
                              ? static_cast<QWidget*>(importPage->mainButton())
                              : importPage->findChild<QWidget*>("importChange"),
                          Qt::LeftButton);
        waitSettled(before);
    }
    // The ceiling only ends a hung wait: an import of 1,250 rows under the sanitizers on a busy
    // machine takes most of a minute.
    void waitSettled(int before) {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return settledCount > before && !importPage->isReading() && !importPage->isChecking();
        }, kHungWaitMs));
        QTest::qWait(20);  // widgets added to a shown page show on the next turn of the loop
    }
    ZListRow* fieldRow(const QString& key) const { return importPage->findChild<ZListRow*>("field " + key); }
    // Picks the option `value` of the open column chooser (-1: "Not in the file").
    void chooseInSheet(int value) {
        ZSheetOption* option = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            option = navigator->findChild<ZSheetOption*>(QStringLiteral("column %1").arg(value));
            return option && option->isVisible();
        }, kHungWaitMs));
        if (!option) return;
        QTest::mouseClick(option, Qt::LeftButton);
        QTest::qWait(50);
    }

    FakeFilePicker picker;
    FakeFileSaver saver;
    ImportScreen* importPage = nullptr;
    int settledCount = 0;
};

// A CSV file of rows.
inline QByteArray csvOf(const QList<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& r : rows) {
        QStringList cells;
        for (QString c : r) {
            if (c.contains(u',') || c.contains(u'"')) c = QLatin1Char('"') + c.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
            cells << c;
        }
        lines << cells.join(u',');
    }
    return lines.join(u'\n').toUtf8() + '\n';
}
