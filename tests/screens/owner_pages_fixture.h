#pragma once

#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "shell_fixture.h"
#include "support/await.h"
#include "support/scripted_date_picker.h"
#include "ui/feedback/z_prompt.h"
#include "ui/components/z_field.h"
#include "widgets/date_picker.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>

// The owner's pages over a real shop: the app's routes, fake owner checks, a scripted date
// picker and the container's clock set by the case. Pages are pushed over a main page.
class OwnerPagesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        container->overrideProvider<DatePicker>(datePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<DatePicker>(&dates, [](DatePicker*) {});
        });
        registerAppScreens(container->read(screenRoutesProvider));
        setNow(QDateTime(QDate(2025, 3, 14), QTime(11, 0)));
    }

    void setNow(const QDateTime& now) {
        container->setClock([now] { return now; });
    }

    // Shows `page` pushed over a main page in a window `width` wide.
    template <class P>
    P* push(P* page, int width = 420) {
        ZPageSpec spec;
        spec.title = QStringLiteral("Main");
        show(new ZPage(new QWidget, spec), width);
        navigator->push(page);
        settle();
        return page;
    }
    void settle() {
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    template <class F>
    static bool eventually(F&& condition) {
        return QTest::qWaitFor(std::forward<F>(condition), kHungWaitMs);
    }

    // The page of type W once it is on top, settled.
    template <class W>
    W* waitTop() {
        W* w = nullptr;
        EXPECT_TRUE(eventually([&] { return (w = qobject_cast<W*>(navigator->top())) != nullptr; }));
        settle();
        return w;
    }

    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    template <class W>
    W* inOverlay() const {
        return overlay() ? overlay()->findChild<W*>() : nullptr;
    }
    QStringList overlayTexts() const {
        QStringList out;
        if (overlay())
            for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    static void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Replaces the text of `field` by typing.
    static void type(ZTextField* field, const QString& text) {
        QLineEdit* line = field->lineEdit();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }
    // The open prompt's field.
    ZTextField* promptField() {
        if (!eventually([&] { return inOverlay<ZPromptForm>() != nullptr; })) return nullptr;
        return inOverlay<ZPromptForm>()->inputs().first();
    }
    // Types `text` into the open prompt and presses Enter.
    void answer(const QString& text) {
        ZTextField* field = promptField();
        ASSERT_TRUE(field);
        type(field, text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        settle();
    }
    // Closes the top sheet with Escape.
    void escape() {
        QWidget* top = overlay();
        ASSERT_TRUE(top);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : top, Qt::Key_Escape);
        settle();
    }
    bool toastShows(const QString& text) const {
        return QTest::qWaitFor([&] { return toastText() == text; }, kHungWaitMs);
    }
    // The window as it is, with its overlays, at 420 and 1400 px, light and dark:
    // <prefix>_<width>_<light|dark>.png.
    void overlayShots(const QString& prefix) {
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400}) {
                navigator->resize(width, 900);
                QTest::qWait(30);
                navigator->grab().save(
                    screenshotPath(QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(isDark ? "dark" : "light")));
            }
        }
        dark(false);
        navigator->resize(420, 900);
        settle();
    }
    // Makes the next store of the settings fail: the preferences file becomes a folder.
    void breakSettingsStore() {
        const QString prefs = QDir(container->storage().filePath()).absolutePath();
        QFile::remove(prefs);
        ASSERT_TRUE(QDir().mkpath(prefs));
    }

    ScriptedDatePicker dates;
};
