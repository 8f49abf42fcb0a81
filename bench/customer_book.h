#pragma once

#include "bench_alternate.h"
#include "data/db/executor.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "raw_sqlite.h"
#include "utils/iso_time.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// A generated customer book (customers and their khata entries) and the raw side's reading
// of its rows: what the benchmarks of the customer screens and of the shop at scale share.
namespace customer_book {

inline const std::array<const char*, 24> kFirst = {"Ramesh", "Suresh", "Anil",  "Bala",   "Lakshmi", "Fathima",
                                                   "Joseph", "Mary",   "Ravi",  "Priya",  "Arun",    "Deepa",
                                                   "Gopal",  "Hari",   "Indu",  "Jaya",   "Kiran",   "Latha",
                                                   "Manoj",  "Nisha",  "Omana", "Prakash", "Radha",  "Sajan"};
inline const std::array<const char*, 16> kLast = {"Kumar", "Nair",   "Menon", "Pillai", "Thomas",  "George",
                                                  "Varghese", "Iyer", "Das",  "Babu",   "Krishnan", "Mathew",
                                                  "Joseph", "Rao",    "Shetty", "Khan"};

// Inserts customers 1 to `customers` into an open bulk load, then `entries` khata entries
// (credits, some payments and returns) falling on every fourth of the first 96 % of them,
// about a quarter of the book.
inline void insert(sqlite3* db, int customers, int entries) {
    std::mt19937 rng(7);
    RawStatement customer(db, "INSERT INTO customers (name, phone, address, notes, created_at, price_list, "
                              "gstin) VALUES (?, ?, ?, ?, ?, ?, ?)");
    char at[32];
    for (int i = 1; i <= customers; ++i) {
        const std::string name = std::string(kFirst[rng() % kFirst.size()]) + " " + kLast[rng() % kLast.size()] + " " +
                                 std::to_string(i % 97);
        const std::string phone = std::to_string(7000000000LL + rng() % 2999999999LL);
        std::snprintf(at, sizeof at, "2024-%02d-%02dT%02d:%02d:%02d.%03d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                      (i * 7) % 60, i % 1000);
        sqlite3_bind_text(customer.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(customer.st, 2, phone.c_str(), -1, SQLITE_TRANSIENT);
        if (i % 3 == 0) sqlite3_bind_text(customer.st, 3, "MG Road, Kochi", -1, SQLITE_STATIC);
        if (i % 5 == 0) sqlite3_bind_text(customer.st, 4, "Pays on Fridays", -1, SQLITE_STATIC);
        sqlite3_bind_text(customer.st, 5, at, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(customer.st, 6, i % 10 == 0 ? "wholesale" : "retail", -1, SQLITE_STATIC);
        if (i % 20 == 0) sqlite3_bind_text(customer.st, 7, "32ABCDE1234F1Z5", -1, SQLITE_STATIC);
        customer.insert();
    }
    const int owing = std::max(1, customers * 6 / 25);
    RawStatement entry(db, "INSERT INTO credit_entries (customer_id, type, amount, note, created_at) "
                           "VALUES (?, ?, ?, ?, ?)");
    for (int i = 1; i <= entries; ++i) {
        const int customerId = 1 + int(rng() % unsigned(owing)) * 4;
        const int kind = int(rng() % 10);
        const char* type = kind < 6 ? "credit" : kind < 9 ? "payment" : "return";
        std::snprintf(at, sizeof at, "2025-%02d-%02dT%02d:%02d:00.000", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        sqlite3_bind_int(entry.st, 1, customerId);
        sqlite3_bind_text(entry.st, 2, type, -1, SQLITE_STATIC);
        sqlite3_bind_double(entry.st, 3, double(rng() % 200000) / 100.0);
        sqlite3_bind_text(entry.st, 4, "Bill INV-0001", -1, SQLITE_STATIC);
        sqlite3_bind_text(entry.st, 5, at, -1, SQLITE_TRANSIENT);
        entry.run();
    }
}

inline QString columnText(sqlite3_stmt* st, int i) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

inline std::optional<QString> columnOptText(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return columnText(st, i);
}

// The customer that Customer::fromMap reads, straight from the columns at `at`: id,
// name, phone, address, notes, price_list, gstin and created_at.
struct CustomerColumns {
    int id, name, phone, address, notes, priceList, gstin, createdAt;
};

inline Customer rawCustomer(sqlite3_stmt* st, const CustomerColumns& at) {
    Customer c;
    c.id = sqlite3_column_int64(st, at.id);
    c.name = columnText(st, at.name);
    c.phone = columnText(st, at.phone);
    c.address = columnOptText(st, at.address);
    c.notes = columnOptText(st, at.notes);
    c.priceList = fromName(columnOptText(st, at.priceList), PriceList::retail);
    if (const auto gstin = columnOptText(st, at.gstin)) {
        const QString trimmed = gstin->trimmed();
        if (!trimmed.isEmpty()) c.gstin = trimmed;
    }
    if (const auto createdAt = parseIso(columnText(st, at.createdAt))) c.createdAt = *createdAt;
    return c;
}

// A row of the customer list (CustomerRepository::listQuery's columns) read raw into its record.
inline CustomerWithBalance rawListed(sqlite3_stmt* st) {
    CustomerWithBalance out;
    out.customer = rawCustomer(st, {0, 1, 2, 3, 4, 5, 6, 7});
    out.balance = sqlite3_column_double(st, 8);
    if (const auto last = columnOptText(st, 9)) out.lastActivity = parseIso(*last);
    return out;
}

// The whole list streamed (CustomerRepository::forEach: each customer handed on as its row
// is read, as the export and the import's matching take it), against the same statement
// stepped raw into one record at a time, alternating.
inline void streamedAgainstRaw(benchmark::State& state, Executor& ex, bool duesOnly) {
    const auto [sql, args] = CustomerRepository::listQuery(duesOnly, QString(), -1, 0);
    RawStatement list(ex.handle(), sql.toUtf8().constData());
    const auto raw = [&] {
        double sum = 0;
        sqlite3_bind_int(list.st, 1, -1);
        sqlite3_bind_int(list.st, 2, 0);
        while (sqlite3_step(list.st) == SQLITE_ROW) sum += rawListed(list.st).balance;
        sqlite3_reset(list.st);
        return sum;
    };
    const auto ours = [&] {
        double sum = 0;
        CustomerRepository::forEach(ex, duesOnly, [&](const CustomerWithBalance& c) { sum += c.balance; });
        return sum;
    };
    if (ours() != raw()) state.SkipWithError("the two reads differ");
    alternate(state, ours, raw);
    state.SetLabel(duesOnly ? "dues, largest first" : "all, by name");
}

// The top-level statements a read of ours runs, with their values written in.
class Captured {
public:
    template <class F>
    Captured(Executor& ex, F&& read) : m_db(ex.handle()) {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &Captured::onTrace, this);
        benchmark::DoNotOptimize(read());
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        for (const std::string& sql : m_sql) m_statements.push_back(std::make_unique<RawStatement>(m_db, sql));
    }
    size_t size() const { return m_sql.size(); }

    // Steps every statement to its end, every column read out (texts into QStrings).
    qsizetype replay() {
        QStringList texts;
        qsizetype values = 0;
        for (const auto& st : m_statements) {
            while (sqlite3_step(st->st) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(st->st);
                for (int i = 0; i < columns; ++i) {
                    switch (sqlite3_column_type(st->st, i)) {
                    case SQLITE_INTEGER: values += sqlite3_column_int64(st->st, i) != 0; break;
                    case SQLITE_FLOAT: values += sqlite3_column_double(st->st, i) != 0; break;
                    case SQLITE_TEXT: texts.append(columnText(st->st, i)); break;
                    default: break;
                    }
                }
            }
            sqlite3_reset(st->st);
        }
        return values + texts.size();
    }

private:
    static int onTrace(unsigned, void* self, void* stmt, void*) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && std::strncmp(sql, "--", 2) != 0) static_cast<Captured*>(self)->m_sql.emplace_back(sql);
        sqlite3_free(sql);
        return 0;
    }

    sqlite3* m_db;
    std::vector<std::string> m_sql;
    std::vector<std::unique_ptr<RawStatement>> m_statements;
};

// One read of the customer screens against the statements it ran, stepped raw, alternating.
template <class F>
void screenReadAgainstRaw(benchmark::State& state, Executor& ex, F&& read, const std::string& label) {
    Captured raw(ex, read);
    state.counters["statements"] = double(raw.size());
    alternate(state, read, [&] { return raw.replay(); });
    state.SetLabel(label);
}

}  // namespace customer_book
