#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// What purchases still owe after their suppliers' payments, worked out from the rows of the
// statement that reads their debts, with nothing of ours in between: each row is one debt (the
// supplier, its balance "b", the debt's time, its id, 1 for a purchase entry without a
// purchase, then its amount, or a purchase's total, paid amount and returns on account), and
// each supplier's balance is given to their debts from the newest back, as SupplierDues does.
namespace rawdues {

inline double r2(double x) { return std::round(x * 100.0) / 100.0; }
inline bool owed(double x) { return x - 0.009 > 1e-9; }
// A purchase's own due: what it left unpaid less its returns on account, from 0.005.
inline double ownDue(double total, double paid, double returned) {
    const double d = std::max(0.0, total - paid) - returned;
    return d >= 0.005 ? d : 0.0;
}

// The debts' statement: its second column is the supplier's balance "b".
inline bool readsDebts(sqlite3_stmt* st) {
    return sqlite3_column_count(st) >= 8 && std::string_view(sqlite3_column_name(st, 1)) == "b";
}

struct Debts {
    struct Debt {
        std::string at;
        int loose;
        sqlite3_int64 id;
        double due;
    };
    std::map<sqlite3_int64, std::pair<double, std::vector<Debt>>> bySupplier;

    // A row of the debts' statement.
    void add(sqlite3_stmt* st) {
        const int loose = sqlite3_column_int(st, 4);
        const double due = loose ? sqlite3_column_double(st, 5)
                                 : ownDue(sqlite3_column_double(st, 5), sqlite3_column_double(st, 6),
                                          r2(sqlite3_column_double(st, 7)));
        if (!owed(due)) return;
        auto& mine = bySupplier[sqlite3_column_int64(st, 0)];
        mine.first = r2(sqlite3_column_double(st, 1));
        mine.second.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), loose,
                               sqlite3_column_int64(st, 3), due});
    }
    // What each supplier's balance covers of each of their purchases, to paise, by purchase id
    // (a purchase not reached covers nothing).
    std::map<sqlite3_int64, double> covered() {
        std::map<sqlite3_int64, double> out;
        for (auto& [supplier, mine] : bySupplier) {
            std::sort(mine.second.begin(), mine.second.end(), [](const Debt& a, const Debt& b) {
                return std::tie(a.at, a.loose, a.id) > std::tie(b.at, b.loose, b.id);
            });
            double left = mine.first;
            for (const Debt& d : mine.second) {
                const double part = std::clamp(left, 0.0, d.due);
                if (!d.loose) out[d.id] = owed(part) ? r2(part) : 0.0;
                left -= d.due;
            }
        }
        return out;
    }
};

}  // namespace rawdues
