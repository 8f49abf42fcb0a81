/*
 * Checks how the sale screen words, places and draws products whose names are long, Malayalam,
 * sold loose or variants, and how its search finds them. One fixed shelf feeds the screen tests:
 * it is seeded, its Malayalam names are written over the rows, and only then is the screen opened.
 * The label rules are tested first on bare products, without a screen. The layout test then reads
 * back the texts the view reports by role and compares their boxes with the pixels of a grabbed
 * picture. The search test types into the same shelf and looks at the head of the result list.
 */
#include "screens/sale/sale_fixture.h"

#include "screens/billing/sale_products_view.h"
#include "utils/z_format.h"

#include <QImage>

namespace {

// Sits between a number and its unit in expected sizes and stock, so a line break cannot part "10"
// from "kg". An ordinary space in an expected string would not compare equal.
const QChar kNbsp(0x00A0);

// Long names whose sizes a cut would lose, Malayalam names, goods sold by weight and a
// variant, as the grid and the list show them.
const QList<SaleSeed>& longShelf() {
    // The XL kurta names its parent by the full name of the row before it, so the two strings must
    // change together. The tests below also look rows up by these exact names.
    static const QList<SaleSeed> items = {
        {QStringLiteral("Aashirvaad Shudh Chakki Whole Wheat Atta 10 kg"), 545, QStringLiteral("pc"), {}, {}, 8},
        {QStringLiteral("Coca-Cola Zero Sugar Soft Drink Can 300 ml"), 40, QStringLiteral("pc"), {}, {}, 24},
        {QStringLiteral("Fortune Sunlite Refined Sunflower Oil 1 L Pouch"), 165, QStringLiteral("pc"), {}, {}, 3},
        {QStringLiteral("Sugar (Loose)"), 44, QStringLiteral("kg"), {}, {}, 40.5},
        {QStringLiteral("Matta Rice"), 62, QStringLiteral("kg"), {}, {}, 120},
        {QStringLiteral("Kurta Cotton Printed Long Sleeve"), 0, QStringLiteral("pc")},
        {QStringLiteral("Kurta Cotton Printed Long Sleeve (XL)"), 799, QStringLiteral("pc"), {}, {}, 2, false,
         QStringLiteral("Kurta Cotton Printed Long Sleeve"), QStringLiteral("XL")},
        {QStringLiteral("Tata Tea Gold Premium Assam Leaf 1 kg"), 560, QStringLiteral("pc"), {}, {}, 0},
    };
    return items;
}

// Each first string must equal a shelf name to the letter: it is matched by WHERE name = ?, and a
// misspelt one updates no row. The tea's Malayalam name repeats "1 kg" so that there is a size to
// take off.
const QList<std::pair<QString, QString>>& malayalamNames() {
    static const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("Sugar (Loose)"), QStringLiteral("പഞ്ചസാര")},
        {QStringLiteral("Matta Rice"), QStringLiteral("മട്ട അരി")},
        {QStringLiteral("Tata Tea Gold Premium Assam Leaf 1 kg"), QStringLiteral("ചായപ്പൊടി 1 kg")},
    };
    return names;
}

// The texts of the item that shows `name`, by role (a name's lines joined).
QHash<QString, QString> textsOf(SaleProductsView* view, const QString& name, QRectF* item = nullptr,
                                QList<SaleProductsView::DrawnText>* drawn = nullptr) {
    // If no row has the name, the hash stays empty and `item` and `drawn` keep what they held
    // before the call.
    QHash<QString, QString> out;
    for (int i = 0; i < view->model()->rowCount(); ++i) {
        const Product* p = view->model()->item(i);
        if (!p || p->name != name) continue;
        if (item) *item = view->itemRect(i);
        const QList<SaleProductsView::DrawnText> texts = view->drawnTexts(i);
        if (drawn) *drawn = texts;
        // The right side of += is evaluated before operator[] inserts the key, so contains() is
        // still false for a role's first text. Name lines "A" and "B" give "A", a line break, "B",
        // with no break in front.
        for (const auto& d : texts) out[d.role] += (out.contains(d.role) ? QStringLiteral("\n") : QString()) + d.shown;
    }
    return out;
}

// Pixels in `box` of the picture that differ clearly from `ground`: ink of a drawn text.
int inkIn(const QImage& image, const QRectF& box, const QColor& ground) {
    int n = 0;
    // Rounds the box out to whole pixels and clips it to the picture, so pixelColor() is never
    // asked for a point outside. A box wholly outside leaves an empty rectangle and a count of 0.
    const QRect r = box.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up. On a white ground, grey 225 differs by
            // 30 + 30 + 30 = 90 and is not counted, while grey 224 gives 93 and is.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 90)
                ++n;
        }
    return n;
}

}  // namespace

// The new-sale screen over the shelf of long names, with their Malayalam names.
class SaleTilesTest : public SaleScreenTest {
protected:
    // Must run before the screen tests look for Malayalam texts. The rows have to exist before the
    // UPDATE can find them, and the values are bound in the statement's order, Malayalam name
    // first, the reverse of the pair.
    void seedShelf() {
        seed(longShelf());
        shop.sync([](Executor& ex) {
            for (const auto& [name, ml] : malayalamNames())
                ex.execute(QStringLiteral("UPDATE products SET name_ml = ? WHERE name = ?"), {ml, name});
        });
        deliverWrites(container());
    }
};

// The label a tile writes: the name less its size, the size or variant apart, the
// Malayalam name less the same size, the unit of a loose good's price.
TEST(SaleTiles, LabelsKeepSizesApartAndWhole) {
    const auto product = [](const QString& name, const QString& unit = QStringLiteral("pc"), const QString& ml = {}) {
        Product p;
        p.name = name;
        p.unit = unit;
        if (!ml.isEmpty()) p.nameMl = ml;
        return p;
    };
    // With a variant set, the bracketed "(XL)" leaves the name and becomes the size. "Sugar
    // (Loose)" below has no variant and keeps its brackets.
    Product kurta = product(QStringLiteral("Kurta Cotton (XL)"));
    kurta.parentId = 1;
    kurta.variant = QStringLiteral("XL");
    const struct {
        Product product;
        QString name, size, ml, per;
    } cases[] = {
        {product(QStringLiteral("Coca-Cola Zero Sugar 600 ml")), "Coca-Cola Zero Sugar", QStringLiteral("600") + kNbsp + "ml", "", ""},
        {product(QStringLiteral("Sugar (Loose)"), QStringLiteral("kg"), QStringLiteral("പഞ്ചസാര")), "Sugar (Loose)", "", "പഞ്ചസാര", "/kg"},
        {product(QStringLiteral("Tata Tea 1 kg"), QStringLiteral("pc"), QStringLiteral("ചായപ്പൊടി 1 kg")), "Tata Tea",
         QStringLiteral("1") + kNbsp + "kg", "ചായപ്പൊടി", ""},
        {kurta, "Kurta Cotton", "XL", "", ""},
        {product(QStringLiteral("Cloth"), QStringLiteral("m")), "Cloth", "", "", "/m"},
    };
    for (const auto& c : cases) {
        const SaleProductsView::Label l = SaleProductsView::labelOf(c.product);
        EXPECT_EQ(l.name, c.name) << c.product.name.toStdString();
        EXPECT_EQ(l.size, c.size) << c.product.name.toStdString();
        EXPECT_EQ(l.ml, c.ml) << c.product.name.toStdString();
        EXPECT_EQ(l.per, c.per) << c.product.name.toStdString();
    }
}

// Tiles and rows of long names at 420 and 1400 px, light and dark: the size on a line of
// its own and whole, the Malayalam name under the name, loose goods priced per unit,
// stock with its unit on one line; every text inside its tile and drawn.
TEST_F(SaleTilesTest, TilesOfLongNamesKeepTheirSizes) {
    seedShelf();
    open(1400, 900);
    ASSERT_TRUE(settled());
    SaleViewController& view = container().read(saleViewProvider);
    const QString atta = QStringLiteral("Aashirvaad Shudh Chakki Whole Wheat Atta 10 kg");
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        for (const SaleView v : {SaleView::grid, SaleView::list}) {
            // Waits for the change of view to finish, as the geometry read below depends on which
            // view is showing.
            view.set(v).waitForFinished();
            for (const int width : {420, 1400}) {
                resize(width, 900);
                ASSERT_TRUE(settled());
                const QString shotName = QStringLiteral("sale_long_names_%1_%2_%3")
                                             .arg(v == SaleView::grid ? "grid" : "list")
                                             .arg(width)
                                             .arg(dark ? "dark" : "light");
                shot(shotName);
                SaleProductsView* products = screen->productsView();
                const QImage image = navigator->grab().toImage();
                // Text boxes are relative to the products viewport, but the picture is of the
                // whole navigator. With an origin of (200, 150), a box at (10, 20) is looked for
                // at (210, 170).
                const QPointF origin = products->viewport()->mapTo(navigator.get(), QPoint(0, 0));
                const ZColors& colors = dark ? ZColors::tealDark() : ZColors::tealLight();
                // Tiles lie on the surface colour and list rows on the background. With the wrong
                // ground, bare pixels could count as ink and hide a text that was not drawn.
                const QColor ground = v == SaleView::grid ? colors.surface : colors.background;
                const std::string where = shotName.toStdString();
                if (v == SaleView::grid) {
                    EXPECT_DOUBLE_EQ(products->itemRect(0).height(), SaleProductsView::tileHeightFor(1));
                }

                // Only the atta has its boxes and ink checked; the later lookups leave out both
                // pointers and compare texts alone.
                QRectF item;
                QList<SaleProductsView::DrawnText> drawn;
                QHash<QString, QString> t = textsOf(products, atta, &item, &drawn);
                EXPECT_EQ(t.value("size"), QStringLiteral("10") + kNbsp + "kg") << where;
                // The name's lines are joined, so this catches a "10" left on any of them.
                EXPECT_FALSE(t.value("name").contains(QStringLiteral("10"))) << where;
                EXPECT_EQ(t.value("price"), ZFormat::money(545)) << where;
                for (const auto& d : drawn) {
                    // Allows one pixel of overhang on each side.
                    EXPECT_TRUE(item.adjusted(-1, -1, 1, 1).contains(d.box)) << where << " " << d.role.toStdString();
                    if (d.role == QLatin1String("size") || d.role == QLatin1String("name")) {
                        EXPECT_GT(inkIn(image, d.box.translated(origin), ground), 10) << where << " " << d.role.toStdString();
                    }
                }

                t = textsOf(products, QStringLiteral("Coca-Cola Zero Sugar Soft Drink Can 300 ml"));
                EXPECT_EQ(t.value("size"), QStringLiteral("300") + kNbsp + "ml") << where;
                t = textsOf(products, QStringLiteral("Fortune Sunlite Refined Sunflower Oil 1 L Pouch"));
                EXPECT_EQ(t.value("size"), QStringLiteral("1") + kNbsp + "L") << where;
                // Only the number and its unit are held together; an ordinary space comes before
                // "left".
                EXPECT_EQ(t.value("caption"), QStringLiteral("3") + kNbsp + "pc left") << where;
                t = textsOf(products, QStringLiteral("Sugar (Loose)"));
                EXPECT_EQ(t.value("price"), ZFormat::money(44)) << where;
                EXPECT_EQ(t.value("per"), QStringLiteral("/kg")) << where;
                EXPECT_EQ(t.value("ml"), QStringLiteral("പഞ്ചസാര")) << where;
                t = textsOf(products, QStringLiteral("Tata Tea Gold Premium Assam Leaf 1 kg"));
                EXPECT_EQ(t.value("ml"), QStringLiteral("ചായപ്പൊടി")) << where;
                EXPECT_EQ(t.value("size"), QStringLiteral("1") + kNbsp + "kg") << where;
                t = textsOf(products, QStringLiteral("Kurta Cotton Printed Long Sleeve"));
                // Asks for the key itself, since value() would give an empty string both for a
                // missing role and for an empty text.
                EXPECT_FALSE(t.contains("size")) << where;
            }
        }
    }
    // A search shows the variant's size too.
    searchBox()->setText(QStringLiteral("kurta xl"));
    // The loops end on the dark list at 1400, so the search result is read from a list row. The
    // parent kurta must drop out, as its name has no "XL".
    screen->searchNow();
    ASSERT_TRUE(settled());
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("Kurta Cotton Printed Long Sleeve (XL)")});
    EXPECT_EQ(textsOf(screen->productsView(), shownNames().value(0)).value("size"), QStringLiteral("XL"));
}

// The search box reaches the word search: words in any order, Malayalam names, names that
// begin with the text first.
TEST_F(SaleTilesTest, TheSearchBoxFindsWordsInAnyOrderAndMalayalam) {
    seedShelf();
    open(1000);
    ASSERT_TRUE(settled());
    const struct {
        QString typed;
        QStringList first;
    } cases[] = {
        {"300 zero", {"Coca-Cola Zero Sugar Soft Drink Can 300 ml"}},
        {"cocacola", {"Coca-Cola Zero Sugar Soft Drink Can 300 ml"}},
        {"അരി", {"Matta Rice"}},
        {"sugar", {"Sugar (Loose)", "Coca-Cola Zero Sugar Soft Drink Can 300 ml"}},
        {"1 l", {"Fortune Sunlite Refined Sunflower Oil 1 L Pouch"}},
    };
    // "cocacola" has to match across the hyphen, "അരി" is the second word of its name, and "1 l"
    // must find "1 L" whatever the case.
    for (const auto& c : cases) {
        searchBox()->setText(c.typed);
        screen->searchNow();
        ASSERT_TRUE(settled());
        // Compares only as many results as the case lists, so others may follow. For "sugar" the
        // first two count: the name that begins with the word comes before the one that has it in
        // the middle. Too few results make a shorter list and fail.
        EXPECT_EQ(shownNames().mid(0, c.first.size()), c.first) << c.typed.toStdString();
    }
}
