/*
 * Drives the scanner screen, the geometry of its scan window and the barcode decoder without
 * needing a real code before a camera. Two plain tests call the static geometry and decoding
 * functions. The fixture tests work inside a shown ZNavigator, either pushing a ScannerScreen and
 * feeding it frames or codes directly, or calling the scan helpers with the camera switched off.
 * Repeat timing runs on the fixture's own clock, so tests move `now` forward instead of sleeping.
 */
#include "platform/system_appearance.h"
#include "screens/common/scanner_screen.h"
#include "screens/sale/barcode_frame.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        root = new QWidget;
        nav = std::make_unique<ZNavigator>(root);
        nav->resize(420, 800);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
    // The navigator goes first, so the screens it holds are destroyed while the overrides still
    // apply; the overrides are global and must not leak into the next test.
    void TearDown() override {
        nav.reset();
        setScannerCameraOverride(std::nullopt);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }
    // The clock is set before the push, so the screen never runs on real time. It captures the
    // fixture, so the screen must not outlive it.
    ScannerScreen* push(ScanHandler handler = {}) {
        auto* s = new ScannerScreen(QStringLiteral("Scan items"), std::move(handler));
        s->setClock([this] { return now; });
        nav->push(s);
        QCoreApplication::processEvents();
        return s;
    }
    QWidget* root;
    std::unique_ptr<ZNavigator> nav;
    // Milliseconds; only the tests move it.
    qint64 now = 1'000'000;
};

}  // namespace

// Both heights are 0.62 of the width: 236 × 0.62 = 146.32 and 340 × 0.62 = 210.8. The width
// follows the area at 300 but stands at 340 for 800. The centre sits at half the width and two
// fifths of the height, 200 of 500.
TEST(ScannerWindow, SizeFollowsTheCameraArea) {
    const QRectF small = ScannerScreen::windowFor(QSizeF(300, 500));
    EXPECT_DOUBLE_EQ(small.width(), 236);
    EXPECT_NEAR(small.height(), 146.32, 1e-9);
    EXPECT_DOUBLE_EQ(small.center().y(), 200);
    EXPECT_DOUBLE_EQ(small.center().x(), 150);
    const QRectF wide = ScannerScreen::windowFor(QSizeF(800, 600));
    EXPECT_DOUBLE_EQ(wide.width(), 340);
    EXPECT_NEAR(wide.height(), 210.8, 1e-9);
}

TEST(BarcodeFrames, ReadsCodesInsideTheWindowOnly) {
    const QString code = QStringLiteral("8901725181222");
    const QImage frame = barcodeFrame(code, QSize(640, 480), QPoint(100, 180));
    EXPECT_EQ(BarcodeFrames::decode(frame), QStringList{code});
    // This region spans y 150 to 309 and holds the code placed at y 180; the next one stops at y
    // 149.
    EXPECT_EQ(BarcodeFrames::decode(frame, QRect(60, 150, 500, 160)), QStringList{code});
    EXPECT_TRUE(BarcodeFrames::decode(frame, QRect(0, 0, 640, 150)).isEmpty());  // above it
    EXPECT_TRUE(BarcodeFrames::decode(QImage()).isEmpty());
    // An even grey picture of a valid size, so the empty answer comes from decoding and not from
    // the null-image case.
    QImage noise(320, 240, QImage::Format_RGB32);
    noise.fill(Qt::gray);
    EXPECT_TRUE(BarcodeFrames::decode(noise).isEmpty());
}

TEST_F(ScannerTest, WithoutACameraTheScanEndsAtTheUsbHint) {
    setScannerCameraOverride(false);
    QFuture<std::optional<QString>> once = scanOnce(root, QStringLiteral("Find by barcode"));
    // Checked before result(), which would block on an unfinished future.
    ASSERT_TRUE(once.isFinished());
    EXPECT_FALSE(once.result().has_value());
    QWidget* toast = ZFeedback::currentToast(nav.get());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->findChild<ZText*>(QStringLiteral("zToastMessage"))->text(),
              QStringLiteral("No camera found. Use a USB barcode scanner: it types the code into the search box."));
    QFuture<void> many = scanContinuous(root, nullptr, {});
    EXPECT_TRUE(many.isFinished());
    EXPECT_EQ(nav->top(), root);
}

TEST_F(ScannerTest, SingleReadClosesWithTheFramesCode) {
    auto* screen = new ScannerScreen(QStringLiteral("Find by barcode"));
    QFuture<QVariant> closed = nav->push(screen);
    QCoreApplication::processEvents();
    const QRectF win = ScannerScreen::windowFor(screen->size());
    // A frame the size of the screen, the code inside the window: read off the UI thread.
    screen->takeFrame(barcodeFrame(QStringLiteral("8904043901015"), screen->size(), win.topLeft().toPoint() + QPoint(2, 30)));
    // Decoding finishes on another thread, so the event loop must run for the page to close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(closed.result().toString(), QStringLiteral("8904043901015"));
    EXPECT_EQ(nav->top(), root);
}

// `pending` holds the promise of the latest handler call. The screen stays busy until answer()
// fulfils it, which lets the test place codes before, during and after the handling.
TEST_F(ScannerTest, ContinuousHandlingSkipsRepeatsAndShowsAnswers) {
    QStringList seen;
    std::shared_ptr<QPromise<std::optional<ScanAnswer>>> pending;
    ScannerScreen* screen = push([&](QWidget*, const QString& code) {
        seen << code;
        pending = startedPromise<std::optional<ScanAnswer>>();
        return pending->future();
    });
    const auto answer = [&](const QString& message, bool ok) {
        pending->addResult(ScanAnswer{message, ok});
        pending->finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, kHungWaitMs));
    };
    // The blank entry is passed over and the first real code is taken.
    screen->detect({QStringLiteral("  "), QStringLiteral("111")});
    EXPECT_EQ(seen, QStringList{"111"});
    screen->detect({QStringLiteral("222")});  // busy: ignored
    EXPECT_EQ(seen, QStringList{"111"});
    now += 5000;  // the handling takes 5 s; the 1.6 s count from its end
    answer(QStringLiteral("Tata Salt 1kg  ×1"), true);
    ASSERT_TRUE(screen->result());
    EXPECT_EQ(screen->result()->message, QStringLiteral("Tata Salt 1kg  ×1"));
    // Handling ended at 1,005,000, so this is 1,006,599: one millisecond short, and the repeat is
    // dropped.
    now += 1599;
    screen->detect({QStringLiteral("111")});
    EXPECT_EQ(seen.size(), 1);
    screen->detect({QStringLiteral("222")});  // a different code at once
    EXPECT_EQ(seen, (QStringList{"111", "222"}));
    answer(QStringLiteral("Out of stock"), false);
    EXPECT_EQ(screen->result()->message, QStringLiteral("Out of stock"));  // replaced
    // Exactly 1600 ms after the second answer the same code counts again, so the limit itself is
    // already enough.
    now += 1600;
    screen->detect({QStringLiteral("222")});
    EXPECT_EQ(seen.size(), 3);
    answer(QStringLiteral("ok"), true);

    // While the code is typed by hand, the camera's codes wait; spaces alone are no code.
    screen->typeCode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(nav.get()) != nullptr; }, kHungWaitMs));
    // 333 is dropped, not queued: the next code to reach the handler is the typed 444.
    screen->detect({QStringLiteral("333")});
    EXPECT_EQ(seen.size(), 3);
    ZTextField* field = ZFeedback::topOverlay(nav.get())->findChild<ZTextField*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("444"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 4; }, kHungWaitMs));
    EXPECT_EQ(seen.last(), QStringLiteral("444"));
    answer(QStringLiteral("ok"), true);
    screen->grab().save(screenshotPath(QStringLiteral("scanner_continuous_420.png")));
}
