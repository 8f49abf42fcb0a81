/*
 * Gives the products tab's tests their shop, their screen and their hands. A test stores products,
 * opens the screen, and acts through clickRow, choose and undo, which go through real widgets.
 * Counts, pages, sheets and toasts all arrive asynchronously, so the helpers spin the event loop
 * until a condition holds. After a change to the filter or the data, settle() has to run before
 * rows are read by number. Database work goes through run(), which blocks until it has finished.
 */
#pragma once

#include "data/repositories/sales_repository.h"
#include "screens/common/danger_confirm.h"
#include "screens/products/deleted_products_screen.h"
#include "screens/products/product_bulk_sheets.h"
#include "screens/products/product_fixture.h"
#include "screens/products/product_rows.h"
#include "screens/products/products_screen.h"
#include "support/statement_log.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_page.h"
#include "widgets/selection.h"

// The products tab over a real shop with the journal on; rows are clicked and keys typed.
class ProductsTest : public ProductScreenTest {
protected:
    void SetUp() override {
        // Set before the base SetUp so that the value is in place when that runs; startSync comes
        // after, as it needs the container.
        fakeCamera = false;
        ProductScreenTest::SetUp();
        awaitFuture(container->database().run([](Executor& ex) { startSync(ex); }));
    }
    template <class F>
    auto run(F&& fn) {
        return awaitFuture(container->database().run(std::forward<F>(fn)));
    }
    static Product item(const QString& name, double price, bool tracked = false, std::optional<double> stock = std::nullopt) {
        Product p;
        p.name = name;
        p.price = price;
        p.trackStock = tracked;
        p.stockQty = stock;
        return p;
    }
    ProductsScreen* open(int width = 420) {
        auto* s = show(new ProductsScreen(*container), width, 900);
        settle(s);
        return s;
    }
    // Waits for the count and the first page.
    static void settle(ProductsScreen* s) {
        // An empty list has no row 0, so a total of zero counts as settled without one; waiting
        // for the row would time out. A failed ASSERT ends settle() alone, not the test that
        // called it.
        ASSERT_TRUE(spinUntil([s] {
            return !s->filterPending() && s->total() && !s->model()->countValue().isLoading() &&
                   (*s->total() == 0 || s->productAt(0) != nullptr);
        }));
        QCoreApplication::processEvents();
    }
    static QStringList names(ProductsScreen* s) {
        QStringList out;
        // Looks at the first page and skips rows that are not loaded yet, so it suits small lists.
        // The same bounds hold for rowOf, which gives -1 for a product outside them.
        for (int row = 0; row < s->model()->rowCount() && row < PagedListModel::pageSize; ++row)
            if (const Product* p = s->productAt(row)) out << p->name;
        return out;
    }
    static int rowOf(ProductsScreen* s, qint64 id) {
        for (int row = 0; row < s->model()->rowCount() && row < PagedListModel::pageSize; ++row)
            if (const Product* p = s->productAt(row); p && p->id == id) return row;
        return -1;
    }
    static void clickRow(PagedListView* list, int row, Qt::MouseButton button = Qt::LeftButton,
                         Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The click goes to where the row is painted, so the row has to be scrolled into view.
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), button, mods, r.center());
        QCoreApplication::processEvents();
    }
    // Clicks the overlay's row, option card or button titled `title`.
    bool choose(const QString& title) {
        // Gives false when the title does not turn up in time, so callers wrap it in ASSERT_TRUE
        // to stop there.
        if (!spinUntil([&] { return overlayControl(title) != nullptr; })) return false;
        click(overlayControl(title));
        QCoreApplication::processEvents();
        return true;
    }
    // Rows are tried first, then sheet options, then buttons, so a row wins over a button with the
    // same title. Titles must match exactly, and controls hidden inside the overlay are passed
    // over.
    ZControl* overlayControl(const QString& title) const {
        QWidget* o = overlay();
        if (!o) return nullptr;
        for (ZListRow* r : o->findChildren<ZListRow*>())
            if (r->spec().title == title && r->isVisibleTo(o)) return r;
        for (ZSheetOption* r : o->findChildren<ZSheetOption*>())
            if (r->title() == title && r->isVisibleTo(o)) return r;
        for (ZButton* b : o->findChildren<ZButton*>())
            if (b->label() == title && b->isVisibleTo(o)) return b;
        return nullptr;
    }
    QStringList overlayRowTitles() const {
        QStringList out;
        if (QWidget* o = overlay())
            for (ZListRow* r : o->findChildren<ZListRow*>())
                if (r->isVisibleTo(o)) out << r->spec().title;
        return out;
    }
    void waitToast(const QString& text) {
        EXPECT_TRUE(spinUntil([&] { return toastText() == text; })) << "toast: " << qPrintable(toastText());
    }
    void waitToastStarting(const QString& start) {
        EXPECT_TRUE(spinUntil([&] { return toastText().startsWith(start); })) << "toast: " << qPrintable(toastText());
    }
    // Presses the toast's "Undo".
    void undo() {
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        ASSERT_NE(toast, nullptr);
        for (ZTextAction* a : toast->findChildren<ZTextAction*>())
            if (a->text() == QStringLiteral("Undo")) {
                QTest::mouseClick(a, Qt::LeftButton);
                QCoreApplication::processEvents();
                return;
            }
        FAIL() << "no Undo";
    }
    int opsOf(const QString& type) {
        int n = 0;
        for (const JournalOp& op : journal()) n += op.type == type;
        return n;
    }
    void lockProducts() {
        run([](Executor& ex) {
            // Makes each UPDATE of products fail while inserts and reads go on working. Pair it
            // with unlockProducts: creating the trigger twice, or dropping it when it is not
            // there, is an SQL error.
            ex.execute(QStringLiteral("CREATE TRIGGER products_locked BEFORE UPDATE ON products "
                                      "BEGIN SELECT RAISE(ABORT, 'products are locked'); END"));
        });
    }
    void unlockProducts() {
        run([](Executor& ex) { ex.execute(QStringLiteral("DROP TRIGGER products_locked")); });
    }
    // The caller owns the log until endLog, which copies the statements out before deleting it;
    // the pointer must not be used after that.
    StatementLog* startLog() {
        return run([](Executor& ex) { return new StatementLog(ex); });
    }
    QStringList endLog(StatementLog* log) {
        return run([log](Executor&) {
            const QStringList out = log->statements();
            delete log;
            return out;
        });
    }
};
