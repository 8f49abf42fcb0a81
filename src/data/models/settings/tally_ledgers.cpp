/*
 * Turns the Tally ledger names into JSON and back, and hashes them for use as a key. Reading
 * starts from the defaults and overwrites a name only when the JSON holds a non-blank one.
 */
#include "data/models/settings/tally_ledgers.h"

#include "utils/json_read.h"

#include <QHashFunctions>

using Json = nlohmann::ordered_json;

Json TallyLedgers::toJson() const {
    using JsonRead::str;
    return Json{{"company", str(company)}, {"cash", str(cash)},   {"bank", str(bank)},
                {"sales", str(sales)},     {"cgst", str(cgst)},   {"sgst", str(sgst)},
                {"round", str(round)},     {"byName", byName},    {"debtors", str(debtors)}};
}

TallyLedgers TallyLedgers::fromJson(const Json& v) {
    TallyLedgers t;
    if (!v.is_object()) return t;
    // A missing key or null gives the default; any other value its text, trimmed.
    auto text = [&v](const char* key, QString& into) {
        const QString read = JsonRead::text(JsonRead::field(v, key)).trimmed();
        // A blank text leaves the default already in the field: "  " for "cash" keeps "Cash",
        // while the company stays "".
        if (!read.isEmpty()) into = read;
    };
    text("company", t.company);
    text("cash", t.cash);
    text("bank", t.bank);
    text("sales", t.sales);
    text("cgst", t.cgst);
    text("sgst", t.sgst);
    text("round", t.round);
    t.byName = JsonRead::notFalse(JsonRead::field(v, "byName"));
    text("debtors", t.debtors);
    return t;
}

std::size_t qHash(const TallyLedgers& t, std::size_t seed) {
    // A field added to the struct joins the defaulted operator== by itself, but has to be added
    // here by hand.
    return qHashMulti(seed, t.company, t.cash, t.bank, t.sales, t.cgst, t.sgst, t.round, t.byName, t.debtors);
}
