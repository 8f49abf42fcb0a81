// The keyboard between pages: a page's keys act as soon as it is on top, however the user
// got there (a rail click, a dialog or a sheet that closed), and F2 opens a sale from any
// page of the window. Keys only, on the main window with the app's own screens.
#include "app_shell_fixture.h"

#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/more/more_screen.h"
#include "screens/products/product_editor.h"
#include "support/await.h"
#include "ui/components/z_field.h"
#include "ui/components/z_nav.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QScrollBar>

class ShellKeysTest : public AppShellTest {
protected:
    void SetUp() override {
        AppShellTest::SetUp();
        registerAppScreens(routes());
        update([](AppSettings& s) { s.tablesOnNewSale = false; });
    }
    MainScreen* open(int width) {
        screen = show(new MainScreen(*container, 0), width, 860);
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        settle();
        return screen;
    }
    // A key as the keyboard sends it: to whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : navigator.get(), key, mods);
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            QTest::keyClick(to, c.toLatin1());
        }
    }
    void clickItem(const QString& label) { clickNavItem(screen, label); }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    bool focusInside(const QWidget* root) const {
        QWidget* f = QApplication::focusWidget();
        return f && root && (f == root || root->isAncestorOf(f));
    }

    MainScreen* screen = nullptr;
};

// Arriving by the rail, the page's Ctrl+N and Ctrl+F act without a click; after the sheet
// Ctrl+N opened closes, they act again.
TEST_F(ShellKeysTest, ThePageArrivedAtByTheRailTakesItsKeys) {
    struct Case {
        const char* item;
        int slot;
        const char* search;  // the page's search field, when it has one
    };
    open(1400);
    for (const Case& c : {Case{"Products", 1, "productsSearch"}, Case{"Customers & khata", 6, "customersSearch"}}) {
        SCOPED_TRACE(c.item);
        clickItem(QString::fromLatin1(c.item));
        QWidget* page = screen->slotContent(c.slot);
        ASSERT_TRUE(page);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            press(Qt::Key_N, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, 3000)) << "Ctrl+N opened nothing";
            press(Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr && focusInside(page); }, 3000));
        }
        auto* search = page->findChild<ZSearchField*>(QString::fromLatin1(c.search));
        ASSERT_TRUE(search) << c.search;
        press(Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());
    }
}

// F2 opens a sale from a page pushed over the main screen and on a narrow window; the
// sale's own F2 stays its own, and leaving the empty sale comes back where it was.
TEST_F(ShellKeysTest, F2OpensASaleFromAnyPage) {
    for (const int width : {420, 1400}) {
        SCOPED_TRACE(width);
        open(width);
        press(Qt::Key_F2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(navigator->top()) != nullptr; }, 3000));
        press(Qt::Key_F2);  // the sale's: the search takes the focus, nothing more opens
        settle();
        EXPECT_EQ(navigator->depth(), 2);
        press(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, 3000));

        // From a page of the More hub.
        screen->selectTab(4);
        settle();
        auto* more = qobject_cast<MoreScreen*>(screen->slotContent(4));
        ASSERT_TRUE(more);
        QTest::mouseClick(more->row(QStringLiteral("Backup & restore")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, 3000));
        QWidget* backup = navigator->top();
        press(Qt::Key_F2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(navigator->top()) != nullptr; }, 3000));
        press(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == backup && focusInside(backup); }, 3000));
        navigator.reset();
    }
}

// After the file dialog of a product's photo closes, Ctrl+S in the sheet saves: the focus
// came back to the sheet.
TEST_F(ShellKeysTest, TheKeysActAfterAFileDialog) {
    open(1400);
    clickItem(QStringLiteral("Products"));
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ProductEditor*>(); }, 3000));
    auto* editor = overlay()->findChild<ProductEditor*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor->field(QStringLiteral("name"))->lineEdit(); }, 3000));
    type(QStringLiteral("Jaggery"));
    QTest::mouseClick(editor->field(QStringLiteral("price"))->lineEdit(), Qt::LeftButton);
    type(QStringLiteral("60"));
    QTest::mouseClick(editor->findChild<QWidget*>(QStringLiteral("photoGallery")), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 5000));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusInside(editor); }, 3000));
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, 5000));
    const int saved = awaitFuture(container->database().run([](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM products WHERE name = 'Jaggery'")).toInt();
    }));
    EXPECT_EQ(saved, 1);
}

// The menu's shop header opens Shop details, after the owner's check.
TEST_F(ShellKeysTest, TheShopHeaderOpensShopDetails) {
    open(1400);
    ASSERT_TRUE(screen->sideNav()->isFullMenu());
    auto* header = screen->sideNav()->findChild<ZControl*>(QStringLiteral("shopHeader"));
    ASSERT_TRUE(header);
    checks.answer = false;
    QTest::mouseClick(header, Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(checks.asked.value(0), QStringLiteral("change shop details"));
    checks.answer = true;
    header->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, 3000));
    EXPECT_EQ(topTitle(), QStringLiteral("Shop details"));
}
