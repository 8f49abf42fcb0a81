#include "screens/sale/sale_fixture.h"

#include "data/models/app_settings.h"
#include "data/repositories/sales_repository.h"
#include "providers/settings_providers.h"
#include "screens/billing/quick_sale_sheet.h"
#include "screens/checkout/checkout_routes.h"
#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/sale_complete_screen.h"
#include "screens/customers/customer_sheets.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "support/qt_print.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "widgets/scan_burst.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

class CounterKeysTest : public SaleScreenTest {
protected:
    static inline const QString kAtta = QStringLiteral("8901725181222");  // Aashirvaad Atta 5kg
    // A key to whatever has the focus, as a keyboard or a barcode gun sends it; each key
    // moves the fixture's key clock on by its gap, so a gun's pace and a person's are exact
    // whatever the machine's load.
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = {}, int gapMs = 3) {
        keyClock += gapMs;
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr) << "no focus for key " << key;
        QTest::keyClick(to, key, mods);
    }
    // Text typed into whatever has the focus, `gapMs` apart (a barcode gun's 3 ms by default).
    static void type(const QString& text, int gapMs = 3) {
        for (const QChar c : text) {
            keyClock += gapMs;
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr) << "no focus for " << QString(c).toStdString();
            QTest::keyClick(to, c.toLatin1());
        }
    }
    // A barcode gun: the digits in one burst, then Enter.
    static void scan(const QString& code) {
        type(code);
        press(Qt::Key_Return);
    }

    double qtyOf(const QString& name) {
        double qty = 0;
        for (const CartLine& l : cart().state().lines)
            if (l.name == name) qty += l.qty;
        return qty;
    }
    bool searched(const QString& text) {
        return QTest::qWaitFor([&] { return screen->search() == text; }, kHungWaitMs) && settled();
    }
    bool selectedWhole() const { return searchBox()->hasSelectedText() && searchBox()->selectedText() == searchBox()->text(); }
    // Checkout saves at once, asking nothing more.
    void chargeWithoutQuestions() {
        awaitFuture(container().read(settingsProvider).update([](AppSettings s) {
            s.confirmBeforeSave = false;
            s.askCustomerOnSale = false;
            return s;
        }));
        addCheckoutRoutes(container().read(screenRoutesProvider));
    }
    // F12, then Ctrl+Enter on checkout: the receipt page shows.
    void charge() {
        press(Qt::Key_F12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<CheckoutScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
        press(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleCompleteScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
    }
    // Search, Down into the results, Enter: the first product found goes into the bill.
    void addBySearch(const QString& text, qsizetype linesAfter) {
        type(text);
        auto* top = qobject_cast<SaleScreen*>(navigator->top());
        ASSERT_TRUE(top);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return top->search() == text && !top->filterPending() && top->productsModel() && top->productsModel()->headRead();
        }, kHungWaitMs));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().state().count() == linesAfter; }, kHungWaitMs))
            << cart().state().count() << " lines; focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << "; overlay "
            << (overlay() != nullptr);
    }
};

}  // namespace

// Whatever the last step left in the search box, the next scan is the code alone.
TEST_F(CounterKeysTest, ScansNeverJoinLeftoverText) {
    seedGrocery();
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const QList<Case> cases{
        {"after a tile added from the grid",
         [this] {
             type(QStringLiteral("sugar"));
             ASSERT_TRUE(searched(QStringLiteral("sugar")));
             press(Qt::Key_Tab);  // one Tab reaches the products
             ASSERT_EQ(QApplication::focusWidget(), screen->productsView());
             press(Qt::Key_Return);
             ASSERT_TRUE(QTest::qWaitFor([&] { return qtyOf(QStringLiteral("പഞ്ചസാര (Sugar)")) == 1 && selectedWhole(); }, kHungWaitMs));
         }},
        {"after an unknown code",
         [this] {
             scan(QStringLiteral("8900000000017"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty(); }, kHungWaitMs));
             EXPECT_EQ(toastText(), QStringLiteral("8900000000017 is not in your products yet"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return screen->area() == SaleScreen::Area::empty; }, kHungWaitMs));
             EXPECT_EQ(screen->emptyState()->title(), QStringLiteral("Nothing matches \"8900000000017\""));
             EXPECT_EQ(searchBox()->text(), QStringLiteral("8900000000017"));
             EXPECT_TRUE(selectedWhole());
         }},
        {"after Escape in the scale-item picker",
         [this] {
             scan(scaleLabelOf(QStringLiteral("00077"), QStringLiteral("04500")));
             ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
             press(Qt::Key_Escape);
             ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Scale item 77 is not on any product"; }, kHungWaitMs));
             ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == searchBox() && selectedWhole(); }, kHungWaitMs));
         }},
        {"after Escape in the sizes picker",
         [this] {
             type(QStringLiteral("basmati"));
             ASSERT_TRUE(searched(QStringLiteral("basmati")));
             press(Qt::Key_Down);
             ASSERT_EQ(QApplication::focusWidget(), screen->productsView());
             press(Qt::Key_Return);  // the base product asks for its size
             ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
             press(Qt::Key_Escape);
             ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
             ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == searchBox() && selectedWhole(); }, kHungWaitMs));
         }},
        {"while the box holds selected text",
         [this] {
             type(QStringLiteral("tata"));
             searchBox()->selectAll();
         }},
        {"while the box holds typing the cashier left",
         [this] {
             type(QStringLiteral("sug"));
             EXPECT_FALSE(searchBox()->hasSelectedText());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cart().clear();
        open(1000);
        ASSERT_TRUE(settled());
        ASSERT_EQ(QApplication::focusWidget(), searchBox());
        c.before();
        const double before = qtyOf(QStringLiteral("Aashirvaad Atta 5kg"));
        scan(kAtta);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Aashirvaad Atta 5kg  ×1"); }, kHungWaitMs))
            << searchBox()->text().toStdString();
        EXPECT_EQ(qtyOf(QStringLiteral("Aashirvaad Atta 5kg")), before + 1);
        EXPECT_TRUE(searchBox()->text().isEmpty()) << searchBox()->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), searchBox());
        navigator.reset();
    }
}

// Digits typed at a person's pace after other text are a search, not a scan.
TEST_F(CounterKeysTest, DigitsTypedByHandStayASearch) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    type(QStringLiteral("sug"), 150);
    type(kAtta, 150);  // a quick hand, still far slower than a gun
    press(Qt::Key_Return, {}, 150);
    // The Enter went nowhere: the text stays, selected for the next scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->area() == SaleScreen::Area::empty && selectedWhole(); }, kHungWaitMs));
    EXPECT_EQ(searchBox()->text(), QStringLiteral("sug") + kAtta);
    EXPECT_TRUE(toastText().isEmpty()) << toastText().toStdString();  // words are no code to announce
    EXPECT_TRUE(cart().state().isEmpty());
}

// A gun's keys that waited while the counter was busy (a long paint, a slow disk) are still
// its burst, the one that brings the focus from the products to the box included: what counts
// is when the keyboard sent them.
TEST_F(CounterKeysTest, AScanThatWaitedWhileTheCounterWasBusyStaysWhole) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    QElapsedTimer steady;
    steady.start();
    screen->scanBurst()->setClock([&steady] { return steady.elapsed(); });  // keys without a stamp
    type(QStringLiteral("sug"), 150);
    screen->productsView()->setFocus();
    // As the window system hands the keys over: stamped with the milliseconds of their press.
    const auto pressStamped = [](int key, const QString& text, ulong stamp) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        event.setTimestamp(stamp);
        QApplication::sendEvent(to, &event);
    };
    ulong stamp = 700000;
    for (int i = 0; i < kAtta.size(); ++i) {
        if (i == 1 || i == 6) QThread::msleep(2 * ScanBurst::gapMs);
        pressStamped(Qt::Key_0 + kAtta.at(i).digitValue(), kAtta.mid(i, 1), stamp += 3);
    }
    pressStamped(Qt::Key_Return, QStringLiteral("\r"), stamp += 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty(); }, kHungWaitMs));
    EXPECT_EQ(toastText(), QStringLiteral("Aashirvaad Atta 5kg  ×1"));
    EXPECT_EQ(qtyOf(QStringLiteral("Aashirvaad Atta 5kg")), 1);
    EXPECT_TRUE(searchBox()->text().isEmpty()) << searchBox()->text().toStdString();
}

// The charge key pressed right after a scan, before its code is matched: the scanned item
// goes into the bill (its price asked first when it has none), then the payment opens.
TEST_F(CounterKeysTest, AScanJustBeforeTheChargeKeyIsOnTheBill) {
    seedGrocery();
    seed({{QStringLiteral("Paper bag"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000017")}});
    addCheckoutRoutes(container().read(screenRoutesProvider));
    open(1000);
    ASSERT_TRUE(settled());
    scan(kAtta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Aashirvaad Atta 5kg  ×1"); }, kHungWaitMs));

    // Both keys in one turn: the match cannot have answered before the charge key.
    scan(QStringLiteral("8904043901015"));  // Tata Salt 1kg
    press(Qt::Key_F12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<CheckoutScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(qtyOf(QStringLiteral("Tata Salt 1kg")), 1);
    navigator->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == screen; }, kHungWaitMs));

    // No price: the payment waits for the price prompt's answer.
    scan(QStringLiteral("4000000000017"));
    press(Qt::Key_F12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
    EXPECT_EQ(navigator->top(), screen);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<CheckoutScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(qtyOf(QStringLiteral("Paper bag")), 1);
    EXPECT_EQ(cart().state().count(), 3);
}

// From the search to the products and back, and the keys shown where they act.
TEST_F(CounterKeysTest, TheGridIsOneKeyAwayAndTheKeysAreShown) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    SaleProductsView* grid = screen->productsView();
    press(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex(), 0);
    press(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), searchBox());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // Every stop that Tab makes from the grid on is a control the cashier can see.
    for (int i = 0; i < 12; ++i) {
        press(Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(at->isVisible()) << at->metaObject()->className() << " " << at->objectName().toStdString();
        EXPECT_GT(at->width() * at->height(), 0) << at->metaObject()->className();
    }

    EXPECT_EQ(screen->searchField()->keyHint(), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(screen->sideBar()->chargeButton()->keyHint(), QStringLiteral("F12"));
    EXPECT_EQ(screen->cartBar()->chargeButton()->keyHint(), QStringLiteral("F12"));
}

// Quick sale, a product by search and arrows, the customer and the payment: a whole sale
// without the mouse.
TEST_F(CounterKeysTest, ASaleWithoutTheMouse) {
    seedGrocery();
    const qint64 kavya = shop.sync([](Executor& ex) {
        return ex.insert(QStringLiteral("customers"), Row{{"name", QStringLiteral("Kavya Nair")},
                                                          {"phone", QStringLiteral("9847012345")},
                                                          {"created_at", QStringLiteral("2025-01-05T09:00:00.000")}});
    });
    shop.sync([](Executor& ex) {
        ex.insert(QStringLiteral("customers"), Row{{"name", QStringLiteral("Kannan")},
                                                   {"phone", QStringLiteral("9847000001")},
                                                   {"created_at", QStringLiteral("2025-01-05T09:00:00.000")}});
    });
    awaitFuture(container().read(settingsProvider).update([](AppSettings s) {
        s.khataEnabled = true;
        s.confirmBeforeSave = false;
        s.askCustomerOnSale = false;
        return s;
    }));
    addCheckoutRoutes(container().read(screenRoutesProvider));
    open(1400);
    ASSERT_TRUE(settled());

    // Quick sale: the amount, Tab to the name, Enter adds.
    screen->quickSaleButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<QuickSaleForm*>(); }, kHungWaitMs));
    type(QStringLiteral("50"));
    press(Qt::Key_Tab);
    type(QStringLiteral("Tea"));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Tea"));

    // A product: search, Down into the results, Enter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == searchBox(); }, kHungWaitMs));
    type(QStringLiteral("tata"));
    ASSERT_TRUE(searched(QStringLiteral("tata")));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().state().count() == 2; }, kHungWaitMs));

    // Payment: F12, then the customer by keys.
    press(Qt::Key_F12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<CheckoutScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
    auto* pay = qobject_cast<CheckoutScreen*>(navigator->top());
    QStringList stops;
    for (int i = 0; i < 12 && !stops.contains(QStringLiteral("customerRow")); ++i) {
        press(Qt::Key_Tab);
        stops << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(no focus)"));
    }
    ASSERT_EQ(stops.last(), QStringLiteral("customerRow")) << stops.join(' ').toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ZSearchField*>("customerSearch"); }, kHungWaitMs));
    type(QStringLiteral("ka"));
    auto* picker = overlay()->findChild<CustomerPicker*>();
    ASSERT_TRUE(picker);
    const auto listed = [&] {
        QStringList titles;
        if (picker->shownQuery() == QStringLiteral("ka"))
            for (const CustomerWithBalance& c : picker->shownRows()) titles << c.customer.name;
        return titles;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{QStringLiteral("Kannan"), QStringLiteral("Kavya Nair")}; }, kHungWaitMs))
        << listed().join(',').toStdString();
    const auto rowOnFocus = [&] {
        const int row = picker->listView()->currentIndex().row();
        return row >= 0 && row < picker->shownRows().size() ? picker->shownRows()[row].customer.name : QString();
    };
    EXPECT_EQ(rowOnFocus(), QStringLiteral("Kannan"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(rowOnFocus(), QStringLiteral("Kavya Nair"));
    press(Qt::Key_Up);
    EXPECT_EQ(rowOnFocus(), QStringLiteral("Kannan"));
    // Typing goes on in the search; Enter there picks the first one listed.
    type(QStringLiteral("v"));
    auto* search = overlay()->findChild<ZSearchField*>("customerSearch");
    EXPECT_EQ(QApplication::focusWidget(), search->lineEdit());
    EXPECT_EQ(search->text(), QStringLiteral("kav"));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr && cart().state().customer.has_value(); }, kHungWaitMs));
    EXPECT_EQ(cart().state().customer->id, kavya);

    // The method chips are a Tab stop: Khata by arrows, then Ctrl+Enter completes.
    stops.clear();
    for (int i = 0; i < 12 && !stops.contains(QStringLiteral("methodChips")); ++i) {
        press(Qt::Key_Tab);
        stops << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(no focus)"));
    }
    ASSERT_EQ(stops.last(), QStringLiteral("methodChips")) << stops.join(' ').toStdString();
    for (int i = 0; i < 3; ++i) press(Qt::Key_Right);
    EXPECT_EQ(pay->figures().method, PaymentMethod::credit);
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().state().isEmpty(); }, kHungWaitMs));
    const Sale saved = *shop.sync([](Executor& ex) { return SalesRepository::byId(ex, 1); });
    EXPECT_EQ(saved.customerId, kavya);
    EXPECT_EQ(saved.paymentMethod, PaymentMethod::credit);
    EXPECT_DOUBLE_EQ(saved.total, 78);  // 50 + 28
    EXPECT_DOUBLE_EQ(saved.paidAmount, 0);
}

// After a bill is charged, however the cashier leaves the receipt page, the next bill
// starts with an empty search that has the focus: the first scan is the code alone.
TEST_F(CounterKeysTest, EveryBillStartsWithAnEmptySearch) {
    seedGrocery();
    chargeWithoutQuestions();
    // How the receipt page is left: its "New sale" by Enter, or Esc.
    const QList<std::pair<const char*, Qt::Key>> leaves{{"New sale by Enter", Qt::Key_Return}, {"Esc", Qt::Key_Escape}};
    open(1000);
    ASSERT_TRUE(settled());
    for (const auto& [name, leaveKey] : leaves) {
        SCOPED_TRACE(name);
        const int billsBefore = shop.sync([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(); });
        addBySearch(QStringLiteral("tata"), 1);
        charge();
        EXPECT_EQ(shop.sync([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(); }), billsBefore + 1);
        // The receipt page has the keyboard, not the sale under it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top()->isAncestorOf(QApplication::focusWidget()); }, kHungWaitMs));
        press(leaveKey);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == screen && QApplication::focusWidget() == searchBox(); }, kHungWaitMs))
            << navigator->depth() << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus")
            << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
        EXPECT_TRUE(searchBox()->text().isEmpty()) << searchBox()->text().toStdString();
        EXPECT_TRUE(screen->search().isEmpty());
        // The next customer's first scan.
        scan(kAtta);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart().state().count() == 1; }, kHungWaitMs)) << searchBox()->text().toStdString();
        EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Aashirvaad Atta 5kg"));
        EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return searchBox()->text().isEmpty(); }, kHungWaitMs)) << searchBox()->text().toStdString();
        cart().clear();
    }
}

// An edited bill's screen goes with its receipt page: one Esc from there is one level back,
// to the page the edit was opened from. The edit's checkout is driven by keys, whatever it
// asks about the difference.
TEST_F(CounterKeysTest, AnEditedBillsScreenGoesWithItsReceipt) {
    seedGrocery();
    chargeWithoutQuestions();
    open(1000);
    ASSERT_TRUE(settled());
    scan(kAtta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cart().state().count() == 1; }, kHungWaitMs));
    charge();
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == screen; }, kHungWaitMs));
    // The bill opened for a change from a page under the sale screen.
    const Sale saved = *shop.sync([](Executor& ex) { return SalesRepository::byId(ex, 1); });
    awaitFuture(cart().startEdit(saved));
    auto* editing = new SaleScreen(container());
    navigator->push(editing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == editing && QApplication::focusWidget() == editing->searchField()->lineEdit(); }, kHungWaitMs));
    addBySearch(QStringLiteral("tata"), 2);
    press(Qt::Key_F12);
    CheckoutScreen* pay = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pay = qobject_cast<CheckoutScreen*>(navigator->top())) != nullptr; }, kHungWaitMs));
    auto* complete = pay->findChild<ZButton*>(QStringLiteral("completeButton"));
    ASSERT_TRUE(complete);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* f = QApplication::focusWidget();
        return !complete->isLoading() && f && pay->isAncestorOf(f);
    }, kHungWaitMs));
    press(Qt::Key_Return, Qt::ControlModifier);
    ZText* headline = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (auto* done = qobject_cast<SaleCompleteScreen*>(navigator->top()))
            headline = done->findChild<ZText*>(QStringLiteral("saleHeadline"));
        return headline != nullptr;
    }, kHungWaitMs)) << (overlay() ? shownTexts(overlay()).join(" | ").toStdString() : std::string("no question"));
    EXPECT_EQ(headline->text(), QStringLiteral("Changes saved"));
    // The bill as it stands now: the changed version, with both lines.
    const Sale changed = *shop.sync([](Executor& ex) {
        return SalesRepository::byId(ex, ex.scalar(QStringLiteral("SELECT MAX(id) FROM sales")).toInt());
    });
    EXPECT_EQ(changed.billNo, saved.billNo);
    EXPECT_EQ(changed.items.size(), 2);
    press(Qt::Key_Escape);
    // Straight back to the page the edit was opened from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == screen && !overlay(); }, kHungWaitMs)) << navigator->depth();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(cart().state().isEmpty());
}

// In the sizes picker the arrows move through the chips and Enter takes the one focused.
TEST_F(CounterKeysTest, TheSizesPickerMovesByArrows) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    struct Case {
        QList<Qt::Key> keys;
        const char* taken;
    };
    for (const Case& c : {Case{{}, "Basmati Rice 1kg"}, Case{{Qt::Key_Right}, "Basmati Rice 5kg"},
                          Case{{Qt::Key_Right, Qt::Key_Left}, "Basmati Rice 1kg"},
                          Case{{Qt::Key_Right, Qt::Key_Right}, "Basmati Rice 5kg"}}) {
        cart().clear();
        type(QStringLiteral("basmati"));
        ASSERT_TRUE(searched(QStringLiteral("basmati")));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
        for (Qt::Key k : c.keys) press(k);
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr && cart().state().count() == 1; }, kHungWaitMs));
        EXPECT_EQ(cart().state().lines[0].name, QString::fromUtf8(c.taken));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == searchBox(); }, kHungWaitMs));
        searchBox()->clear();
    }
}
