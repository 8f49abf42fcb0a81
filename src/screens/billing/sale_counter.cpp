/*
 * Leads a tapped product or a scanned code through the questions it needs before it becomes a line
 * of the bill. put() starts from a product and onScanned() from a code; both ask for a missing
 * price, then add a serial-numbered unit or a plain one, and then look for expired stock. Each
 * step returns a future, settled through a Promised from the callbacks of the step before it.
 * Widgets are held in a QPointer because a page can go away while a prompt is open, so they are
 * checked again after a wait. The cart is read from the container when needed, and the set of
 * products already warned about is the only state that changes here.
 */
#include "screens/billing/sale_counter.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/models/app_settings.h"
#include "platform/haptics.h"
#include "products/batch_service.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "scale/scale_barcode.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/products/product_editor.h"
#include "settings/settings_controller.h"
#include "ui/components/z_field.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/scan_burst.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPromise>
#include <cmath>
#include <memory>

namespace sale_counter {

// A promise that the prompts' callbacks settle with a value; the first one settles it.
template <class T>
struct Promised {
    // Shared, so that every copy of this struct captured by a callback settles the same promise.
    std::shared_ptr<QPromise<T>> promise = startedPromise<T>();
    QFuture<T> future() const { return promise->future(); }
    void operator()(T value) const {
        settle(promise, [&] { return std::move(value); });
    }
};

QString errorText(QFuture<qint64> f) {
    if (const std::exception_ptr error = errorOf(f))
        return describeError(error, Undone::saving(QStringLiteral("the product")));
    return QStringLiteral("The product could not be saved.");  // cancelled: no failure to tell
}

// A page that was destroyed and one that is merely hidden count alike: neither may get a new
// prompt or toast.
bool shown(const QPointer<QWidget>& w) { return w && w->isVisible(); }

// Keeps a barcode gun out of a price field: a code scanned while the price is asked is no
// price (the field would keep its first seven digits and Enter would save them). The burst
// watch is installed after this filter, so it sees each key first.
class ScanIsNoPrice : public QObject {
public:
    // The field is the parent, so the filter lives as long as the field and the caller need not
    // keep or delete it.
    ScanIsNoPrice(ZTextField* field, QString refusal)
        : QObject(field), m_field(field), m_refusal(std::move(refusal)) {
        // Qt runs the filter installed last first. Swapping these two steps would ask takeBurst()
        // about an Enter the burst watch has not seen yet.
        field->lineEdit()->installEventFilter(this);
        m_burst = new ScanBurst(field->lineEdit());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only Enter is judged, so the digits of a scan do reach the field at first. An Enter that
        // ends no burst was pressed by hand and goes on to submit the price.
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !m_burst->takeBurst()) return false;
        m_field->setText(QString());
        m_field->setError(m_refusal);
        // Swallows the Enter, so the prompt stays open instead of saving the digits of the barcode
        // as a price.
        return true;
    }

private:
    ZTextField* m_field;
    QString m_refusal;
    ScanBurst* m_burst = nullptr;
};

// A product with no recorded stock counts as having 0, so one that tracks stock is then reported
// as out of stock.
double stockOf(const Product& p) { return p.stockQty.value_or(0); }

}  // namespace sale_counter

// ---- SaleCounter ----

SaleCounter::SaleCounter(QWidget* screen, ProviderContainer& container)
    : QObject(screen), m_screen(screen), m_container(container) {}

// Adds up the lines because one product may stand on several: lines of 2 and 0.5 give 2.5. A
// product not in the bill gives 0.
double SaleCounter::qtyInCart(qint64 productId) const {
    double qty = 0;
    for (const CartLine& line : m_container.read(cartProvider).state().lines)
        if (line.productId == productId) qty += line.qty;
    return qty;
}

// Answers with the product as it was passed in, not with one read back after the save. A failed or
// cancelled save gives none, and the toast is left out if the page has gone.
QFuture<std::optional<Product>> SaleCounter::store(QWidget* context, const Product& product) {
    sale_counter::Promised<std::optional<Product>> done;
    QPointer<QWidget> page(context);
    QFuture<qint64> saved = m_container.read(productServiceProvider).save(product);
    whenDone(this, saved, [done, page, product](const QFuture<qint64>& f) {
        if (!valueOf(f)) {
            if (page) ZFeedback::error(page, sale_counter::errorText(f));
            return done(std::nullopt);
        }
        done(product);
    });
    return done.future();
}

QFuture<std::optional<Product>> SaleCounter::priced(QWidget* context, const Product& product) {
    // With a price there is nothing to ask, so callers can send any product through here.
    if (product.price > 0) return readyFuture(std::optional<Product>(product));
    sale_counter::Promised<std::optional<Product>> done;
    ZPromptTextOptions o;
    o.subtitle = QStringLiteral("Saved to the product, so it asks only once");
    o.label = QStringLiteral("Selling price (₹) per ") + product.unit;
    o.amount = true;
    o.submitLabel = QStringLiteral("Add to bill");
    QPointer<QWidget> page(context);
    o.fieldBuilt = [](ZTextField* field) {
        new sale_counter::ScanIsNoPrice(field, QStringLiteral("That was a barcode: type the price, then scan it again"));
    };
    const QFuture<std::optional<QString>> asked = zPromptText(context, QStringLiteral("Price for ") + product.name, o);
    whenDone(this, asked,
             [this, done, page, product](const QFuture<std::optional<QString>>& f) {
                 const std::optional<QString> typed = valueOf(f).value_or(std::nullopt);
                 bool ok = false;
                 const double price = typed ? typed->trimmed().toDouble(&ok) : 0;
                 if (!ok || !std::isfinite(price) || price <= 0 || !page) return done(std::nullopt);
                 // The copy carries the new price on to the cart; the product is not read again
                 // after the save.
                 Product next = product;
                 next.price = price;
                 // A product never saved has no row to write the price to, so it ends without one.
                 if (!product.id) return done(std::nullopt);
                 // Only the price is written: a stock changed meanwhile stays.
                 QFuture<void> saved = m_container.read(productServiceProvider).setPrice(*product.id, price);
                 whenDone(this, saved, [done, page, next](const QFuture<void>& s) {
                     // If the price could not be saved the answer is none, so the product does not
                     // enter the bill at a price that was not kept.
                     if (ZFailure::failed(page, s, {})) return done(std::nullopt);
                     done(std::optional<Product>(next));
                 });
             });
    return done.future();
}

// Asks for the serial, then leaves the test for a duplicate to the cart: its addSerial() answers
// false when the serial is already there, and only then is the warning shown. Closing the prompt
// gives false without a message.
QFuture<bool> SaleCounter::addSerial(QWidget* context, const Product& product) {
    sale_counter::Promised<bool> done;
    QPointer<QWidget> page(context);
    whenDone(this, askSerial(context, product), [this, done, page, product](const QFuture<std::optional<QString>>& f) {
        const std::optional<QString> typed = valueOf(f).value_or(std::nullopt);
        if (!typed || !sale_counter::shown(page)) return done(false);
        if (m_container.read(cartProvider).addSerial(product, *typed)) return done(true);
        ZFeedback::warn(page, typed->trimmed() + QStringLiteral(" is already in this bill"));
        done(false);
    });
    return done.future();
}

QFuture<std::optional<QString>> SaleCounter::expiredNote(const Product& product) {
    // Products without expiry tracking, unsaved ones and those already warned about are answered
    // without asking the batch service.
    if (!product.trackExpiry || !product.id || m_expiryWarned.contains(*product.id))
        return readyFuture(std::optional<QString>());
    sale_counter::Promised<std::optional<QString>> done;
    const qint64 id = *product.id;
    const QDate today = QDate::currentDate();
    QFuture<std::optional<QDate>> read = m_container.read(batchServiceProvider).expiredLeft(id, today);
    whenDone(this, read, [this, done, id, name = product.name](const QFuture<std::optional<QDate>>& f) {
        const std::optional<QDate> day = valueOf(f).value_or(std::nullopt);
        // Checked a second time because the read takes a while: two quick adds of one product can
        // both pass the first check, and only the one that returns first may warn.
        if (!day || m_expiryWarned.contains(id)) return done(std::nullopt);
        // Marked only once expired stock is found, so a product with none is looked up again at
        // its next add.
        m_expiryWarned.insert(id);
        done(name + QStringLiteral(": some stock expired on ") + ZFormat::date(*day) + QStringLiteral(" — check the packet"));
    });
    return done.future();
}

QFuture<bool> SaleCounter::put(const Product& product) {
    sale_counter::Promised<bool> done;
    // The part after the price is settled, shared by the direct path and the one that had to ask
    // for a price.
    const auto go = [this, done](const Product& p) {
        if (!sale_counter::shown(m_screen)) return done(false);
        // Only a warning: the product is still added. The stock is compared with 0 here, not with
        // the quantity already in the bill.
        if (p.trackStock && sale_counter::stockOf(p) <= 0) ZFeedback::warn(m_screen, p.name + QStringLiteral(" is out of stock"));
        // Runs once the line is in the cart. The result is settled without waiting for the expiry
        // lookup, whose warning may show up later.
        const auto noted = [this, done, p] {
            Haptics::selectionClick();
            whenDone(this, expiredNote(p), [this](const QFuture<std::optional<QString>>& n) {
                const std::optional<QString> note = valueOf(n).value_or(std::nullopt);
                if (note && sale_counter::shown(m_screen)) ZFeedback::warn(m_screen, *note);
            });
            done(true);
        };
        if (!p.trackSerial) {
            m_container.read(cartProvider).addProduct(p, 1);
            return noted();
        }
        whenDone(this, addSerial(m_screen, p), [done, noted](const QFuture<bool>& s) {
            if (!valueOf(s).value_or(false)) return done(false);
            noted();
        });
    };
    // A priced product goes in at once: a second tap right after the first counts.
    if (product.price > 0) {
        // Calling go directly puts a product without serials into the cart before put() returns,
        // whatever moment whenDone picks for its callbacks.
        go(product);
        return done.future();
    }
    whenDone(this, priced(m_screen, product), [go, done](const QFuture<std::optional<Product>>& f) {
        const std::optional<Product> p = valueOf(f).value_or(std::nullopt);
        if (!p) return done(false);
        go(*p);
    });
    return done.future();
}

QFuture<std::optional<Product>> SaleCounter::pickForScaleCode(QWidget* context, const QString& itemCode) {
    sale_counter::Promised<std::optional<Product>> done;
    QPointer<QWidget> page(context);
    whenDone(this,
             showProductPicker(context, m_container,
                               ProductPickerOptions{
                                   .title = QStringLiteral("Which product is scale item ") + itemCode + QStringLiteral("?"),
                                   .subtitle = QStringLiteral("Saved on the product, so the next label goes straight into the bill"),
                                   .costCaption = false,
                                   .newProduct = newProductEditor(m_container)}),
             [this, done, page, itemCode](const QFuture<std::optional<Product>>& f) {
                 const std::optional<Product> chosen = valueOf(f).value_or(std::nullopt);
                 // A choice without an id, or a page that has gone, teaches nothing.
                 if (!chosen || !chosen->id || !page) return done(std::nullopt);
                 Product taught = *chosen;
                 // The code is set on a copy and the whole product is saved, unlike the price in
                 // priced(), which is written alone. The caller gets the product with its code
                 // only when the save worked.
                 taught.scaleCode = itemCode;
                 whenDone(this, store(page, taught), [done](const QFuture<std::optional<Product>>& s) {
                     done(valueOf(s).value_or(std::nullopt));
                 });
             });
    return done.future();
}

QFuture<std::optional<ScanAnswer>> SaleCounter::scaleLabel(QWidget* context, const QString& code) {
    const std::optional<ScaleLabel> label = ScaleBarcode::read(code, m_container.read(settingsProvider).state().scale);
    // None means "not a scale label" and lets onScanned() go on to treat the code as a new
    // barcode.
    if (!label) return readyFuture(std::optional<ScanAnswer>());
    sale_counter::Promised<std::optional<ScanAnswer>> done;
    QPointer<QWidget> page(context);
    const QString item = label->itemCode;
    QFuture<std::optional<Product>> found = m_container.read(productServiceProvider).byScaleCode(item);
    // Shared by an item code that is already known and one that was taught a moment ago. The label
    // is captured by value, as the local one is gone when the callbacks run.
    const auto charge = [this, done, page, label = *label](const Product& product) {
        if (!sale_counter::shown(page)) return done(std::nullopt);
        whenDone(this, priced(page, product), [this, done, page, label, name = product.name](const QFuture<std::optional<Product>>& f) {
            const std::optional<Product> p = valueOf(f).value_or(std::nullopt);
            if (!p) return done(ScanAnswer{QStringLiteral("No price for ") + name + QStringLiteral(" — skipped"), false});
            if (!sale_counter::shown(page)) return done(std::nullopt);
            // The cart works out the line from the label, and the message below repeats that
            // line's quantity, unit and total, so the scanner shows what was really charged.
            const CartLine line = m_container.read(cartProvider).addScaleLabel(*p, label);
            Haptics::selectionClick();
            done(ScanAnswer{p->name + QStringLiteral(" · ") + ZFormat::number(line.qty) + QLatin1Char(' ') + line.unit +
                                 QStringLiteral(" · ") + ZFormat::money(line.lineTotal()),
                             true});
        });
    };
    whenDone(this, found, [this, done, page, item, charge](const QFuture<std::optional<Product>>& f) {
        if (const std::optional<Product> p = valueOf(f).value_or(std::nullopt)) return charge(*p);
        if (!sale_counter::shown(page)) return done(std::nullopt);
        whenDone(this, pickForScaleCode(page, item), [done, item, charge](const QFuture<std::optional<Product>>& t) {
            const std::optional<Product> p = valueOf(t).value_or(std::nullopt);
            // An answer rather than none: the code was a scale label, so it must not go on to the
            // "New barcode" question.
            if (!p) return done(ScanAnswer{QStringLiteral("Scale item ") + item + QStringLiteral(" is not on any product"), false});
            charge(*p);
        });
    });
    return done.future();
}

QFuture<std::optional<ScanAnswer>> SaleCounter::newBarcode(QWidget* page, const QString& code) {
    sale_counter::Promised<std::optional<ScanAnswer>> done;
    QPointer<QWidget> scanner(page);
    const QFuture<bool> asked =
        ZFeedback::confirm(page, QStringLiteral("New barcode"),
                           code + QStringLiteral(" is not in your products yet. Add it now? It goes into this bill as soon as it is saved."),
                           QStringLiteral("Add product"),
                           ZConfirmOptions{.cancelLabel = QStringLiteral("Skip"), .destructive = false, .icon = ZIcon("qr_code_2")});
    whenDone(this, asked, [this, done, scanner, code](const QFuture<bool>& a) {
        // Declining and a scanner that has gone meanwhile give the same answer, and the editor
        // opens in neither case.
        if (!valueOf(a).value_or(false) || !sale_counter::shown(scanner))
            return done(ScanAnswer{QStringLiteral("Skipped ") + code, false});
        whenDone(this, showProductEditor(scanner, m_container, ProductEditorArgs{.barcode = code, .product = std::nullopt}),
                 [this, done](const QFuture<std::optional<Product>>& e) {
                     const std::optional<Product> saved = valueOf(e).value_or(std::nullopt);
                     if (!saved) return done(ScanAnswer{QStringLiteral("Not added"), false});
                     m_container.read(cartProvider).addProduct(*saved, 1);
                     done(ScanAnswer{saved->name + QStringLiteral(" added to the bill"), true});
                 });
    });
    return done.future();
}

QFuture<std::optional<ScanAnswer>> SaleCounter::onScanned(QWidget* page, const QString& code) {
    sale_counter::Promised<std::optional<ScanAnswer>> done;
    QPointer<QWidget> scanner(page);
    whenDone(this, matchBarcode(page, m_container, code, true), [this, done, scanner, code](const QFuture<CodeMatch>& f) {
        const CodeMatch match = valueOf(f).value_or(CodeMatch{});
        // No product carries this code. The scale label is tried first: otherwise a label of a
        // known item would raise the "New barcode" question.
        if (match.count == 0) {
            if (!sale_counter::shown(scanner)) return done(std::nullopt);
            whenDone(this, scaleLabel(scanner, code), [this, done, scanner, code](const QFuture<std::optional<ScanAnswer>>& s) {
                // Any answer ends the scan here, a refusal included. Only none goes on, and since
                // that can also mean the page has gone, the page is checked before the next
                // question.
                if (auto out = valueOf(s).value_or(std::nullopt)) return done(out);
                if (!sale_counter::shown(scanner)) return done(std::nullopt);
                whenDone(this, newBarcode(scanner, code), [done](const QFuture<std::optional<ScanAnswer>>& n) {
                    done(valueOf(n).value_or(std::nullopt));
                });
            });
            return;
        }
        // The code has matches but none was settled on, or the page has gone.
        if (!match.product || !sale_counter::shown(scanner)) return done(ScanAnswer{QStringLiteral("Not added"), false});
        const QString name = match.product->name;
        whenDone(this, priced(scanner, *match.product), [this, done, scanner, name](const QFuture<std::optional<Product>>& pf) {
            const std::optional<Product> p = valueOf(pf).value_or(std::nullopt);
            if (!p) return done(ScanAnswer{QStringLiteral("No price for ") + name + QStringLiteral(" — skipped"), false});
            // Called only after the unit is in the cart, so the quantity read below includes it.
            // Unlike put(), this path waits for the expiry lookup, because the note becomes part
            // of the one answer.
            const auto report = [this, done, p] {
                whenDone(this, expiredNote(*p), [this, done, p](const QFuture<std::optional<QString>>& n) {
                    // The note takes the place of the quantity message and marks the answer as not
                    // ok, although the unit is in the bill.
                    if (auto note = valueOf(n).value_or(std::nullopt)) return done(ScanAnswer{*note, false});
                    const double q = qtyInCart(*p->id);
                    // With a stock of 3, the third scan shows ×3 and is ok; the fourth shows ×4
                    // with "stock is 3" and is not ok, but stays in the bill.
                    const bool over = p->trackStock && q > sale_counter::stockOf(*p);
                    QString message = p->name + QStringLiteral("  ×") + ZFormat::number(q);
                    if (over) message += QStringLiteral(" · stock is ") + ZFormat::number(sale_counter::stockOf(*p));
                    done(ScanAnswer{message, !over});
                });
            };
            if (!p->trackSerial) {
                m_container.read(cartProvider).addProduct(*p, 1);
                return report();
            }
            // The price prompt may have been open for long, so the page is checked again before
            // the serial is asked on it.
            if (!sale_counter::shown(scanner)) return done(ScanAnswer{p->name + QStringLiteral(" not added"), false});
            whenDone(this, addSerial(scanner, *p), [done, p, report](const QFuture<bool>& s) {
                if (!valueOf(s).value_or(false)) return done(ScanAnswer{p->name + QStringLiteral(" not added"), false});
                report();
            });
        });
    });
    return done.future();
}
