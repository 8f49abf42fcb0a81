// The keyboard between pages: a page's keys act as soon as it is on top, however the user
// got there (a rail click, a dialog or a sheet that closed), and F2 opens a sale from any
// page of the window. Keys only, on the main window with the app's own screens.
#include "app_shell_fixture.h"

#include "providers/settings_providers.h"
#include "screens/app/app_screens.h"
#include "screens/common/route_names.h"
#include "screens/billing/sale_screen.h"
#include "screens/loyalty/offer_form.h"
#include "screens/more/more_screen.h"
#include "screens/products/product_editor.h"
#include "screens/purchases/supplier_sheets.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "ui/components/z_field.h"
#include "ui/components/z_nav.h"
#include "ui/components/z_state.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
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
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs)) << "Ctrl+N opened nothing";
            press(Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr && focusInside(page); }, kHungWaitMs));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
        press(Qt::Key_F2);  // the sale's: the search takes the focus, nothing more opens
        settle();
        EXPECT_EQ(navigator->depth(), 2);
        press(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs));

        // From a page of the More hub.
        screen->selectTab(4);
        settle();
        auto* more = qobject_cast<MoreScreen*>(screen->slotContent(4));
        ASSERT_TRUE(more);
        QTest::mouseClick(more->row(QStringLiteral("Backup & restore")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, kHungWaitMs));
        QWidget* backup = navigator->top();
        press(Qt::Key_F2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(navigator->top()) != nullptr; }, kHungWaitMs));
        press(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == backup && focusInside(backup); }, kHungWaitMs));
        navigator.reset();
    }
}

// After the file dialog of a product's photo closes, Ctrl+S in the sheet saves: the focus
// came back to the sheet.
TEST_F(ShellKeysTest, TheKeysActAfterAFileDialog) {
    open(1400);
    clickItem(QStringLiteral("Products"));
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ProductEditor*>(); }, kHungWaitMs));
    auto* editor = overlay()->findChild<ProductEditor*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor->field(QStringLiteral("name"))->lineEdit(); }, kHungWaitMs));
    type(QStringLiteral("Jaggery"));
    QTest::mouseClick(editor->field(QStringLiteral("price"))->lineEdit(), Qt::LeftButton);
    type(QStringLiteral("60"));
    QTest::mouseClick(editor->findChild<QWidget*>(QStringLiteral("photoGallery")), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, kHungWaitMs));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusInside(editor); }, kHungWaitMs));
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    const int saved = awaitFuture(container->database().run([](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM products WHERE name = 'Jaggery'")).toInt();
    }));
    EXPECT_EQ(saved, 1);
}

// Typed input is not thrown away unasked: a form sheet asks "Discard changes?" on a click
// outside and on Esc, a form page on Esc and on Back; with nothing typed they close at once.
TEST_F(ShellKeysTest, TypedInputIsDiscardedOnlyWhenTheUserSaysSo) {
    open(1400);
    const auto asking = [&] {
        QWidget* o = overlay();
        return o && shownTexts(o).contains(QStringLiteral("Discard changes?")) ? o : nullptr;
    };
    const auto answer = [&](const QString& label) {
        QWidget* question = asking();
        ASSERT_TRUE(question);
        ZButton* b = buttonLabelled(question, label);
        ASSERT_TRUE(b) << label.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    };
    const auto productsSaved = [&] {
        return awaitFuture(container->database().run(
            [](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toInt(); }));
    };
    const int before = productsSaved();
    // Each form sheet as the user opens it; the first field has the focus.
    struct Sheet {
        const char* name;
        std::function<void()> open;
        std::function<QWidget*(QWidget*)> form;
    };
    const auto pageKey = [&](const QString& route, const QString& title) {
        return [&, route, title] {
            if (!navigator->top() || navigator->depth() == 1)
                navigator->push(routes().page(*container, route, title));
            ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2 && focusInside(navigator->top()); }, kHungWaitMs));
            press(Qt::Key_N, Qt::ControlModifier);
        };
    };
    const auto named = [](const char* name) {
        return [name](QWidget* sheet) { return sheet->findChild<QWidget*>(QString::fromLatin1(name)); };
    };
    const std::vector<Sheet> sheets{
        {"product", [&] { clickItem(QStringLiteral("Products")); press(Qt::Key_N, Qt::ControlModifier); },
         [](QWidget* sheet) -> QWidget* { return sheet->findChild<ProductEditor*>(); }},
        {"expense", pageKey(Route::expensesScreen, QStringLiteral("Expenses")), named("expenseForm")},
        {"supplier", [&] { (void)showSupplierEditor(navigator->top(), *container, {}, std::nullopt); }, named("supplierForm")},
        {"offer", [&] { (void)showOfferForm(navigator->top(), *container, std::nullopt); }, named("offerForm")},
    };
    struct Leave {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Leave> leaves{
        {"a click outside", [&] { QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(8, 8)); }},
        {"Esc", [&] { press(Qt::Key_Escape); }},
    };
    for (const Sheet& sheetCase : sheets)
        for (const Leave& leave : leaves)
            for (const bool typed : {false, true}) {
                SCOPED_TRACE(std::string(sheetCase.name) + ", " + leave.name + (typed ? ", typed" : ", nothing typed"));
                sheetCase.open();
                QWidget* form = nullptr;
                ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (form = sheetCase.form(overlay())); }, kHungWaitMs))
                    << navigator->depth() << " " << navigator->top()->metaObject()->className() << " " << navigator->top()->isVisible()
                    << " overlay " << (overlay() ? shownTexts(overlay()).join("|").toStdString() : "none");
                QWidget* sheet = overlay();
                QLineEdit* first = nullptr;
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    first = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                    return first && form->isAncestorOf(first);
                }, kHungWaitMs)) << "the first field has no focus";
                if (typed) type(QStringLiteral("12"));
                leave.act();
                settle();
                if (!typed) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
                    continue;
                }
                // Keep editing: the sheet stays as it was.
                ASSERT_TRUE(QTest::qWaitFor([&] { return asking() != nullptr; }, kHungWaitMs));
                answer(QStringLiteral("Keep editing"));
                ASSERT_EQ(overlay(), sheet);
                EXPECT_EQ(first->text(), QStringLiteral("12"));
                leave.act();
                ASSERT_TRUE(QTest::qWaitFor([&] { return asking() != nullptr; }, kHungWaitMs));
                answer(QStringLiteral("Discard"));
                EXPECT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
            }
    EXPECT_EQ(productsSaved(), before);
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs));

    // Form pages: Shop details and the printer's IP (typed after a click into the field) and
    // the broadcast's message (typed into the field that has the focus on arrival).
    const QString phoneBefore = settings().state().profile.mobile;
    struct Page {
        const char* name;
        QString route;
        const char* field;  // null: the field focused on arrival
    };
    container->read(printerSettingsProvider).update([](const PrinterSettings& s) {
        PrinterSettings next = s;
        next.link = PrinterLink::network;  // its page shows the IP address field
        return next;
    });
    for (const Page& p : {Page{"Shop details", Route::businessProfileScreen, "profile-mobile"},
                          Page{"broadcast", Route::broadcastScreen, nullptr},
                          Page{"Printer", Route::printerSettingsScreen, "printerAddress"}})
        for (const bool backButton : {false, true})
            for (const bool typed : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + (backButton ? ", Back" : ", Esc") + (typed ? ", typed" : ", nothing typed"));
                navigator->push(routes().page(*container, p.route, QString::fromLatin1(p.name)));
                ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2 && focusInside(navigator->top()); }, kHungWaitMs));
                auto* page = qobject_cast<ZPage*>(navigator->top());
                ASSERT_TRUE(page);
                const auto leave = [&] {
                    if (backButton)
                        QTest::mouseClick(page->appBar()->backButton(), Qt::LeftButton);
                    else
                        press(Qt::Key_Escape);
                    settle();
                };
                if (typed) {
                    if (p.field) {
                        auto* field = page->findChild<ZTextField*>(QString::fromLatin1(p.field));
                        ASSERT_TRUE(field && field->lineEdit());
                        QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
                    }
                    ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()) ||
                                qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
                    type(QStringLiteral("9847012345"));
                }
                leave();
                if (!typed) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs));
                    continue;
                }
                ASSERT_TRUE(QTest::qWaitFor([&] { return asking() != nullptr; }, kHungWaitMs));
                answer(QStringLiteral("Keep editing"));
                EXPECT_EQ(navigator->top(), page);
                leave();
                ASSERT_TRUE(QTest::qWaitFor([&] { return asking() != nullptr; }, kHungWaitMs));
                answer(QStringLiteral("Discard"));
                EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs));
            }
    EXPECT_EQ(settings().state().profile.mobile, phoneBefore);
}

// "Bring all back" asks first with the count; after it, one Esc leaves the page.
TEST_F(ShellKeysTest, BringAllBackAsksWithTheCountAndOneEscLeaves) {
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    awaitFuture(container->database().run([at](Executor& ex) {
        for (int i = 0; i < 3; ++i)
            ex.insert(QStringLiteral("products"), Row{{"name", QStringLiteral("Old stock %1").arg(i)},
                                                      {"price", 10.0},
                                                      {"unit", QStringLiteral("pc")},
                                                      {"is_active", 0},
                                                      {"created_at", at},
                                                      {"updated_at", at}});
    }));
    container->database().deliverWrites();
    const auto deleted = [&] {
        return awaitFuture(container->database().run(
            [](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM products WHERE is_active = 0")).toInt(); }));
    };
    open(1400);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "brought back" : "kept deleted");
        navigator->push(routes().page(*container, Route::deletedProductsScreen, QStringLiteral("Deleted products")));
        QWidget* page = navigator->top();
        QWidget* all = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            all = page->findChild<QWidget*>(QStringLiteral("bringAllBack"));
            return all && all->isVisible();
        }, kHungWaitMs));
        QTest::mouseClick(all, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
        EXPECT_TRUE(shownTexts(overlay()).contains(QStringLiteral("Bring back 3 products?"))) << shownTexts(overlay()).join(" | ").toStdString();
        ZButton* answer = buttonLabelled(overlay(), yes ? QStringLiteral("Bring back") : QStringLiteral("Cancel"));
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        if (yes) ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Brought back 3 products"); }, kHungWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
        settle();
        EXPECT_EQ(deleted(), yes ? 0 : 3);
        press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs));
    }
}

// Tab through a long sheet: the field with the focus is always in view, below the title.
TEST_F(ShellKeysTest, TabThroughALongSheetKeepsTheFieldInView) {
    open(1000);
    navigator->resize(1000, 600);
    settle();
    clickItem(QStringLiteral("Products"));
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ProductEditor*>(); }, kHungWaitMs));
    auto* area = overlay()->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QWidget* title = nullptr;
    for (ZText* t : overlay()->findChildren<ZText*>())
        if (t->text() == QStringLiteral("New product")) title = t;
    ASSERT_TRUE(title);
    const QRect viewport(area->viewport()->mapTo(overlay(), QPoint(0, 0)), area->viewport()->size());
    const int titleBottom = title->mapTo(overlay(), QPoint(0, title->height())).y();
    EXPECT_GE(viewport.top(), titleBottom);  // the content scrolls under the title's bar, never over it
    // The bar above the view, as drawn before anything scrolled.
    const QRect bar(viewport.left(), title->mapTo(overlay(), QPoint(0, 0)).y() - 4, viewport.width(),
                    viewport.top() - title->mapTo(overlay(), QPoint(0, 0)).y() + 4);
    const QImage barBefore = overlay()->grab(bar).toImage();
    QStringList visited;
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Tab);
        settle(1);
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        if (!area->widget()->isAncestorOf(f)) continue;
        visited << f->objectName();
        const QRect r(f->mapTo(overlay(), QPoint(0, 0)), f->size());
        EXPECT_TRUE(viewport.contains(r)) << i << " " << f->metaObject()->className() << " at " << r.y() << "-" << r.bottom()
                                          << " outside " << viewport.y() << "-" << viewport.bottom();
    }
    EXPECT_GT(visited.size(), 8);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);  // the sheet scrolled to follow the focus
    EXPECT_EQ(overlay()->grab(bar).toImage(), barBefore);  // and nothing was drawn over its title
    overlay()->window()->grab().save(screenshotPath(QStringLiteral("product_sheet_scrolled_1000.png")));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, kHungWaitMs));
    EXPECT_EQ(topTitle(), QStringLiteral("Shop details"));
}

// Every registered page, arrived at as a user does (a tab by its rail item, the rest pushed
// on the window's navigator): without a click, Ctrl+F puts the focus in its search field
// and Ctrl+N opens its add action where it has them, and one Esc leaves it.
TEST_F(ShellKeysTest, EveryPageTakesItsKeysWithoutAClickAndOneEscLeavesIt) {
    open(1400);
    QMap<QString, int> tabs;
    for (int slot = 0; slot < MainScreen::slotCount; ++slot)
        if (const QString route = MainScreen::slotRoute(slot, false); !route.isEmpty()) tabs.insert(route, slot);
    // The pages whose main action adds a record; any other button that shows Ctrl+N counts too.
    const QSet<QString> adding{Route::productsScreen,  Route::customersScreen, Route::customersTab, Route::expensesScreen,
                               Route::purchasesScreen, Route::loyaltyScreen,   Route::expiryScreen};
    // What the user sees on the page itself, not on a sheet above it.
    const auto shown = [](QWidget* page, auto* kind) {
        using T = std::remove_pointer_t<decltype(kind)>;
        QList<T*> out;
        for (T* w : page->findChildren<T*>())
            if (w->isVisible()) out << w;
        return out;
    };
    const auto showsCtrlN = [&](QWidget* page) {
        for (ZButton* b : shown(page, static_cast<ZButton*>(nullptr)))
            if (b->keyHint() == QStringLiteral("Ctrl+N")) return true;
        return false;
    };
    for (const QString& name : routes().names()) {
        SCOPED_TRACE(name.toStdString());
        QWidget* page = nullptr;
        if (tabs.contains(name)) {
            clickItem(MainScreen::slotTitle(tabs.value(name), false));
            page = screen->slotContent(tabs.value(name));
        } else {
            navigator->push(routes().page(*container, name, name));
            ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 2; }, kHungWaitMs));
            page = navigator->top();
        }
        ASSERT_TRUE(page);
        // Loaded, with the focus on the page (never on the rail, nor nowhere).
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(page, static_cast<ZSkeleton*>(nullptr)).isEmpty() && focusInside(page); }, kHungWaitMs))
            << "no focus on the page: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        ASSERT_EQ(overlay(), nullptr);
        const QList<ZSearchField*> searches = shown(page, static_cast<ZSearchField*>(nullptr));
        if (!searches.isEmpty()) {
            press(Qt::Key_F, Qt::ControlModifier);
            bool reached = false;
            for (ZSearchField* s : searches) reached = reached || QApplication::focusWidget() == s->lineEdit();
            EXPECT_TRUE(reached) << "Ctrl+F did not reach the search";
        }
        if (adding.contains(name) || showsCtrlN(page)) {
            press(Qt::Key_N, Qt::ControlModifier);
            const bool opened = QTest::qWaitFor([&] { return overlay() || navigator->depth() > (tabs.contains(name) ? 1 : 2); }, kHungWaitMs);
            EXPECT_TRUE(opened) << "Ctrl+N opened nothing";
            if (opened) {
                press(Qt::Key_Escape);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay() && navigator->top() == (tabs.contains(name) ? navigator->root() : page) && focusInside(page); }, kHungWaitMs))
                    << "Esc did not close what Ctrl+N opened";
            }
        }
        if (name != Route::dashboardScreen) {
            press(Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1 && screen->current() == 0 && !overlay(); }, kHungWaitMs))
                << "one Esc did not leave: " << navigator->depth() << " deep, on tab " << screen->current();
        }
        while (navigator->depth() > 1) {
            navigator->pop();
            settle();
        }
        screen->selectTab(0);
        settle();
    }
}
