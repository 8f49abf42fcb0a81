#include "screens/sale/sale_fixture.h"

#include "data/models/app_settings.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"
#include "providers/settings_controller.h"
#include "providers/settings_providers.h"
#include "scale/scale_barcode.h"
#include "screens/billing/sale_counter.h"
#include "widgets/paged.h"

namespace {

// A valid price or weight label of the default layout: "21", five digits of item code,
// five of value, the check digit.
QString scaleLabelOf(const QString& item, const QString& value) {
    const QString body = QStringLiteral("21") + item + value;
    return body + QString::number(ScaleBarcode::checkDigit(body));
}

class SaleCounterTest : public SaleScreenTest {
protected:
    void enter(const QString& code) {
        searchBox()->setFocus();
        QTest::keyClicks(searchBox(), code);
        QTest::keyClick(searchBox(), Qt::Key_Return);
    }
    // Answers the open prompt with `text` (none: closes it).
    void answer(const std::optional<QString>& text) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && !overlay()->findChildren<ZTextField*>().isEmpty(); }, 5000));
        ZTextField* field = overlay()->findChildren<ZTextField*>().first();
        if (!text) {
            QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
        } else {
            field->lineEdit()->selectAll();
            QTest::keyClicks(field->lineEdit(), *text);
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, 5000));
    }
    Product stored(const QString& name) {
        return *shop.sync([id = ids.value(name)](Executor& ex) { return ProductRepository::byId(ex, id); });
    }
    void mark() { ZFeedback::toast(screen, QStringLiteral("·")); }
    // Waits for a toast that `match` accepts; says which toast showed when none did.
    template <class F>
    bool toastWhere(F match) {
        QStringList seen;
        if (QTest::qWaitFor(
                [&] {
                    if (!toastText().isEmpty() && !seen.contains(toastText())) seen << toastText();
                    return match(toastText());
                },
                5000))
            return true;
        ADD_FAILURE() << "toasts: " << seen.join(QStringLiteral(" | ")).toStdString();
        return false;
    }
    bool toastIs(const QString& text) {
        return toastWhere([&](const QString& t) { return t == text; });
    }
    void failProductWrites() {
        shop.sync([](Executor& ex) {
            ex.execute(QStringLiteral("CREATE TRIGGER no_product_writes BEFORE UPDATE ON products "
                                      "BEGIN SELECT RAISE(ABORT, 'The disk is full'); END"));
        });
    }
};

}  // namespace

TEST_F(SaleCounterTest, AMissingPriceIsAskedOnceAndKeptOnTheProduct) {
    seed({{QStringLiteral("Paper bag"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000017")},
          {QStringLiteral("Gift wrap"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000024")}});
    open(1000);
    ASSERT_TRUE(settled());

    // 0 and a closed prompt add and save nothing; the code stays in the box.
    for (const std::optional<QString>& typed : {std::optional<QString>(QStringLiteral("0")), std::optional<QString>()}) {
        searchBox()->clear();
        enter(QStringLiteral("4000000000017"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, 5000));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Price for Paper bag")));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Saved to the product, so it asks only once")));
        EXPECT_NE(overlayButton(QStringLiteral("Add to bill")), nullptr);
        if (typed) shot(QStringLiteral("sale_price_prompt"));
        answer(typed);
        QTest::qWait(50);
        EXPECT_TRUE(cart().state().isEmpty());
        EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 0);
        EXPECT_EQ(searchBox()->text(), QStringLiteral("4000000000017"));
    }

    // 12.5 lands on the product; the next scan asks nothing.
    searchBox()->clear();
    enter(QStringLiteral("4000000000017"));
    answer(QStringLiteral("12.5"));
    ASSERT_TRUE(toastIs(QStringLiteral("Paper bag  ×1")));
    EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 12.5);
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].unitPrice, 12.5);
    EXPECT_TRUE(searchBox()->text().isEmpty());
    enter(QStringLiteral("4000000000017"));
    ASSERT_TRUE(toastIs(QStringLiteral("Paper bag  ×2")));
    EXPECT_EQ(overlay(), nullptr);

    // A price that cannot be saved shows why and adds nothing.
    failProductWrites();
    enter(QStringLiteral("4000000000024"));
    answer(QStringLiteral("20"));
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.contains(QLatin1String("The disk is full")); }));
    EXPECT_EQ(cart().state().count(), 1);
    EXPECT_EQ(stored(QStringLiteral("Gift wrap")).price, 0);
}

TEST_F(SaleCounterTest, StockExpiryAndSerialWarnings) {
    seed({{QStringLiteral("Sugar 1kg"), 46, QStringLiteral("pc"), {}, {}, 0},
          {QStringLiteral("Curd 400g"), 35, QStringLiteral("pc"), {}, {}, 3},
          {QStringLiteral("Redmi 13C"), 8999}});
    const qint64 curd = ids.value(QStringLiteral("Curd 400g"));
    const QDate expired = QDate::currentDate().addDays(-2);
    shop.sync([&](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE products SET track_expiry = 1 WHERE id = ?"), {curd});
        ex.execute(QStringLiteral("UPDATE products SET track_serial = 1 WHERE name = 'Redmi 13C'"));
        StockBatch b;
        b.productId = curd;
        b.qty = 3;
        b.receivedAt = QDateTime::currentDateTime().addDays(-10);
        b.expiry = expired;
        BatchRepository::insertIn(ex, b);
    });
    invalidateShopData(container());
    open(1000);
    ASSERT_TRUE(settled());

    // Out of stock warns and adds.
    mark();
    screen->add(stored(QStringLiteral("Sugar 1kg")));
    ASSERT_TRUE(toastIs(QStringLiteral("Sugar 1kg is out of stock")));
    EXPECT_EQ(cart().state().count(), 1);

    // Expired stock warns on the first add of each opening only.
    const QString note = QStringLiteral("Curd 400g: some stock expired on ") + ZFormat::date(expired) +
                         QStringLiteral(" — check the packet");
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    ASSERT_TRUE(toastIs(note));
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    QTest::qWait(300);
    EXPECT_EQ(toastText(), QStringLiteral("·"));
    EXPECT_DOUBLE_EQ(screen->counter()->qtyInCart(curd), 2);
    navigator.reset();
    open(1000);
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    ASSERT_TRUE(toastIs(note));

    // A serial already in the bill, in any letter case, is refused.
    const Product phone = stored(QStringLiteral("Redmi 13C"));
    QFuture<bool> first = screen->add(phone);
    answer(QStringLiteral("IMEI-3581"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, 5000));
    EXPECT_TRUE(first.result());
    QFuture<bool> again = screen->add(phone);
    answer(QStringLiteral(" imei-3581 "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 5000));
    EXPECT_FALSE(again.result());
    EXPECT_EQ(toastText(), QStringLiteral("imei-3581 is already in this bill"));
    EXPECT_DOUBLE_EQ(screen->counter()->qtyInCart(*phone.id), 1);
}

TEST_F(SaleCounterTest, ScaleLabelsByEnter) {
    seed({{QStringLiteral("Tomato"), 40, QStringLiteral("kg")},
          {QStringLiteral("Seer fish"), 900, QStringLiteral("kg")},
          {QStringLiteral("Onion"), 30, QStringLiteral("kg")}});
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET scale_code = '42' WHERE name = 'Tomato'")); });
    invalidateShopData(container());
    open(1000);
    ASSERT_TRUE(settled());

    // A price label with leading zeros in its item code; the second scan merges.
    const QString tomato = scaleLabelOf(QStringLiteral("00042"), QStringLiteral("01250"));
    enter(tomato);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QStringLiteral("Tomato · ")); }));
    EXPECT_TRUE(toastText().endsWith(ZFormat::money(12.5))) << toastText().toStdString();
    EXPECT_TRUE(searchBox()->text().isEmpty());
    enter(tomato);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.endsWith(ZFormat::money(25)); }));
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].lineTotal(), 25);

    // A wrong check digit is no label: the code stays and nothing is asked.
    QString wrong = tomato;
    wrong[12] = QChar(u'0' + (wrong[12].digitValue() + 1) % 10);
    searchBox()->clear();
    enter(wrong);
    QTest::qWait(150);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(searchBox()->text(), wrong);
    EXPECT_EQ(cart().state().count(), 1);
    searchBox()->clear();

    // An unknown item code: dismissing the picker adds nothing and says so.
    const QString fish = scaleLabelOf(QStringLiteral("00077"), QStringLiteral("04500"));
    enter(fish);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, 5000));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Which product is scale item 77?")));
    QTest::keyClick(overlay()->findChild<ZSearchField*>(QStringLiteral("pickerSearch"))->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QLatin1String("Scale item ")); }));
    EXPECT_EQ(toastText(), QStringLiteral("Scale item 77 is not on any product"));
    EXPECT_EQ(searchBox()->text(), fish);
    EXPECT_EQ(cart().state().count(), 1);

    // Choosing a product teaches it the code (without the zeros), once.
    searchBox()->clear();
    enter(fish);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, 5000));
    auto* find = overlay()->findChild<ZSearchField*>(QStringLiteral("pickerSearch"));
    QTest::keyClicks(find->lineEdit(), QStringLiteral("seer"));
    auto* list = overlay()->findChild<PagedListView*>(QStringLiteral("pickerList"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* m = dynamic_cast<PagedRowModel<Product>*>(list->model());
            return m && m->rowCount() == 1 && m->isLoaded(0);
        },
        5000));
    shot(QStringLiteral("sale_scale_picker"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QStringLiteral("Seer fish · ")); }));
    EXPECT_EQ(stored(QStringLiteral("Seer fish")).scaleCode, QStringLiteral("77"));
    EXPECT_EQ(cart().state().count(), 2);
    enter(fish);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.endsWith(ZFormat::money(90)); }));
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_DOUBLE_EQ(cart().state().lines[1].lineTotal(), 90);

    // A weight label under a weight layout: the value is kilograms.
    QFuture<void> weighed = container().read(settingsProvider).update([](AppSettings s) {
        s.scale = ScaleFormat(QStringLiteral("2"), 5, ScaleValue::weight, 3);
        return s;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return weighed.isFinished(); }, 5000));
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET scale_code = '5' WHERE name = 'Onion'")); });
    enter(scaleLabelOf(QStringLiteral("00005"), QStringLiteral("01250")));
    ASSERT_TRUE(toastIs(QStringLiteral("Onion · ") + ZFormat::number(1.25) + QStringLiteral(" kg · ") + ZFormat::money(37.5)));
    ASSERT_EQ(cart().state().count(), 3);
    EXPECT_DOUBLE_EQ(cart().state().lines[2].qty, 1.25);
}

TEST_F(SaleCounterTest, ContinuousScannerCodes) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    const auto scan = [&](const QString& code) {
        QFuture<std::optional<ScanAnswer>> f = screen->counter()->onScanned(screen, code);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 5000));
        return f.result();
    };
    // Tata Salt has 3 in stock: the fourth scan says so and is not ok.
    for (int i = 1; i <= 3; ++i) {
        const auto out = scan(QStringLiteral("8904043901015"));
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->ok);
        EXPECT_EQ(out->message, QStringLiteral("Tata Salt 1kg  ×") + QString::number(i));
    }
    const auto over = scan(QStringLiteral("8904043901015"));
    ASSERT_TRUE(over);
    EXPECT_FALSE(over->ok);
    EXPECT_EQ(over->message, QStringLiteral("Tata Salt 1kg  ×4 · stock is 3"));
    const auto unknown = scan(QStringLiteral("999"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->message, QStringLiteral("Skipped 999"));
    EXPECT_FALSE(unknown->ok);
}
