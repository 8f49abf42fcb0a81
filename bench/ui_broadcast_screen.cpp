// The broadcast screen of a shop of 50,000 customers (20,000 with bills) and 5,000 leads.
//
// Refresh: the page's refresh from its start until all seven audience chips are counted
// and painted: every customer with balance and last khata entry, the latest bill of each
// customer and the leads read, the seven audiences built (mobile numbers cleaned, one
// person per phone, the 30- and 60-day cut-offs) and the chips painted. The raw baseline
// steps the same two queries on SQLite's C API, cleans the numbers and builds the same
// seven groups in plain C++ with the same dedupe, and paints the same chips. Goal: under
// 300 ms.
//
// A keystroke in the "Pick people" search over the 55,000 people: the list filtered and
// its first rows painted. The raw baseline filters the same names (lower case) and phones
// in plain C++ and paints the same rows. Goal: under 16 ms.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "data/repositories/customer_repository.h"
#include "net/storage_service.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/common/share_providers.h"
#include "screens/whatsapp/broadcast_providers.h"
#include "screens/whatsapp/broadcast_screen.h"
#include "standin/standin.h"
#include "theme/z_theme.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "whatsapp/broadcast_service.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

namespace bench_ui_broadcast_screen {

// Times a broadcast page refresh and a people-search keystroke, each beside a plain C++
// counterpart that does comparable work on the same data. prepare() installs the theme and builds
// one generated shop, which the four benchmarks share along with one lazily opened page and one
// lazily opened picker, so setup stays outside the timed loops. The raw refresh reads the same
// database file through its own connection, and the raw keystroke filters the people the page has
// already counted. summary() prints the paired times, then frees the picker, the page and the shop
// in that order, since the page is built on the shop's container.
const int kCustomers = zarvel_bench::sized(50000, 500);
const int kWithBills = zarvel_bench::sized(20000, 200);
const int kLeads = zarvel_bench::sized(5000, 50);
// Must stay lower case: the raw filter looks for it unchanged in lower-cased names. Chandran,
// Prakash and Radha contain it, so about one customer in six matches, and the generated leads do
// not.
const char* const kSearch = "ra";

// The length, 18, is repeated as the modulus where customers are generated, so a name added or
// removed here needs that number changed too. Customer 18 wraps round to index 0, Anil.
const char* const kNames[] = {"Anil", "Beena", "Chandran", "Deepa", "Eldho", "Fathima", "Gopal", "Hari", "Indu",
                              "Jaya", "Kiran", "Latha", "Manoj", "Nisha", "Omana", "Prakash", "Radha", "Sajan"};

// A picker that hands nothing: the benchmark picks no file.
class NoFilePicker : public FilePicker {
protected:
    // The future is already finished and holds an empty optional, so a caller gets its answer
    // without a dialog or a wait.
    QFuture<std::optional<PickedFile>> open(const QString&, const QStringList&, qint64, const QString&) override {
        return readyFuture(std::optional<PickedFile>());
    }
};

struct Shop : BenchShop {
    QTemporaryDir standInDir;
    std::unique_ptr<standin::StandIn> standIn;
    std::unique_ptr<ProviderContainer> container;
    NoFilePicker picker;
    // A fixed noon keeps bill ages and cut-offs the same on any day the benchmark runs: 30 days
    // back is 31 May 2025, 60 days back is 1 May.
    QDateTime now = QDateTime(QDate(2025, 6, 30), QTime(12, 0), Qt::LocalTime);

    Shop() {
        sqlite3* db = ex->handle();
        {
            RawStatement customer(db, "INSERT INTO customers (name, phone, created_at) VALUES (?, ?, "
                                      "'2024-01-01T08:00:00.000')");
            for (int c = 1; c <= kCustomers; ++c) {
                customer.text(1, std::string(kNames[c % 18]) + " " + std::to_string(c));
                // One in 25 without a usable mobile, one in 50 sharing the one before's.
                const long long mobile = c % 50 == 0 ? 9000000000LL + c - 1 : 9000000000LL + c;
                customer.text(2, c % 25 == 0 ? std::string("0484 2") + std::to_string(c % 100000)
                                             : "+91 " + std::to_string(mobile));
                customer.run();
                customer.clear();
            }
            RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, total, "
                                  "paid_amount, payment_method, cash_amount, status, items_count) "
                                  "VALUES (?, ?, ?, 'Customer', 100, 100, 100, 'cash', 100, 'completed', 1)");
            RawStatement credit(db, "INSERT INTO credit_entries (customer_id, type, amount, note, created_at) "
                                    "VALUES (?, 'credit', ?, 'Bill', ?)");
            // Declared outside the bill loop because the credit entry below reuses the text left
            // by the customer's third bill.
            char at[32];
            int no = 0;
            for (int c = 1; c <= kWithBills; ++c) {
                // The integer division gives a step of 2 at both sizes, so bills go to customers
                // 2, 4, 6 and so on up to 40,000 at full size. Odd ids and those above that stay
                // without a bill.
                const int customerId = c * (kCustomers / kWithBills);
                for (int b = 0; b < 3; ++b) {
                    // Spreads bill ages over 0 to 119 days so that both cut-offs divide the
                    // customers. For c = 1 the three bills are 7, 38 and 69 days old.
                    const QDateTime when = now.addDays(-((c * 7 + b * 31) % 120));
                    std::snprintf(at, sizeof at, "%s", when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8().constData());
                    bill.text(1, "INV-" + std::to_string(++no));
                    bill.text(2, at);
                    sqlite3_bind_int(bill.st, 3, customerId);
                    bill.run();
                    bill.clear();
                }
                // Every fourth billed customer gets one credit entry of 50 to 949, which gives the
                // audience of people who owe money its members.
                if (c % 4 == 0) {
                    sqlite3_bind_int(credit.st, 1, customerId);
                    sqlite3_bind_double(credit.st, 2, 50.0 + c % 900);
                    credit.text(3, at);
                    credit.run();
                    credit.clear();
                }
            }
        }
        // The statements above went out of scope with their block, before the connection they were
        // prepared on is let go. That connection is dropped before the container opens the same
        // directory.
        endBulkLoadAsShop(db);
        ex.reset();

        standin::StandIn::Options options;
        options.stateDir = standInDir.path();
        standIn = std::make_unique<standin::StandIn>(options);
        standIn->start();
        standIn->addShop(QStringLiteral("shop-1"), QStringLiteral("+91 98470 12345"));

        container = std::make_unique<ProviderContainer>(dir.path());
        // The app's clock returns the same moment the bills were dated from, so its 30- and 60-day
        // audiences match those the raw side works out from now.
        container->setClock([this] { return now; });
        container->storage().saveString(QStringLiteral("tenant_id"), QStringLiteral("shop-1"));
        nlohmann::ordered_json leads = nlohmann::ordered_json::array();
        // Every third lead has an empty name, which makes the picker show a phone as the title.
        // Every tenth reuses a customer's mobile: lead 10 gets 9000000011, the number of customer
        // 11. These 500 overlaps at full size exercise the one-person-per-phone rule.
        for (int i = 0; i < kLeads; ++i)
            leads.push_back({{"name", i % 3 ? "Lead " + std::to_string(i) : ""},
                             {"phone", std::to_string(i % 10 == 0 ? 9000000000LL + 1 + i : 8000000000LL + i)}});
        container->storage().saveString(QString::fromLatin1(BroadcastService::leadsKey), QString::fromStdString(leads.dump()));
        container->overrideProvider<BroadcastService>(broadcastServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<BroadcastService>(c.storage(), c.read(deviceServiceProvider), picker,
                                                      ServiceClient(standIn->url()));
        });
        std::printf("generated %d customers, %d of them with bills, and %d leads in %.1f s\n", kCustomers, kWithBills,
                    kLeads, timer.elapsed() / 1000.0);
    }
};

// Handed out by reference so that shop() can fill the slot on first use and summary() can empty it
// explicitly instead of leaving the shop to static destruction.
std::unique_ptr<Shop>& shopSlot() {
    static std::unique_ptr<Shop> s;
    return s;
}

Shop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<Shop>();
    return *s;
}

BroadcastScreen*& page() {
    static BroadcastScreen* p = nullptr;
    return p;
}

// Whichever benchmark runs first pays for opening the page, before its timed loop. The wait ends
// once the people are counted and credits() has a value, so later callers find both loaded.
BroadcastScreen& openPage() {
    if (!page()) {
        page() = new BroadcastScreen(*shop().container);
        page()->resize(720, 900);
        page()->show();
        bool counted = false;
        QObject::connect(page(), &BroadcastScreen::peopleCounted, [&counted] { counted = true; });
        spinUntil([&] { return counted && page()->credits().has_value(); });
    }
    return *page();
}

void BM_Refresh(benchmark::State& state) {
    BroadcastScreen& p = openPage();
    // The size is raised to at least 1 by 1 because a QImage with a zero side is null and cannot
    // be painted on.
    QImage chips(p.audienceChips()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bool counted = false;
        // Connected before the refresh starts so the signal cannot be missed, and disconnected in
        // the same pass because the lambda refers to a flag that dies with the iteration.
        const QMetaObject::Connection c =
            QObject::connect(&p, &BroadcastScreen::peopleCounted, [&counted] { counted = true; });
        const QFuture<void> refreshed = p.refreshPage();
        spinUntil([&] { return counted; });
        p.audienceChips()->render(&chips);
        QObject::disconnect(c);
        // The chips can be counted before the whole refresh has ended. The remainder is waited for
        // off the clock, so it neither adds to this time nor overlaps the next refresh.
        state.PauseTiming();
        spinUntil([&] { return refreshed.isFinished(); });
        state.ResumeTiming();
        benchmark::DoNotOptimize(chips.constBits());
    }
}

// Plain C++: the bare mobile number in a phone text, or "".
std::string cleanRaw(const unsigned char* phone) {
    // A null phone skips the loop and comes out as "", the same as one with no digits.
    std::string digits;
    for (const unsigned char* p = phone; p && *p; ++p)
        if (*p >= '0' && *p <= '9') digits += char(*p);
    // Keeping the last ten digits drops a country code: "+91 9000000001" has twelve digits and
    // becomes 9000000001.
    if (digits.size() > 10) digits = digits.substr(digits.size() - 10);
    // Both lengths of generated landline fail here. Customer 25's "0484 225" has seven digits;
    // customer 25000's "0484 225000" has ten but starts with 0.
    if (digits.size() != 10 || digits[0] < '6') return {};
    return digits;
}

void BM_RefreshRaw(benchmark::State& state) {
    BroadcastScreen& p = openPage();
    const QString path = QDir(shop().dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    // Taking the SQL text from the repository keeps the raw side on the same customer query as the
    // app when that query changes.
    const auto [listSql, listArgs] = CustomerRepository::listQuery(false, QString(), -1, 0);
    RawStatement list(db, listSql.toUtf8().constData());
    RawStatement bills(db, "SELECT customer_id, MAX(created_at) AS at FROM sales WHERE customer_id IS NOT NULL AND "
                           "status != 'void' GROUP BY customer_id");
    const QString leadsText = shop().container->storage().getString(QString::fromLatin1(BroadcastService::leadsKey)).value_or("[]");
    // Written in the same fixed-width, year-first format as the stored dates, so comparing the
    // strings orders them by time with no parsing.
    const std::string recent = shop().now.addDays(-30).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    const std::string away = shop().now.addDays(-60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    ZFilterChips chips;
    chips.setWrap(true);
    chips.resize(p.audienceChips()->size());
    QImage image(chips.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    struct Person {
        std::string name, phone, seen;
        double balance;
    };
    for (auto _ : state) {
        // Indexed directly by customer id, which runs from 1 to kCustomers here. An empty string
        // means no bill was found.
        std::vector<std::string> lastBill(kCustomers + 2);
        while (sqlite3_step(bills.st) == SQLITE_ROW) {
            const int id = sqlite3_column_int(bills.st, 0);
            // Ids outside the table are passed over. The text is copied into the string because
            // SQLite's pointer lasts just until the next step.
            if (id >= 0 && id < int(lastBill.size()))
                lastBill[size_t(id)] = reinterpret_cast<const char*>(sqlite3_column_text(bills.st, 1));
        }
        sqlite3_reset(bills.st);
        std::vector<Person> customers;
        customers.reserve(kCustomers);
        const int bound = sqlite3_bind_parameter_count(list.st);
        // Gives the parameters -1 and then 0, as in the last two arguments to listQuery above;
        // SQLite takes a negative LIMIT as no limit. Binding needs a statement that is not
        // mid-run, hence the reset after each pass.
        for (int i = 1; i <= bound; ++i) sqlite3_bind_int(list.st, i, i == 1 ? -1 : 0);
        while (sqlite3_step(list.st) == SQLITE_ROW) {
            Person person;
            const int id = sqlite3_column_int(list.st, 0);
            person.name = reinterpret_cast<const char*>(sqlite3_column_text(list.st, 1));
            person.phone = cleanRaw(sqlite3_column_text(list.st, 2));
            const int columns = sqlite3_column_count(list.st);
            // Balance and last activity are read by position from the end, so columns added
            // earlier in the query do no harm, but these two must remain the last.
            person.balance = sqlite3_column_double(list.st, columns - 2);
            const unsigned char* activity = sqlite3_column_text(list.st, columns - 1);
            std::string seen = activity ? reinterpret_cast<const char*>(activity) : "";
            // Keeps the later of the last khata entry and the last bill. Customer 8 has an entry
            // of 1 April and bills of 1 April, 2 May and 2 June, so 2 June is kept and the
            // customer counts as recent.
            if (id < int(lastBill.size()) && lastBill[size_t(id)] > seen) seen = lastBill[size_t(id)];
            person.seen = std::move(seen);
            // People without a usable mobile are dropped before any grouping, so they are missing
            // from every count: 2,000 of the 50,000 at full size.
            if (!person.phone.empty()) customers.push_back(std::move(person));
        }
        sqlite3_reset(list.st);
        const nlohmann::json leadsJson = nlohmann::json::parse(leadsText.toStdString());
        // Lead phones are used as stored. The shop writes them as ten bare digits, so they compare
        // equal to cleaned customer phones.
        std::vector<Person> leads;
        for (const auto& l : leadsJson) leads.push_back({l["name"], l["phone"], {}, 0});
        int counts[7] = {};
        // Counts distinct phones for one chip. The test runs before the insert, so a customer who
        // fails it does not claim the phone. Leads skip the test and come after customers, so a
        // shared phone is counted once: the group of both holds 48,000 customers plus 4,500 new
        // leads, 52,500 at full size.
        const auto group = [&](int slot, auto keep, bool withCustomers, bool withLeads) {
            std::unordered_set<std::string> phones;
            phones.reserve(customers.size() + leads.size());
            if (withCustomers)
                for (const Person& c : customers)
                    if (keep(c) && phones.insert(c.phone).second) ++counts[slot];
            if (withLeads)
                for (const Person& l : leads)
                    if (phones.insert(l.phone).second) ++counts[slot];
        };
        group(0, [](const Person&) { return true; }, true, false);
        // The small margin keeps a fraction left over from adding doubles from counting as money
        // owed.
        group(1, [](const Person& c) { return c.balance > 0.009; }, true, false);
        group(2, [&](const Person& c) { return !c.seen.empty() && c.seen > recent; }, true, false);
        // Someone with no bill or entry counts as away. The limits leave a gap: a person last seen
        // 45 days ago is in neither this group nor the recent one.
        group(3, [&](const Person& c) { return c.seen.empty() || c.seen <= away; }, true, false);
        group(5, [](const Person&) { return false; }, false, true);
        group(6, [](const Person&) { return true; }, true, true);
        QList<ZChoice> options;
        for (int i = 0; i < 7; ++i)
            options.append({i, BroadcastAudiences::label(BroadcastAudiences::all[size_t(i)]) + QStringLiteral(" · ") +
                                   QString::number(counts[i]),
                            {}});
        chips.setOptions(options);
        chips.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    sqlite3_close(db);
}

BroadcastPeoplePicker*& picker() {
    static BroadcastPeoplePicker* p = nullptr;
    return p;
}

void BM_PickerKeystroke(benchmark::State& state) {
    BroadcastScreen& p = openPage();
    // The picker is built, shown and laid out once, off the clock, and stays open for later
    // repetitions and for the raw side to take its size from.
    if (!picker()) {
        picker() = new BroadcastPeoplePicker(p.people(BroadcastAudience::everyone), {});
        picker()->resize(600, 700);
        picker()->show();
        QCoreApplication::processEvents();
    }
    BroadcastPeoplePicker& sheet = *picker();
    QImage screen(sheet.list()->viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    bool typed = false;
    int shownTyped = 0;
    for (auto _ : state) {
        // Passes alternate between typing the term and clearing it, so the mean covers both a
        // short result and the full list. The first pass types, so even a single iteration records
        // a shown count.
        typed = !typed;
        // What a keystroke in the search field runs: the filter, then the list from its top.
        sheet.model()->search(typed ? QString::fromLatin1(kSearch) : QString());
        sheet.list()->scrollToTop();
        sheet.list()->viewport()->render(&screen);
        if (typed) shownTyped = sheet.model()->shownCount();
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["shown"] = double(shownTyped);
}

void BM_PickerKeystrokeRaw(benchmark::State& state) {
    BroadcastScreen& p = openPage();
    const QList<BroadcastPerson> everyone = p.people(BroadcastAudience::everyone);
    std::vector<std::string> names, phones;
    for (const BroadcastPerson& person : everyone) {
        // Lower-casing happens before the loop, so the raw time covers matching and painting
        // alone.
        names.push_back(person.name.toLower().toStdString());
        phones.push_back(person.phone.toStdString());
    }
    QListView view;
    // The view holds no rows and serves just to size the paint area. In random order the picker
    // may not exist yet, and then 600 by 300 is used.
    view.resize(picker() ? picker()->list()->size() : QSize(600, 300));
    QImage screen(view.viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    std::vector<int> shown;
    bool typed = false;
    int shownTyped = 0;
    for (auto _ : state) {
        typed = !typed;
        const std::string term = typed ? kSearch : "";
        shown.clear();
        for (size_t i = 0; i < names.size(); ++i)
            if (term.empty() || names[i].find(term) != std::string::npos || phones[i].find(term) != std::string::npos)
                shown.push_back(int(i));
        if (typed) shownTyped = int(shown.size());
        // The same rows painted: as many as fit, by the same kit painter.
        QPainter painter(&screen);
        // One more than the whole rows that fit, for a row cut off at the bottom: 300 pixels give
        // 6 + 1 = 7. The minimum keeps a short result from being indexed past its end.
        const int rows = std::min<int>(int(shown.size()), view.viewport()->height() / 48 + 1);
        for (int r = 0; r < rows; ++r) {
            ZListRowSpec spec;
            const BroadcastPerson& person = everyone[shown[size_t(r)]];
            spec.title = person.name.isEmpty() ? person.phone : person.name;
            spec.subtitle = person.name.isEmpty() ? QString() : person.phone;
            spec.compact = true;
            spec.trailing = QSizeF(22, 22);
            // The width is 8 less than the image because the row is shifted 4 to the right,
            // leaving 4 free on both sides.
            const ZListRowLayout layout = ZListRowLayout::of(spec, screen.width() - 8, ZTheme::text());
            // Saving and restoring around each row keeps the shifts from adding up down the list.
            painter.save();
            painter.translate(4, r * 48);
            zPaintListRow(painter, spec, layout, ZTheme::colors());
            painter.restore();
        }
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["shown"] = double(shownTyped);
}

void timed(zarvel_bench::Bench* b) {
    // Wall time is used because a refresh waits on work done off the UI thread, which this
    // thread's CPU time would leave out.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(6)->ReportAggregatesOnly(true);
}

// summary() looks these benchmarks up by function name, so a rename has to be made there as well.
ZARVEL_BENCHMARK(ui_broadcast_screen, BM_Refresh)->Apply(timed);
ZARVEL_BENCHMARK(ui_broadcast_screen, BM_RefreshRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_broadcast_screen, BM_PickerKeystroke)->Apply(timed);
ZARVEL_BENCHMARK(ui_broadcast_screen, BM_PickerKeystrokeRaw)->Apply(timed);

void prepare() {
    // The theme goes in before any widget exists, and the shop is generated here so that its long
    // load falls in no benchmark's time.
    ZTheme::install();
    shop();
}

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    // A pair is printed when ratio() reports success, which also fills ours and raw; otherwise its
    // line is left out.
    if (reporter.ratio("BM_Refresh", "BM_RefreshRaw", ours, raw))
        std::printf("broadcast refresh to the seven audience counts painted, %d customers and %d leads: %.1f ms (goal "
                    "under 300 ms); raw queries, dedupe and paint %.1f ms, ratio %.2f\n",
                    kCustomers, kLeads, ours, raw, ours / raw);
    if (reporter.ratio("BM_PickerKeystroke", "BM_PickerKeystrokeRaw", ours, raw))
        std::printf("a keystroke in the people search over %d people, shown rows painted: %.2f ms (goal under 16 ms); "
                    "raw filter and paint %.2f ms, ratio %.2f\n",
                    kCustomers + kLeads, ours, raw, ours / raw);
    // Deleting a null pointer does nothing, so this also works when a benchmark was not run. The
    // slots are set back to null so that no stale pointer remains in them.
    delete picker();
    picker() = nullptr;
    delete page();
    page() = nullptr;
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_broadcast_screen, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_broadcast_screen
