// The products tab's actions: one product's sheet, the bulk actions on the picked
// products, the products menu and deleting every product.

#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "masters/master_kind.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/masters/masters_actions.h"
#include "screens/products/product_bulk_sheets.h"
#include "screens/products/product_rows.h"
#include "screens/products/products_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

// How many picked rows are read in one go without the blocking progress.
constexpr int kQuietRead = 500;

// A sheet of tappable rows; each closes the sheet with its code.
struct SheetRows {
    // The members initialise in the order they are declared, so content has to stay above column,
    // whose layout is built on it. The widget starts without a parent and is handed to the sheet
    // once the rows are in.
    QWidget* content = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(content);
    SheetRows() { column->setContentsMargins(ZSpace::noMargins); }
    // The code is what the sheet returns when this row is tapped, so it must match a value the
    // caller handles afterwards. Rows appear in the order they are added. The danger flag changes
    // both the icon's tone and the row's own look.
    ZListRow* add(int code, const QString& title, const QString& subtitle, ZIcon icon, bool danger = false) {
        auto* row = new ZListRow(title, subtitle);
        row->setIcon(icon, danger ? ZTone::danger : ZTone::brand);
        row->setDanger(danger);
        row->setTappable(true);
        QObject::connect(row, &ZControl::clicked, row, [row, code] { ZFeedback::closeSheet(row, code); });
        column->addWidget(row);
        return row;
    }
};

// Products without an id are skipped, so the result can be shorter than the input: three products
// with one unsaved give two ids. The order of the rest is kept.
QList<qint64> idsOf(const QList<Product>& products) {
    QList<qint64> ids;
    ids.reserve(products.size());
    for (const Product& p : products)
        if (p.id) ids << *p.id;
    return ids;
}

}  // namespace

ProductService& ProductsScreen::products() const {
    return m_container.read(productServiceProvider);
}


// The usual ending of a bulk write: selection mode is left first, then the message is shown.
// Deleting picked products does not come through here, because its toast also carries an undo.
void ProductsScreen::after(const QString& message) {
    stopSelecting();
    ZFeedback::success(this, message);
}

// Every bulk write on picked products runs through here. The write is passed as a function so that
// it starts under the blocking progress, and the number it yields goes to done. The words in doing
// must fit after "Could not ": "change the prices" gives "Could not change the prices: ".
void ProductsScreen::bulkWrite(const QString& doing, std::function<QFuture<int>()> write, std::function<void(int)> done) {
    QFuture<int> run = ZFeedback::withBlocking<int>(this, QStringLiteral("Saving changes…"), write);
    ZFailure::onDone(this, run, QStringLiteral("Could not ") + doing + QStringLiteral(": "), done);
}

// ---- One product ----

void ProductsScreen::showActions(const Product& product) {
    // These codes tie each row to its case in the switch below. A new row needs a code, a row and
    // a case, since an unknown code falls to the default and does nothing.
    enum { edit = 1, favourite, print, stock, more, remove };
    SheetRows rows;
    rows.add(edit, QStringLiteral("Edit"), {}, ZIcon("edit"));
    if (product.isFavourite)
        rows.add(favourite, QStringLiteral("Remove from favourites"), {}, ZIcon("star_border"));
    else
        rows.add(favourite, QStringLiteral("Mark as favourite"), {}, ZIcon("star"));
    rows.add(print, QStringLiteral("Print labels"), QStringLiteral("Barcode, name and price stickers"), ZIcon("label"));
    // Add stock is offered just for products whose stock is tracked.
    if (product.trackStock) rows.add(stock, QStringLiteral("Add stock"), {}, ZIcon("add_circle"));
    // Staff do not get the two rows for selecting several and for deleting. Deleting still asks
    // for the owner in deleteOne.
    if (!staffOnly()) {
        rows.add(more, QStringLiteral("Select more"), QStringLiteral("Pick several to delete, move or change together"),
                 ZIcon("check_circle_outline"));
        rows.add(remove, QStringLiteral("Delete"), {}, ZIcon("delete"), true);
    }
    ZSheetOptions options;
    options.subtitle = ProductTexts::actionsSubtitle(product);
    // The answer arrives after this method has returned, so the lambda keeps its own copy of the
    // product. The caller's reference may be gone by then.
    whenResult(this, ZFeedback::sheet<int>(this, rows.content, product.name, options),
               [this, product](const std::optional<int>& choice) {
        // A sheet closed without a tap gives an empty choice, and nothing happens.
        if (!choice) return;
        switch (*choice) {
        case edit: editProduct(product); break;
        case favourite: {
            const qint64 id = *product.id;
            // The new value is the opposite of the flag the sheet was opened with, which is also
            // the flag that chose the row's wording, so the tap does what the row said.
            const bool value = !product.isFavourite;
            ZFailure::onDone(this, products().setFavourite(id, value), QStringLiteral("Could not change the favourite: "),
                             [](int) {});
            break;
        }
        case print: labels({product}); break;
        case stock: addStock(product); break;
        case more: startSelecting(product); break;
        case remove: deleteOne(product); break;
        default: break;
        }
    });
}

// Four steps, each started only by the one before: owner check, confirmation, removal, then a
// toast with an undo. Only the id and name are carried along. A product without an id was never
// stored, so it is left at once.
void ProductsScreen::deleteOne(const Product& product) {
    if (!product.id) return;
    const qint64 id = *product.id;
    const QString name = product.name;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete products")),
               [this, id, name](bool ok) {
        if (!ok) return;
        ZConfirmOptions options;
        options.destructive = true;
        const QString message = QStringLiteral(
            "Old bills keep their copy of it; it just disappears from the sale screen. Deleted products brings it back "
            "for 30 days.");
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Delete ") + name + u'?', message, QStringLiteral("Delete"), options),
                   [this, id, name](bool confirmed) {
            if (!confirmed) return;
            ZFailure::onDone(this, products().remove(id), QStringLiteral("Could not delete ") + name + QStringLiteral(": "),
                             [this, id, name](int) {
                ZToastOptions toast;
                toast.durationMs = 5000;
                // The toast can outlast this screen, so its undo holds a guarded pointer that
                // turns null when the screen is destroyed. A plain this would dangle there.
                QPointer<ProductsScreen> self(this);
                toast.undo = [self, id, name] {
                    if (!self) return;
                    // There is no single-product restore used here: the id is wrapped in a list of
                    // one, the same call the bulk undo makes with many.
                    ZFailure::onDone(self.data(), self->products().restore({id}),
                                     QStringLiteral("Could not bring back ") + name + QStringLiteral(": "), [](int) {});
                };
                ZFeedback::toast(this, QStringLiteral("Deleted ") + name, toast);
            });
        });
    });
}

// Asks for the quantity received and passes that amount on, not a new total. With 10 in stock and
// 5 typed, the service is given 5.
void ProductsScreen::addStock(const Product& product) {
    if (!product.id) return;
    const qint64 id = *product.id;
    ZPromptTextOptions options;
    options.label = QStringLiteral("Quantity received");
    // A product with no stock figure yet is shown as having 0.
    options.subtitle = QStringLiteral("Now: ") + ZFormat::number(product.stockQty.value_or(0)) + u' ' + product.unit;
    options.submitLabel = QStringLiteral("Add");
    options.numeric = true;
    options.amount = true;
    whenResult(this, zPromptText(this, QStringLiteral("Add stock — ") + product.name, options),
               [this, id](const std::optional<QString>& typed) {
        if (!typed) return;
        const QString text = typed->trimmed();
        bool ok = false;
        const double qty = text.toDouble(&ok);
        // Empty text, a lone point, anything that is not a number and zero all end here quietly,
        // with no write and no message. " 12.5 " is trimmed and goes on as 12.5.
        if (text.isEmpty() || text == QStringLiteral(".") || !ok || qty == 0) return;
        ZFailure::onDone(this, products().addStock(id, qty), QStringLiteral("Could not update the stock: "),
                         [this] { ZFeedback::success(this, QStringLiteral("Stock updated")); });
    });
}

// Used for one product, for the picked ones and from the menu. The menu passes an empty list,
// which still opens the labels screen, just with no ids.
void ProductsScreen::labels(const QList<Product>& products) {
    QList<qint64> ids;  // one label each, in the list's order
    for (const Product& p : products)
        if (p.id) ids.append(*p.id);
    QPointer<ProductsScreen> self(this);
    // The ids travel inside a QVariant, so the labels screen must read them back as the same type,
    // QList<qint64>. The callback ends selection mode, and checks first that this screen still
    // exists.
    pushRoute(Route::labelsScreen, QStringLiteral("Print labels"), QVariant::fromValue(ids), [self] {
        if (self) self->stopSelecting();
    });
}

// ---- The picked products ----

void ProductsScreen::withPicked(std::function<void(const QList<Product>&)> action) {
    // A copy of the picked ids, so a selection changed while the read is running does not alter
    // what was asked for.
    const QList<qint64> ids(picked().begin(), picked().end());
    if (ids.isEmpty()) return;
    // Nothing is read at this line. The function runs either inside the blocking progress or
    // directly, so both ways make the same query.
    const auto read = [this, ids] { return products().byIds(ids); };
    // The limit itself is still quiet: 500 picked rows are read without the progress, 501 with it.
    QFuture<QList<Product>> rows = ids.size() > kQuietRead
                                       ? ZFeedback::withBlocking<QList<Product>>(this, QStringLiteral("Reading products…"), read)
                                       : read();
    ZFailure::onDone(this, rows, QStringLiteral("Could not read the products: "), [action](const QList<Product>& products) {
        // When none of the picked rows comes back the action is skipped, so the methods it leads
        // to can count on at least one product.
        if (!products.isEmpty()) action(products);
    });
}

// The selection holds only ids. This and the other picked actions read the rows first, so names,
// prices and favourite flags come from the database at the time of the tap.
void ProductsScreen::deletePicked() {
    withPicked([this](const QList<Product>& products) { deleteMany(products); });
}
void ProductsScreen::movePicked() {
    withPicked([this](const QList<Product>& products) { move(products); });
}
void ProductsScreen::favouritePicked() {
    withPicked([this](const QList<Product>& products) { favourite(products); });
}

void ProductsScreen::morePicked() {
    withPicked([this](const QList<Product>& products) {
        enum { prices = 1, rate, print };
        SheetRows rows;
        rows.add(prices, QStringLiteral("Change prices"), QStringLiteral("Up or down, by % or by ₹"), ZIcon("price_change"));
        // Read each time the sheet opens, so switching GST on or off shows the next time without
        // rebuilding the screen.
        if (m_container.read(settingsProvider).state().gstEnabled)
            rows.add(rate, QStringLiteral("Set GST rate"), {}, ZIcon("percent"));
        rows.add(print, QStringLiteral("Print labels"), QStringLiteral("One sticker for each"), ZIcon("label"));
        ZSheetOptions options;
        options.subtitle = QStringLiteral("Change them together");
        whenResult(this, ZFeedback::sheet<int>(this, rows.content, ProductTexts::count(int(products.size())), options),
                   [this, products](const std::optional<int>& choice) {
            // Comparing an empty optional with a code is false, so closing the sheet matches no
            // branch. The prices code hides the method of that name in here, hence this-> on the
            // call.
            if (choice == prices)
                this->prices(products);
            else if (choice == rate)
                gst(products);
            else if (choice == print)
                labels(products);
        });
    });
}

// The owner check comes before the form, so nobody fills it in only to be refused.
void ProductsScreen::prices(const QList<Product>& products) {
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change prices")),
               [this, products](bool ok) {
        if (!ok) return;
        whenResult(this, askPriceChange(this, products), [this, products](const std::optional<PriceChange>& change) {
            if (!change) return;
            const QList<qint64> ids = idsOf(products);
            // The write gets the ids and the rule, such as 5% up, and not the prices the form
            // previewed. The number in the message is the one the write returns, which need not
            // equal the number picked, as products without a price are left alone.
            bulkWrite(
                QStringLiteral("change the prices"),
                [this, ids, c = *change] { return this->products().changePrices(ids, c); },
                [this](int n) { after(QStringLiteral("New prices on ") + ProductTexts::count(n)); });
        });
    });
}

void ProductsScreen::gst(const QList<Product>& products) {
    // Used only to word the shop default option in the sheet. It is not what gets written when
    // that option is picked.
    const double shopRate = m_container.read(settingsProvider).state().defaultGstRate;
    whenResult(this, pickGstRate(this, int(products.size()), shopRate), [this, products](const std::optional<GstPick>& pick) {
        if (!pick) return;
        const QList<qint64> ids = idsOf(products);
        // An empty rate is passed on as it is, meaning the products follow the shop's default.
        bulkWrite(
            QStringLiteral("set the GST rate"),
            [this, ids, r = pick->rate] { return this->products().setGstRate(ids, r); },
            [this, r = pick->rate](int n) {
                // The test asks whether there is a rate, not whether it is above zero. A picked 0
                // therefore reads "GST 0% on …", and only an empty rate reads "The shop's default
                // GST on …".
                after((r ? QStringLiteral("GST ") + ZFormat::number(*r) + u'%' : QStringLiteral("The shop's default GST")) +
                      QStringLiteral(" on ") + ProductTexts::count(n));
            });
    });
}

// The categories are read before the sheet is built, since each becomes one of its options. The
// parameter hides the products() method, which is why the service is reached through this-> here
// and in the other bulk methods.
void ProductsScreen::move(const QList<Product>& products) {
    ZFailure::onDone(this, this->products().categories(), QStringLiteral("Could not read the categories: "),
                     [this, products](const QList<Category>& categories) {
        whenResult(this, pickCategory(this, categories, int(products.size())),
                   [this, products](const std::optional<CategoryPick>& pick) {
            if (!pick) return;
            const QList<qint64> ids = idsOf(products);
            // An empty id takes the products out of their category. The whole pick is kept for the
            // message, which needs the name as well.
            bulkWrite(
                QStringLiteral("move the products"),
                [this, ids, id = pick->id] { return this->products().setCategory(ids, id); },
                [this, pick = *pick](int n) {
                    after(pick.id ? QStringLiteral("Moved ") + ProductTexts::count(n) + QStringLiteral(" to ") + pick.name
                                  : QStringLiteral("Took ") + ProductTexts::count(n) +
                                        QStringLiteral(" out of their category"));
                });
        });
    });
}

void ProductsScreen::favourite(const QList<Product>& products) {
    // A mixed selection is marked, not flipped one by one. With one favourite among three, all
    // three end up as favourites; only when all three already are does the action take them out.
    const bool allFavourite = std::all_of(products.begin(), products.end(), [](const Product& p) { return p.isFavourite; });
    const bool value = !allFavourite;
    const QList<qint64> ids = idsOf(products);
    bulkWrite(
        value ? QStringLiteral("mark them as favourite") : QStringLiteral("take them out of favourites"),
        [this, ids, value] { return this->products().setFavourite(ids, value); },
        [this, value](int n) {
            after(value ? QStringLiteral("Marked ") + ProductTexts::count(n) + QStringLiteral(" as favourite")
                        : QStringLiteral("Took ") + ProductTexts::count(n) + QStringLiteral(" out of favourites"));
        });
}

void ProductsScreen::deleteMany(const QList<Product>& products) {
    // Ids and count are taken before the questions, so the products removed are the ones the
    // confirmation counted, whatever happens to the selection meanwhile.
    const QList<qint64> ids = idsOf(products);
    const int count = int(products.size());
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete products")),
               [this, ids, count](bool ok) {
        if (!ok) return;
        ZConfirmOptions options;
        options.destructive = true;
        const QString message = QStringLiteral(
            "They leave New sale and the list. Old bills keep their copy. Products → ⋮ → Deleted products brings them "
            "back for 30 days.");
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Delete ") + ProductTexts::count(count) + u'?', message,
                                      QStringLiteral("Delete"), options),
                   [this, ids](bool confirmed) {
            if (!confirmed) return;
            bulkWrite(
                QStringLiteral("delete the products"),
                [this, ids] { return this->products().remove(ids); },
                [this, ids](int n) {
                    // Leaves selection mode directly instead of through after(), whose own success
                    // message would come on top of the toast with the undo.
                    stopSelecting();
                    ZToastOptions toast;
                    toast.tone = ZTone::success;
                    toast.durationMs = 6000;
                    QPointer<ProductsScreen> self(this);
                    // Brings back the same ids that were sent to the removal. The guarded pointer
                    // covers a screen closed during the toast's six seconds.
                    toast.undo = [self, ids] {
                        if (!self) return;
                        // Restoring many rows can take a while, so it blocks like the other bulk
                        // writes, with a text of its own.
                        QFuture<int> back = ZFeedback::withBlocking<int>(
                            self.data(), QStringLiteral("Bringing products back…"),
                            [self, ids] { return self->products().restore(ids); });
                        ZFailure::onDone(self.data(), back, QStringLiteral("Could not bring the products back: "),
                                         [](int) {});
                    };
                    ZFeedback::toast(this, QStringLiteral("Deleted ") + ProductTexts::count(n), toast);
                });
        });
    });
}

// ---- The products menu ----

void ProductsScreen::openMenu() {
    // The count is read before the sheet is built because the row for deleted products shows it.
    // The menu therefore opens only once that read has succeeded.
    ZFailure::onDone(this, products().deletedCount(), QStringLiteral("Could not open the menu: "), [this](int deleted) {
        enum { select = 1, print, bin, import, exportList, all };
        SheetRows rows;
        rows.add(select, QStringLiteral("Select products"), QStringLiteral("Pick several to delete, move or change together"),
                 ZIcon("check_circle_outline"));
        rows.add(print, QStringLiteral("Print labels"), QStringLiteral("Barcode, name and price stickers"), ZIcon("label"));
        rows.add(bin, QStringLiteral("Deleted products"),
                 deleted > 0 ? ZFormat::number(deleted) + QStringLiteral(" · bring back within 30 days")
                             : QStringLiteral("Nothing deleted lately"),
                 ZIcon("restore"));
        rows.add(import, QStringLiteral("Import from Excel or CSV"),
                 QStringLiteral("From your old billing software, or a list in Excel"), ZIcon("upload_file"));
        rows.add(exportList, QStringLiteral("Export to Excel"), QStringLiteral("All of them, in columns import reads back"),
                 ZIcon("file_download"));
        rows.add(all, QStringLiteral("Delete all products"), QStringLiteral("Start your product list again"), ZIcon("delete_forever"),
                 true);
        whenResult(this, ZFeedback::sheet<int>(this, rows.content, QStringLiteral("Products")),
                   [this](const std::optional<int>& choice) {
            if (!choice) return;
            switch (*choice) {
            case select: startSelecting(); break;
            // No products are chosen at this point, so the labels screen is opened with an empty
            // list.
            case print: labels({}); break;
            case bin: pushRoute(Route::deletedProductsScreen, QStringLiteral("Deleted products")); break;
            case import:
                pushRoute(Route::importScreen, QStringLiteral("Import"), QVariant::fromValue(MasterKind::products));
                break;
            case exportList: MastersActions::exportList(this, m_container, MasterKind::products); break;
            case all: deleteAll(); break;
            default: break;
            }
        });
    });
}

// The strictest of the deletes: count, confirm, save a copy, remove. Each step starts only when
// the one before it has succeeded, and giving up at any of them leaves the products as they were.
void ProductsScreen::deleteAll() {
    ZFailure::onDone(this, products().counts(), QStringLiteral("Could not delete the products: "),
                     [this](const CatalogueCounts& counts) {
        // Both counts must be zero to stop here. With no products but two categories the question
        // is still asked, as the categories can be deleted too.
        if (counts.products == 0 && counts.categories == 0) {
            ZFeedback::toast(this, QStringLiteral("There are no products to delete"));
            return;
        }
        DangerAsk ask;
        ask.title = QStringLiteral("Delete all ") + ProductTexts::count(counts.products) + u'?';
        ask.confirmLabel = QStringLiteral("Delete all products");
        ask.lines = {QStringLiteral("They leave New sale and the product list, on every device of the shop."),
                     QStringLiteral("Bills, khata and reports stay as they are; old bills keep their copy."),
                     QStringLiteral("Products → ⋮ → Deleted products brings them back for 30 days.")};
        ask.note = QStringLiteral("A copy of your shop is saved on this computer first. Backup & restore → Copies on this "
                                  "computer brings it back.");
        ask.reason = QStringLiteral("delete all products");
        // Shared between the question and the code that runs after it, because ask is a local and
        // is gone by the time the answer comes. It starts ticked when there are categories, and
        // stays false when there are none, as the option is then not offered.
        auto alsoCategories = std::make_shared<bool>(counts.categories > 0);
        if (counts.categories > 0) {
            // The ending completes the word: 1 gives "the 1 category", 3 gives "the 3 categories".
            ask.option.label = QStringLiteral("Also delete the %1 categor%2")
                                   .arg(counts.categories)
                                   .arg(counts.categories == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
            ask.option.subtitle = QStringLiteral("Categories do not come back with the products");
            ask.option.value = alsoCategories;
        }
        whenResult(this, confirmDanger(this, m_container, ask), [this, alsoCategories](bool confirmed) {
            if (!confirmed) return;
            // The copy is made after the confirmation and before anything is removed. If it is not
            // saved the delete does not go ahead, which keeps the promise made in the note above.
            whenResult(this, saveCopyFirst(this, m_container, QStringLiteral("before-delete")),
                       [this, alsoCategories](bool saved) {
                if (!saved) return;
                // Read only now, after the question is closed, so it holds the final state of the
                // tick.
                const bool withCategories = *alsoCategories;
                QFuture<int> run = ZFeedback::withBlocking<int>(this, QStringLiteral("Deleting products…"), [this, withCategories] {
                    return products().removeAll(withCategories);
                });
                ZFailure::onDone(this, run, QStringLiteral("Could not delete the products: "), [this](int n) {
                    stopSelecting();
                    ZFeedback::success(this, QStringLiteral("Deleted ") + ProductTexts::count(n) +
                                                 QStringLiteral(". Deleted products brings them back for 30 days."));
                });
            });
        });
    });
}
