#include "masters/master_importer.h"

#include "data/db/app_database.h"
#include "data/models/parties.h"
#include "data/repositories/catalogue_checks.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "utils/futures.h"
#include "utils/input_limits.h"
#include "utils/z_format.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <charconv>
#include <cmath>
#include <map>

// ---- Reading cells -------------------------------------------------------------------------

std::optional<double> MasterImporter::parseNumber(QStringView text) {
    // [sign] [(] [sign] [mark] [sign] digits [mark] [)] [Cr|Dr|%]: one sign at most, one
    // currency mark at most; the digits grouped by threes, or the Indian way, or not at all.
    static const QRegularExpression form(QStringLiteral(
        "^(?<minus1>-)?\\s*(?<open>\\()?\\s*(?<minus2>-)?\\s*(?<mark1>₹|rs\\.?|inr)?\\s*(?<minus3>-)?\\s*"
        "(?<digits>(?:[0-9]{1,3}(?:,[0-9]{3})+|[0-9]{1,2}(?:,[0-9]{2})+,[0-9]{3}|[0-9]+)(?:\\.[0-9]*)?|\\.[0-9]+)"
        "\\s*(?<mark2>₹|rs\\.?|inr)?\\s*(?<close>\\))?\\s*(?<tail>cr|dr|%)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const bool bracketed = m.hasCaptured(u"open");
    if (bracketed != m.hasCaptured(u"close")) return std::nullopt;
    if (m.hasCaptured(u"mark1") && m.hasCaptured(u"mark2")) return std::nullopt;
    const int minuses = int(m.hasCaptured(u"minus1")) + int(m.hasCaptured(u"minus2")) + int(m.hasCaptured(u"minus3"));
    const QString tail = m.captured(u"tail").toLower();
    const bool credit = tail == QLatin1String("cr");
    if (minuses + int(bracketed) + int(credit) > 1) return std::nullopt;

    std::string kept;
    for (const QChar c : m.capturedView(u"digits"))
        if (c != u',') kept.push_back(char(c.unicode()));
    double value = 0;
    const char* end = kept.data() + kept.size();
    const auto [ptr, ec] = std::from_chars(kept.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return minuses + int(bracketed) + int(credit) > 0 ? -value : value;
}

QString MasterImporter::phoneOf(QStringView text) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    const auto mobile = [](QStringView ten) { return ten.size() == 10 && ten[0] >= u'6' && ten[0] <= u'9'; };
    if (digits.size() == 12 && digits.startsWith(u"91") && mobile(QStringView(digits).right(10))) return digits.right(10);
    if (digits.size() == 11 && digits.startsWith(u'0') && mobile(QStringView(digits).right(10))) return digits.right(10);
    return digits;
}

QString MasterImporter::unitOf(QStringView text) {
    static const QHash<QString, QString> units = [] {
        // Each unit with its spellings, separated by spaces. (Plain arrays: nested
        // initializer lists would leave the inner lists' storage dangling.)
        static constexpr std::pair<const char*, const char*> table[] = {
            {"kg", "kg kgs kilo kilogram kilograms"},
            {"g", "g gm gms gram grams gr"},
            {"L", "l ltr ltrs litre litres liter liters lt"},
            {"ml", "ml mls"},
            {"pkt", "pkt pkts pack packet packets pk pck"},
            {"box", "box boxes ctn carton case"},
            {"dozen", "dozen dz doz dzn"},
            {"m", "m mtr mtrs meter meters metre metres"},
        };
        QHash<QString, QString> out;
        for (const auto& [unit, spellings] : table)
            for (const QString& s : QString::fromLatin1(spellings).split(QLatin1Char(' ')))
                out.insert(s, QString::fromLatin1(unit));
        return out;
    }();
    QString letters;
    for (const QChar c : text) {
        const QChar l = c.toLower();
        if (l >= u'a' && l <= u'z') letters.append(l);
    }
    return units.value(letters, QStringLiteral("pc"));
}

bool MasterImporter::isGstFraction(QStringView text) {
    const auto v = parseNumber(text);
    return v && *v > 0 && *v < 1 && !text.trimmed().endsWith(u'%');
}

std::optional<double> MasterImporter::gstRateOf(QStringView text) {
    const auto v = parseNumber(text);
    if (!v) return std::nullopt;
    // A percent-formatted cell holds the fraction (0.18 for 18%); "0.25%" is written as meant.
    const double rate = isGstFraction(text) ? *v * 100 : *v;
    return std::round(rate * 100) / 100;
}

std::optional<MasterImporter::GstCell> MasterImporter::gstOf(QStringView text) {
    QString letters;
    for (const QChar c : text)
        if (c.isLetter()) letters.append(c.toLower());
    static const QSet<QString> none{"none", "nogst", "nil", "nilrated", "exempt", "exempted"};
    static const QSet<QString> shopDefault{"default", "shopdefault"};
    if (none.contains(letters)) return GstCell{0.0};
    if (shopDefault.contains(letters)) return GstCell{};
    const auto rate = gstRateOf(text);
    if (!rate) return std::nullopt;
    return *rate == 0 ? GstCell{} : GstCell{rate};
}

std::optional<QString> MasterImporter::barcodeOf(QStringView text) {
    static const QRegularExpression damagedCode(QStringLiteral("^[0-9]+(\\.[0-9]+)?[eE]\\+[0-9]+$"));
    static const QRegularExpression zeroDecimals(QStringLiteral("\\.0+$"));
    QString code = text.toString();
    if (damagedCode.match(code).hasMatch()) return std::nullopt;
    code.remove(zeroDecimals);
    return code;
}

QString MasterImporter::gstinOf(QStringView text) {
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    QString gstin = text.toString().toUpper();
    gstin.remove(blanks);
    return gstin;
}

namespace master_import_detail {

// A customer or supplier as the importer matches and writes it (a supplier keeps the
// retail price list, which it never writes).
using Party = Customer;

int rowNumber(const ImportPlan& plan, int index) { return plan.headerRow + index + 2; }

// The balance cell when it counts (at least 0.01 either way).
std::optional<double> openingOf(const ImportPlan& plan, const QStringList& row) {
    const auto v = MasterImporter::parseNumber(plan.cell(row, u"balance"));
    if (!v || std::abs(*v) < 0.01) return std::nullopt;
    return v;
}

// The stock is taken from the file only with the switch on and a stock column.
bool takesStock(const ImportPlan& plan, const ImportOptions& options) {
    return options.setStock && plan.column(u"stock").has_value();
}

// The values a product row gives `p` (empty or unreadable cells keep p's own); true when
// the stock came from the file. The barcode and category are the caller's.
bool applyProductRow(Product& p, const ImportPlan& plan, const QStringList& row, const QString& name, bool takeStock) {
    const auto number = [&](QStringView k) { return MasterImporter::parseNumber(plan.cell(row, k)); };
    p.name = name;
    if (const auto v = number(u"price")) p.price = *v;
    if (const auto v = number(u"cost")) p.cost = *v;
    if (const QString unit = plan.cell(row, u"unit"); !unit.isEmpty()) p.unit = MasterImporter::unitOf(unit);
    if (const auto gst = MasterImporter::gstOf(plan.cell(row, u"gst"))) p.gstRate = gst->rate;
    if (const QString hsn = plan.cell(row, u"hsn"); !hsn.isEmpty()) p.hsn = hsn;
    if (const QString ml = plan.cell(row, u"nameMl"); !ml.isEmpty()) p.nameMl = ml;
    if (const auto v = number(u"wholesale")) p.wholesalePrice = *v;
    if (const auto v = number(u"special")) p.specialPrice = *v;
    if (takeStock) {
        if (const auto v = number(u"stock")) {
            p.stockQty = *v;
            p.trackStock = true;
            return true;
        }
    }
    return false;
}

// A figure cell the import reads that does not hold a number it can take, or none.
std::optional<QString> figureRefusal(const ImportPlan& plan, const QStringList& row, QStringView key,
                                     const char* what, bool signedFigure) {
    const QString text = plan.cell(row, key);
    if (text.isEmpty()) return std::nullopt;
    std::optional<double> v;
    if (key == u"gst") {
        // "None" and "Default" are GST choices as good as a rate.
        if (const auto gst = MasterImporter::gstOf(text)) v = gst->rate.value_or(0);
    } else {
        v = MasterImporter::parseNumber(text);
    }
    const QString cell = QStringLiteral(" \"") + text + QStringLiteral("\"");
    if (!v) return QLatin1String(what) + cell + QStringLiteral(" is not a number");
    if (!signedFigure && *v < 0) return QLatin1String(what) + cell + QStringLiteral(" is below zero");
    return std::nullopt;
}

// A refusal of the input checks for one row, or none.
std::optional<QString> refusalOf(const ImportPlan& plan, const ImportOptions& options, const QStringList& row,
                                 const QString& name) {
    struct Figure {
        const char16_t* key;
        const char* what;
        bool signedFigure = false;  // a balance below zero is an advance
    };
    QList<Figure> figures;
    if (plan.kind == MasterKind::products) {
        figures = {{u"price", "the price"}, {u"cost", "the cost"}, {u"wholesale", "the wholesale price"},
                   {u"special", "the special price"}, {u"gst", "the GST rate"}};
        if (takesStock(plan, options)) figures.append({u"stock", "the stock"});
    } else if (plan.kind == MasterKind::customers && options.openingBalances) {
        figures = {{u"balance", "the balance", true}};
    }
    for (const Figure& f : figures)
        if (auto refused = figureRefusal(plan, row, QStringView(f.key), f.what, f.signedFigure)) return refused;
    try {
        if (plan.kind == MasterKind::products) {
            Product p;
            applyProductRow(p, plan, row, name, takesStock(plan, options));
            CatalogueChecks::product(p);
        } else {
            if (plan.kind == MasterKind::customers && options.openingBalances)
                if (const auto v = openingOf(plan, row)) RecordChecks::ledgerAmount(std::abs(*v));
            // The texts a customer or supplier keeps, within what a record (and so another
            // device's copy of it) takes.
            const QString fix = QStringLiteral("Shorten it in the file and import it again.");
            RecordChecks::text(name, InputLimits::maxNameChars, QStringLiteral("the name"), fix);
            RecordChecks::text(MasterImporter::phoneOf(plan.cell(row, u"phone")), InputLimits::maxNameChars,
                               QStringLiteral("the phone number"), fix);
            RecordChecks::text(MasterImporter::gstinOf(plan.cell(row, u"gstin")), InputLimits::maxNameChars,
                               QStringLiteral("the GSTIN"), fix);
            RecordChecks::text(plan.cell(row, u"address"), InputLimits::maxNoteChars, QStringLiteral("the address"), fix);
        }
    } catch (const RecordRefused& e) {
        return e.message();
    }
    return std::nullopt;
}

// A check's refusal names the row it came from.
template <class F>
void checkRow(int number, F&& check) {
    try {
        check();
    } catch (const RecordRefused& e) {
        throw RecordRefused(QStringLiteral("Row %1: %2").arg(number).arg(e.message()));
    }
}

// A product waiting to be written, under its match key.
struct Pending {
    Product product;
    std::optional<QString> category;  // lower-cased name, resolved once categories exist
    bool stockFromFile = false;
    int rowNumber = 0;                // the last row that wrote it, for refusals
    int storedAt = -1;                // the shop's product it updates, as loaded; -1 for a new one
};

// The product `next` would write holds what `now` holds: every field but the update time,
// and the stock only when the file sets it (otherwise the write keeps the shop's stock; a
// stock of none reads as 0, as the write moves it).
bool sameProduct(Product next, const Product& now, bool stockFromFile) {
    next.updatedAt = now.updatedAt;
    if (!stockFromFile || next.stockQty.value_or(0) == now.stockQty.value_or(0)) next.stockQty = now.stockQty;
    return next == now;
}

// One import on the database thread, inside the caller's transaction, of the rows `checked`
// keeps; or, with `write` false, the same matching and counting with nothing written (the
// preview).
class ImportWrite {
public:
    ImportWrite(Executor& ex, const ImportPlan& plan, const ImportOptions& options, const ImportCheck& checked,
                const ImportProgress& progress, bool write = true)
        : m_ex(ex), m_plan(plan), m_options(options), m_progress(progress), m_rows(plan.data()), m_write(write) {
        m_result.skipped = checked.leftOut;
        for (int i : checked.rows) m_leftOut.insert(i);
    }

    ImportResult run() {
        if (m_plan.kind == MasterKind::products)
            products();
        else
            parties();
        return m_result;
    }

private:
    QString cell(int index, QStringView key) const { return m_plan.cell(m_rows.at(index), key); }
    void progress(int done, int total) const {
        if (m_progress) m_progress(done, total);
    }

    // ---- Products ----

    void products() {
        QList<Product> stored;
        for (const Row& row : m_ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 ORDER BY id")))
            stored.append(Product::fromMap(row));
        QHash<QString, QList<int>> byBarcode;
        QHash<QString, int> byName;  // -1: shared by two or more
        for (int i = 0; i < stored.size(); ++i) {
            const Product& p = stored.at(i);
            if (p.barcode && !p.barcode->isEmpty()) byBarcode[*p.barcode].append(i);
            const QString lower = p.name.toLower();
            const auto it = byName.find(lower);
            if (it == byName.end())
                byName.insert(lower, i);
            else
                *it = -1;
        }
        QHash<QString, qint64> categories;  // lower-cased name to id
        for (const Category& c : ProductRepository::categories(m_ex)) categories.insert(c.name.toLower(), c.id.value_or(0));

        // Categories the file names come first, also from rows that are left alone.
        if (m_write && m_plan.column(u"category")) {
            for (int j = 0; j < m_rows.size(); ++j) {
                const QString name = cell(j, u"category");
                const QString lower = name.toLower();
                if (name.isEmpty() || categories.contains(lower)) continue;
                categories.insert(lower, ProductRepository::saveCategory(m_ex, Category{std::nullopt, name, 0}));
            }
        }

        const bool takeStock = takesStock(m_plan, m_options);
        // The barcodes the file gives: a product carrying one is the row's that gives it.
        QSet<QString> fileCodes;
        for (int j = 0; j < m_rows.size(); ++j)
            if (!m_leftOut.contains(j))
                if (const auto code = MasterImporter::barcodeOf(cell(j, u"barcode")); code && !code->isEmpty())
                    fileCodes.insert(*code);
        QList<Pending> pending;
        QSet<qint64> used;
        QHash<QString, int> pendingByKey;
        std::map<double, QString> unusualRates;  // a rate, and a fraction cell that gave it
        int damaged = 0;
        for (int j = 0; j < m_rows.size(); ++j) {
            if (m_leftOut.contains(j)) continue;
            const QString name = cell(j, u"name");
            const QString lowerName = name.toLower();

            const std::optional<QString> code = MasterImporter::barcodeOf(cell(j, u"barcode"));
            if (!code) ++damaged;
            const QString barcode = code.value_or(QString());
            const QString key = barcode.isEmpty() ? QStringLiteral("r:%1").arg(j)
                                                  : QStringLiteral("c:") + barcode + u'|' + lowerName;

            const auto pendingAt = pendingByKey.constFind(key);
            const bool isPending = pendingAt != pendingByKey.constEnd();
            int foundAt = -1;  // the shop's product the row is about, when no earlier row took it
            if (!isPending && !barcode.isEmpty()) {
                const QList<int> carriers = byBarcode.value(barcode);
                for (int i : carriers) {
                    const Product& p = stored.at(i);
                    if (!used.contains(*p.id) && p.name.toLower() == lowerName) {
                        foundAt = i;
                        break;
                    }
                }
                if (foundAt < 0 && carriers.size() == 1 && !used.contains(*stored.at(carriers.first()).id))
                    foundAt = carriers.first();
            }
            // A row whose barcode finds no product is matched by its name: a barcode row only
            // to a product no earlier row of the file took and no row of the file gives the
            // barcode of, whichever comes first.
            if (!isPending && foundAt < 0)
                if (const int i = byName.value(lowerName, -1);
                    i >= 0 && (barcode.isEmpty() || (!used.contains(*stored.at(i).id) &&
                                                     !fileCodes.contains(stored.at(i).barcode.value_or(QString())))))
                    foundAt = i;
            if (foundAt >= 0) {
                const Product& was = stored.at(foundAt);
                used.insert(*was.id);
                if (!m_options.updateExisting) {
                    ++m_result.left;
                    continue;
                }
                // Matched by its name, the row brings another barcode than the one on the shelf.
                if (!barcode.isEmpty() && was.barcode && !was.barcode->isEmpty() && *was.barcode != barcode)
                    m_result.codeChanges.append({rowNumber(m_plan, j), was.name, *was.barcode, barcode});
            }

            Pending entry = isPending ? pending.at(*pendingAt)
                                      : Pending{foundAt >= 0 ? stored.at(foundAt) : Product{}, {}, false, 0, foundAt};
            if (applyProductRow(entry.product, m_plan, m_rows.at(j), name, takeStock)) entry.stockFromFile = true;
            if (const QString category = cell(j, u"category"); !category.isEmpty()) entry.category = category.toLower();
            if (!barcode.isEmpty()) entry.product.barcode = barcode;
            if (const QString gst = cell(j, u"gst"); const auto rate = MasterImporter::gstRateOf(gst))
                if (*rate > 0 && *rate != 5 && *rate != 18 && *rate != 40) {
                    QString& written = unusualRates[*rate];
                    if (written.isEmpty() && MasterImporter::isGstFraction(gst)) written = gst;
                }
            entry.rowNumber = rowNumber(m_plan, j);

            if (isPending) {
                pending[*pendingAt] = entry;
            } else {
                pendingByKey.insert(key, int(pending.size()));
                pending.append(entry);
            }
        }

        // A matched product with the file's values: checked again before the first write.
        for (const Pending& e : std::as_const(pending))
            checkRow(e.rowNumber, [&] { CatalogueChecks::product(e.product); });

        QSet<qint64> unpricedIds;
        int unpricedNew = 0;
        for (const Pending& e : std::as_const(pending)) {
            if (e.product.price > 0) continue;
            if (e.product.id)
                unpricedIds.insert(*e.product.id);
            else
                ++unpricedNew;
        }

        // Each product this run writes, as written: a product reached twice is compared, and its
        // stock moved, from what the first write left.
        QHash<qint64, Product> written;
        const int total = int(pending.size());
        for (int from = 0; from < total; from += MasterImporter::kProductBatch) {
            const int to = std::min(from + MasterImporter::kProductBatch, total);
            QList<ProductEdit> edits;
            edits.reserve(to - from);
            for (int i = from; i < to; ++i) {
                const Pending& e = pending.at(i);
                ProductEdit edit{e.product, std::nullopt};
                // The preview makes no category: one the shop has not yet differs from any.
                if (e.category) edit.product.categoryId = categories.value(*e.category);
                if (!e.product.id) {
                    ++m_result.added;
                    edits.append(std::move(edit));
                    continue;
                }
                const qint64 id = *e.product.id;
                const auto at = written.constFind(id);
                const Product& now = at != written.constEnd() ? *at : stored.at(e.storedAt);
                if (sameProduct(edit.product, now, e.stockFromFile)) {
                    ++m_result.unchanged;
                    continue;
                }
                ++m_result.updated;
                Product as = edit.product;
                if (e.stockFromFile)
                    edit.shownStock = now.stockQty.value_or(0);
                else
                    as.stockQty = now.stockQty;
                written.insert(id, std::move(as));
                edits.append(std::move(edit));
            }
            if (!m_write) continue;
            ProductRepository::saveAll(m_ex, edits);
            progress(to, total);
        }

        const int unpriced = unpricedNew + int(unpricedIds.size());
        if (unpriced > 0)
            m_result.notes.append(QString::number(unpriced) +
                                  (unpriced == 1 ? QStringLiteral(" product has") : QStringLiteral(" products have")) +
                                  QStringLiteral(" no selling price yet — Products shows \"Set prices\" to fill them in."));
        if (!unusualRates.empty()) {
            QStringList rates;
            // A rate read from a fraction says the cell it came from, as written.
            for (const auto& [r, written] : unusualRates)
                rates.append(ZFormat::fixed(r, r == std::floor(r) ? 0 : 2) + u'%' +
                             (written.isEmpty() ? QString() : QStringLiteral(" (written \"") + written + QStringLiteral("\")")));
            m_result.notes.append(QStringLiteral("Some products came with GST ") + rates.join(QStringLiteral(", ")) +
                                  QStringLiteral(", which is not a slab since GST 2.0 (0, 5, 18, 40%). They keep it "
                                                 "until you change it — check with your accountant."));
        }
        if (damaged > 0)
            m_result.notes.append(QString::number(damaged) +
                                  QStringLiteral(" barcodes were cut short by Excel (like 8.90123E+12) and were left out. "
                                                 "In Excel, set the barcode column to Text and save again to keep them."));
    }

    // ---- Customers and suppliers ----

    // A record rows of this file reached, as those rows leave it: also when nothing is written
    // (the preview, or a record of the shop left alone), so every run matches rows alike.
    struct Reached {
        Party party;
        bool inShop = false;          // the shop had it before this import
        bool left = false;            // a record of the shop the switch leaves alone
        bool written = false;         // a row changed it
        bool balanceInFile = false;   // the shop's record: a row gave a balance, not added again
        bool opened = false;          // a new record: its khata took the file's first balance
        bool balanceDropped = false;  // a new record: a later row's balance was not added
    };

    void parties() {
        const bool customers = m_plan.kind == MasterKind::customers;
        // The shop's records: when several give one phone or name, the last loaded.
        QHash<QString, Party> shopByPhone;
        QHash<QString, Party> shopByName;
        const auto load = [&](const Party& p) {
            if (const QString phone = MasterImporter::phoneOf(p.phone); !phone.isEmpty()) shopByPhone.insert(phone, p);
            shopByName.insert(p.name.toLower(), p);
        };
        if (customers) {
            CustomerRepository::forEach(m_ex, false, [&](const CustomerWithBalance& r) { load(r.customer); });
        } else {
            for (const SupplierWithBalance& r : PurchaseRepository::suppliers(m_ex)) {
                const Supplier& s = r.supplier;
                load({s.id, s.name, s.phone, s.address, s.notes, PriceList::retail, s.gstin, s.createdAt});
            }
        }
        const int total = int(m_rows.size());
        // A record of the shop that a row of the file finds by its phone is that row's: no
        // row that brings another phone takes it by name, whichever comes first.
        QSet<qint64> namedByPhone;
        for (int k = 0; k < total; ++k)
            if (!m_leftOut.contains(k))
                if (const auto it = shopByPhone.constFind(MasterImporter::phoneOf(cell(k, u"phone")));
                    it != shopByPhone.constEnd())
                    namedByPhone.insert(*it->id);

        QList<Reached> reached;
        QHash<qint64, int> reachedShop;            // a shop record's id to its place in `reached`
        // The lower-cased name the rows gave, alone and with the phone (which the later rows of
        // a record never change), to the record in `reached`; by name alone -1 when several.
        QHash<QString, int> reachedByName;
        QHash<QString, int> reachedByNameAndPhone;
        const auto namePhone = [](const QString& lower, const QString& phone) { return lower + u'\n' + phone; };
        double openingTotal = 0;
        // Rows left out or left alone report no progress.
        const auto rowDone = [&](int k) {
            if ((k + 1) % MasterImporter::kPartyProgressEvery == 0 || k + 1 == total) progress(k + 1, total);
        };
        for (int k = 0; k < total; ++k) {
            if (m_leftOut.contains(k)) continue;
            const QString name = cell(k, u"name");
            const QString lower = name.toLower();
            const QString phone = MasterImporter::phoneOf(cell(k, u"phone"));

            // Rows become one record only when they agree: the same name, and the later row
            // with the record's phone or none. A row without a phone after rows of its name
            // with different phones agrees with none of them: it is a record of its own.
            const auto named = reachedByName.constFind(lower);
            const bool nameNew = named == reachedByName.constEnd();
            int at = phone.isEmpty() ? (nameNew ? -1 : *named)
                                     : reachedByNameAndPhone.value(namePhone(lower, phone), -1);
            bool reachedNow = false;
            if (at < 0 && (!phone.isEmpty() || nameNew)) {
                // Else the shop's record with the row's phone, else with its name, that no
                // earlier row reached.
                const auto free = [&](const QHash<QString, Party>& look, const QString& key, bool otherPhone) -> const Party* {
                    const auto it = look.constFind(key);
                    if (it == look.constEnd() || reachedShop.contains(*it->id) ||
                        (otherPhone && namedByPhone.contains(*it->id)))
                        return nullptr;
                    return &*it;
                };
                const Party* found = phone.isEmpty() ? nullptr : free(shopByPhone, phone, false);
                if (!found) found = free(shopByName, lower, !phone.isEmpty());
                if (found) {
                    at = int(reached.size());
                    reachedShop.insert(*found->id, at);
                    reached.append(Reached{*found, true});
                    reachedNow = true;
                }
            }
            if (at < 0) {
                at = int(reached.size());
                reached.append(Reached{});
                reachedNow = true;
            }
            Reached& r = reached[at];
            const Party was = r.party;
            Party p = was;
            p.name = name;
            if (!phone.isEmpty()) p.phone = phone;
            if (const QString address = cell(k, u"address"); !address.isEmpty()) p.address = address;
            if (const QString gstin = MasterImporter::gstinOf(cell(k, u"gstin")); !gstin.isEmpty()) p.gstin = gstin;
            r.party = p;
            if (reachedNow) {
                if (const auto it = reachedByName.find(lower); it == reachedByName.end())
                    reachedByName.insert(lower, at);
                else
                    *it = -1;
                if (const QString held = MasterImporter::phoneOf(p.phone); !held.isEmpty())
                    reachedByNameAndPhone.insert(namePhone(lower, held), at);
            }
            if (r.inShop && !m_options.updateExisting) {
                r.left = true;
                continue;
            }

            const std::optional<double> balance =
                customers && m_options.openingBalances ? openingOf(m_plan, m_rows.at(k)) : std::nullopt;
            double opening = 0;
            if (balance && r.inShop) {
                r.balanceInFile = true;
            } else if (balance && r.opened) {
                r.balanceDropped = true;
            } else if (balance) {
                r.opened = true;
                opening = *balance;
                openingTotal += opening;
            }
            if (r.inShop || r.written) {
                if (p == was && opening == 0) {
                    rowDone(k);
                    continue;
                }
                // Matched by its name, the row brings another number than the one the shop has.
                if (r.inShop && !r.written && !phone.isEmpty() && !was.phone.isEmpty() &&
                    MasterImporter::phoneOf(was.phone) != phone)
                    m_result.codeChanges.append({rowNumber(m_plan, k), was.name, was.phone, phone});
            }
            // The preview writes nothing.
            if (m_write && customers)
                r.party.id = CustomerRepository::saveWithOpening(m_ex, p, opening);
            else if (m_write)
                r.party.id = PurchaseRepository::saveSupplier(
                    m_ex, Supplier{p.id, p.name, p.phone, p.gstin, p.address, p.notes, p.createdAt});
            r.written = true;
            rowDone(k);
        }

        // Each record once, whatever the number of its rows.
        int inShopWithBalance = 0;
        int repeatedWithBalance = 0;
        for (const Reached& r : std::as_const(reached)) {
            if (!r.inShop)
                ++m_result.added;
            else if (r.left)
                ++m_result.left;
            else if (r.written)
                ++m_result.updated;
            else
                ++m_result.unchanged;
            inShopWithBalance += int(r.balanceInFile);
            repeatedWithBalance += int(r.balanceDropped);
        }
        if (customers) {
            if (std::abs(openingTotal) >= 0.01)
                m_result.notes.append(QStringLiteral("Opening balances of ₹") + ZFormat::fixed(openingTotal, 2) +
                                      QStringLiteral(" in all went into the new customers' khata."));
            if (inShopWithBalance > 0)
                m_result.notes.append(QString::number(inShopWithBalance) +
                                      (inShopWithBalance == 1 ? QStringLiteral(" customer was") : QStringLiteral(" customers were")) +
                                      QStringLiteral(" already in zarvel: they keep their own khata, and the balance in the "
                                                     "file was not added again."));
            if (repeatedWithBalance > 0)
                m_result.notes.append(QString::number(repeatedWithBalance) +
                                      (repeatedWithBalance == 1 ? QStringLiteral(" new customer is") : QStringLiteral(" new customers are")) +
                                      QStringLiteral(" on more than one row with a balance: their khata starts with the "
                                                     "first, and the later ones were not added."));
        }
    }

    Executor& m_ex;
    const ImportPlan& m_plan;
    const ImportOptions& m_options;
    const ImportProgress& m_progress;
    const QList<QStringList> m_rows;
    const bool m_write;
    QSet<int> m_leftOut;
    ImportResult m_result;
};

}  // namespace master_import_detail

ImportCheck MasterImporter::check(const ImportPlan& plan, const ImportOptions& options) {
    ImportCheck out;
    const QList<QStringList> rows = plan.data();
    for (int i = 0; i < rows.size(); ++i) {
        const QString name = plan.cell(rows.at(i), u"name");
        std::optional<QString> reason;
        if (name.isEmpty())
            reason = QStringLiteral("no name");
        else
            reason = master_import_detail::refusalOf(plan, options, rows.at(i), name);
        if (!reason) continue;
        out.leftOut.append(QStringLiteral("Row %1: %2").arg(master_import_detail::rowNumber(plan, i)).arg(*reason));
        out.rows.append(i);
    }
    return out;
}

ImportCheck MasterImporter::preview(Executor& ex, const ImportPlan& plan, const ImportOptions& options) {
    ImportCheck out = check(plan, options);
    const ImportResult would = master_import_detail::ImportWrite(ex, plan, options, out, {}, false).run();
    out.added = would.added;
    out.updated = would.updated;
    out.unchanged = would.unchanged;
    out.left = would.left;
    out.codeChanges = would.codeChanges;
    return out;
}

QFuture<ImportCheck> MasterImporter::preview(const ImportPlan& plan, const ImportOptions& options) {
    return m_db.run([plan, options](Executor& ex) { return preview(ex, plan, options); });
}

ImportResult MasterImporter::write(Executor& ex, const ImportPlan& plan, const ImportOptions& options,
                                   const ImportProgress& progress) {
    // Each row writes in a savepoint of its own: their journals stay in memory.
    const ImportCheck checked = check(plan, options);
    return ex.transactionInMemory(
        [&](Executor& tx) { return master_import_detail::ImportWrite(tx, plan, options, checked, progress).run(); });
}

QFuture<ImportResult> MasterImporter::run(const ImportPlan& plan, const ImportOptions& options, ImportProgress progress) {
    // Progress is posted to this thread through an object that lives here until the run ends.
    QObject* relay = progress ? new QObject : nullptr;
    ImportProgress posted;
    if (relay)
        posted = [relay, progress = std::move(progress)](int done, int total) {
            QMetaObject::invokeMethod(relay, [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
        };
    QFuture<ImportResult> task =
        m_db.run([plan, options, posted = std::move(posted)](Executor& ex) { return write(ex, plan, options, posted); });
    if (relay) whenDone(relay, task, [relay](const QFuture<ImportResult>&) { relay->deleteLater(); });
    return task;
}
