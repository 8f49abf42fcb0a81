// Open table orders, the kitchen ticket arithmetic and sending tickets, over a real shop
// file and, for printing, a network printer on a real loopback socket.
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "data/models/row_read.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/loopback_printer.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "tables/kot.h"
#include "tables/kot_sender.h"
#include "tables/table_providers.h"
#include "tables/table_repository.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>

namespace table_orders_test {

// Tests stand for one cart line before and after an edit by building it twice with the same id and
// another quantity. Fields not passed in keep CartLine's own defaults, so a test that needs
// serials or a second name sets them afterwards.
CartLine product(qint64 id, const QString& name, double qty, const QString& unit = QStringLiteral("pc"),
                 double price = 50) {
    CartLine l;
    l.productId = id;
    l.name = name;
    l.qty = qty;
    l.unit = unit;
    l.unitPrice = price;
    return l;
}

// No product id is set, so the kitchen can only tell such lines apart by what was typed. The "Tea"
// case below relies on this: 2 at 10 and then 2 at 12 count as two different lines.
CartLine openItem(const QString& name, double price, double qty) {
    CartLine l;
    l.isOpenItem = true;
    l.name = name;
    l.unitPrice = price;
    l.qty = qty;
    return l;
}

// 5 March 2025, 7 PM.
QDateTime evening() { return QDateTime(QDate(2025, 3, 5), QTime(19, 0)); }

// The label comes from the key: a leading 'p' gives a parcel and any other first letter a table,
// so "p2" becomes "Parcel 2" and "t4" becomes "Table 4". Later tests compare messages with these
// labels. The order starts with no ticket told, so all its lines are news to the kitchen.
TableOrder orderOf(const QString& key, const QList<CartLine>& lines, const QDateTime& createdAt = evening()) {
    TableOrder o;
    o.createdAt = createdAt;
    o.tableKey = key;
    o.label = key.startsWith('p') ? QStringLiteral("Parcel ") + key.mid(1) : QStringLiteral("Table ") + key.mid(1);
    o.lines = lines;
    return o;
}

// The order after a ticket told the kitchen of these lines.
TableOrder toldOf(const QList<CartLine>& lines) { return Kot::sent(orderOf("t1", lines)); }

// Each case marks the told lines as sent, swaps in the present lines and compares the difference.
// It then marks that order as sent too and checks that no difference is left.
TEST(KotChanges, WhatTheKitchenHearsSinceItsLastTicket) {
    const CartLine dosa = product(1, "Masala dosa", 2);
    const CartLine rice = product(2, "Rice", 0.5, "kg");
    // The entries in expected are compared by position, so their order counts: additions and
    // reductions for lines still on the order come first, cancellations of lines taken off come
    // after them. A negative quantity means the kitchen should make less.
    struct Case {
        const char* name;
        QList<CartLine> told;
        QList<CartLine> now;
        QList<KotEntry> expected;
    };
    // The line is taken by value, so dosa and rice themselves keep their quantities for the other
    // cases.
    const auto with = [](CartLine l, double qty) {
        l.qty = qty;
        return l;
    };
    // This has the same product id as dosa under another name. The cancellation must carry the
    // name the kitchen was told.
    CartLine renamed = product(1, "Dosa (masala)", 2);
    // Differences count in steps of 0.001. From 0.5 to 0.5004 the change is 0.0004, which rounds
    // to nothing, while from 0.5 to 0.5006 it is 0.0006, which rounds to 0.001 and is reported.
    const Case cases[] = {
        {"nothing told yet", {}, {dosa, rice}, {{"Masala dosa", {}, 2, "pc"}, {"Rice", {}, 0.5, "kg"}}},
        {"2 sent, now 3", {dosa}, {with(dosa, 3)}, {{"Masala dosa", {}, 1, "pc"}}},
        {"3 sent, now 1", {with(dosa, 3)}, {with(dosa, 1)}, {{"Masala dosa", {}, -2, "pc"}}},
        {"0.5 then 0.5004", {rice}, {with(rice, 0.5004)}, {}},
        {"0.5 then 0.5006", {rice}, {with(rice, 0.5006)}, {{"Rice", {}, 0.001, "kg"}}},
        {"a line taken off is cancelled as the kitchen saw it", {renamed, rice}, {with(rice, 1)},
         {{"Rice", {}, 0.5, "kg"}, {"Dosa (masala)", {}, -2, "pc"}}},
        {"an open item's new price cancels the old line and adds the new", {openItem("Tea", 10, 2)},
         {openItem("Tea", 12, 2)}, {{"Tea", {}, 2, "pc"}, {"Tea", {}, -2, "pc"}}},
        {"every line taken off", {dosa, rice}, {}, {{"Masala dosa", {}, -2, "pc"}, {"Rice", {}, -0.5, "kg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableOrder order = toldOf(c.told);
        // Only the lines are replaced. The record of what was sent stays from the ticket, just as
        // when a cart is edited after the kitchen was told.
        order.lines = c.now;
        const QList<KotEntry> got = Kot::changes(order);
        // The loop indexes both lists with one counter, so a differing size has to end the test
        // here.
        ASSERT_EQ(got.size(), c.expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].name);
            // Quantities are binary fractions and may miss the decimal value by a hair. The
            // tolerance allows for that and is still far below the 0.001 step.
            EXPECT_NEAR(got[i].qty, c.expected[i].qty, 1e-9);
            EXPECT_EQ(got[i].unit, c.expected[i].unit);
        }
        // The pending flag has to agree with the list of changes, also for differences too small
        // to report. Otherwise a table would be shown as waiting although its ticket would be
        // empty.
        EXPECT_EQ(order.kotPending(), !c.expected.isEmpty());

        const TableOrder after = Kot::sent(order);
        EXPECT_TRUE(Kot::changes(after).isEmpty());
        EXPECT_FALSE(after.kotPending());
        // The count is compared with its value before this ticket, because toldOf has already
        // raised it once.
        EXPECT_EQ(after.kotCount, order.kotCount + 1);
        EXPECT_EQ(after.sent.size(), c.now.size());  // lines taken off drop out
    }
}

// Saving is also how an order is removed: a row stays as long as it has lines or cancellations the
// kitchen has not heard. The test walks one table through these states.
TEST(TableRepository, SavingKeepsOnlyOrdersWithSomethingLeft) {
    TempShop shop;
    const QDateTime t0 = evening();
    shop.sync([&](Executor& ex) {
        const TableOrder fresh = orderOf("t1", {product(1, "Dosa", 2)});
        TableRepository::save(ex, fresh, t0);

        // Nothing sent and no lines: the order goes.
        TableRepository::save(ex, orderOf("t1", {}), t0.addSecs(60));
        EXPECT_FALSE(TableRepository::byKey(ex, "t1"));

        // Sent, then every line off: kept as cancellations still to tell.
        TableOrder told = Kot::sent(fresh, t0);
        TableRepository::save(ex, told, t0.addSecs(60));
        // Clearing the lines leaves the sent entries in place. They are now the only thing that
        // keeps this order alive.
        told.lines.clear();
        TableRepository::save(ex, told, t0.addSecs(120));
        const std::optional<TableOrder> pending = TableRepository::byKey(ex, "t1");
        // A failed ASSERT returns from the lambda only, which is enough to keep the dereferences
        // below from running on an empty optional.
        ASSERT_TRUE(pending);
        EXPECT_TRUE(pending->isEmpty());
        EXPECT_TRUE(pending->kotPending());
        EXPECT_EQ(pending->kotCount, 1);
        // The cancellation told: nothing left, so the order goes.
        TableRepository::save(ex, Kot::sent(*pending, t0.addSecs(180)), t0.addSecs(180));
        EXPECT_FALSE(TableRepository::byKey(ex, "t1"));
    });
}

TEST(TableRepository, AnOrderKeepsItsStartAcrossSaves) {
    TempShop shop;
    const QDateTime t0 = evening();
    shop.sync([&](Executor& ex) {
        TableRepository::save(ex, orderOf("t2", {product(1, "Dosa", 1)}), t0);
        // The id is noted so that it can be compared after the second save.
        const qint64 firstId = *TableRepository::byKey(ex, "t2")->id;

        // Saved again from an order built afresh (made just now): the table's start stays.
        TableRepository::save(ex, orderOf("t2", {product(1, "Dosa", 2)}, t0.addSecs(600)), t0.addSecs(600));
        const TableOrder stored = *TableRepository::byKey(ex, "t2");
        EXPECT_EQ(stored.createdAt, t0);
        EXPECT_EQ(stored.updatedAt, t0.addSecs(600));
        EXPECT_EQ(stored.lines[0].qty, 2);
        // A save gives the row a new id, so an id read earlier does not find the order any more.
        // The table key is what stays the same.
        EXPECT_NE(*stored.id, firstId);
        // The second save took the place of the first row instead of adding one for the same
        // table.
        EXPECT_EQ(TableRepository::all(ex).size(), 1);
    });
}

TEST(TableRepository, SavingLinesStoresWhatSavingTheReadOrderStores) {
    // Each case saves new lines onto a stored state twice, once by reading the order and
    // saving it whole, once by saveLines; both files must then hold the same order.
    const QDateTime t0 = evening();
    // Quotes, a character outside ASCII and fractional numbers are included so that both ways of
    // saving have to escape and format them alike.
    const QList<CartLine> lines = {product(1, "Masala dosa", 2), openItem("Tea \"special\" ☕", 12.5, 3),
                                   product(2, "Rice", 0.25, "kg", 80)};
    // The ticket told of 1 dosa, while the new lines hold 2, so an entry that is lost on the way
    // changes what is pending. The note is there to show that saving lines leaves it alone.
    const auto told = [&] {
        TableOrder o = Kot::sent(orderOf("t1", {product(1, "Masala dosa", 1)}), t0);
        o.note = QStringLiteral("no onion");
        return o;
    };
    // The stored function sets up the state and runs once in each of the two shops, so it must
    // give the same result each time.
    struct Case {
        const char* name;
        std::function<void(Executor&)> stored;
        QList<CartLine> lines;
    };
    const Case cases[] = {
        {"no order yet", [](Executor&) {}, lines},
        {"an order with a note and a ticket sent", [&](Executor& ex) { TableRepository::save(ex, told(), t0); }, lines},
        {"stored lines that are no JSON object",
         [&](Executor& ex) {
             TableRepository::save(ex, told(), t0);
             ex.execute("UPDATE table_orders SET lines = '[1, 2' WHERE table_key = 't1'");
         },
         lines},
        {"\"sent\" that is no object",
         [&](Executor& ex) {
             TableRepository::save(ex, told(), t0);
             ex.execute("UPDATE table_orders SET lines = '{\"items\":[],\"sent\":[3]}' WHERE table_key = 't1'");
         },
         lines},
        {"every line off after a ticket: kept to cancel", [&](Executor& ex) { TableRepository::save(ex, told(), t0); }, {}},
        {"every line off, nothing sent: gone",
         [&](Executor& ex) { TableRepository::save(ex, orderOf("t1", lines), t0); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime at = t0.addSecs(300);
        // Every call opens a shop of its own, so the second way of saving does not see the first
        // one's row. The row id is left out of the columns, as it is no part of what is compared.
        const auto after = [&](const std::function<void(Executor&)>& save) {
            TempShop shop;
            return shop.sync([&](Executor& ex) {
                c.stored(ex);
                save(ex);
                return ex.query("SELECT table_key, label, note, kot_count, created_at, updated_at, lines "
                                "FROM table_orders");
            });
        };
        const Rows read = after([&](Executor& ex) {
            std::optional<TableOrder> order = TableRepository::byKey(ex, "t1");
            // Without a stored order one is made that starts at the time of the save. saveLines
            // has to arrive at the same start by itself, since created_at is among the compared
            // columns.
            if (!order) {
                order.emplace();
                order->tableKey = "t1";
                order->createdAt = at;
            }
            order->label = "Table 1 (window)";
            order->lines = c.lines;
            TableRepository::save(ex, *order, at);
        });
        const Rows direct = after([&](Executor& ex) { TableRepository::saveLines(ex, "t1", "Table 1 (window)", c.lines, at); });
        // Both results are empty when the order is gone, and then the loop has nothing to do.
        ASSERT_EQ(direct.size(), read.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            // This compares the lines column as stored, so the two ways must agree on the written
            // text and not just on its meaning.
            EXPECT_EQ(direct[i], read[i]);
            const TableOrder a = TableOrder::fromMap(direct[i]), b = TableOrder::fromMap(read[i]);
            ASSERT_EQ(a.lines.size(), c.lines.size());
            // Agreement alone would also hold if both ways lost the same field, so the lines read
            // back are checked against those given.
            for (qsizetype l = 0; l < a.lines.size(); ++l) EXPECT_EQ(a.lines[l].toJson(), c.lines[l].toJson());
            EXPECT_EQ(a.sent.size(), b.sent.size());
            EXPECT_EQ(a.kotPending(), b.kotPending());
        }
    }
}

// The order read from a whole decoded document: what a stored "lines" text must give.
TableOrder wholeDocumentRead(const QString& text) {
    using Json = nlohmann::ordered_json;
    // This order stays empty unless the text holds a JSON object, so a broken document yields
    // neither lines nor sent entries.
    TableOrder o;
    const Json doc = JsonRead::decode(text);
    if (!doc.is_object()) return o;
    // The two parts are read independently: items of the wrong kind do not stop sent from being
    // read, nor the other way round.
    const Json& items = JsonRead::field(doc, "items");
    if (items.is_array())
        for (const Json& item : items) {
            if (!item.is_object()) continue;
            try {
                // A line that cannot be read is dropped by itself and the lines around it are
                // kept. With products 1, "x" and 3, the order has the lines for 1 and 3.
                o.lines.append(CartLine::fromJson(item));
            } catch (const CartLineFormatError&) {
            }
        }
    // Entries that are no objects are skipped. In the others a missing quantity reads as 0 and a
    // missing unit as "pc". The ordered JSON type keeps the entries in document order, which
    // matters because the test compares lists.
    const Json& sent = JsonRead::field(doc, "sent");
    if (sent.is_object())
        for (auto it = sent.begin(); it != sent.end(); ++it)
            if (it->is_object())
                o.sent.append({QString::fromStdString(it.key()),
                               KotEntry{JsonRead::text(JsonRead::field(*it, "name")), JsonRead::optText(JsonRead::field(*it, "ml")),
                                        JsonRead::real(JsonRead::field(*it, "qty"), 0),
                                        JsonRead::text(JsonRead::field(*it, "unit"), QStringLiteral("pc"))}});
    return o;
}

// TableOrder's own reading is held against the plain reader above for many stored texts, sound and
// broken. A change to how either treats a missing field, a wrong kind or a repeated key shows up
// as a difference.
TEST(TableOrder, StoredLineDocumentsReadAsTheirWholeDocument) {
    TableOrder told = Kot::sent(orderOf("t1", {product(1, "Masala dosa", 2), openItem("Tea ☕", 12.5, 3)}));
    // Rice is added after the ticket, so the stored document has a line without a sent entry.
    told.lines.append(product(2, "Rice", 0.25, "kg", 80));
    told.lines[0].serials = {"SN1", "SN2"};
    told.lines[0].nameMl = QStringLiteral("മസാല ദോശ");
    const QString stored = readTextOr(told.toMap(), "lines", "");
    // The result is an array inside an array and so on: 3 levels give "[[[]]]".
    const auto nested = [](int levels) { return QString(levels, '[') + QString(levels, ']'); };
    // The last four texts sit on both sides of the depth limit. A name lies inside the document,
    // the items array and the item, so 61 more levels make 64 and 62 make 65. The unknown field
    // "x" lies inside the document only, so there 63 levels make 64 and 64 make 65.
    const QString docs[] = {
        stored,
        "",
        "[]",
        "null",
        "not json",
        "{}",
        "{} x",
        R"({"items": 5, "sent": []})",
        R"({"items": [1, "x", [], null, {}, {"p": 3}]})",
        // fields missing, null, of another kind, nested or unknown
        R"({"items": [{"p": null, "qty": null, "unit": null, "ml": null, "label": null, "sn": null}]})",
        R"({"items": [{"p": 12.9, "name": 5, "label": 123, "ml": true, "sn": ["A", 7, null, {"x": [1.0]}]}]})",
        R"({"items": [{"name": {"a": [1, {"b": null}], "c": 1e2}, "unit": [true, 2.50], "zz": {"p": [[]]}, "p": 4}]})",
        R"({"items": [{"open": true, "track": 1, "manual": "true", "fixed": -0.0, "stock": 0}]})",
        R"({"items": [{"name": "Caf\u00e9 \ud83d\ude00 \"x\"", "gst": 13, "price": 12.345678901234567}]})",
        // lines this version cannot read, between lines it can
        R"({"items": [{"p": 1}, {"p": "x"}, {"p": 2, "sn": 5}, {"p": 1e30}, {"qty": "2"}, {"p": 18446744073709551615}, {"p": 3}]})",
        R"({"items": [{"p": 9223372036854775807}, {"p": -0}, {"p": -9200000000000000000.5}, {"p": 1e2}]})",
        // a repeated key counts with its last value
        R"({"items": [{"name": "a", "p": 1, "name": "b", "p": {"x": 1}}, {"name": {"a": 1}, "name": "c"}]})",
        R"({"items": [{"p": 1}], "items": [{"p": 2}, {"p": 3}]})",
        R"({"items": [{"p": 1}], "items": {"p": 2}})",
        R"({"sent": {"p1": {"qty": 1}, "p2": {"qty": 2, "name": "Dosa"}, "p1": {"qty": 3, "unit": "kg"}}})",
        R"({"sent": {"p1": {"qty": 1}, "p2": {"qty": 2}, "p1": 5, "p3": [], "p4": {"qty": "2", "ml": 7, "unit": null}}})",
        R"({"sent": {"p1": {"qty": 1}}, "items": [], "sent": {"p9": {"name": ["x"]}}})",
        R"({"sent": {"p1": {"qty": 1}}, "sent": 4})",
        // not JSON: nothing at all
        R"({"items": [{"p": 1}], "sent": {"p1": {"qty": 1}}, "x": "\ud800"})",
        R"({"items": [{"p": 1}], "sent": {"p1": {"qty": 1}})",
        // nested 64 levels at most
        QStringLiteral(R"({"items": [{"p": 1, "name": %1}]})").arg(nested(61)),
        QStringLiteral(R"({"items": [{"p": 1, "name": %1}]})").arg(nested(62)),
        QStringLiteral(R"({"items": [{"p": 1}], "x": %1})").arg(nested(63)),
        QStringLiteral(R"({"items": [{"p": 1}], "x": %1})").arg(nested(64)),
    };
    for (const QString& doc : docs) {
        SCOPED_TRACE(doc.left(160).toStdString());
        // A valid row is the base and only its lines text is replaced, so any difference comes
        // from that text.
        Row row = orderOf("t1", {}).toMap();
        row.set("lines", doc);
        const TableOrder read = TableOrder::fromMap(row);
        const TableOrder whole = wholeDocumentRead(doc);
        EXPECT_EQ(read.lines, whole.lines);
        EXPECT_EQ(read.sent, whole.sent);
        // What a save keeps of the stored kitchen entries.
        TableOrder kept;
        kept.sent = whole.sent;
        // The sent part taken straight from the text must match what writing the decoded entries
        // would give. Both sides are decoded first, so spacing does not count.
        EXPECT_EQ(JsonRead::decode(TableOrder::sentText(doc)),
                  JsonRead::field(JsonRead::decode(readTextOr(kept.toMap(), "lines", "")), "sent"));
    }
    Row row = orderOf("t1", {}).toMap();
    row.set("lines", stored);
    // The loop only shows that two readers agree. Here the result is checked against the order
    // that was written, including its serials and second name.
    EXPECT_EQ(TableOrder::fromMap(row).lines, told.lines);
    EXPECT_EQ(TableOrder::fromMap(row).sent, told.sent);
}

TEST(TableRepository, ParcelsAndMoves) {
    TempShop shop;
    const QDateTime t0 = evening();
    shop.sync([&](Executor& ex) {
        // With no orders stored, numbering begins at 1.
        EXPECT_EQ(TableRepository::nextParcel(ex), 1);
        for (const char* key : {"p1", "p3", "t2", "t5"}) {
            TableOrder o = orderOf(key, {product(1, "Dosa", 1)});
            // The note records the key an order began with, so that it can still be recognised
            // after a move.
            o.note = key;
            TableRepository::save(ex, o, t0);
        }
        // Parcels 1 and 3 are open, so the lowest free number is 2 rather than 4. The order for
        // table t2 does not take it, since tables and parcels are numbered apart.
        EXPECT_EQ(TableRepository::nextParcel(ex), 2);

        const QList<TableOrder> before = TableRepository::all(ex);
        EXPECT_FALSE(TableRepository::move(ex, "t2", "Table 5", "t5", t0.addSecs(60)));  // taken
        EXPECT_FALSE(TableRepository::move(ex, "t9", "Table 6", "t6", t0.addSecs(60)));  // no order
        const QList<TableOrder> after = TableRepository::all(ex);
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].tableKey, before[i].tableKey);
            EXPECT_EQ(after[i].note, before[i].note);
            // An unchanged time shows that a refused move did not write to the order at all.
            EXPECT_EQ(after[i].updatedAt, before[i].updatedAt);
        }

        EXPECT_TRUE(TableRepository::move(ex, "t2", "Table 6", "t6", t0.addSecs(60)));
        EXPECT_FALSE(TableRepository::byKey(ex, "t2"));
        const TableOrder moved = *TableRepository::byKey(ex, "t6");
        EXPECT_EQ(moved.label, "Table 6");
        EXPECT_EQ(moved.note, "t2");
        // A move carries the whole order along with its start. Only the key, the label and the
        // time of the last change become new.
        EXPECT_EQ(moved.createdAt, t0);
        EXPECT_EQ(moved.updatedAt, t0.addSecs(60));
    });
}

// A restaurant's till: its clock, a table's order and the printer on a loopback socket.
struct Kitchen {
    // Members are destroyed in reverse order, so the clock, declared first, outlives the shop
    // whose container was given a clock made from it.
    ManualClock clock;
    TempShop shop;
    LoopbackPrinter printer;
    QObject screen;
    QList<KotTicket> shown;
    bool tell = true;  // the answer of the on-screen ticket

    Kitchen() {
        clock.now = QDateTime(QDate(2025, 3, 5), QTime(21, 5));
        shop.container().setClock(clock.clock());
        usePrinter(printer.address());
    }
    // Passing no address leaves the link set to network but without a printer, which is how a test
    // gets the ticket onto the screen.
    void usePrinter(const std::optional<QString>& address) {
        shop.container().read(printerSettingsProvider).update([&](PrinterSettings s) {
            s.link = PrinterLink::network;
            s.printerAddress = address;
            return s;
        });
    }
    // Waiting here makes sure the setting is stored before the next ticket is sent. Tests that
    // expect a print do not call this, as printing is on by default.
    void kotPrint(bool on) {
        awaitFuture(shop.container().read(settingsProvider).update([on](AppSettings s) {
            s.kotPrint = on;
            return s;
        }));
    }
    void save(const TableOrder& order) {
        shop.sync([&](Executor& ex) { TableRepository::save(ex, order, clock.now); });
    }
    std::optional<TableOrder> stored(const QString& key = QStringLiteral("t4")) {
        return shop.sync([key](Executor& ex) { return TableRepository::byKey(ex, key); });
    }
    // The answer is looked up when a ticket is shown and not when the hooks are made, so a test
    // may change tell between two sends. The hooks point at this Kitchen and must not outlive it.
    KotHooks hooks() {
        KotHooks h;
        h.show = [this](const KotTicket& t) {
            shown.append(t);
            return readyFuture(tell);
        };
        return h;
    }
    // This waits for the outcome, so a test that has to act while a send is under way calls the
    // sender itself or passes hooks of its own.
    KotResult send(const QString& key = QStringLiteral("t4"), std::optional<KotHooks> h = std::nullopt) {
        return awaitFuture(shop.container().read(kotSenderProvider).send(&screen, key, h ? *h : hooks()));
    }
};

TEST(SendKot, AFailedPrintUsesUpItsNumberAndMarksNothing) {
    Kitchen k;
    k.save(orderOf("t4", {product(1, "Masala dosa", 2), product(2, "Rice", 0.5, "kg")}));

    k.usePrinter(QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort()));
    const KotResult failed = k.send();
    EXPECT_EQ(failed.outcome, KotResult::Outcome::printFailed);
    EXPECT_EQ(failed.number, 1);
    EXPECT_TRUE(failed.message().startsWith("KOT did not print: ")) << failed.message().toStdString();
    EXPECT_FALSE(failed.failure.isEmpty());
    EXPECT_TRUE(k.stored()->kotPending());
    // The ticket number and the order's count are separate. The failed attempt took number 1 but
    // left the count at 0, so the next ticket is number 2 and brings the count to 1.
    EXPECT_EQ(k.stored()->kotCount, 0);

    k.usePrinter(k.printer.address());
    const KotResult printed = k.send();
    EXPECT_EQ(printed.outcome, KotResult::Outcome::printed);
    EXPECT_EQ(printed.number, 2);
    EXPECT_EQ(printed.message(), "KOT #2 printed for Table 4");
    // The bytes arrive over a socket, so the job has to be awaited before it is read.
    ASSERT_TRUE(k.printer.waitForJobs(1));
    const QByteArray ticket = k.printer.jobs().last();
    EXPECT_TRUE(ticket.contains("KOT #2")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("Masala dosa"));
    EXPECT_TRUE(ticket.contains("Rice"));
    EXPECT_FALSE(k.stored()->kotPending());
    EXPECT_EQ(k.stored()->kotCount, 1);
    EXPECT_TRUE(k.shown.isEmpty());

    // Nothing new takes no number.
    const KotResult again = k.send();
    EXPECT_EQ(again.outcome, KotResult::Outcome::nothingNew);
    EXPECT_EQ(again.number, 0);
    EXPECT_EQ(again.message(), "Nothing new for the kitchen");
    EXPECT_EQ(k.shop.sync([](Executor& ex) { return AppDatabase::getMeta(ex, "kot_seq"); }), "2");

    // Every line taken off: the cancellation is printed, then the order is gone.
    TableOrder cleared = *k.stored();
    cleared.lines.clear();
    k.save(cleared);
    const KotResult cancel = k.send();
    EXPECT_EQ(cancel.number, 3);
    ASSERT_TRUE(k.printer.waitForJobs(2));
    EXPECT_TRUE(k.printer.jobs().last().contains("CANCEL Masala dosa")) << k.printer.jobs().last().toStdString();
    EXPECT_TRUE(k.printer.jobs().last().contains("CANCEL Rice"));
    EXPECT_FALSE(k.stored());
    EXPECT_EQ(k.send().outcome, KotResult::Outcome::noOrder);

    // The first ticket of the next day is number 1; a broken count starts again too.
    k.clock.now = k.clock.now.addDays(1);
    k.save(orderOf("t4", {product(1, "Masala dosa", 1)}));
    EXPECT_EQ(k.send().number, 1);
    // The changed quantity gives the sender something to tell. With nothing new it would take no
    // number and the broken count would not be read.
    k.save(orderOf("t4", {product(1, "Masala dosa", 2)}));
    // The count stood at 1 for this day, so the next number would have been 2. Text that is no
    // number makes it start from 1 again.
    k.shop.sync([](Executor& ex) { AppDatabase::setMeta(ex, "kot_seq", "many"); });
    EXPECT_EQ(k.send().number, 1);
}

TEST(SendKot, OnScreenWhenNotPrintingAndMarkedOnlyWhenTold) {
    struct Case {
        const char* name;
        bool kotPrint;
        std::optional<QString> printer;
    };
    // Either reason is enough for the screen: the setting is off although an address is given, or
    // it is on and there is no address.
    const Case cases[] = {{"printing off", false, QStringLiteral("127.0.0.1:9")},
                          {"printing on without a printer", true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kitchen k;
        k.kotPrint(c.kotPrint);
        k.usePrinter(c.printer);
        TableOrder order = orderOf("p2", {product(1, "Masala dosa", 2)});
        order.note = "less spicy";
        k.save(order);

        k.tell = false;
        // A dismissed ticket has used number 1, which is why the one after it is number 2, yet its
        // lines stay pending and are offered again in full.
        const KotResult dismissed = k.send("p2");
        EXPECT_EQ(dismissed.outcome, KotResult::Outcome::notTold);
        EXPECT_EQ(dismissed.message(), "");
        EXPECT_TRUE(k.stored("p2")->kotPending());

        k.tell = true;
        const KotResult told = k.send("p2");
        EXPECT_EQ(told.outcome, KotResult::Outcome::told);
        EXPECT_EQ(told.message(), "KOT #2 sent for Parcel 2");
        ASSERT_EQ(k.shown.size(), 2);
        EXPECT_EQ(k.shown[1].number, 2);
        EXPECT_EQ(k.shown[1].label, "Parcel 2");
        EXPECT_EQ(k.shown[1].note, "less spicy");
        EXPECT_EQ(k.shown[1].changes, (QList<KotEntry>{{"Masala dosa", {}, 2, "pc"}}));
        EXPECT_FALSE(k.stored("p2")->kotPending());
        EXPECT_TRUE(k.printer.jobs().isEmpty());
    }
}

TEST(SendKot, ATicketAskedTwiceAtOnceGoesOnce) {
    Kitchen k;
    k.save(orderOf("t4", {product(1, "Masala dosa", 2)}));
    KotSender& sender = k.shop.container().read(kotSenderProvider);
    QFuture<KotResult> a = sender.send(&k.screen, "t4", k.hooks());
    // Both sends are started before either is awaited. The second must look at the order only
    // after the first has marked it, or it would find the same 2 dosas and print them again.
    QFuture<KotResult> b = sender.send(&k.screen, "t4", k.hooks());
    EXPECT_EQ(awaitFuture(a).outcome, KotResult::Outcome::printed);
    EXPECT_EQ(awaitFuture(b).outcome, KotResult::Outcome::nothingNew);
    ASSERT_TRUE(k.printer.waitForJobs(1));
    EXPECT_EQ(k.printer.jobs().size(), 1);
    EXPECT_EQ(k.stored()->kotCount, 1);
}

TEST(SendKot, LinesAddedWhilePrintingStayPending) {
    Kitchen k;
    k.save(orderOf("t4", {product(1, "Masala dosa", 2)}));
    KotHooks hooks = k.hooks();
    // The hook runs in the middle of a send, so the stored order is newer than the one the ticket
    // was made from.
    hooks.printing = [&](const QFuture<bool>&) {
        // The cart saves a new line while the ticket is on its way.
        k.save(orderOf("t4", {product(1, "Masala dosa", 2), product(3, "Tea", 1)}));
    };
    EXPECT_EQ(k.send("t4", hooks).outcome, KotResult::Outcome::printed);
    const TableOrder after = *k.stored();
    // The two checks rule out both wrong ways of marking. Writing back the order from before
    // printing would lose the tea, and marking the order as it now stands would count the tea as
    // told although no ticket named it.
    EXPECT_EQ(after.lines.size(), 2);
    EXPECT_EQ(Kot::changes(after), (QList<KotEntry>{{"Tea", {}, 1, "pc"}}));
}

TEST(SendKot, AScreenGoneShowsAndPrintsNothing) {
    Kitchen k;
    k.kotPrint(false);
    k.save(orderOf("t4", {product(1, "Masala dosa", 2)}));
    // The screen is a separate object on the heap because this test has to destroy it while the
    // Kitchen lives on.
    auto* screen = new QObject;
    QFuture<KotResult> f = k.shop.container().read(kotSenderProvider).send(screen, "t4", k.hooks());
    // The send has been started but its result not yet awaited. It has to notice that the screen
    // is gone before it shows a ticket, and leave the order pending for a later try.
    delete screen;
    const KotResult r = awaitFuture(f);
    EXPECT_EQ(r.outcome, KotResult::Outcome::screenGone);
    EXPECT_FALSE(r.sent());
    EXPECT_TRUE(k.shown.isEmpty());
    EXPECT_TRUE(k.stored()->kotPending());
}

}  // namespace table_orders_test
