/*
 * Drives the sheets that settle a scanned barcode or ask for a serial number, against a temporary
 * shop and a real shown window. The fixture seeds products whose codes overlap and remembers their
 * ids by name. A test starts the lookup, which answers through a future, finds the open sheet
 * through the window's top overlay, and presses keys or clicks in it. The future is awaited after
 * that, because it stays pending while a sheet waits for its answer.
 */
#include "data/db/executor.h"
#include "platform/system_appearance.h"
#include "screens/billing/code_match_sheets.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "theme/z_theme.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/components/z_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// One fixed time for both date columns, so the seeded rows do not depend on the clock.
const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

// One product row to insert. The parent is given by name and turned into an id while seeding, so a
// base product has to stand earlier in the list than its variants.
struct Seed {
    QString name;
    QString barcode;
    std::optional<QString> parent = std::nullopt;  // the base product's name
    std::optional<QString> variant = std::nullopt;
    bool active = true;
    std::optional<double> stock = std::nullopt;  // tracked when set
};

// A shop whose products share barcodes in every way the counter meets, and a shown
// window for the sheets.
class CodeMatchSheets : public ::testing::Test {
protected:
    TempShop shop;
    std::unique_ptr<QWidget> window;
    // Filled as the rows go in; a later seed finds its parent's id here.
    QHash<QString, qint64> ids;

    // The animation override is process-wide state as far as these tests go: it is set before the
    // window exists and lifted again in TearDown.
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        window->show();
        // Keys and focus need a window that is really on screen. A failed ASSERT in SetUp keeps
        // the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // 222 is on a base and both its variants, 333 on two unrelated products. Cap Red has its
        // own 444 while its base has 999, and Bag's one variant is inactive. The small b in
        // "biscuit" matters: by raw character codes "Pen Blue" would come first, so the expected
        // order shows that case is ignored.
        const QList<Seed> seeds = {
            {QStringLiteral("Soap"), QStringLiteral("111")},
            {QStringLiteral("Shirt"), QStringLiteral("222")},
            {QStringLiteral("Shirt M"), QStringLiteral("222"), QStringLiteral("Shirt"), QStringLiteral("M"), true, 4},
            {QStringLiteral("Shirt L"), QStringLiteral("222"), QStringLiteral("Shirt"), QStringLiteral("L"), true, 0},
            {QStringLiteral("Pen Blue"), QStringLiteral("333")},
            {QStringLiteral("biscuit"), QStringLiteral("333"), std::nullopt, std::nullopt, true, 12},
            {QStringLiteral("Cap"), QStringLiteral("999")},
            {QStringLiteral("Cap Red"), QStringLiteral("444"), QStringLiteral("Cap"), QStringLiteral("Red")},
            {QStringLiteral("Bag"), QStringLiteral("555")},
            {QStringLiteral("Bag S"), QStringLiteral("666"), QStringLiteral("Bag"), QStringLiteral("S"), false},
        };
        shop.sync([&](Executor& ex) {
            // Inserts run in list order because ids.value gives 0 for a name not yet inserted,
            // which would link a variant to no real base.
            for (const Seed& s : seeds)
                ids.insert(s.name, ex.insert(QStringLiteral("products"),
                                             Row{{"name", s.name},
                                                 {"price", 250.0},
                                                 {"barcode", s.barcode},
                                                 {"parent_id", s.parent ? std::optional<qint64>(ids.value(*s.parent))
                                                                        : std::nullopt},
                                                 {"variant", s.variant},
                                                 {"is_active", s.active},
                                                 {"stock_qty", s.stock},
                                                 {"track_stock", s.stock.has_value()},
                                                 {"created_at", kAt},
                                                 {"updated_at", kAt}}));
        });
    }
    void TearDown() override {
        window.reset();
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    // Null when nothing is open, which the tests use to show that no sheet was asked or that the
    // last one has left.
    QWidget* overlay() const { return ZFeedback::topOverlay(window.get()); }
    // Without an overlay the list is empty, so a contains check simply fails instead of reading
    // through a null pointer.
    QStringList texts() const {
        QStringList out;
        if (overlay())
            for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    template <class W>
    QList<W*> shown() const {
        // Searches the whole tree below the overlay. The tests compare the order found here with
        // the order the sheet should list.
        return overlay() ? overlay()->findChildren<W*>() : QList<W*>{};
    }
    void shot(const QString& name) { window->grab().save(screenshotPath(name + QStringLiteral(".png"))); }
};

}  // namespace

// Each row runs one lookup from start to end: start it, answer the sheet if one is due, then check
// the count, the product and that the overlay has gone.
TEST_F(CodeMatchSheets, ScriptedAnswers) {
    struct Case {
        const char* what;
        QString code;
        bool sizes;
        // How many products the code found, whatever was picked: closing the 333 sheet still
        // reports 2.
        int count;
        std::optional<QString> product;  // the product answered, by name
        // Answers the sheets that open; none when no sheet may open.
        std::function<void()> answer;
    };
    // Builds an answer for the plain list of products. The closure copies its arguments, since the
    // temporaries passed in are gone by the time the case runs.
    auto pickOption = [&](const QStringList& names, const QString& subtitle, const QString& pick) {
        return [=, this] {
            // The sheet opens once the lookup is through, so the event loop has to turn until its
            // options appear.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !shown<SameCodeOption>().isEmpty(); }, kHungWaitMs));
            EXPECT_TRUE(texts().contains(QStringLiteral("Which one?")));
            EXPECT_TRUE(texts().contains(subtitle)) << texts().join(QLatin1Char('|')).toStdString();
            QStringList listed;
            for (SameCodeOption* o : shown<SameCodeOption>()) listed << o->product().name;
            EXPECT_EQ(listed, names);
            // The first three characters of the subtitle are the code: "222 is on 3 products"
            // gives a picture named code_match-which_one-222.
            shot(QStringLiteral("code_match-which_one-") + subtitle.left(3));
            // An empty pick stands for closing the sheet; Escape goes to whatever holds the focus,
            // as a real key press would.
            if (pick.isEmpty()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                return;
            }
            for (SameCodeOption* o : shown<SameCodeOption>())
                if (o->product().name == pick) QTest::mouseClick(o, Qt::LeftButton);
        };
    };
    // Builds an answer for the size sheet of Shirt. The pick is the variant's label, such as "L",
    // not the product's name.
    auto pickChip = [&](const QString& pick) {
        return [=, this] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !shown<VariantChip>().isEmpty(); }, kHungWaitMs));
            EXPECT_TRUE(texts().contains(QStringLiteral("Shirt")));
            EXPECT_TRUE(texts().contains(QStringLiteral("Which size or colour?")));
            QList<QStringList> chips;
            for (VariantChip* chip : shown<VariantChip>()) chips << chip->lines();
            // Two chips, so the base itself is not offered. This must be fatal, as the next lines
            // index the list.
            ASSERT_EQ(chips.size(), 2);
            EXPECT_EQ(chips[0], (QStringList{QStringLiteral("M"), QStringLiteral("₹250.00"), QStringLiteral("4 left")}));
            // Stock 0 changes the chip's last line but does not block it: the case that picks L
            // expects Shirt L back.
            EXPECT_EQ(chips[1], (QStringList{QStringLiteral("L"), QStringLiteral("₹250.00"), QStringLiteral("Out of stock")}));
            shot(QStringLiteral("code_match-variants"));
            for (VariantChip* chip : shown<VariantChip>())
                if (chip->variant().variant == pick) QTest::mouseClick(chip, Qt::LeftButton);
        };
    };

    // Code 222 takes both routes: with sizes it opens the chips, without them a list of three in
    // name order, L before M although M was seeded first. " 111 " finds Soap, so spaces around a
    // code are dropped. 444 and 555 each leave a single active match and need no sheet.
    const Case cases[] = {
        {"a blank code reads nothing", QStringLiteral("   "), true, 0, std::nullopt, {}},
        {"an unknown code", QStringLiteral("000"), true, 0, std::nullopt, {}},
        {"one product, no sheet", QStringLiteral(" 111 "), true, 1, QStringLiteral("Soap"), {}},
        {"base and variants with sizes: the variant sheet, out of stock still chosen", QStringLiteral("222"), true, 3,
         QStringLiteral("Shirt L"), pickChip(QStringLiteral("L"))},
        {"base and variants without sizes: all three to pick from", QStringLiteral("222"), false, 3,
         QStringLiteral("Shirt M"),
         pickOption({QStringLiteral("Shirt"), QStringLiteral("Shirt L"), QStringLiteral("Shirt M")},
                    QStringLiteral("222 is on 3 products"), QStringLiteral("Shirt M"))},
        {"unrelated products by name; closing answers none", QStringLiteral("333"), true, 2, std::nullopt,
         pickOption({QStringLiteral("biscuit"), QStringLiteral("Pen Blue")}, QStringLiteral("333 is on 2 products"),
                    QString())},
        {"a lone variant as it is", QStringLiteral("444"), true, 1, QStringLiteral("Cap Red"), {}},
        {"a base whose variants are all inactive", QStringLiteral("555"), true, 1, QStringLiteral("Bag"), {}},
    };
    for (const Case& c : cases) {
        // The answer has to come between starting and awaiting; awaiting first would wait on a
        // sheet that nobody touches.
        QFuture<CodeMatch> f = matchBarcode(window.get(), shop.container(), c.code, c.sizes);
        if (c.answer) c.answer();
        const CodeMatch m = awaitFuture(f);
        EXPECT_EQ(m.count, c.count) << c.what;
        // The product is reduced to its name so that "no product" compares as nullopt on both
        // sides.
        EXPECT_EQ(m.product ? std::optional<QString>(m.product->name) : std::nullopt, c.product) << c.what;
        if (!c.answer) {
            EXPECT_EQ(overlay(), nullptr) << c.what;  // nothing was asked
        }
        // The next case must start with no overlay, or its wait would be met at once by the
        // options of this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs)) << c.what;
    }
}

TEST_F(CodeMatchSheets, AScreenGoneMeanwhileIsAnsweredWithoutASheet) {
    // Two products share 333, which would normally open a sheet. The screen is deleted before the
    // test waits, so the result arrives with nowhere to ask.
    auto* screen = new QWidget(window.get());
    QFuture<CodeMatch> f = matchBarcode(screen, shop.container(), QStringLiteral("333"));
    delete screen;
    const CodeMatch m = awaitFuture(f);
    // The count is still reported, while the product stays empty because nobody could choose.
    EXPECT_EQ(m.count, 2);
    EXPECT_FALSE(m.product);
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(CodeMatchSheets, AskSerialGivesTheTypedText) {
    // Never saved: the sheet needs no row in the shop, and shows the name it is handed.
    Product phone;
    phone.name = QStringLiteral("Redmi 12");
    QFuture<std::optional<QString>> f = askSerial(window.get(), phone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(texts().contains(QStringLiteral("Serial / IMEI number")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Redmi 12")));
    auto* form = overlay()->findChild<ZPromptForm*>();
    ASSERT_TRUE(form);
    QTest::keyClicks(form->inputs()[0]->lineEdit(), QStringLiteral("IMEI-860001"));
    shot(QStringLiteral("code_match-serial"));
    // Return in the field submits the form, and that completes the future.
    QTest::keyClick(form->inputs()[0]->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(awaitFuture(f), std::optional<QString>(QStringLiteral("IMEI-860001")));
}
