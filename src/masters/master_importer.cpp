#include "masters/master_importer.h"

#include "data/db/app_database.h"
#include "data/models/parties.h"
#include "data/repositories/catalogue_checks.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/record_checks.h"
#include "data/repositories/record_refused.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHash>
#include <QObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <set>

// ---- Reading cells -------------------------------------------------------------------------

std::optional<double> MasterImporter::parseNumber(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const bool negative = (t.startsWith(u'(') && t.endsWith(u')')) || t.startsWith(u'-') ||
                          t.endsWith(u"cr", Qt::CaseInsensitive);
    std::string kept;
    kept.reserve(size_t(t.size()));
    for (const QChar c : t)
        if ((c >= u'0' && c <= u'9') || c == u'.') kept.push_back(char(c.unicode()));
    if (kept.empty() || kept == ".") return std::nullopt;
    double value = 0;
    const char* end = kept.data() + kept.size();
    const auto [ptr, ec] = std::from_chars(kept.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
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

namespace master_import_detail {

// A customer or supplier as the importer matches and writes it (a supplier keeps the
// retail price list, which it never writes).
using Party = Customer;

// What the product import loads once.
struct Catalogue {
    QList<Product> products;
    QList<Category> categories;
};

// A product waiting to be written, under its match key.
struct Pending {
    Product product;
    std::optional<QString> category;  // lower-cased name, resolved once categories exist
    bool stockFromFile = false;
    int rowNumber = 0;                // the last row that wrote it, for refusals
};

// One run: lives on the starting thread, chains its database tasks there and deletes
// itself when the future is settled.
class ImportRun : public QObject {
public:
    ImportRun(AppDatabase& db, const ImportPlan& plan, const ImportOptions& options, ImportProgress progress)
        : m_db(db), m_plan(plan), m_options(options), m_progress(std::move(progress)), m_rows(plan.data()) {
        m_promise.start();
    }

    QFuture<ImportResult> future() { return m_promise.future(); }

    void start() {
        guard([this] {
            if (m_plan.kind == MasterKind::products)
                loadProducts();
            else
                loadParties();
        });
    }

private:
    // Runs a step, turning anything it throws into the run's failure.
    template <class F>
    void guard(F&& step) {
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Continues on this run's thread once a database task ends.
    template <class T, class F>
    void after(QFuture<T> task, F next) {
        whenDone(this, std::move(task), [this, next = std::move(next)](QFuture<T> done) mutable {
            guard([&] {
                if constexpr (std::is_void_v<T>) {
                    done.waitForFinished();
                    next();
                } else {
                    next(done.result());
                }
            });
        });
    }

    void finish() {
        settle(m_promise, [this] { return m_result; });
        deleteLater();
    }

    void fail(std::exception_ptr error) {
        settle(m_promise, [&]() -> ImportResult { std::rethrow_exception(error); });
        deleteLater();
    }

    int rowNumber(int index) const { return m_plan.headerRow + index + 2; }
    QString cell(int index, QStringView key) const { return m_plan.cell(m_rows.at(index), key); }

    // A row's name, or none after noting the row as skipped.
    std::optional<QString> nameOf(int index) {
        const QString name = cell(index, u"name");
        if (!name.isEmpty()) return name;
        m_result.skipped.append(QStringLiteral("Row %1: no name").arg(rowNumber(index)));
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

    // ---- Products ----

    void loadProducts() {
        after(m_db.run([](Executor& ex) {
                  Catalogue c;
                  for (const Row& row : ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 ORDER BY id")))
                      c.products.append(Product::fromMap(row));
                  c.categories = ProductRepository::categories(ex);
                  return c;
              }),
              [this](const Catalogue& c) { planProducts(c); });
    }

    void planProducts(const Catalogue& catalogue) {
        static const QRegularExpression damagedCode(QStringLiteral("^[0-9]+(\\.[0-9]+)?[eE]\\+[0-9]+$"));
        static const QRegularExpression zeroDecimals(QStringLiteral("\\.0+$"));

        QHash<QString, QList<int>> byBarcode;
        QHash<QString, int> byName;  // -1: shared by two or more
        for (int i = 0; i < catalogue.products.size(); ++i) {
            const Product& p = catalogue.products.at(i);
            if (p.barcode && !p.barcode->isEmpty()) byBarcode[*p.barcode].append(i);
            const QString lower = p.name.toLower();
            const auto it = byName.find(lower);
            if (it == byName.end())
                byName.insert(lower, i);
            else
                *it = -1;
        }
        for (const Category& c : catalogue.categories) m_categories.insert(c.name.toLower(), c.id.value_or(0));

        const bool takeStock = m_options.setStock && m_plan.column(u"stock").has_value();
        if (m_plan.column(u"category")) {
            QSet<QString> seen;
            for (int j = 0; j < m_rows.size(); ++j) {
                const QString name = cell(j, u"category");
                const QString lower = name.toLower();
                if (name.isEmpty() || m_categories.contains(lower) || seen.contains(lower)) continue;
                seen.insert(lower);
                m_newCategories.append(name);
            }
        }

        QSet<qint64> used;
        QHash<QString, int> pendingByKey;
        std::set<double> unusualRates;
        int damaged = 0;
        for (int j = 0; j < m_rows.size(); ++j) {
            const auto name = nameOf(j);
            if (!name) continue;
            const QString lowerName = name->toLower();

            QString barcode = cell(j, u"barcode");
            if (damagedCode.match(barcode).hasMatch()) {
                barcode.clear();
                ++damaged;
            } else {
                barcode.remove(zeroDecimals);
            }
            const QString key = barcode.isEmpty() ? QStringLiteral("r:%1").arg(j)
                                                  : QStringLiteral("c:") + barcode + u'|' + lowerName;

            const auto pendingAt = pendingByKey.constFind(key);
            const bool isPending = pendingAt != pendingByKey.constEnd();
            std::optional<Product> found;
            if (isPending) {
                found = m_pending.at(*pendingAt).product;
            } else if (!barcode.isEmpty()) {
                const QList<int> carriers = byBarcode.value(barcode);
                for (int i : carriers) {
                    const Product& p = catalogue.products.at(i);
                    if (!used.contains(*p.id) && p.name.toLower() == lowerName) {
                        found = p;
                        break;
                    }
                }
                if (!found && carriers.size() == 1 && !used.contains(*catalogue.products.at(carriers.first()).id))
                    found = catalogue.products.at(carriers.first());
            } else if (const int i = byName.value(lowerName, -1); i >= 0) {
                found = catalogue.products.at(i);
            }
            if (found && found->id) used.insert(*found->id);
            if (found && found->id && !m_options.updateExisting && !isPending) {
                ++m_result.left;
                continue;
            }

            Pending entry = isPending ? m_pending.at(*pendingAt) : Pending{found.value_or(Product{}), {}, false, 0};
            Product& p = entry.product;
            p.name = *name;
            const auto number = [&](QStringView k) { return MasterImporter::parseNumber(cell(j, k)); };
            if (const auto v = number(u"price")) p.price = *v;
            if (const auto v = number(u"cost")) p.cost = *v;
            if (const QString unit = cell(j, u"unit"); !unit.isEmpty()) p.unit = MasterImporter::unitOf(unit);
            if (const QString category = cell(j, u"category"); !category.isEmpty()) entry.category = category.toLower();
            if (!barcode.isEmpty()) p.barcode = barcode;
            if (auto v = number(u"gst")) {
                double rate = *v;
                if (rate > 0 && rate < 1) rate *= 100;
                rate = std::round(rate * 100) / 100;
                p.gstRate = rate;
                if (rate > 0 && rate != 5 && rate != 18 && rate != 40) unusualRates.insert(rate);
            }
            if (const QString hsn = cell(j, u"hsn"); !hsn.isEmpty()) p.hsn = hsn;
            if (const QString ml = cell(j, u"nameMl"); !ml.isEmpty()) p.nameMl = ml;
            if (const auto v = number(u"wholesale")) p.wholesalePrice = *v;
            if (const auto v = number(u"special")) p.specialPrice = *v;
            if (takeStock) {
                if (const auto v = number(u"stock")) {
                    p.stockQty = *v;
                    p.trackStock = true;
                    entry.stockFromFile = true;
                }
            }
            entry.rowNumber = rowNumber(j);

            if (isPending) {
                m_pending[*pendingAt] = entry;
            } else {
                pendingByKey.insert(key, int(m_pending.size()));
                m_pending.append(entry);
            }
        }

        // Everything from the file is checked before the first write.
        for (const Pending& e : std::as_const(m_pending))
            checkRow(e.rowNumber, [&] { CatalogueChecks::product(e.product); });

        QSet<qint64> unpricedIds;
        int unpricedNew = 0;
        for (const Pending& e : std::as_const(m_pending)) {
            if (e.product.price > 0) continue;
            if (e.product.id)
                unpricedIds.insert(*e.product.id);
            else
                ++unpricedNew;
        }
        const int unpriced = unpricedNew + int(unpricedIds.size());
        if (unpriced > 0)
            m_productNotes.append(QString::number(unpriced) +
                                  (unpriced == 1 ? QStringLiteral(" product has") : QStringLiteral(" products have")) +
                                  QStringLiteral(" no selling price yet — Products shows \"Set prices\" to fill them in."));
        if (!unusualRates.empty()) {
            QStringList rates;
            for (double r : unusualRates) rates.append(ZFormat::fixed(r, r == std::floor(r) ? 0 : 2) + u'%');
            m_productNotes.append(QStringLiteral("Some products came with GST ") + rates.join(QStringLiteral(", ")) +
                                  QStringLiteral(", which is not a slab since GST 2.0 (0, 5, 18, 40%). They keep it "
                                                 "until you change it — check with your accountant."));
        }
        if (damaged > 0)
            m_productNotes.append(QString::number(damaged) +
                                  QStringLiteral(" barcodes were cut short by Excel (like 8.90123E+12) and were left out. "
                                                 "In Excel, set the barcode column to Text and save again to keep them."));

        for (const Product& p : catalogue.products)
            if (p.id) m_storedStock.insert(*p.id, p.stockQty.value_or(0));

        if (m_newCategories.isEmpty()) {
            writeProducts(0);
            return;
        }
        after(m_db.run([names = m_newCategories](Executor& ex) {
                  QList<qint64> ids;
                  for (const QString& name : names) ids.append(ProductRepository::saveCategory(ex, Category{std::nullopt, name, 0}));
                  return ids;
              }),
              [this](const QList<qint64>& ids) {
                  for (int i = 0; i < ids.size(); ++i) m_categories.insert(m_newCategories.at(i).toLower(), ids.at(i));
                  writeProducts(0);
              });
    }

    void writeProducts(int from) {
        const int total = int(m_pending.size());
        if (from >= total) {
            m_result.notes = m_productNotes;
            finish();
            return;
        }
        const int to = std::min(from + MasterImporter::kProductBatch, total);
        QList<ProductEdit> edits;
        edits.reserve(to - from);
        int added = 0;
        for (int i = from; i < to; ++i) {
            const Pending& e = m_pending.at(i);
            ProductEdit edit{e.product, std::nullopt};
            if (e.category) edit.product.categoryId = m_categories.value(*e.category);
            if (!e.product.id) {
                ++added;
            } else if (e.stockFromFile) {
                // The stock the database will hold when this edit is written: a product
                // reached twice moves from what the first write left.
                double& stored = m_storedStock[*e.product.id];
                edit.shownStock = stored;
                stored = e.product.stockQty.value_or(0);
            }
            edits.append(std::move(edit));
        }
        after(m_db.run([edits = std::move(edits)](Executor& ex) { ProductRepository::saveAll(ex, edits); }),
              [this, from, to, total, added] {
                  m_result.added += added;
                  m_result.updated += (to - from) - added;
                  if (m_progress) m_progress(to, total);
                  writeProducts(to);
              });
    }

    // ---- Customers and suppliers ----

    bool customers() const { return m_plan.kind == MasterKind::customers; }

    void loadParties() {
        after(m_db.run([isCustomers = customers()](Executor& ex) {
                  QList<Party> out;
                  if (isCustomers) {
                      for (const CustomerWithBalance& r : CustomerRepository::list(ex)) out.append(r.customer);
                  } else {
                      for (const SupplierWithBalance& r : PurchaseRepository::suppliers(ex)) {
                          const Supplier& s = r.supplier;
                          out.append({s.id, s.name, s.phone, s.address, s.notes, PriceList::retail, s.gstin, s.createdAt});
                      }
                  }
                  return out;
              }),
              [this](const QList<Party>& all) {
                  for (const Party& p : all) remember(p, MasterImporter::phoneOf(p.phone));
                  if (customers() && m_options.openingBalances) {
                      for (int k = 0; k < m_rows.size(); ++k) {
                          if (cell(k, u"name").isEmpty()) continue;
                          if (const auto v = openingBalance(k))
                              checkRow(rowNumber(k), [&] { RecordChecks::ledgerAmount(std::abs(*v)); });
                      }
                  }
                  nextParty(0);
              });
    }

    void remember(const Party& p, const QString& phone) {
        if (!phone.isEmpty()) m_byPhone.insert(phone, p);
        m_byName.insert(p.name.toLower(), p);
    }

    // The balance cell when it counts (at least 0.01 either way).
    std::optional<double> openingBalance(int k) const {
        const auto v = MasterImporter::parseNumber(cell(k, u"balance"));
        if (!v || std::abs(*v) < 0.01) return std::nullopt;
        return v;
    }

    void nextParty(int k) {
        const int total = int(m_rows.size());
        for (; k < total; ++k) {
            const auto name = nameOf(k);
            if (!name) continue;
            const QString phone = MasterImporter::phoneOf(cell(k, u"phone"));
            std::optional<Party> match;
            if (!phone.isEmpty()) {
                if (const auto it = m_byPhone.constFind(phone); it != m_byPhone.constEnd()) match = *it;
            }
            if (!match) {
                if (const auto it = m_byName.constFind(name->toLower()); it != m_byName.constEnd()) match = *it;
            }
            if (match && !m_options.updateExisting) {
                ++m_result.left;
                continue;
            }
            writeParty(k, *name, phone, match);
            return;
        }
        if (customers()) {
            if (std::abs(m_openingTotal) >= 0.01)
                m_result.notes.append(QStringLiteral("Opening balances of ₹") + ZFormat::fixed(m_openingTotal, 2) +
                                      QStringLiteral(" in all went into the new customers' khata."));
            if (m_keptKhata > 0)
                m_result.notes.append(QString::number(m_keptKhata) +
                                      (m_keptKhata == 1 ? QStringLiteral(" customer was") : QStringLiteral(" customers were")) +
                                      QStringLiteral(" already in zarvel: they keep their own khata, and the balance in the "
                                                     "file was not added again."));
        }
        finish();
    }

    void writeParty(int k, const QString& name, const QString& phone, const std::optional<Party>& match) {
        const QString address = cell(k, u"address");
        QString gstin = cell(k, u"gstin").toUpper();
        gstin.remove(QRegularExpression(QStringLiteral("\\s")));

        Party p = match.value_or(Party{});
        p.name = name;
        if (!phone.isEmpty()) p.phone = phone;
        if (!address.isEmpty()) p.address = address;
        if (!gstin.isEmpty()) p.gstin = gstin;

        std::optional<double> balance = customers() && m_options.openingBalances ? openingBalance(k) : std::nullopt;
        const bool isNew = !match;
        std::optional<CreditEntry> opening;
        if (isNew && balance) {
            CreditEntry e;
            e.type = *balance > 0 ? QStringLiteral("credit") : QStringLiteral("payment");
            e.amount = std::abs(*balance);
            e.note = *balance > 0 ? QStringLiteral("Opening balance") : QStringLiteral("Advance (opening balance)");
            opening = e;
        }

        auto task = [p, opening, isCustomers = customers()](Executor& ex) -> qint64 {
            if (!isCustomers)
                return PurchaseRepository::saveSupplier(
                    ex, Supplier{p.id, p.name, p.phone, p.gstin, p.address, p.notes, p.createdAt});
            // The customer and its opening balance stand or fall together.
            return ex.transaction([&](Executor& tx) {
                const qint64 id =
                    CustomerRepository::save(tx, p);
                if (opening) {
                    CreditEntry e = *opening;
                    e.customerId = id;
                    CustomerRepository::addEntry(tx, e);
                }
                return id;
            });
        };
        after(m_db.run(std::move(task)), [this, k, p, phone, isNew, balance](qint64 id) mutable {
            p.id = id;
            remember(p, phone);
            if (isNew) {
                ++m_result.added;
                if (balance) m_openingTotal += *balance;
            } else {
                ++m_result.updated;
                if (balance) ++m_keptKhata;
            }
            const int total = int(m_rows.size());
            if (m_progress && ((k + 1) % MasterImporter::kPartyProgressEvery == 0 || k + 1 == total)) m_progress(k + 1, total);
            nextParty(k + 1);
        });
    }

    AppDatabase& m_db;
    const ImportPlan m_plan;
    const ImportOptions m_options;
    const ImportProgress m_progress;
    const QList<QStringList> m_rows;
    QPromise<ImportResult> m_promise;
    ImportResult m_result;

    // Products.
    QHash<QString, qint64> m_categories;  // lower-cased name to id
    QStringList m_newCategories;          // as first written in the file
    QList<Pending> m_pending;
    QHash<qint64, double> m_storedStock;
    QStringList m_productNotes;

    // Customers and suppliers.
    QHash<QString, Party> m_byPhone;
    QHash<QString, Party> m_byName;
    double m_openingTotal = 0;
    int m_keptKhata = 0;
};

}  // namespace master_import_detail

QFuture<ImportResult> MasterImporter::run(const ImportPlan& plan, const ImportOptions& options, ImportProgress progress) {
    auto* run = new master_import_detail::ImportRun(m_db, plan, options, std::move(progress));
    QFuture<ImportResult> future = run->future();
    run->start();
    return future;
}
