#include "../owner_pages_fixture.h"
#include "../page_reading.h"

#include "data/db/app_database.h"
#include "data/repositories/supplier_histories.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_return_detail_screen.h"
#include "screens/purchases/purchase_return_editor_screen.h"
#include "screens/purchases/purchase_return_state.h"
#include "screens/purchases/purchase_rows.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_text.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "widgets/paged.h"

#include <QApplication>
#include <QListView>

namespace {

// What one history left.
struct Written {
    QString name;
    std::optional<qint64> supplierId;
    QMap<QString, qint64> purchases;
    QMap<QString, qint64> returns;
};

class SupplierSurfacesTest : public OwnerPagesTest {
protected:
    template <class F>
    auto onDb(F&& fn) {
        auto done = awaitFuture(container->database().run(std::forward<F>(fn)));
        container->database().deliverWrites();
        return done;
    }
    Written write(const SupplierHistories::Case& c, const QString& name) {
        return onDb([&c, name](Executor& ex) {
            SupplierHistories::Script s(ex, name, c.withSupplier);
            c.write(s);
            return Written{name, s.supplierId, s.purchases, s.returns};
        });
    }
    PurchasesScreen* openList(int width) {
        auto* s = push(new PurchasesScreen(*container), width);
        EXPECT_TRUE(eventually([s] { return s->states(PurchasesScreen::Tab::purchases)->state() != ZAsyncView::State::loading; }));
        settle();
        return s;
    }
    // Clicks the row of purchase `id` on the Purchases list and waits for its page.
    PurchaseDetailScreen* openFromList(PurchasesScreen* list, qint64 id) {
        int row = -1;
        for (int i = 0; i < list->purchases().size(); ++i)
            if (list->purchases()[i].id == id) row = i;
        EXPECT_GE(row, 0) << id;
        if (row < 0) return nullptr;
        // The row reached by the keys and opened with Enter.
        QListView* rows = list->purchaseList();
        rows->setFocus();
        rows->setCurrentIndex(rows->model()->index(row, 0));
        QTest::keyClick(rows, Qt::Key_Return);
        auto* page = waitTop<PurchaseDetailScreen>();
        // The page as read: the purchase and the returns sent back against it.
        const int sent = onDb([id](Executor& ex) {
            return int(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns WHERE purchase_id = ?"), {id}).toInt());
        });
        EXPECT_TRUE(page && eventually([page, sent] {
            return page->page() && page->purchase() && page->returns().size() == sent &&
                   !page->page()->spec().title.isEmpty();
        }));
        settle();
        return page;
    }
    void back() {
        navigator->maybePop();
        settle();
    }
    static QString pillOf(double owed, bool cancelled) {
        if (cancelled) return QStringLiteral("Cancelled");
        return owed > 0 ? QStringLiteral("Owe ") + ZFormat::moneyShort(owed) : QStringLiteral("Paid");
    }
    // The purchase page says what the purchase still owes: the caption, the "Owed" row, and
    // no due where the table has none.
    static void expectPage(PurchaseDetailScreen* page, double owed) {
        const auto* hero = shownChild<ZHeroMetric>(page->page(), QStringLiteral("purchaseHeadline"));
        ASSERT_TRUE(hero);
        const auto* row = shownChild<ZDetailRow>(page->page(), QStringLiteral("owedRow"));
        if (owed > 0) {
            EXPECT_EQ(hero->caption(), ZFormat::money(owed) + QStringLiteral(" still owed"));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->value(), ZFormat::money(owed));
        } else {
            EXPECT_FALSE(hero->caption().endsWith(QStringLiteral("still owed"))) << qPrintable(hero->caption());
            EXPECT_EQ(row, nullptr);
        }
        EXPECT_EQ(page->purchase()->isVoid(), hero->caption() == QStringLiteral("Nothing owed"));
        // What was paid with the bill says it is a flow.
        bool flow = false;
        for (const ZDetailRow* r : shownChildren<ZDetailRow>(page->page())) flow = flow || r->label() == QStringLiteral("Paid with the purchase");
        EXPECT_TRUE(flow);
    }
};

}  // namespace

// Every history of the table, and each of its purchases on every surface that says what a
// purchase still owes, reached as the owner goes: its row on the Purchases list, its page
// (caption, "Owed" row, what the supplier's other payments settled in words), the return
// editor opened from it (the default settlement and the line under it), the page of each
// return sent back against it, and its supplier's page (the balance and the purchase rows),
// with the return editor opened there; each agrees with the table and with the balance.
// ("You owe suppliers" sums the balances owed.)
TEST_F(SupplierSurfacesTest, EveryPurchaseOwesTheSameOnEverySurfaceAsItsSuppliersAccountSays) {
    QList<Written> written;
    double owedInAll = 0;
    int n = 0;
    for (const SupplierHistories::Case& c : SupplierHistories::cases()) {
        written << write(c, QStringLiteral("Supplier %1").arg(++n));
        if (c.withSupplier) owedInAll += std::max(c.balance, 0.0);
    }
    PurchasesScreen* list = openList(1400);
    int count = 0;
    for (const Written& w : written) count += int(w.purchases.size());
    ASSERT_TRUE(eventually([&] { return list->purchases().size() == count; }));
    EXPECT_TRUE(eventually([&] { return list->owedTile()->value() == ZFormat::moneyShort(owedInAll); }))
        << qPrintable(list->owedTile()->value());

    for (qsizetype k = 0; k < written.size(); ++k) {
        const SupplierHistories::Case& c = SupplierHistories::cases()[k];
        const Written& w = written[k];
        SCOPED_TRACE(c.what);
        double dues = 0;
        for (auto it = w.purchases.cbegin(); it != w.purchases.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const double owed = c.owed.value(it.key());
            dues += owed;
            // Its row on the Purchases list.
            const auto row = std::find_if(list->purchases().cbegin(), list->purchases().cend(),
                                          [&](const Purchase& p) { return p.id == *it; });
            ASSERT_NE(row, list->purchases().cend());
            const bool cancelled = row->isVoid();
            EXPECT_EQ(PurchaseRow::pill(*row).text, pillOf(owed, cancelled));
            EXPECT_EQ(PurchaseRow::look(*row).tone, cancelled ? ZTone::neutral : owed > 0 ? ZTone::warning : ZTone::brand);

            // Its page.
            PurchaseDetailScreen* page = openFromList(list, *it);
            ASSERT_TRUE(page);
            expectPage(page, owed);
            const Purchase& p = *page->purchase();
            const auto* words = shownChild<ZText>(page->page(), QStringLiteral("settledText"));
            EXPECT_EQ(words != nullptr, owedAmount(p.accountSettled));
            if (words)
                EXPECT_TRUE(words->text().contains(QStringLiteral(" settled ") + ZFormat::money(p.accountSettled) +
                                                   QStringLiteral(" of it")))
                    << qPrintable(words->text());

            // The return editor opened from it: "Owe them less" while it owes, "They paid back"
            // once it owes nothing; the line under it names what the bill still owes.
            if (!cancelled && shownChild<ZButton>(page->page(), QStringLiteral("returnGoods"))->isEnabled()) {
                click(shownChild<ZButton>(page->page(), QStringLiteral("returnGoods")));
                auto* editor = waitTop<PurchaseReturnEditorScreen>();
                ASSERT_TRUE(editor && eventually([editor] { return editor->settleSegment() != nullptr; }));
                settle();
                const bool account = owed > 0 && w.supplierId;  // without a supplier, always paid back
                EXPECT_EQ(editor->settleSegment()->selected(), QVariant(account ? PurchaseReturnDraft::account : PurchaseReturnDraft::cash));
                const QString line = shownChild<ZText>(editor->page(), QStringLiteral("settleText"))->text();
                EXPECT_EQ(line.contains(QStringLiteral(" of this bill is still owed")), account) << qPrintable(line);
                if (account) EXPECT_TRUE(line.contains(ZFormat::money(owed) + QStringLiteral(" of this bill")));
                back();
            }

            // Each return sent back against it: its link says what the purchase still owes.
            const int sent = int(page->returns().size());
            for (int r = 0; r < sent; ++r) {
                const QList<ZListRow*> rows = shownChildren<ZListRow>(page->page()->findChild<QWidget*>(QStringLiteral("purchaseReturns")));
                ASSERT_EQ(rows.size(), sent);
                click(rows[r]);
                auto* ret = waitTop<PurchaseReturnDetailScreen>();
                ASSERT_TRUE(ret && eventually([ret] { return ret->purchase().has_value(); }));
                settle();
                EXPECT_EQ(shownChild<ZListRow>(ret->page(), QStringLiteral("purchaseLink"))->spec().subtitle,
                          QStringLiteral("Open the purchase · ") +
                              (owed > 0 ? ZFormat::money(owed) + QStringLiteral(" still owed") : QStringLiteral("nothing owed")));
                back();
                page = waitTop<PurchaseDetailScreen>();
            }

            // Its supplier's page.
            if (w.supplierId) {
                click(shownChild<ZButton>(page->page(), QStringLiteral("openSupplier")));
                auto* supplier = waitTop<SupplierDetailScreen>();
                ASSERT_TRUE(supplier && eventually([&] {
                    return supplier->purchaseList() && supplier->purchases().size() == w.purchases.size() &&
                           std::abs(supplier->balance() - c.balance) < 1e-6;
                })) << supplier->balance();
                settle();
                const auto mine = std::find_if(supplier->purchases().cbegin(), supplier->purchases().cend(),
                                               [&](const Purchase& q) { return q.id == *it; });
                ASSERT_NE(mine, supplier->purchases().cend());
                EXPECT_EQ(PurchaseRow::pill(*mine).text, pillOf(owed, cancelled));
                // A return from here, without a purchase: "Owe them less" while the shop owes them.
                click(shownChild<ZButton>(supplier->page(), QStringLiteral("returnGoods")));
                auto* loose = waitTop<PurchaseReturnEditorScreen>();
                ASSERT_TRUE(loose);
                const QVariant expected = owedAmount(c.balance) ? PurchaseReturnDraft::account : PurchaseReturnDraft::cash;
                EXPECT_TRUE(eventually([&] { return loose->settleSegment() && loose->settleSegment()->selected() == expected; }));
                back();
                back();
            }
            back();
            ASSERT_EQ(navigator->top(), list);
        }
        if (w.supplierId) EXPECT_LE(dues, std::max(c.balance, 0.0) + 1e-9);
    }
}

// A purchase of ₹2,500 with ₹1,000 paid, then the rest paid on the supplier's page: the
// supplier's page, the purchase's page under it and the Purchases list under that all say
// it is paid, with what the payment settled in words, without being opened again.
TEST_F(SupplierSurfacesTest, APaymentOnTheSuppliersPageReachesEveryOpenPage) {
    const Written w = onDb([](Executor& ex) {
        SupplierHistories::Script s(ex, QStringLiteral("Kerala Traders"));
        s.purchase("A", {2500}, 1000, "2025-03-10T10:00:00.000");
        return Written{s.name(), s.supplierId, s.purchases, s.returns};
    });
    PurchasesScreen* list = openList(420);
    ASSERT_TRUE(eventually([&] { return list->purchases().size() == 1 && list->owedTile()->value() == QStringLiteral("₹1,500"); }));
    EXPECT_EQ(PurchaseRow::pill(list->purchases()[0]).text, QStringLiteral("Owe ₹1,500"));
    PurchaseDetailScreen* page = openFromList(list, w.purchases["A"]);
    expectPage(page, 1500);
    click(shownChild<ZButton>(page->page(), QStringLiteral("openSupplier")));
    auto* supplier = waitTop<SupplierDetailScreen>();
    ASSERT_TRUE(eventually([&] { return supplier->balance() == 1500 && supplier->purchases().size() == 1; }));
    settle();

    click(shownChild<ZButton>(supplier->page(), QStringLiteral("paySupplier")));
    ZTextField* amount = promptField();
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->text(), QStringLiteral("1500"));
    QTest::keyClick(amount->lineEdit(), Qt::Key_Return);
    QTest::keyClick(inOverlay<ZPromptForm>()->inputs()[1]->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(toastShows(QStringLiteral("Paid ₹1,500.00 to Kerala Traders")));
    EXPECT_TRUE(eventually([&] {
        return supplier->balance() == 0 && supplier->purchases().size() == 1 &&
               PurchaseRow::pill(supplier->purchases()[0]).text == QStringLiteral("Paid");
    }));

    back();
    page = waitTop<PurchaseDetailScreen>();
    EXPECT_TRUE(eventually([&] { return page->purchase() && page->purchase()->remainingDue() == 0; }));
    settle();
    expectPage(page, 0);
    EXPECT_EQ(shownChild<ZHeroMetric>(page->page(), QStringLiteral("purchaseHeadline"))->caption(),
              QStringLiteral("Settled on Kerala Traders' account"));
    EXPECT_EQ(shownChild<ZText>(page->page(), QStringLiteral("settledText"))->text(),
              QStringLiteral("Payments on Kerala Traders' account settled ₹1,500.00 of it."));
    back();
    ASSERT_EQ(navigator->top(), list);
    EXPECT_TRUE(eventually([&] {
        return list->owedTile()->value() == QStringLiteral("₹0") && PurchaseRow::pill(list->purchases()[0]).text == QStringLiteral("Paid");
    }));
}

// A return off what is owed on a supplier the shop owes nothing: the editor starts on "They
// paid back"; chosen "Owe them less", its line and its question say the worth becomes an
// advance. Owing less than the worth, the part beyond it does.
TEST_F(SupplierSurfacesTest, AReturnBeyondWhatIsOwedSaysItBecomesAnAdvance) {
    const Written w = onDb([](Executor& ex) {
        SupplierHistories::Script s(ex, QStringLiteral("Anand Agencies"));
        s.purchase("A", {300, 200}, 500, "2025-03-10T10:00:00.000");
        s.purchase("B", {100}, 0, "2025-03-11T10:00:00.000");
        s.pay(100, "2025-03-12T10:00:00.000");
        return Written{s.name(), s.supplierId, s.purchases, s.returns};
    });
    PurchasesScreen* list = openList(420);
    ASSERT_TRUE(eventually([&] { return list->purchases().size() == 2; }));
    PurchaseDetailScreen* page = openFromList(list, w.purchases["A"]);
    click(shownChild<ZButton>(page->page(), QStringLiteral("returnGoods")));
    auto* editor = waitTop<PurchaseReturnEditorScreen>();
    ASSERT_TRUE(eventually([&] { return editor->settleSegment() != nullptr; }));
    settle();
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::cash));
    editor->chooseQty(0, 1);
    editor->setSettle(PurchaseReturnDraft::account);
    settle();
    EXPECT_EQ(shownChild<ZText>(editor->page(), QStringLiteral("settleText"))->text(),
              QStringLiteral("You owe Anand Agencies nothing now: ₹300.00 becomes an advance against the next purchase."));

    // Owed ₹100 on B: ₹200 of the ₹300 goes beyond it.
    onDb([&](Executor& ex) {
        ex.execute(QStringLiteral("DELETE FROM supplier_entries WHERE type = 'payment' AND purchase_id IS NULL"));
        return 0;
    });
    EXPECT_TRUE(eventually([&] {
        return shownChild<ZText>(editor->page(), QStringLiteral("settleText"))->text() ==
               QStringLiteral("₹300.00 comes off what you owe Anand Agencies; ₹200.00 beyond it becomes an advance.");
    })) << qPrintable(shownChild<ZText>(editor->page(), QStringLiteral("settleText"))->text());
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && editor->isAncestorOf(focus) ? focus : editor->page(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("1 item going back. Products that keep stock leave it. ₹200.00 becomes an advance.")); }))
        << qPrintable(overlayTexts().join(u'|'));
}

// The purchase page and the supplier's page of a supplier paid in part on their page, at 420
// and 1400 px, light and dark.
TEST_F(SupplierSurfacesTest, Screenshots) {
    const Written w = onDb([](Executor& ex) {
        SupplierHistories::Script s(ex, QStringLiteral("Kerala Traders"));
        s.purchase("A", {1500, 1000}, 1000, "2025-03-01T10:00:00.000");
        s.purchase("B", {800}, 0, "2025-03-02T10:00:00.000");
        s.back("R1", "A", 1, "2025-03-02T12:00:00.000");
        s.pay(300, "2025-03-03T10:00:00.000");
        return Written{s.name(), s.supplierId, s.purchases, s.returns};
    });
    PurchasesScreen* list = openList(420);
    ASSERT_TRUE(eventually([&] { return list->purchases().size() == 2; }));
    PurchaseDetailScreen* page = openFromList(list, w.purchases["A"]);
    // A owed 500 of its own after the return; B's 800 took the newest part of the 1,000 owed.
    expectPage(page, 200);
    EXPECT_EQ(shownChild<ZText>(page->page(), QStringLiteral("settledText"))->text(),
              QStringLiteral("Payments on Kerala Traders' account settled ₹300.00 of it; the rest is still owed."));
    screenshots(page, QStringLiteral("purchase_detail_settled_in_part"), [](const QImage& image, const QString& name) {
        EXPECT_FALSE(image.isNull()) << qPrintable(name);
    });
    click(shownChild<ZButton>(page->page(), QStringLiteral("openSupplier")));
    auto* supplier = waitTop<SupplierDetailScreen>();
    ASSERT_TRUE(eventually([&] { return supplier->balance() == 1000 && supplier->purchases().size() == 2 && supplier->ledgerList(); }));
    settle();
    QStringList pills;
    for (const Purchase& p : supplier->purchases()) pills << PurchaseRow::pill(p).text;
    EXPECT_EQ(pills, (QStringList{QStringLiteral("Owe ₹800"), QStringLiteral("Owe ₹200")}));
    screenshots(supplier, QStringLiteral("supplier_detail_settled_in_part"));
}
