#include "screens/sale/sale_fixture.h"

#include "theme/appearance_providers.h"
#include "theme/theme_controller.h"

// The screen as a cashier sees it, saved for review: a grocery's shelf, a bill with a
// weighed line and a discount, at three widths, light and dark, tiles and list.
TEST_F(SaleScreenTest, Screenshots) {
    seedGrocery();
    const auto product = [&](const QString& name) {
        return shop.sync([name](Executor& ex) {
            for (const Product& p : ProductRepository::list(ex, ProductQuery{.search = name}))
                if (p.name == name) return p;
            return Product{};
        });
    };
    open(1400, 900);
    ASSERT_TRUE(settled());
    shot(QStringLiteral("sale_empty_bill_1400_light"));
    cart().addProduct(product(QStringLiteral("Matta Rice (loose)")), 1.25);
    cart().addProduct(product(QStringLiteral("Aashirvaad Atta 5kg")), 2);
    cart().addProduct(product(QStringLiteral("വെളിച്ചെണ്ണ Coconut Oil 1L")), 1);
    cart().addProduct(product(QStringLiteral("Tata Salt 1kg")), 1);
    cart().addOpenItem(QStringLiteral("Carry bag"), 5, 1);
    cart().setDiscount(20);
    ASSERT_EQ(cart().state().count(), 5);
    SaleViewController& view = container().read(saleViewProvider);
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        for (const SaleView v : {SaleView::grid, SaleView::list}) {
            view.set(v).waitForFinished();
            for (const int width : {420, 1000, 1400}) {
                resize(width, 900);
                ASSERT_TRUE(settled());
                shot(QStringLiteral("sale_%1_%2_%3")
                         .arg(v == SaleView::grid ? "grid" : "list")
                         .arg(width)
                         .arg(dark ? "dark" : "light"));
            }
        }
        // The narrow bill view.
        resize(420, 900);
        screen->setShowBill(true);
        shot(QStringLiteral("sale_bill_420_%1").arg(dark ? "dark" : "light"));
        screen->setShowBill(false);
    }
    EXPECT_TRUE(QFile::exists(screenshotPath(QStringLiteral("sale_grid_1400_dark.png"))));
}

// The search's hint is read whole at every width: a narrow window gets the short one,
// not the long one cut off.
TEST_F(SaleScreenTest, TheSearchHintFitsAtEveryWidth) {
    open(420, 900);
    ASSERT_TRUE(settled());
    ZSearchField* search = screen->searchField();
    const struct {
        int width;
        QString hint;
    } cases[] = {{420, "Search or scan"}, {1400, "Search, or scan with a barcode gun"}};
    for (const auto& c : cases) {
        resize(c.width, 900);
        ASSERT_TRUE(settled());
        EXPECT_EQ(search->shownHint(), c.hint) << c.width;
        EXPECT_LE(search->hintStyle().width(search->shownHint()), search->lineEdit()->width()) << c.width;
    }
}
