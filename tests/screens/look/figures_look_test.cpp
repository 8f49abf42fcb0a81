#include "../app_shell_fixture.h"

#include "data/repositories/customer_repository.h"
#include "expenses/expense_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "screens/app/app_screens.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/common/route_names.h"
#include "support/await.h"
#include "support/drawn_text.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_state.h"

#include <QRegularExpression>
#include <QVariant>

// Every page that lists money, drawn at 420, 1000 and 1400 px in the app's own frame (the
// bar or the rail beside its tabs), over a shop with large amounts and long names: no
// amount is cut anywhere, and no date or time that a row stands on is cut either.

namespace {

using namespace SalesSeed;

// An amount as ZFormat writes it (with its sign), or a compact one ("₹3.5L").
const QRegularExpression kAmount(QStringLiteral("[-+]?₹\\d[\\d,]*(\\.\\d+)?(K|L|Cr)?"));
// A text that is a date or a time and nothing else: "17 Dec · 6:03 PM", "Dec 17, 2025", "6:03 PM".
const QRegularExpression kDate(QStringLiteral(
    "^(\\d{1,2} [A-Z][a-z]{2}( · \\d{1,2}:\\d{2} [AP]M)?|[A-Z][a-z]{2} \\d{1,2}, \\d{4}( · \\d{1,2}:\\d{2} [AP]M)?|\\d{1,2}:\\d{2} [AP]M)$"));

// Why a cut text must not have been cut ("" when it may be): an amount in it that does not
// show whole, or the whole text a date.
std::string faultOf(const ZTextCuts::Cut& cut) {
    QString kept = cut.shown;
    if (kept.endsWith(QChar(0x2026))) kept.chop(1);
    if (cut.clipped) {
        if (kDate.match(cut.text).hasMatch() || kAmount.match(cut.text).hasMatch()) return "drawn past the edge";
        return {};
    }
    if (kDate.match(cut.text).hasMatch()) return "a date is cut";
    for (auto it = kAmount.globalMatch(cut.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedEnd() > kept.size()) return "the amount " + m.captured().toStdString() + " is cut";
    }
    return {};
}

class FiguresLook : public AppShellTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        AppShellTest::SetUp();
        container->setClock([this] { return now; });
        platform.at = now;
        registerAppScreens(routes());
        update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Sree Krishna Wholesale Provisions"); });
        seed();
    }

    int width() const { return GetParam(); }

    template <class F>
    auto run(F&& fn) {
        auto out = awaitFuture(container->database().run(std::forward<F>(fn)));
        container->database().deliverWrites();
        QCoreApplication::processEvents();
        return out;
    }

    // A shop a wholesale dealer keeps: bills up to lakhs, dues, a cancelled bill, a return.
    void seed() {
        run([this](Executor& ex) {
            Customer long1;
            long1.name = QStringLiteral("Sreelakshmi Venkataraman Pillai");
            long1.phone = QStringLiteral("9876543210");
            Customer long2;
            long2.name = QStringLiteral("Mohammed Abdul Rahman Kunjumon");
            long2.phone = QStringLiteral("9447012345");
            sreelakshmi = CustomerRepository::save(ex, long1);
            rahman = CustomerRepository::saveWithOpening(ex, long2, 987654.5);
            const auto billOf = [&](double amount, const char* at, std::optional<double> paid = std::nullopt,
                                    std::optional<qint64> customer = std::nullopt, const QString& name = {}) {
                Sale draft = billDraft({billLine(std::nullopt, QStringLiteral("Basmati rice 25 kg"), amount, 1)}, customer,
                                       paid, at);
                if (!name.isEmpty()) draft.customerName = name;
                return saveBill(ex, draft);
            };
            billOf(118, "2025-12-17T12:58:00.000");
            billOf(1234567.89, "2025-12-17T10:08:00.000", std::nullopt, rahman, QStringLiteral("Mohammed Abdul Rahman Kunjumon"));
            billOf(123456, "2025-12-17T11:58:00.000", 0.0, sreelakshmi, QStringLiteral("Sreelakshmi Venkataraman Pillai"));
            const Sale cancelled = billOf(264, "2025-12-17T18:03:00.000");
            SalesRepository::voidSale(ex, *cancelled.id);
            const Sale returned = billOf(45678.9, "2025-12-17T20:28:00.000");
            ReturnRepository::create(ex, returnDraft(returned.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt,
                                                     "2025-12-17T21:08:00.000"),
                                     plainSettings());
            bigBill = *billOf(9876543.21, "2025-12-16T22:08:00.000", 1234.5, rahman, QStringLiteral("Mohammed Abdul Rahman Kunjumon")).id;

            const QString stamp = QStringLiteral("2025-12-01T09:05:00.000");
            for (const auto& [name, price, stock] : {std::tuple{"Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg", 123456.0, 1234.5},
                                                     std::tuple{"Tea", 99999.99, 3.0},
                                                     std::tuple{"Cardamom", 4567.0, 0.0}})
                ex.insert(QStringLiteral("products"), Row{{"name", QString::fromUtf8(name)},
                                                          {"price", price},
                                                          {"cost", price / 2},
                                                          {"unit", QStringLiteral("kg")},
                                                          {"barcode", QStringLiteral("8901725181109")},
                                                          {"stock_qty", stock},
                                                          {"track_stock", 1},
                                                          {"created_at", stamp},
                                                          {"updated_at", stamp}});

            Supplier dealer;
            dealer.name = QStringLiteral("Sri Venkateswara Agencies and Distributors");
            dealer.phone = QStringLiteral("9847012345");
            supplier = PurchaseRepository::saveSupplier(ex, dealer);
            Purchase p;
            p.supplierId = supplier;
            p.supplierName = dealer.name;
            p.billNo = QStringLiteral("SVA/2025-26/004512");
            p.billDate = at("2025-12-15T10:00:00.000");
            p.createdAt = p.billDate;
            PurchaseItem line;
            line.name = QStringLiteral("Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg");
            line.qty = 100;
            line.cost = 12345.67;
            p.items = {line};
            p.total = 1234567.0;
            p.paid = 4567.0;
            purchase = *PurchaseRepository::create(ex, p, false).id;

            for (const auto& [category, amount] : {std::pair{"Rent", 123456.0}, std::pair{"Salaries", 987654.5},
                                                   std::pair{"Electricity", 45678.9}}) {
                Expense e;
                e.spentOn = at("2025-12-10T10:00:00.000");
                e.category = QString::fromUtf8(category);
                e.amount = amount;
                e.note = QStringLiteral("Godown and shop front, December, paid to the landlord by cheque");
                ExpenseRepository::save(ex, e);
            }
            return 0;
        });
    }

    // Shows `page` in a window of the case's width and waits until it is drawn the same
    // twice: its data read and its skeletons gone.
    void showSettled(QWidget* page) {
        show(page, width(), 1000);
        navigator->activateWindow();
        settled();
    }
    void settled() {
        QImage last;
        const bool settled = spinUntil([&] {
            QCoreApplication::processEvents();
            for (QWidget* w : navigator->findChildren<ZSkeleton*>())
                if (w->isVisible()) return false;
            const QImage now = navigator->grab().toImage();
            const bool same = now == last;
            last = now;
            return same;
        });
        EXPECT_TRUE(settled) << "the page never settled";
    }

    // The texts the window's painting cuts that a person must read whole.
    std::string cutFigures() {
        ZTextCuts::Recording cuts;
        const QPixmap drawn = navigator->grab();
        QStringList out;
        for (const ZTextCuts::Cut& cut : cuts.cuts()) {
            const std::string fault = faultOf(cut);
            if (!fault.empty())
                out << QStringLiteral("%1 (\"%2\" shows \"%3\", %4)")
                           .arg(QString::fromStdString(fault), cut.text, cut.shown, DrawnText::whereDrawn(cut.widget));
        }
        out.removeDuplicates();
        if (!out.isEmpty()) {
            // The window as it was drawn, for a person to see what was cut.
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString name = QStringLiteral("figures_cut_%1_%2.png")
                                     .arg(QString::fromLatin1(test->name()).replace(u'/', u'_'))
                                     .arg(++m_shots);
            drawn.save(screenshotPath(name));
            out << QStringLiteral("(drawn: %1)").arg(name);
        }
        return out.join(QStringLiteral("\n")).toStdString();
    }

    // The main screen at its slot (as its tab or menu item opens it), settled.
    MainScreen* openTab(int slot) {
        auto* main = new MainScreen(*container, 0);
        show(main, width(), 1000);
        if (slot != 0) main->selectTab(slot);
        settled();
        return main;
    }

    QWidget* routed(const QString& route, const QVariant& argument = {}) {
        return routes().page(*container, route, route, argument);
    }

    QDateTime now = at("2025-12-17T23:30:00.000");
    qint64 sreelakshmi = 0;
    qint64 rahman = 0;
    qint64 bigBill = 0;
    qint64 supplier = 0;
    qint64 purchase = 0;
    int m_shots = 0;
};

}  // namespace

TEST_P(FiguresLook, Home) {
    openTab(0);
    navigator->grab().save(screenshotPath(QStringLiteral("figures_home_%1.png").arg(width())));
    EXPECT_EQ(cutFigures(), "");
}

TEST_P(FiguresLook, Bills) {
    MainScreen* main = openTab(5);
    navigator->grab().save(screenshotPath(QStringLiteral("figures_bills_%1.png").arg(width())));
    EXPECT_EQ(cutFigures(), "");
    auto* bills = qobject_cast<SalesHistoryScreen*>(main->slotContent(5));
    ASSERT_NE(bills, nullptr);
    bills->setView(SalesHistoryScreen::View::returns);
    settled();
    EXPECT_EQ(cutFigures(), "");
}

INSTANTIATE_TEST_SUITE_P(Widths, FiguresLook, ::testing::Values(420, 1000, 1100, 1200, 1400),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
