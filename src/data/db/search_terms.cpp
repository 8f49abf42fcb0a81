/*
 * Gives a SQLite connection two SQL functions, search_words and search_terms, that cut text with
 * FTS5's own tokenizer, so their words split and fold as those of the words index do. The install
 * step fetches the FTS5 interface from the connection, creates one tokenizer and hands it to both
 * functions as their user data. It must run before any statement that calls them, the queue's
 * triggers included. The terms go back as a JSON array, which the index's statements unpack with
 * json_each.
 */
#include "data/db/search_terms.h"

#include "data/db/sql_error.h"

#include <sqlite3.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace search_terms {

// The options of the words index's tokenizer (SearchIndex makes "products_words" with them).
const char* const kTokenizer = "unicode61";
// Names and values alternate. They must equal the options in the CREATE statement of
// "products_words", or the two would cut the same name differently.
const char* kOptions[] = {"remove_diacritics", "2", "categories", "L* N* Co M*"};

// One connection's tokenizer: its instance keeps scratch space, so it is never shared
// between connections (and so between threads).
struct Tokenizer {
    fts5_tokenizer api{};
    Fts5Tokenizer* instance = nullptr;
    // The instance is null until xCreate succeeds, and xDelete may not be filled in before then.
    ~Tokenizer() {
        if (instance) api.xDelete(instance);
    }
};

// FTS5 hands out its interface by writing to a pointer bound under exactly this type name; the
// result stays null when FTS5 is absent.
fts5_api* fts5Of(sqlite3* db) {
    fts5_api* out = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(st, 1, static_cast<void*>(&out), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return out;
}

using Words = std::vector<std::string>;

// The token is valid only during the call and has no terminating zero, so it is copied by length.
int collect(void* ctx, int flags, const char* token, int n, int, int) {
    if (!(flags & FTS5_TOKEN_COLOCATED)) static_cast<Words*>(ctx)->emplace_back(token, size_t(n));
    return SQLITE_OK;
}

Words wordsOf(Tokenizer& t, std::string_view text) {
    Words out;
    if (!text.empty())
        t.api.xTokenize(t.instance, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), int(text.size()), collect);
    return out;
}

// The text is asked for before its byte count, since that call may convert the value. NULL reads
// as empty.
std::string_view textOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}

// The name without hyphens, apostrophes (straight and curly) and points; empty when it
// has none, as the words index keeps it.
std::string joinedOf(std::string_view name) {
    static constexpr std::string_view curly = "\xE2\x80\x99";
    std::string out;
    bool cut = false;
    for (size_t i = 0; i < name.size();) {
        if (name[i] == '-' || name[i] == '\'' || name[i] == '.') {
            cut = true;
            ++i;
        } else if (name.substr(i, curly.size()) == curly) {
            cut = true;
            i += curly.size();
        } else {
            out += name[i++];
        }
    }
    return cut ? out : std::string();
}

void appendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void searchTerms(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto& t = *static_cast<Tokenizer*>(sqlite3_user_data(ctx));
    const std::string_view name = textOf(argv[0]);
    Words terms;
    for (const std::string& column : {std::string(name), joinedOf(name), std::string(textOf(argv[1]))}) {
        const Words words = wordsOf(t, column);
        if (words.empty()) continue;
        // "Coca-Cola" gives "coca" and "cola", then "cocacola" from the joined form; "coca" and
        // "cocacola" also go in behind kFirst.
        terms.push_back(SearchTerms::kFirst + words.front());
        terms.insert(terms.end(), words.begin(), words.end());
    }
    // Sorting lets unique drop repeats, which the primary key of "products_terms" would refuse.
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::string out = "[";
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, terms[i]);
    }
    out += ']';
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void searchWords(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto& t = *static_cast<Tokenizer*>(sqlite3_user_data(ctx));
    std::string out;
    for (const std::string& w : wordsOf(t, textOf(argv[0]))) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void deleteTokenizer(void* p) { delete static_cast<Tokenizer*>(p); }

}  // namespace search_terms

void SearchTerms::install(sqlite3* db) {
    using namespace search_terms;
    fts5_api* fts5 = fts5Of(db);
    auto t = std::make_unique<Tokenizer>();
    void* context = nullptr;
    if (!fts5 || fts5->xFindTokenizer(fts5, kTokenizer, &context, &t->api) != SQLITE_OK ||
        t->api.xCreate(context, kOptions, int(std::size(kOptions)), &t->instance) != SQLITE_OK)
        throw SqlError(SQLITE_ERROR, QStringLiteral("The full-text tokenizer is not available"));
    // Both functions share the one tokenizer; the second registration owns it.
    Tokenizer* shared = t.release();
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "search_words", 1, flags, shared, searchWords, nullptr, nullptr, nullptr);
    // SQLite runs deleteTokenizer even when this registration fails, so only a failed first one
    // deletes here.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "search_terms", 2, flags, shared, searchTerms, nullptr, nullptr,
                                        deleteTokenizer);
    else
        delete shared;
    if (rc != SQLITE_OK) throw SqlError(rc, QString::fromUtf8(sqlite3_errmsg(db)));
}
