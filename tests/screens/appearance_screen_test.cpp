/*
 * Drives the appearance screen with real mouse and key events and checks each choice in the
 * provider state, the colours on screen and the stored file. Every test gets a container over its
 * own temporary folder. The fixture's open() restores the stored choices, binds them to the theme
 * and then shows the screen, so a value a test wants restored has to be stored before that call.
 * The theme and the desktop overrides are shared by the whole process, so they are pinned before
 * each test and put back after it.
 */
#include "screens/settings/appearance_screen.h"

#include "net/storage_service.h"
#include "platform/system_appearance.h"
#include "providers/provider_container.h"
#include "screens/drawn_checks.h"
#include "support/await.h"
#include "support/file_size_limit.h"
#include "support/screenshots.h"
#include "theme/appearance_providers.h"
#include "theme/theme_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// This computer's looks over a real key-value store in a temporary shop folder, with
// the binding that puts them on screen, and the screen in a navigator window.
class AppearanceTest : public ::testing::Test {
protected:
    // Pins the process-wide state to a light desktop and teal light colours, so no test starts
    // from what another left. The container comes last because a failed ASSERT on the folder
    // returns from here before anything is built over it.
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        SystemAppearance::setDarkOverride(false);
        ZTheme::install();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        ASSERT_TRUE(dir.isValid());
        container = std::make_unique<ProviderContainer>(dir.path());
    }
    // Takes things down in the reverse order of open(). The screen and the binding were both built
    // from the container, so the container has to go last of the three.
    void TearDown() override {
        navigator.reset();
        binding.reset();
        container.reset();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        SystemAppearance::setDarkOverride(std::nullopt);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    // Writes through a storage service of its own on the same folder, so the value reaches the
    // container under test by way of the file. Call it before open() or before a fresh container
    // restores.
    void store(const char* key, const char* value) {
        StorageService(dir.path()).saveString(QString::fromLatin1(key), QString::fromLatin1(value));
    }
    QString prefsFile() const { return QDir(dir.path()).filePath(StorageService::fileName); }
    // A file that cannot be opened reads as empty bytes, the same as an empty file, so tests that
    // care whether the file was made ask QFile::exists instead.
    QByteArray prefs() const {
        QFile f(prefsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ThemeController& mode() { return container->read(themeControllerProvider); }
    AppThemeController& theme() { return container->read(appThemeProvider); }
    SaleViewController& saleView() { return container->read(saleViewProvider); }

    // Restores the choices, binds them to the screen and opens the Appearance screen.
    AppearanceScreen* open(int width = 1000) {
        // Restoring comes before the binding, so the first apply already works from the stored
        // choices and the screen is built with them in place.
        restoreAppearance(*container);
        binding = std::make_unique<AppearanceBinding>(*container);
        binding->apply(false);
        screen = new AppearanceScreen(*container);
        navigator = std::make_unique<ZNavigator>(screen);
        navigator->resize(width, 900);
        navigator->show();
        // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        return screen;
    }

    // Returns null when no card on the screen has this theme id.
    ThemeCard* card(const QString& id) {
        for (ThemeCard* c : screen->cards())
            if (c->theme().id == id) return c;
        return nullptr;
    }

    // Declared first so that it is destroyed last: the folder has to outlive the container, which
    // keeps its files there.
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<AppearanceBinding> binding;
    std::unique_ptr<ZNavigator> navigator;
    // A plain pointer that deletes nothing. It is null until open() runs and is not to be used
    // once the navigator is reset.
    AppearanceScreen* screen = nullptr;
};

TEST_F(AppearanceTest, RestoresDefaultsAndToleratesUnknownValues) {
    restoreAppearance(*container);
    EXPECT_EQ(mode().state(), ThemeMode::light);
    EXPECT_EQ(theme().state(), "teal");
    EXPECT_EQ(saleView().state(), SaleView::grid);
    EXPECT_FALSE(QFile::exists(prefsFile()));  // reading writes nothing

    struct Case {
        const char* mode;
        const char* theme;
        const char* view;
        ThemeMode wantMode;
        const char* wantTheme;
        SaleView wantView;
    };
    // The second row shows that an unknown theme falls back to teal by itself while the stored
    // mode is kept. The third shows that names are matched with their exact case: "Dark" restores
    // light and "LIST" restores the grid.
    const Case cases[] = {
        {"dark", "ocean", "list", ThemeMode::dark, "ocean", SaleView::list},
        {"system", "no-such-theme", "grid", ThemeMode::system, "teal", SaleView::grid},
        {"Dark", "", "LIST", ThemeMode::light, "teal", SaleView::grid},
    };
    for (const Case& c : cases) {
        store("appearance_mode", c.mode);
        store("appearance_theme", c.theme);
        store("sale_view", c.view);
        // A new container for each row, so the states checked below come from the file and not
        // from the row before.
        ProviderContainer fresh(dir.path());
        restoreAppearance(fresh);
        EXPECT_EQ(fresh.read(themeControllerProvider).state(), c.wantMode) << c.mode;
        EXPECT_EQ(fresh.read(appThemeProvider).state(), QString::fromLatin1(c.wantTheme)) << c.theme;
        EXPECT_EQ(fresh.read(saleViewProvider).state(), c.wantView) << c.view;
        // The id may be right while the theme looked up from it is not, so the resolved theme is
        // checked as well.
        const AppTheme effective = fresh.read(effectiveThemeProvider).result();
        EXPECT_EQ(effective.id, QString::fromLatin1(c.wantTheme));
    }
}

TEST_F(AppearanceTest, ChoicesApplyAndStoreButRechoosingWritesNothing) {
    open();
    ZSegmented* segmented = screen->modeChoice();
    const QList<ZSheetOption*> views = screen->saleViewOptions();
    ASSERT_EQ(views.size(), 2);
    EXPECT_TRUE(views[0]->isSelected());
    EXPECT_TRUE(card("teal")->isSelected());
    EXPECT_EQ(screen->cards().size(), AppThemes::all().size());

    // Choosing what is already chosen leaves the store's file alone (here: never made).
    QTest::mouseClick(card("teal"), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(views[0], Qt::LeftButton);
    QTest::mouseClick(segmented, Qt::LeftButton, {}, QPoint(20, segmented->height() / 2));  // "Light" again
    EXPECT_FALSE(QFile::exists(prefsFile()));
    EXPECT_EQ(mode().state(), ThemeMode::light);

    // Each new choice is shown at once and stored.
    QTest::mouseClick(card("ocean"), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(theme().state(), "ocean");
    // The provider state is checked straight after the click, but the colours are given time to
    // follow it.
    ASSERT_TRUE(QTest::qWaitFor([] { return ZTheme::colors() == AppThemes::byId("ocean").colors(ZBrightness::light); }, kHungWaitMs));
    EXPECT_TRUE(card("ocean")->isSelected());
    EXPECT_FALSE(card("teal")->isSelected());
    QTest::mouseClick(views[1], Qt::LeftButton);
    EXPECT_EQ(saleView().state(), SaleView::list);
    QTest::mouseClick(segmented, Qt::LeftButton, {}, QPoint(segmented->width() / 2, segmented->height() / 2));  // Dark
    EXPECT_EQ(mode().state(), ThemeMode::dark);
    EXPECT_TRUE(ZTheme::colors().isDark());
    // The cards draw their themes in the brightness now in use, so a change of mode has to reach
    // every one of them.
    for (ThemeCard* c : screen->cards()) EXPECT_EQ(c->brightness(), ZBrightness::dark);
    // A new service reads the file again, so these checks cannot be met by values held in the
    // container.
    StorageService reread(dir.path());
    EXPECT_EQ(reread.getString("appearance_theme"), "ocean");
    EXPECT_EQ(reread.getString("sale_view"), "list");
    EXPECT_EQ(reread.getString("appearance_mode"), "dark");

    // Both the bytes and the modification time are compared, because writing the same values again
    // would leave the bytes equal and could show only in the time.
    const QByteArray before = prefs();
    const QDateTime written = QFileInfo(prefsFile()).lastModified();
    QTest::mouseClick(card("ocean"), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(views[1], Qt::LeftButton);
    EXPECT_EQ(prefs(), before);
    EXPECT_EQ(QFileInfo(prefsFile()).lastModified(), written);
}

// Ocean is stored first so that there is a file with contents to lose. The failed save of teal
// must leave it byte for byte as it was.
TEST_F(AppearanceTest, OnAFullDiskAChoiceSaysItWasNotSavedAndTheFileStays) {
    store("appearance_theme", "ocean");
    open();
    const QByteArray before = prefs();
    {
        // The limit is held for this block alone. The toast is awaited inside it, so the save has
        // been tried and has failed before the limit ends.
        FileSizeLimit full(32);
        QTest::mouseClick(card("teal"), Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::currentToast(navigator.get()) != nullptr; }, kHungWaitMs));
    }
    auto* message = ZFeedback::currentToast(navigator.get())->findChild<ZText*>(QStringLiteral("zToastMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(),
              "The disk is full, so the settings were not saved. Free some space on this computer and try again.");
    EXPECT_EQ(prefs(), before);
    EXPECT_EQ(StorageService(dir.path()).getString("appearance_theme"), "ocean");
}

TEST_F(AppearanceTest, SystemModeFollowsTheDesktop) {
    store("appearance_mode", "system");
    // Replaces the light desktop from SetUp, and comes before open() so that the first colours
    // applied are already the dark ones.
    SystemAppearance::setDarkOverride(true);
    open();
    EXPECT_TRUE(ZTheme::colors().isDark());
    EXPECT_EQ(screen->modeChoice()->selected().toInt(), int(ThemeMode::system));
    EXPECT_EQ(screen->cards().first()->brightness(), ZBrightness::dark);

    // The desktop turns light while the app runs.
    SystemAppearance::setDarkOverride(false);
    // The override changes only what the desktop is said to look like; the event is what tells the
    // running app that something changed.
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(qApp, &change);
    ASSERT_TRUE(QTest::qWaitFor([] { return !ZTheme::colors().isDark(); }, kHungWaitMs));
    EXPECT_EQ(screen->cards().first()->brightness(), ZBrightness::light);
    EXPECT_EQ(mode().state(), ThemeMode::system);
    // A fixed mode ignores the desktop.
    mode().set(ThemeMode::light);
    SystemAppearance::setDarkOverride(true);
    QCoreApplication::sendEvent(qApp, &change);
    // There is no change to wait for here, so a short fixed wait gives a wrong one the time to
    // show itself.
    QTest::qWait(20);
    EXPECT_FALSE(ZTheme::colors().isDark());
}

TEST_F(AppearanceTest, GridColumnsAndKeyboardChoice) {
    open(1000);
    auto* grid = qobject_cast<ThemeGrid*>(screen->cards().first()->parentWidget());
    ASSERT_TRUE(grid);
    // The widths sit on both sides of a change in the number of columns: 479 gives three and 480
    // gives four, 700 still gives four and 720 gives five. The grid is resized directly, so the
    // width is exactly the one named.
    for (const auto& [width, columns] : {std::pair{479, 3}, {480, 4}, {700, 4}, {720, 5}}) {
        grid->resize(width, grid->heightForWidth(width));
        int inFirstRow = 0;
        for (ThemeCard* c : grid->findChildren<ThemeCard*>())
            if (c->y() == 0) ++inFirstRow;
        EXPECT_EQ(inFirstRow, columns) << width;
        // The 8 pixel gaps lie between the columns, not outside them. At 720 with five columns
        // that is (720 - 32) / 5 = 137.6, and the tolerance of 1 allows for whole pixel widths.
        const double cardWidth = (width - (columns - 1) * 8.0) / columns;
        EXPECT_NEAR(grid->findChildren<ThemeCard*>().first()->width(), cardWidth, 1) << width;
    }

    // Tab from the mode choice reaches the first card; Space chooses it.
    navigator->activateWindow();
    // QApplication::focusWidget() gives a widget only while a window of the app is active, so the
    // Tab steps below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    screen->modeChoice()->setFocus();
    QTest::keyClick(screen->modeChoice(), Qt::Key_Tab);
    auto* focused = qobject_cast<ThemeCard*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused, screen->cards().first());
    QTest::keyClick(focused, Qt::Key_Tab);
    focused = qobject_cast<ThemeCard*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_EQ(theme().state(), focused->theme().id);
    // This needs a card other than teal, the default: choosing teal again would write nothing and
    // there would be no stored id to read.
    EXPECT_EQ(StorageService(dir.path()).getString("appearance_theme"), focused->theme().id);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), focused->theme().name);
    EXPECT_TRUE(iface->state().checked);
}

TEST_F(AppearanceTest, Screenshots) {
    open(420);
    for (const char* modeName : {"light", "dark"}) {
        mode().set(fromName(QString::fromLatin1(modeName), ThemeMode::light));
        for (const int width : {420, 1000, 1400}) {
            // Sets the width first, so that the viewport width read below belongs to this size and
            // not to the one before.
            navigator->resize(width, 900);
            // The whole scrolling body, not only what fits the window.
            QWidget* body = screen->scrollArea()->widget();
            // The body's height depends on its width, so it is asked for at the viewport's width.
            // A body of 1000 makes the window 1078 high, while one of 500 gives 578 and the window
            // stays at 900.
            const int height = 58 + body->heightForWidth(screen->scrollArea()->viewport()->width()) + 20;
            navigator->resize(width, std::max(900, height));
            const QString name = QStringLiteral("appearance_%1_%2").arg(width).arg(modeName);
            const QImage image = Drawn::save(navigator.get(), name);
            EXPECT_EQ(image.size(), QSize(width, std::max(900, height))) << qPrintable(name);
            Drawn::expectBrightness(image, QLatin1String(modeName) == QLatin1String("dark"), name);
            // Every theme card is drawn whole, the last one too.
            ASSERT_FALSE(screen->cards().isEmpty());
            for (const ThemeCard* c : screen->cards()) Drawn::expectPainted(image, c, name + QStringLiteral(": ") + c->theme().name);
        }
    }
}

}  // namespace
