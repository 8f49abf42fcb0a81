/*
 * Builds the world the sale screen tests run in: label text for scale barcodes, a seedable shop
 * database, and a fixture that shows a real SaleScreen inside a ZNavigator window. A test usually
 * calls seed() or seedGrocery() first, then open(), then settled(), and from there drives the
 * screen with keys and clicks and reads it back through the small accessors. The database, the
 * cart and the screen all hang on the one provider container of the shop, so a test can replace a
 * provider there before or after opening. open() sets the navigator and screen that the accessors
 * use without a null check.
 */
#pragma once

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/executor.h"
#include "providers/data_providers.h"
#include "scale/scale_barcode.h"
#include "screens/billing/sale_screen.h"
#include "screens/shell_fixture.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "ui/components/z_field.h"
#include "utils/futures.h"
#include "widgets/scan_burst.h"

#include <QApplication>
#include <QLineEdit>

// A valid price or weight label of the default layout: "21", five digits of item code,
// five of value, the check digit.
inline QString scaleLabelOf(const QString& item, const QString& value) {
    // The parts are joined as given, without padding, so both must already be five digits long.
    // Item "00042" with value "01250" makes the twelve characters "210004201250", and the check
    // digit over these becomes the thirteenth.
    const QString body = QStringLiteral("21") + item + value;
    return body + QString::number(ScaleBarcode::checkDigit(body));
}

// One product of the test shop.
struct SaleSeed {
    // Also the key under which seed() remembers the row id, so of two products with the same name
    // only the later one can be found in ids.
    QString name = {};
    double price = 0;
    QString unit = QStringLiteral("pc");
    QString category = {};
    QString barcode = {};
    // Zero is not the same as unset: 0 writes a tracked product that has run out, nullopt writes a
    // null quantity with tracking off.
    std::optional<double> stock = std::nullopt;  // tracked when set
    bool favourite = false;
    // The base has to be seeded before its variant, because seed() looks its id up by this name.
    QString parent = {};  // the base product's name, for a variant
    QString variant = {};
    std::optional<QString> image = std::nullopt;
};

// The new-sale screen over a real shop in a temporary folder, in a navigator window,
// with owner checks whose answers the test sets.
class SaleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        // Sets the theme outright because it is shared by the whole process and a test may switch
        // it to dark.
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        // The provider must hand out a shared_ptr, but the object is a member of the fixture. The
        // empty deleter keeps the last reference from deleting it, and the test can go on setting
        // the answer and reading the questions through checks.
        shop.container().overrideProvider<OwnerChecks>(ownerChecksProvider, [this](ProviderContainer&) {
            return std::shared_ptr<OwnerChecks>(&checks, [](OwnerChecks*) {});
        });
    }
    void TearDown() override {
        // The window goes first, while the container its screen was built on still exists, and
        // before the theme changes back.
        navigator.reset();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    ProviderContainer& container() { return shop.container(); }
    CartController& cart() { return container().read(cartProvider); }

    // Writes the products (and their categories) straight into the database.
    void seed(const QList<SaleSeed>& seeds) {
        const QString at = QStringLiteral("2025-01-05T09:05:00.000");
        shop.sync([&](Executor& ex) {
            QHash<QString, qint64> categories;
            // Categories go in first because product rows need their ids. The size is taken before
            // the insert, so sort_order follows first appearance from 0: in seedGrocery() Staples
            // gets 0, Oils 1 and Dairy 2.
            for (const SaleSeed& s : seeds) {
                if (s.category.isEmpty() || categories.contains(s.category)) continue;
                categories.insert(s.category, ex.insert(QStringLiteral("categories"),
                                                        Row{{"name", s.category}, {"sort_order", categories.size()}}));
            }
            for (const SaleSeed& s : seeds) {
                // QHash::value gives 0 for an unknown name, so a variant listed ahead of its base
                // would get parent 0 instead of a real id. The ids stay from one seed() call to
                // the next, so a base may come from an earlier call.
                const std::optional<qint64> parent =
                    s.parent.isEmpty() ? std::nullopt : std::optional<qint64>(ids.value(s.parent));
                // Empty texts for category, barcode and variant are stored as null, not as empty
                // strings.
                ids.insert(s.name, ex.insert(QStringLiteral("products"),
                                             Row{{"name", s.name},
                                                 {"price", s.price},
                                                 {"unit", s.unit},
                                                 {"category_id", s.category.isEmpty()
                                                                     ? std::nullopt
                                                                     : std::optional<qint64>(categories.value(s.category))},
                                                 {"barcode", s.barcode.isEmpty() ? std::nullopt : std::optional<QString>(s.barcode)},
                                                 {"stock_qty", s.stock},
                                                 {"track_stock", s.stock.has_value()},
                                                 {"is_favourite", s.favourite},
                                                 {"parent_id", parent},
                                                 {"variant", s.variant.isEmpty() ? std::nullopt : std::optional<QString>(s.variant)},
                                                 {"image_path", s.image},
                                                 {"created_at", at},
                                                 {"updated_at", at}}));
            }
        });
        // The rows were written past the app's own repositories, so the change is passed on to the
        // container here, after the inserts.
        deliverWrites(container());
    }

    // A grocery's shelf: Malayalam names, favourites, low and no stock, sizes, photos
    // that are missing.
    void seedGrocery() {
        // Tests lean on these exact rows: four favourites, three names with "Basmati", and three
        // with a word that begins with 50. Values follow the field order of SaleSeed, so a new
        // field in the middle of that struct would shift them. Changing a row means checking the
        // names and counts the tests expect.
        seed({
            {QStringLiteral("Aashirvaad Atta 5kg"), 285, QStringLiteral("pc"), QStringLiteral("Staples"), QStringLiteral("8901725181222"), 14, true},
            {QStringLiteral("Tata Salt 1kg"), 28, QStringLiteral("pc"), QStringLiteral("Staples"), QStringLiteral("8904043901015"), 3, true},
            {QStringLiteral("Matta Rice (loose)"), 62, QStringLiteral("kg"), QStringLiteral("Staples"), {}, 120.5},
            {QStringLiteral("പഞ്ചസാര (Sugar)"), 46, QStringLiteral("kg"), QStringLiteral("Staples"), {}, 0},
            {QStringLiteral("വെളിച്ചെണ്ണ Coconut Oil 1L"), 210, QStringLiteral("pc"), QStringLiteral("Oils"), QStringLiteral("8906001234567"), 9, true, {}, {}, QStringLiteral("missing.jpg")},
            {QStringLiteral("Amul Butter 100g"), 56, QStringLiteral("pc"), QStringLiteral("Dairy"), QStringLiteral("8901262150033"), 5},
            {QStringLiteral("Milma Milk 500ml"), 29, QStringLiteral("pc"), QStringLiteral("Dairy"), {}, 40},
            {QStringLiteral("Parle-G Biscuit"), 10, QStringLiteral("pc"), QStringLiteral("Snacks"), QStringLiteral("8901719101038")},
            {QStringLiteral("Banana Chips 50% off pack"), 45, QStringLiteral("pc"), QStringLiteral("Snacks"), {}, 12},
            {QStringLiteral("Banana Chips 500g"), 120, QStringLiteral("pc"), QStringLiteral("Snacks"), {}, 7},
            {QStringLiteral("Basmati Rice"), 0, QStringLiteral("pc"), QStringLiteral("Staples"), {}, 30},
            {QStringLiteral("Basmati Rice 1kg"), 130, QStringLiteral("pc"), QStringLiteral("Staples"), QStringLiteral("8901000000011"), 20, false, QStringLiteral("Basmati Rice"), QStringLiteral("1kg")},
            {QStringLiteral("Basmati Rice 5kg"), 599, QStringLiteral("pc"), QStringLiteral("Staples"), QStringLiteral("8901000000055"), 10, false, QStringLiteral("Basmati Rice"), QStringLiteral("5kg")},
            {QStringLiteral("Sambar Powder 100g"), 38, QStringLiteral("pc"), QStringLiteral("Spices"), {}, 25},
            {QStringLiteral("Kerala Tea Dust 250g"), 95, QStringLiteral("pc"), QStringLiteral("Beverages"), {}, 18, true},
            {QStringLiteral("Carry bag"), 0},
        });
    }

    // Opens the screen at `width` and waits for its first products (or state).
    SaleScreen* open(int width = 1000, int height = 820) {
        // The waits for exposure and activation come before any key is sent, since focus only
        // works in an active window. The area may leave loading before the first page of rows is
        // read, so a test that needs the rows calls settled() as well.
        screen = new SaleScreen(container());
        navigator = std::make_unique<ZNavigator>(screen);
        navigator->resize(width, height);
        navigator->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->area() != SaleScreen::Area::loading; }, kHungWaitMs));
        QCoreApplication::processEvents();
        // The lambda needs no capture because keyClock is static.
        screen->scanBurst()->setClock([] { return keyClock; });
        return screen;
    }
    void resize(int width, int height = 820) {
        navigator->resize(width, height);
        QCoreApplication::processEvents();
    }
    QLineEdit* searchBox() const { return screen->searchField()->lineEdit(); }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    QString toastText() const {
        // Gives an empty text both when no toast is up and when it has no message label, so tests
        // can wait for the text to become non-empty.
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        if (!toast) return {};
        auto* message = toast->findChild<ZText*>(QStringLiteral("zToastMessage"));
        return message ? message->text() : QString();
    }
    QStringList overlayTexts() const {
        QStringList out;
        if (QWidget* o = overlay())
            for (ZText* t : o->findChildren<ZText*>()) out << t->text();
        return out;
    }
    static ZButton* buttonIn(QWidget* root, const QString& label) {
        // A null root gives null, so overlayButton() may be called with no overlay open. Hidden
        // buttons with the same label are passed over.
        if (!root) return nullptr;
        for (ZButton* b : root->findChildren<ZButton*>())
            if (b->label() == label && b->isVisible()) return b;
        return nullptr;
    }
    ZButton* overlayButton(const QString& label) const { return buttonIn(overlay(), label); }
    // Waits until the products shown are read for the filter in force.
    bool settled() {
        // While a new filter is pending the old products stay on screen with their first page
        // read, so headRead() alone would be true too early.
        return QTest::qWaitFor(
            [&] {
                auto* m = screen->productsModel();
                return m && !screen->filterPending() && m->headRead();
            },
            kHungWaitMs);
    }
    QStringList shownNames() {
        // Rows whose page is not read yet have no item and are skipped. The list can therefore be
        // empty although the model has rows.
        QStringList out;
        auto* m = screen->productsModel();
        for (int i = 0; m && i < m->rowCount(); ++i)
            if (const Product* p = m->item(i)) out << p->name;
        return out;
    }
    void shot(const QString& name) {
        QCoreApplication::processEvents();
        QTest::qWait(30);
        navigator->grab().save(screenshotPath(name + QStringLiteral(".png")));
    }

    // The milliseconds of the keys a test sends, which carry no time stamp of their own, as
    // the search box's burst watch reads them: they move only when a test moves them, so
    // keys sent in a row are a gun's burst however long the machine takes between them.
    static inline qint64 keyClock = 0;

    // Declared ahead of navigator, so it is destroyed after it.
    TempShop shop;
    FakeOwnerChecks checks;
    QHash<QString, qint64> ids;
    std::unique_ptr<ZNavigator> navigator;
    SaleScreen* screen = nullptr;
};
