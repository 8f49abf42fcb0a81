#include "bills_fixture.h"
#include "data/repositories/khata_histories.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/customers/customer_detail_screen.h"
#include "support/drawn_text.h"
#include "ui/components/z_card.h"
#include "ui/components/z_qr.h"
#include "ui/components/z_small.h"
#include "utils/z_format.h"
#include "widgets/bill_view.h"

// A bill's page as the customer's khata leaves it: what its due card says and offers, and
// that a cancelled bill or an earlier version asks for nothing.
class KhataDetailTest : public BillsTest {
protected:
    void SetUp() override {
        BillsTest::SetUp();
        awaitFuture(container->read(settingsProvider).update([](const AppSettings& s) {
            AppSettings next = s;
            next.upiEnabled = true;
            next.upiId = QStringLiteral("sree@okaxis");
            return next;
        }));
    }

    // Beena: INV-0001 ₹255 with ₹200 paid, INV-0002 ₹230 on khata, then ₹100 on her page.
    void beena() {
        ids = run([](Executor& ex) {
            KhataHistories::Script s(ex, QStringLiteral("Beena"));
            s.bill("A", {255}, 200, "2025-03-01T10:00:00.000");
            s.bill("B", {230}, 0, "2025-03-01T11:00:00.000");
            s.pay(100, "2025-03-01T11:30:00.000");
            return std::make_pair(s.bills, *s.customerId);
        });
    }
    void pay(double amount) {
        run([this, amount](Executor& ex) { return CustomerRepository::addPayment(ex, ids.second, std::nullopt, amount); });
        deliverWrites(*container);
    }
    SaleDetailScreen* open(qint64 id) {
        show(placeholderPage(QStringLiteral("Home")), 420, 900);
        auto* s = new SaleDetailScreen(*container, id);
        navigator->push(s);
        waitFor([s] { return s->page() && s->page()->spec().title != QStringLiteral("Bill"); });
        return s;
    }
    static ZCard* dueCard(SaleDetailScreen* s) { return s->page()->findChild<ZCard*>(QStringLiteral("dueCard")); }
    // The part of a picture of the window that `w` covers has text drawn on its own fill.
    void expectDrawnOn(QWidget* w, const QImage& image, const QString& name) {
        ASSERT_TRUE(w) << qPrintable(name);
        const QRect area(w->mapTo(navigator.get(), QPoint(0, 0)), w->size());
        ASSERT_TRUE(image.rect().contains(area)) << qPrintable(name);
        const QRgb fill = image.pixel(area.center().x(), area.top() + 3);
        int inked = 0;
        for (int y = area.top(); y < area.bottom(); y += 2)
            for (int x = area.left(); x < area.right(); x += 2)
                if (DrawnText::inked(image.pixel(x, y), fill)) ++inked;
        EXPECT_GT(inked, 40) << qPrintable(name);
    }

    std::pair<QMap<QString, qint64>, qint64> ids;
};

// INV-0002 keeps ₹185 of its ₹230 after her ₹100 settled INV-0001's ₹55 and ₹45 of it: the
// card, its UPI code and Record payment ask for ₹185; INV-0001 asks for nothing. Paid, no
// card; paid ahead, none comes back, and a payment taken on a page drawn before is refused.
TEST_F(KhataDetailTest, TheDueCardAsksForWhatTheKhataLeavesOfTheBillAndNothingWhenSettled) {
    beena();
    SaleDetailScreen* older = open(ids.first["A"]);
    EXPECT_FALSE(dueCard(older));
    EXPECT_FALSE(buttonLabelled(older->page(), QStringLiteral("Record payment")));
    EXPECT_FALSE(buttonLabelled(older->page(), QStringLiteral("UPI QR")));

    SaleDetailScreen* s = open(ids.first["B"]);
    waitFor([&] { return dueCard(s) && shownTexts(s->page()).contains(QStringLiteral("9876543210 · Owes ₹185.00 now")); });
    QStringList texts = shownTexts(s->page());
    EXPECT_TRUE(texts.contains(QStringLiteral("₹185.00 pending on khata"))) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Beena paid ₹0.00 of ₹230.00; payments on the khata settled ₹45.00.")))
        << qPrintable(texts.join('|'));
    screenshots(s, QStringLiteral("bill_detail_khata_settled"),
                [&](const QImage& image, const QString& name) { expectDrawnOn(dueCard(s), image, name); });
    navigator->resize(420, 900);

    // The code asks for what the card says.
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("UPI QR")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ZQrCode*>(); }, kHungWaitMs));
    EXPECT_TRUE(overlay()->findChild<ZQrCode*>()->text().contains(QStringLiteral("am=185.00")));
    answer(QStringLiteral("Done"));

    // Record payment offers the ₹185, and takes it: no card is left, the khata is settled.
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("Record payment")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Collect ₹185.00?")); }, kHungWaitMs));
    answer(QStringLiteral("Collected"));
    waitFor([&] { return !dueCard(s); });
    EXPECT_DOUBLE_EQ(run([c = ids.second](Executor& ex) { return CustomerRepository::balance(ex, c); }), 0);

    // Paid ahead: nothing asks again, and the customer card says so.
    pay(215);
    waitFor([&] { return shownTexts(s->page()).contains(QStringLiteral("9876543210 · ₹215.00 paid ahead")); });
    EXPECT_FALSE(dueCard(s));
    // A payment asked from a page drawn before the khata settled the bill is refused in words.
    s->collect(55);
    answer(QStringLiteral("Collected"));
    waitToast(QStringLiteral("Nothing is due on this bill now: the customer's khata has settled it."));
    EXPECT_DOUBLE_EQ(run([c = ids.second](Executor& ex) { return CustomerRepository::balance(ex, c); }), -215);
}

// More than the bill asks now is refused with what it asks; the bill keeps its due.
TEST_F(KhataDetailTest, RecordPaymentNeverTakesMoreThanTheBillAsks) {
    beena();
    SaleDetailScreen* s = open(ids.first["B"]);
    waitFor([&] { return dueCard(s) != nullptr; });
    s->collect(230);  // the bill's own due, drawn before the ₹100 settled part of it
    answer(QStringLiteral("Collected"));
    waitToast(QStringLiteral("Only ₹185.00 is due on this bill now. Collect that, or record the rest on the customer's page."));
    EXPECT_TRUE(shownTexts(s->page()).contains(QStringLiteral("₹185.00 pending on khata")));
    EXPECT_DOUBLE_EQ(run([c = ids.second](Executor& ex) { return CustomerRepository::balance(ex, c); }), 185);
}

// A cancelled bill and an earlier version say so at the top, with the edit's time, and
// have no due card, no Record payment and no pay code, whatever they were left owing.
TEST_F(KhataDetailTest, ACancelledBillAndAnEarlierVersionAskForNothing) {
    const auto [bills, earlier] = run([](Executor& ex) {
        KhataHistories::Script s(ex, QStringLiteral("Anil"));
        s.bill("gone", {300}, 0, "2025-03-01T09:00:00.000");
        s.bill("edited", {500}, 100, "2025-03-01T10:00:00.000");
        s.cancel("gone");
        s.edit("edited", {450}, 100);
        return std::make_pair(s.bills, s.earlier);
    });
    const Sale current = *run([id = bills["edited"]](Executor& ex) { return SalesRepository::byId(ex, id); });
    const QDateTime editedAt = current.editedAt.value();

    const struct {
        qint64 id;
        const char* shot;
        QString title;
        QString text;
        ZTone tone;
    } pages[] = {
        {bills["gone"], "bill_detail_khata_cancelled", QStringLiteral("Cancelled"),
         QStringLiteral("This bill was cancelled, so it owes nothing. Stock and khata were reversed."), ZTone::danger},
        {earlier["edited"], "bill_detail_khata_earlier", QStringLiteral("Earlier version"),
         QStringLiteral("Replaced by the edit of ") + ZFormat::date(editedAt) + QStringLiteral(" at ") +
             ZFormat::time(editedAt) + QStringLiteral(", so this version owes nothing. Only bill ") + current.billNo +
             QStringLiteral(" as it is now counts in stock, khata and reports."),
         ZTone::neutral},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.shot);
        SaleDetailScreen* s = open(p.id);
        waitFor([&] { return shownTexts(s->page()).contains(p.text); });
        EXPECT_TRUE(shownTexts(s->page()).contains(p.title));
        EXPECT_FALSE(dueCard(s));
        EXPECT_FALSE(buttonLabelled(s->page(), QStringLiteral("Record payment")));
        EXPECT_FALSE(buttonLabelled(s->page(), QStringLiteral("UPI QR")));
        EXPECT_EQ(s->figures().due, 0);
        EXPECT_FALSE(s->page()->stickyBar());
        for (ReceiptPreview* preview : s->page()->findChildren<ReceiptPreview*>())
            EXPECT_TRUE(preview->view()->qrRects().isEmpty());
        screenshots(s, QString::fromLatin1(p.shot), [&](const QImage& image, const QString& name) {
            auto* banner = s->page()->findChild<ZBanner*>(QStringLiteral("billBanner"));
            expectDrawnOn(banner, image, name);
            // The banner in its tone at the top of the page.
            const QRect area(banner->mapTo(navigator.get(), QPoint(0, 0)), banner->size());
            const QColor fill = ZToneColors::resolve(p.tone, ZTheme::colors()).background;
            EXPECT_LE(std::abs(qRed(image.pixel(area.center().x(), area.top() + 3)) - fill.red()), 12) << qPrintable(name);
        });
        navigator->resize(420, 900);
    }
}

// Beena's page: the bill her payment settled reads as paid on khata, the other asks for
// what is left of it, beside her balance.
TEST_F(KhataDetailTest, TheCustomersPageListsHerBillsAsHerKhataLeavesThem) {
    beena();
    Customer c;
    c.id = ids.second;
    c.name = QStringLiteral("Beena");
    c.phone = QStringLiteral("9876543210");
    show(placeholderPage(QStringLiteral("Home")), 420, 900);
    auto* page = new CustomerDetailScreen(*container, c);
    navigator->push(page);
    const auto rows = [page] { return page->findChildren<SaleRowView*>(); };
    waitFor([&] { return rows().size() == 2; });
    QStringList pills;
    for (SaleRowView* row : rows()) pills << row->sale().billNo + u' ' + BillPill::of(row->sale(), false).text;
    EXPECT_EQ(pills, (QStringList{"INV-0002 Due ₹185", "INV-0001 Khata"}));
    screenshots(page, QStringLiteral("customer_khata_settled"), [&](const QImage& image, const QString& name) {
        for (SaleRowView* row : rows()) expectDrawnOn(row, image, name);
    });
}
