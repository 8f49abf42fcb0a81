/*
 * Drives the application-wide theme and checks how its colours move from one set to another, how a
 * mode turns into a brightness, and that haptic calls are recorded. ZTheme and the
 * SystemAppearance overrides are shared by the whole process, so the fixture resets both before
 * and after a test. A change runs on Qt's event loop: after apply() a test has to keep the loop
 * running to see the colours move, unless animations are off.
 */
#include "platform/haptics.h"
#include "platform/system_appearance.h"
#include "support/await.h"
#include "theme/theme_controller.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every test starts from teal light with motion on and the OS in light mode.
class ZThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(false);
        SystemAppearance::setDarkOverride(false);
        // The false asks for no animation, so the test starts on these colours and not on the way
        // to them.
        ZTheme::instance()->apply(ZColors::tealLight(), false);
    }
    void TearDown() override {
        // nullopt removes the override and gives the choice back to the system setting; false
        // would go on forcing a value.
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
        SystemAppearance::setDarkOverride(std::nullopt);
        ZTheme::instance()->apply(ZColors::tealLight(), false);
    }
};

}  // namespace

TEST_F(ZThemeTest, AChangeAnimatesThroughLerpAndEndsOnTheTarget) {
    ZTheme::install();
    ZTheme* theme = ZTheme::instance();
    const ZColors from = ZColors::tealLight();
    const ZColors to = ZColors::tealDark();
    QSignalSpy spy(theme, &ZTheme::changed);

    theme->apply(to);
    EXPECT_TRUE(theme->isAnimating());
    EXPECT_EQ(theme->target(), to);
    bool sawBetween = false;
    QElapsedTimer clock;
    clock.start();
    while (theme->isAnimating() && clock.elapsed() < 2000) {
        // qWait() runs the event loop, without which the animation would stand still. The 2000 ms
        // limit gets the test out of a change that hangs, and the check after the loop then fails.
        QTest::qWait(10);
        const QColor bg = ZTheme::colors().background;
        if (bg != from.background && bg != to.background) sawBetween = true;
    }
    EXPECT_FALSE(theme->isAnimating());
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(sawBetween);
    EXPECT_GT(spy.count(), 2);
    EXPECT_EQ(ZTheme::colors(), to);
    // The stock widgets follow once the change has ended.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), to.background);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), to.brand);
    EXPECT_EQ(ZTheme::text().body().color, to.text);
}

TEST_F(ZThemeTest, JumpsAtOnceWhenAnimationsAreOff) {
    SystemAppearance::setAnimationsOffOverride(true);
    ZTheme* theme = ZTheme::instance();
    QSignalSpy spy(theme, &ZTheme::changed);
    theme->apply(ZColors::tealDark());
    EXPECT_FALSE(theme->isAnimating());
    EXPECT_EQ(ZTheme::colors(), ZColors::tealDark());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ZThemeTest, AChangeDuringAChangeStartsFromTheColoursShown) {
    ZTheme* theme = ZTheme::instance();
    theme->apply(ZColors::tealDark());
    // The first frame can come late on a loaded machine: wait for it rather than a fixed time.
    QTRY_VERIFY_WITH_TIMEOUT(ZTheme::colors() != ZColors::tealLight(), 5000);
    const ZColors midway = ZTheme::colors();
    theme->apply(ZColors::tealLight());
    // No jump back to where the first change began (the animation clock may already
    // have moved on by a frame).
    const int span = std::abs(ZColors::tealDark().background.red() - ZColors::tealLight().background.red());
    // A fifth of the whole distance between light and dark, in whole numbers, is allowed for
    // frames that pass between the two readings.
    EXPECT_LE(std::abs(ZTheme::colors().background.red() - midway.background.red()), span / 5);
    EXPECT_TRUE(QTest::qWaitFor([theme] { return !theme->isAnimating(); }, kHungWaitMs));
    EXPECT_EQ(ZTheme::colors(), ZColors::tealLight());
}

TEST_F(ZThemeTest, ModesAndTheThemeInForce) {
    // The fallback is light, so dark and system can only come from the name itself.
    EXPECT_EQ(fromName(QStringLiteral("dark"), ThemeMode::light), ThemeMode::dark);
    EXPECT_EQ(fromName(QStringLiteral("system"), ThemeMode::light), ThemeMode::system);
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        EXPECT_EQ(fromName(toName(m), ThemeMode::light), m);

    ThemeController controller;
    QSignalSpy spy(&controller, &ThemeController::changed);
    EXPECT_EQ(controller.state(), ThemeMode::light);
    controller.set(ThemeMode::light);
    EXPECT_EQ(spy.count(), 0);
    controller.set(ThemeMode::system);
    EXPECT_EQ(controller.state(), ThemeMode::system);
    controller.restore();  // nothing stored: light
    EXPECT_EQ(controller.state(), ThemeMode::light);
    // Setting light on light sent nothing, the step to system sent one signal and the restore to
    // light the second.
    EXPECT_EQ(spy.count(), 2);
    // Stored values read exactly: anything but "system" and "dark" is light.
    for (const QString& stored : {QStringLiteral("Dark"), QString(), QStringLiteral("2")})
        EXPECT_EQ(fromName(stored, ThemeMode::light), ThemeMode::light) << stored.toStdString();

    // System mode follows the operating system's dark setting.
    SystemAppearance::setAnimationsOffOverride(true);
    SystemAppearance::setDarkOverride(true);
    EXPECT_EQ(brightnessFor(ThemeMode::system), ZBrightness::dark);
    EXPECT_EQ(brightnessFor(ThemeMode::light), ZBrightness::light);
    // With animations off the colours are final as soon as zShowTheme() returns, so they can be
    // compared without waiting. The call is repeated after the override changes below, to take up
    // the new brightness.
    zShowTheme(AppThemes::byId("ocean"), ThemeMode::system);
    EXPECT_EQ(ZTheme::colors(), AppThemes::byId("ocean").colors(ZBrightness::dark));
    SystemAppearance::setDarkOverride(false);
    zShowTheme(AppThemes::byId("ocean"), ThemeMode::system);
    EXPECT_EQ(ZTheme::colors(), AppThemes::byId("ocean").colors(ZBrightness::light));
}

TEST(Haptics, RecordsCallsOnTheDesktop) {
    Haptics::clearRecorded();
    Haptics::selectionClick();
    Haptics::mediumImpact();
    EXPECT_EQ(Haptics::recorded(), (QList<Haptics::Kind>{Haptics::Kind::selectionClick, Haptics::Kind::mediumImpact}));
    // With the two calls above this makes 1002, so the record cannot keep them all and stay within
    // 256.
    for (int i = 0; i < 1000; ++i) Haptics::selectionClick();
    EXPECT_LE(Haptics::recorded().size(), 256);
    Haptics::clearRecorded();
    EXPECT_TRUE(Haptics::recorded().isEmpty());
}
