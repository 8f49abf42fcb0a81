// The catalogue of everything the app opens as a sheet, a prompt or a confirm dialog: each
// entry opens one over the test's shop the way a person does, or through the public
// function its screen calls. A sheet opened in a new place joins the list (the catalogue
// test names the file until it does).
#include "sheets_fixture.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "expenses/expense_repository.h"
#include "online/online_order.h"
#include "output/document_share.h"
#include "printing/receipt_builder.h"
#include "backup/backup_service.h"
#include "screens/backup/backup_screen.h"
#include "screens/backup/shop_wide.h"
#include "screens/backup/storage_screen.h"
#include "screens/billing/bill_panel.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/billing/quick_sale_sheet.h"
#include "screens/billing/sale_counter.h"
#include "screens/billing/sale_screen.h"
#include "screens/billing/table_bill.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/confirm_bill.h"
#include "screens/checkout/sale_complete_screen.h"
#include "screens/checkout/sale_share.h"
#include "screens/common/camera_capture.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/pin_prompts.h"
#include "screens/common/scanner_screen.h"
#include "screens/common/shop_details.h"
#include "screens/common/upi_qr_sheet.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customer_sheets.h"
#include "screens/customers/customers_screen.h"
#include "screens/customers/statement_sheet.h"
#include "screens/expenses/expense_form.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/expiry/expiry_screen.h"
#include "screens/gst/gst_reports_screen.h"
#include "screens/help/help_support_screen.h"
#include "screens/labels/label_settings_screen.h"
#include "screens/labels/labels_screen.h"
#include "screens/loyalty/loyalty_screen.h"
#include "screens/loyalty/offer_form.h"
#include "screens/masters/import_screen.h"
#include "screens/more/more_screen.h"
#include "screens/online/online_orders_screen.h"
#include "screens/online/qr_menu_screen.h"
#include "screens/printer_settings/printer_settings_screen.h"
#include "screens/products/category_manager.h"
#include "screens/products/deleted_products_screen.h"
#include "screens/products/product_bulk_sheets.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_screen.h"
#include "screens/products/variants_section.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_editor_screen.h"
#include "screens/purchases/purchase_return_detail_screen.h"
#include "screens/purchases/purchase_return_editor_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/purchases/supplier_sheets.h"
#include "screens/reports/reports_screen.h"
#include "screens/returns/return_editor_screen.h"
#include "screens/returns/return_lines.h"
#include "screens/scale/scale_settings_screen.h"
#include "screens/settings/bill_design_sections.h"
#include "screens/settings/bill_design_screen.h"
#include "screens/shell/main_screen.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff/owner_pin_reset.h"
#include "screens/staff/staff_screen.h"
#include "screens/sync/join_cloud.h"
#include "screens/sync/sync_screen.h"
#include "screens/tables/table_flows.h"
#include "screens/tables/tables_screen.h"
#include "screens/whatsapp/broadcast_screen.h"
#include "screens/whatsapp/wa_screen.h"
#include "support/service_support.h"
#include "support/sync_support.h"
#include "sync/sync_controller.h"
#include "sync/sync_providers.h"
#include "tables/kot_sender.h"
#include "ui/feedback/z_prompt.h"
#include "widgets/date_picker.h"

#include <QFileDialog>
#include "widgets/printer_status_chip.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/desktop_file_dialogs.h"
#include "widgets/share_sheet_view.h"

namespace {

using Opener = SheetsTest::Opener;

// The texts come in as UTF-8 bytes and go through fromUtf8 because several hold signs outside
// ASCII, such as the rupee sign in "Points for every ₹100", the middle dot in "KOT #4 · Table 3"
// and the curly quotes in "Replace “Bill-INV-0001.pdf”?". `open` is taken by value and moved, so
// the list keeps its own function and copies it no more than it must.
Opener entry(const char* name, const char* site, const char* shows, std::function<void(SheetsTest&)> open) {
    return {QString::fromUtf8(name), QString::fromUtf8(site), QString::fromUtf8(shows), std::move(open)};
}

}  // namespace

// The list is built on the first call and kept for the rest of the run, so the reference returned
// stays good. Building it opens nothing: the lambdas capture nothing and do all their work on the
// SheetsTest they are handed, so an opener can run in any test and must set up its own shop data.
// An opener leaves its sheet open and returns without waiting for an answer.
const QList<SheetsTest::Opener>& SheetsTest::sheets() {
    static const QList<Opener> all = {
        // ---- customers
        entry("Collect payment", "screens/customers/customer_detail_screen.cpp", "Collect payment",
              [](SheetsTest& t) { t.screen(new CustomerDetailScreen(*t.container, t.customer()))->collect(); }),
        entry("Add to khata", "screens/customers/customer_detail_screen.cpp", "Add to khata",
              [](SheetsTest& t) { t.screen(new CustomerDetailScreen(*t.container, t.customer()))->addCredit(); }),
        entry("New customer", "screens/customers/customer_sheets.cpp", "New customer",
              [](SheetsTest& t) { (void)showCustomerEditor(t.main(), *t.container); }),
        entry("Customer picker", "screens/customers/customer_sheets.cpp", "Customer",
              [](SheetsTest& t) {
                  // The returned customer is not used here. The call is made so that the shop has
                  // a customer before the picker opens.
                  t.customer();
                  (void)showCustomerPicker(t.main(), *t.container);
              }),
        entry("Customers menu", "screens/customers/customers_actions.cpp", "Customers",
              [](SheetsTest& t) { t.screen(new CustomersScreen(*t.container))->openMenu(); }),
        entry("Customer statement", "screens/customers/statement_sheet.cpp", "Customer statement",
              [](SheetsTest& t) { (void)showStatementSheet(t.main(), *t.container, t.customer()); }),

        // ---- suppliers and purchases
        entry("New supplier", "screens/purchases/supplier_sheets.cpp", "New supplier",
              [](SheetsTest& t) { (void)showSupplierEditor(t.main(), *t.container); }),
        entry("Supplier picker", "screens/purchases/supplier_sheets.cpp", "Supplier",
              [](SheetsTest& t) {
                  // Called only for the supplier it makes, ahead of the picker that lists
                  // suppliers.
                  t.supplier();
                  (void)showSupplierPicker(t.main(), *t.container);
              }),
        entry("Pay a supplier", "screens/purchases/supplier_detail_screen.cpp", "Pay Fresh Farms",
              [](SheetsTest& t) {
                  // The page takes a bare id, so the optional id is dereferenced here: supplier()
                  // has to give back one that has been saved. The name in the expected text,
                  // "Fresh Farms", is that supplier's own.
                  auto* page = t.screen(new SupplierDetailScreen(*t.container, *t.supplier().id));
                  t.eventually([&] { return page->supplier().has_value(); });  // pay() asks nothing before it
                  page->pay();
              }),
        entry("A purchase line", "screens/purchases/purchase_editor_screen.cpp", "Tea",
              [](SheetsTest& t) { t.screen(new PurchaseEditorScreen(*t.container, t.supplier()))->askLine(t.product()); }),
        entry("Purchase return: a line's quantity", "screens/purchases/purchase_return_editor_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  // C++ leaves open which of t.purchase() and t.supplier() runs first, so neither
                  // may count on the other having been called before it.
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, t.purchase(), t.supplier()));
                  // Emptiness is tested first because first() may not be called on an empty list.
                  // The second half tests the entry itself, as tapValue below needs a stepper that
                  // is really there.
                  t.eventually([&] { return !page->lineSteppers().isEmpty() && page->lineSteppers().first(); });
                  t.tapValue(page->lineSteppers().first());
              }),
        entry("Purchase return: a loose item's quantity", "screens/purchases/purchase_return_editor_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  // The product has to exist before the picker is opened, since pickProduct
                  // chooses it by the name "Tea".
                  t.product();
                  // With std::nullopt in place of a purchase there are no bought lines to return
                  // from, so the item has to be added by hand. That is the way to a loose line.
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, std::nullopt, t.supplier()));
                  page->addItem();
                  t.pickProduct(QStringLiteral("Tea"));
                  // The line is built after the pick, not within it, so the stepper is waited for
                  // on the page instead of being read at once.
                  t.tapValue(t.waitFor<ZStepper>(page));
              }),
        entry("Purchase return: a loose item's cost", "screens/purchases/purchase_return_editor_screen.cpp", "Cost of Tea",
              [](SheetsTest& t) {
                  // Made first, for the picker to have a "Tea" to choose.
                  t.product();
                  // Again a return with no purchase behind it, because editCost works on the
                  // draft's loose lines.
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, std::nullopt, t.supplier()));
                  page->addItem();
                  t.pickProduct(QStringLiteral("Tea"));
                  // The pick reaches the draft some time after pickProduct returns. Without this
                  // wait, editCost(0) could be asked for a line that is not there yet.
                  t.eventually([&] { return !page->draft().looseLines().isEmpty(); });
                  // The 0 is the place in the draft's loose lines. One product was picked, so
                  // place 0 is Tea, the name the expected text ends with.
                  page->editCost(0);
              }),

        // ---- products
        entry("New product", "screens/products/product_editor.cpp", "New product",
              [](SheetsTest& t) { (void)showProductEditor(t.main(), *t.container); }),
        entry("Categories", "screens/products/category_manager.cpp", "Categories",
              [](SheetsTest& t) {
                  // Gives the manager a category to list; the value itself is not needed.
                  t.category();
                  (void)showCategoryManager(t.main(), *t.container);
              }),
        entry("Rename category", "screens/products/category_manager.cpp", "Rename category",
              [](SheetsTest& t) {
                  // The helper opens the manager and hands back its list, so the prompt asked for
                  // below opens over a sheet that is already up.
                  CategoryList* list = t.categoryManager();
                  // first() needs at least one shown category, so this relies on categoryManager()
                  // returning only when the list has a row.
                  list->rename(list->shownCategories().first());
              }),
        entry("Add sizes & colours", "screens/products/variants_section.cpp", "Add sizes & colours",
              [](SheetsTest& t) { (void)showAddVariants(t.main(), t.product()); }),
        entry("A product's actions", "screens/products/product_actions.cpp", "Tea",
              [](SheetsTest& t) { t.screen(new ProductsScreen(*t.container))->showActions(t.product()); }),
        entry("Add stock", "screens/products/product_actions.cpp", "Add stock — Tea",
              [](SheetsTest& t) {
                  // The actions sheet comes first, and the stock sheet is reached from it as a
                  // person would reach it. Since C++17 the part before the arrow is evaluated
                  // before the arguments, so the page is up before t.product() runs.
                  t.screen(new ProductsScreen(*t.container))->showActions(t.product());
                  // Chooses the row by its text, so a change of wording on the actions sheet has
                  // to be made here too. The sheet that follows adds the product's name to the
                  // same words: "Add stock — Tea".
                  t.choose(QStringLiteral("Add stock"));
              }),
        entry("Picked products", "screens/products/product_actions.cpp", "1 product",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ProductsScreen(*t.container));
                  // Selection starts with this product already picked, so no toggle is needed, and
                  // the sheet opened by morePicked() counts one: "1 product".
                  page->startSelecting(t.product());
                  page->morePicked();
              }),
        entry("Products menu", "screens/products/product_actions.cpp", "Products",
              [](SheetsTest& t) { t.screen(new ProductsScreen(*t.container))->openMenu(); }),
        entry("GST for products", "screens/products/product_bulk_sheets.cpp", "GST for 2 products",
              [](SheetsTest& t) { (void)pickGstRate(t.main(), 2, 5); }),
        entry("Move products", "screens/products/product_bulk_sheets.cpp", "Move 2 products",
              [](SheetsTest& t) { (void)pickCategory(t.main(), {t.category()}, 2); }),
        entry("Change prices", "screens/products/product_bulk_sheets.cpp", "Change prices",
              [](SheetsTest& t) { (void)askPriceChange(t.main(), {t.product()}); }),
        entry("Product picker", "widgets/product_picker_sheet.cpp", "Add a product",
              [](SheetsTest& t) {
                  // Made before the picker is shown, so that it has something to list.
                  t.product();
                  ProductPickerOptions o;
                  // The sheet's title is the caller's choice, passed in the options. It is the
                  // same text the entry expects, so the two must change together.
                  o.title = QStringLiteral("Add a product");
                  (void)showProductPicker(t.main(), *t.container, o);
              }),

        // ---- expiry
        entry("Stock in with a date", "screens/expiry/expiry_screen.cpp", "Stock in with a date",
              [](SheetsTest& t) { (void)askBatch(t.main(), t.product()); }),
        entry("A batch's actions", "screens/expiry/expiry_screen.cpp", "Milk",
              [](SheetsTest& t) { (void)t.screen(new ExpiryScreen(*t.container))->actions(t.expiryBatch()); }),

        // ---- the counter
        entry("Quantity of a bill line", "screens/billing/bill_panel.cpp", "Quantity of Tea",
              [](SheetsTest& t) {
                  // A reference, not a copy: the line added next goes into the cart the container
                  // holds, and the cart's state is read again after it.
                  CartController& cart = t.container->read(cartProvider);
                  // editLineQty is given lines.first(), which exists only once a product has been
                  // added.
                  cart.addProduct(t.product());
                  (void)editLineQty(t.main(), *t.container, cart.state().lines.first());
              }),
        entry("Price of a bill line", "screens/billing/bill_panel.cpp", "Price for Tea",
              [](SheetsTest& t) {
                  // The same controller the screens read from the container, so the price sheet
                  // works on the real open bill and not on a private cart.
                  CartController& cart = t.container->read(cartProvider);
                  // Puts Tea on the bill as its first line; the expected text "Price for Tea"
                  // takes its name from there.
                  cart.addProduct(t.product());
                  (void)editLinePrice(t.main(), *t.container, cart.state().lines.first());
              }),
        entry("Quick sale", "screens/billing/quick_sale_sheet.cpp", "Quick sale",
              [](SheetsTest& t) { (void)showQuickSaleSheet(t.main(), *t.container); }),
        entry("Price of a product without one", "screens/billing/sale_counter.cpp", "Price for Loose sugar",
              [](SheetsTest& t) {
                  // Kept in a variable because the same widget is needed twice: to make the
                  // counter and to ask for the price.
                  QWidget* page = t.main();
                  auto* counter = new SaleCounter(page, *t.container);
                  // This product lives in memory only and is never saved. Its price is left unset,
                  // and that is what makes priced() ask for one.
                  Product p;
                  // An id is set by hand so that the product looks like a saved one, although no
                  // row was written for it.
                  p.id = 999;
                  p.name = QStringLiteral("Loose sugar");
                  (void)counter->priced(page, p);
              }),
        entry("Which one?", "screens/billing/code_match_sheets.cpp", "Which one?",
              [](SheetsTest& t) {
                  // This product must have a barcode, as it is dereferenced below to say which
                  // code the two products share.
                  Product a = t.product();
                  // A copy, so both products carry the same id and the same barcode. Only the name
                  // set on the next line tells the two rows apart; the second product is never
                  // saved.
                  Product b = a;
                  b.name = QStringLiteral("Tea (old pack)");
                  (void)pickSameBarcode(t.main(), *a.barcode, {a, b});
              }),
        entry("Which size or colour?", "screens/billing/code_match_sheets.cpp", "Shirt",
              [](SheetsTest& t) { (void)pickVariant(t.main(), *t.container, t.variantBase()); }),
        entry("Serial number", "screens/billing/code_match_sheets.cpp", "Serial / IMEI number",
              [](SheetsTest& t) { (void)askSerial(t.main(), t.product()); }),
        entry("Move a table", "screens/billing/table_bill.cpp", "Move Table 3 to",
              [](SheetsTest& t) {
                  t.product();
                  // Opens the table in the cart before the sale screen is made, with no items on
                  // it. The label, not the key "t3", is what shows up in "Move Table 3 to".
                  t.container->read(cartProvider).openTable(QStringLiteral("t3"), QStringLiteral("Table 3"), {});
                  auto* page = t.screen(new SaleScreen(*t.container));
                  // The button may be missing at first or be there but hidden, so the pointer is
                  // tested before isVisible() is called on it. The simulated click on the next
                  // line needs a visible widget.
                  t.eventually([&] { return page->moveTableButton() && page->moveTableButton()->isVisible(); });
                  // The sheet is opened by a real click on the button, so the button's own wiring
                  // is exercised along with the sheet.
                  QTest::mouseClick(page->moveTableButton(), Qt::LeftButton);
              }),
        entry("Type the code", "screens/common/scanner_screen.cpp", "Type the code",
              [](SheetsTest& t) { t.screen(new ScannerScreen(QStringLiteral("Scan a barcode")))->typeCode(); }),

        // ---- bills, checkout and returns
        entry("Bills menu", "screens/bills/sales_history_screen.cpp", "Bills",
              [](SheetsTest& t) { t.screen(new SalesHistoryScreen(*t.container))->openMenu(); }),
        entry("Confirm the bill", "screens/checkout/confirm_bill.cpp", "Save this bill?",
              [](SheetsTest& t) {
                  // The sheet is given the cart's state and the spec separately, so the cart needs
                  // a line of its own: the totals set below do not put one there.
                  CartController& cart = t.container->read(cartProvider);
                  cart.addProduct(t.product());
                  ConfirmBillSpec spec;
                  // The totals are filled in by hand, not worked out from the cart. With total and
                  // subtotal at 40 and paid at 40 on the next line, 40 - 40 leaves nothing due, so
                  // this is the plain case of a fully paid bill.
                  spec.totals.total = spec.totals.subtotal = 40;
                  spec.paid = 40;
                  (void)ConfirmBill::ask(t.main(), cart.state(), spec);
              }),
        entry("Send the bill", "screens/checkout/sale_share.cpp", "Send bill INV-0001",
              [](SheetsTest& t) {
                  // The receipt is built from a saved bill and the settings as they are now, so
                  // the number in "Send bill INV-0001" is the bill's own.
                  const ReceiptData receipt =
                      ReceiptBuilder::build(t.bill(), t.container->read(settingsProvider).state(), std::nullopt);
                  auto share = std::make_shared<BillSaleShare>(*t.container);
                  // The sheet stays open after this lambda ends, when the local pointer is gone.
                  // The fixture holds a second reference so that the share object is still alive
                  // while the sheet uses it.
                  t.kept = share;
                  (void)share->moreOptions(t.main(), receipt);
              }),
        entry("Scan to pay", "screens/common/upi_qr_sheet.cpp", "Scan to pay",
              [](SheetsTest& t) {
                  // The UPI ID must be in the settings before the sheet is asked for, because the
                  // settings' state is read once, on the next line, and handed over as an
                  // argument.
                  t.update([](AppSettings& s) { s.upiId = QStringLiteral("greenleaf@upi"); });
                  (void)showUpiQrSheet(t.main(), QStringLiteral("Bill INV-0001"), t.container->read(settingsProvider).state(), 120);
              }),
        entry("Return: a bill line's quantity", "screens/returns/return_lines.cpp", "Tea",
              [](SheetsTest& t) {
                  // Given a bill, the editor shows that bill's lines, read after the page is made;
                  // hence the wait before the first one is used.
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, t.bill()));
                  t.eventually([&] { return !page->billLines().isEmpty(); });
                  // The quantity prompt is opened from the line's stepper, by a tap on its value,
                  // and not by a call on the page.
                  t.tapValue(page->billLines().first()->stepper());
              }),
        entry("What came back?", "screens/returns/return_lines.cpp", "What came back?",
              [](SheetsTest& t) {
                  // Gives the picker a product to show.
                  t.product();
                  (void)pickReturnItem(t.main(), *t.container);
              }),
        entry("Not in your products", "screens/returns/return_lines.cpp", "Not in your products",
              [](SheetsTest& t) {
                  (void)pickReturnItem(t.main(), *t.container);
                  // The sheet hangs under the navigator and not under the page, so it is looked
                  // for there. No product is made in this entry: other() is the way out for an
                  // item the shop does not have.
                  auto* pick = t.waitFor<ReturnProductPick>(t.navigator.get());
                  pick->other();
              }),
        entry("Return: a loose item's quantity", "screens/returns/return_lines.cpp", "Tea",
              [](SheetsTest& t) {
                  t.product();
                  // No bill is given, so there are no bill lines and the item has to come in
                  // through addLoose().
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, std::nullopt));
                  page->addLoose();
                  t.choose(QStringLiteral("Tea"));
                  // The loose line is made once the choice has come back to the page, so it is
                  // waited for before its stepper is touched.
                  auto* line = t.waitFor<ReturnLooseLine>(page);
                  t.tapValue(line->stepper());
              }),
        entry("Return: a loose item's price", "screens/returns/return_lines.cpp", "Price of Tea",
              [](SheetsTest& t) {
                  t.product();
                  // Without a bill again, as editPrice works on an item that was added loose.
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, std::nullopt));
                  page->addLoose();
                  t.choose(QStringLiteral("Tea"));
                  // The line found is not used. The wait is there so that place 0 is filled before
                  // editPrice(0) asks for it.
                  t.waitFor<ReturnLooseLine>(page);
                  page->editPrice(0);
              }),

        // ---- tables and online
        entry("Kitchen ticket on screen", "screens/tables/table_flows.cpp", "KOT #4 · Table 3",
              [](SheetsTest& t) {
                  // The ticket is put together in memory, and no table or order is saved for it.
                  // Number 4 and the label "Table 3" give the expected "KOT #4 · Table 3"; the key
                  // is not part of that text.
                  KotTicket ticket;
                  ticket.number = 4;
                  ticket.tableKey = QStringLiteral("t3");
                  ticket.label = QStringLiteral("Table 3");
                  ticket.changes = {KotEntry{QStringLiteral("Masala dosa"), std::nullopt, 2}};
                  (void)showKotOnScreen(t.main(), ticket);
              }),
        entry("Tables", "screens/tables/tables_screen.cpp", "Tables",
              [](SheetsTest& t) { (void)t.screen(new TablesScreen(*t.container))->options(); }),
        entry("An online order", "screens/online/online_orders_screen.cpp", "1042 · Meera",
              [](SheetsTest& t) {
                  // The order is made by hand and handed straight to openOrder(), so nothing has
                  // to arrive from the online service first. Its number and customer name make up
                  // "1042 · Meera".
                  OnlineOrder o;
                  o.orderNo = QStringLiteral("1042");
                  o.customerName = QStringLiteral("Meera");
                  o.customerPhone = QStringLiteral("9846033333");
                  OnlineOrderItem item;
                  item.id = QStringLiteral("p1");
                  item.name = QStringLiteral("Tea");
                  item.price = 40;
                  item.qty = 2;
                  o.items = {item};
                  // Set by hand to agree with the one item, 2 at 40 each, which is 80. Nothing
                  // here adds it up, so a change to the item's price or quantity needs a change
                  // here as well.
                  o.total = 80;
                  // The time comes from the fixture's clock and not from the computer's, so it
                  // agrees with any other time the test reads from that clock.
                  o.createdAt = t.timers->now();
                  t.screen(new OnlineOrdersScreen(*t.container))->openOrder(o);
              }),
        entry("Your online page", "screens/online/online_orders_screen.cpp", "Your online page",
              [](SheetsTest& t) { t.screen(new OnlineOrdersScreen(*t.container))->setUp(); }),
        entry("Your QR menu", "screens/online/qr_menu_screen.cpp", "Your QR menu",
              [](SheetsTest& t) { t.screen(new QrMenuScreen(*t.container))->setUp(); }),
        entry("Table QR codes", "screens/online/qr_menu_screen.cpp", "Table QR codes",
              [](SheetsTest& t) { t.screen(new QrMenuScreen(*t.container))->tableQrs(); }),
        entry("A dish", "screens/online/qr_menu_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new QrMenuScreen(*t.container));
                  // Filled in by the wait below and used after it, so it has to be declared
                  // outside the lambda.
                  QrDishGrid* grid = nullptr;
                  // Each try looks for the grid afresh and stores what it finds. A missing grid
                  // ends the test before count() is called on a null pointer, and an empty grid
                  // keeps the wait going, because dish(0) needs at least one dish.
                  t.eventually([&] { return (grid = page->findChild<QrDishGrid*>()) && grid->count() > 0; });
                  page->openDish(grid->dish(0).id);
              }),

        // ---- labels, scale and printing
        entry("Chosen for labels", "screens/labels/labels_screen.cpp", "Chosen for labels",
              [](SheetsTest& t) {
                  // One pair: the product's id and how many labels to print of it, here 2. Given
                  // to the page when it is made, it stands for a choice already made, which is
                  // what showChosen() lists.
                  const LabelCopies copies{{*t.product().id, 2}};
                  t.screen(new LabelsScreen(*t.container, copies))->showChosen();
              }),
        entry("A label row's menu", "screens/labels/labels_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  // Made before the page, so that the first load already finds a row for Tea.
                  t.product();
                  auto* page = t.screen(new LabelsScreen(*t.container));
                  // Row 0 exists only after the load. Earlier, index(0, 0) would be invalid, its
                  // rectangle empty, and the click would hit no row.
                  t.eventually([&] { return page->isLoaded(); });
                  auto* list = t.waitFor<QAbstractItemView>(page);
                  // visualRect() answers in the viewport's coordinates, not the list's. That is
                  // why the click below is sent to list->viewport(); sent to the list itself it
                  // could be off by the frame.
                  const QRect row = list->visualRect(list->model()->index(0, 0));
                  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
              }),
        entry("Labels for a product", "screens/labels/labels_screen.cpp", "Labels for Tea",
              [](SheetsTest& t) { t.screen(new LabelsScreen(*t.container))->typeCopies(t.product()); }),
        entry("Installed printers", "screens/labels/label_settings_screen.cpp", "Choose the label printer",
              [](SheetsTest& t) { (void)showInstalledPrinterPicker(t.main(), *t.container); }),
        entry("Label size", "screens/labels/label_settings_screen.cpp", "Label size",
              [](SheetsTest& t) { t.screen(new LabelSettingsScreen(*t.container, LabelSettings{}))->customSize(); }),
        entry("What does the label say?", "screens/scale/scale_settings_screen.cpp", "What does the label say?",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ScaleSettingsScreen(*t.container));
                  // Replaces the scanner before learn() uses it, with one that answers at once
                  // with a fixed code. No scanner page opens, and the question about the label
                  // comes up straight away.
                  page->setScanner([](QWidget*, const QString&) { return readyFuture(std::optional<QString>(QStringLiteral("2400012045507"))); });
                  page->learn();
              }),
        entry("A part of the bill", "screens/settings/bill_design_screen.cpp", "Shop name",
              [](SheetsTest& t) { t.screen(new BillDesignScreen(*t.container))->openPart(BillPart::shopName); }),
        entry("Bill preview", "screens/settings/bill_design_screen.cpp", "Preview",
              [](SheetsTest& t) { t.screen(new BillDesignScreen(*t.container))->openPreview(); }),
        entry("Printer", "widgets/printer_status_chip.cpp", "Printer",
              [](SheetsTest& t) { (void)showPrinterStatusSheet(t.main(), *t.container, [](QWidget*) {}); }),

        // ---- reports, GST, expenses, imports
        entry("Share report", "screens/reports/reports_screen.cpp", "Share report",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ReportsScreen(*t.container));
                  // An empty pointer means the report has not been worked out yet.
                  t.eventually([&] { return page->summary() != nullptr; });  // shareOptions() asks nothing before it
                  page->shareOptions();
              }),
        entry("Which month?", "screens/gst/gst_reports_screen.cpp", "Which month?",
              [](SheetsTest& t) { t.screen(new GstReportsScreen(*t.container))->pickMonth(); }),
        entry("Tally ledger names", "screens/gst/gst_reports_screen.cpp", "Tally ledger names",
              [](SheetsTest& t) { t.screen(new GstReportsScreen(*t.container))->editLedgers(); }),
        entry("Add expense", "screens/expenses/expenses_screen.cpp", "Add expense",
              [](SheetsTest& t) { t.screen(new ExpensesScreen(*t.container))->edit(); }),
        entry("An import column", "screens/masters/import_screen.cpp", "Phone",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ImportScreen(*t.container, MasterKind::customers));
                  // The file is put ready before the button is clicked, because the click is what
                  // asks for a file. It has a heading row and one customer, so there is a column
                  // to choose and a row to check.
                  t.files.next = PickedFile{QByteArray("Name,Mobile,Address\nAnu,9846011111,Market road\n"), QStringLiteral("customers.csv")};
                  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
                  // Three things must hold: the page has moved on to its review, the file has been
                  // read, and the check of its rows is over. The view alone is not enough, since
                  // reading or checking may still be going on behind it.
                  t.eventually([&] { return page->view() == ImportScreen::View::review && !page->isReading() && !page->isChecking(); });
                  // The column is named by the key "phone", while the file's own heading for it is
                  // "Mobile" and the sheet's expected title is "Phone".
                  page->chooseColumn(QStringLiteral("phone"));
              }),

        // ---- loyalty and WhatsApp
        entry("A points rule", "screens/loyalty/loyalty_screen.cpp", "Points for every ₹100",
              [](SheetsTest& t) { t.screen(new LoyaltyScreen(*t.container))->changeRule(LoyaltyScreen::Rule::earn); }),
        entry("A customer's points", "screens/loyalty/loyalty_screen.cpp", "Points for Anu Thomas",
              [](SheetsTest& t) { t.screen(new LoyaltyScreen(*t.container))->adjustPoints(PointsHolder{t.customer(), 40}); }),
        entry("New offer", "screens/loyalty/offer_form.cpp", "New offer",
              [](SheetsTest& t) { (void)showOfferForm(t.main(), *t.container, std::nullopt); }),
        entry("Pick people", "screens/whatsapp/broadcast_screen.cpp", "Pick people",
              [](SheetsTest& t) {
                  // A customer is needed before the page is made, so that there is someone to
                  // pick.
                  t.customer();
                  t.screen(new BroadcastScreen(*t.container))->pickPeople();
              }),
        entry("Add a lead", "screens/whatsapp/broadcast_screen.cpp", "Add a lead",
              [](SheetsTest& t) { t.screen(new BroadcastScreen(*t.container))->addLead(); }),

        // ---- shop, staff, help, backup
        entry("State", "screens/shop/business_profile_screen.cpp", "State",
              [](SheetsTest& t) { t.screen(new BusinessProfileScreen(*t.container))->chooseState(); }),
        entry("Change the Shop ID", "screens/shop/business_profile_screen.cpp", "Change the Shop ID",
              [](SheetsTest& t) { t.screen(new BusinessProfileScreen(*t.container))->changeShopId(); }),
        entry("Add staff", "screens/staff/staff_screen.cpp", "Add staff",
              [](SheetsTest& t) { t.screen(new StaffScreen(*t.container))->addStaff(); }),
        entry("A staff member's actions", "screens/staff/staff_screen.cpp", "Ravi",
              [](SheetsTest& t) { t.screen(new StaffScreen(*t.container))->memberActions(t.staffId()); }),
        entry("Rename a staff member", "screens/staff/staff_screen.cpp", "Rename Ravi",
              [](SheetsTest& t) {
                  // Opens the sheet of actions for Ravi, which the next step needs. The page is
                  // made before staffId() runs, as the part before the arrow is evaluated first.
                  t.screen(new StaffScreen(*t.container))->memberActions(t.staffId());
                  // The rename prompt opens from the row with this text, and its own title adds
                  // the name: "Rename Ravi".
                  t.choose(QStringLiteral("Rename"));
              }),
        entry("Reset the owner PIN", "screens/staff/owner_pin_reset.cpp", "Reset the owner PIN",
              [](SheetsTest& t) { (void)resetOwnerPin(t.main(), *t.container); }),
        entry("Owner PIN", "screens/common/pin_prompts.cpp", "Owner PIN",
              [](SheetsTest& t) {
                  (void)checkPin(t.main(), *t.container, [](const QString&) { return false; }, QStringLiteral("Owner PIN"));
              }),
        entry("Choose a PIN", "screens/common/pin_prompts.cpp", "Set the owner PIN",
              [](SheetsTest& t) { (void)chooseNewPin(t.main(), QStringLiteral("Set the owner PIN")); }),
        entry("Type a word to confirm", "screens/common/danger_confirm.cpp", "Delete all products?",
              [](SheetsTest& t) {
                  // The question is made up here, so the expected title is the one set on the next
                  // line. Nothing is deleted: confirmDanger only asks. The word to type is left at
                  // its default, unlike in the archive entry among the dialogs.
                  DangerAsk ask;
                  ask.title = QStringLiteral("Delete all products?");
                  ask.confirmLabel = QStringLiteral("Delete all");
                  ask.lines = {QStringLiteral("Every product goes, with its stock.")};
                  ask.reason = QStringLiteral("delete all products");
                  (void)confirmDanger(t.main(), *t.container, ask);
              }),
        entry("Take a photo", "screens/common/camera_capture.cpp", "Take a photo",
              // This computer has no camera under test: the camera's own sheet, not started.
              [](SheetsTest& t) { (void)ZFeedback::sheet<PickedFile>(t.main(), new CameraCaptureView, QStringLiteral("Take a photo")); }),
        entry("Send us a request", "screens/help/help_support_screen.cpp", "Send us a request",
              [](SheetsTest& t) {
                  // The row is found by its text and clicked, so the text has to match the help
                  // screen letter for letter.
                  t.click(t.screen(new HelpSupportScreen(*t.container)), QStringLiteral("Send a request from the app"));
              }),
        entry("Restore from zarvel Cloud", "screens/backup/backup_screen.cpp", "Restore from zarvel Cloud",
              [](SheetsTest& t) {
                  // Signing in has to come before the backup, which goes to the cloud account.
                  t.signIn();
                  // Waits until the backup is up, because restoreFromCloud() needs one to offer.
                  // Without the wait the page could look before it is there.
                  awaitFuture(t.container->read(backupServiceProvider).backupToCloud());
                  (void)t.screen(new BackupScreen(*t.container))->restoreFromCloud();
              }),
        entry("A safety copy", "screens/backup/backup_screen.cpp", "Restore this copy",
              [](SheetsTest& t) {
                  // The copy must be on disk before the page reads its list, so the future is
                  // waited for here.
                  awaitFuture(t.container->read(backupServiceProvider).keepLocalCopy(QStringLiteral("manual")));
                  auto* page = t.screen(new BackupScreen(*t.container));
                  // The page reads its copies after it is made, and first() on the next lines
                  // needs one of them.
                  t.eventually([&] { return !page->copies().isEmpty(); });
                  (void)page->openCopy(page->copies().first());
              }),

        // ---- sync
        entry("Start sync on this computer", "screens/sync/sync_screen.cpp", "Start sync on this computer",
              [](SheetsTest& t) {
                  // What setUpCloud() opens depends on what it finds. Signed in and with a product
                  // in the shop, it offers to start sync; the dialogs' entry that signs in but
                  // makes no product gets "No shop data in zarvel Cloud yet".
                  t.signIn();
                  t.product();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Join your shop", "screens/sync/sync_screen.cpp", "Join your shop",
              [](SheetsTest& t) {
                  // The same setUpCloud() call as in the entry above, but joinedShop() takes the
                  // place of signIn(), and the question becomes one of joining.
                  t.joinedShop();
                  t.product();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Your other device is still uploading", "screens/sync/sync_screen.cpp", "Your other device is still uploading",
              [](SheetsTest& t) {
                  t.signIn();
                  // The planted device is the only thing this entry has beyond a sign-in. It turns
                  // the answer of setUpCloud() into the one about another device still uploading.
                  t.plantDevice();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Name this computer", "screens/sync/sync_screen.cpp", "Name this computer",
              [](SheetsTest& t) {
                  // Sync is turned on before the page is made: a computer's name is asked for on a
                  // page where sync already runs.
                  t.syncOn();
                  (void)t.screen(new SyncScreen(*t.container))->rename();
              }),
        entry("Who uses this device?", "screens/sync/sync_screen.cpp", "Who uses this device?",
              [](SheetsTest& t) {
                  // Turned on before the page is made. role() is then called for a device by a
                  // fixed id, so no row has to be found and clicked.
                  t.syncOn();
                  t.checks.set(true, std::nullopt, false);
                  (void)t.screen(new SyncScreen(*t.container))->role(QStringLiteral("a1a1a1a1a1a1"));
              }),
        entry("Which shop is this computer joining?", "screens/sync/join_cloud.cpp", "Which shop is this computer joining?",
              [](SheetsTest& t) {
                  // This write is all that sets the entry apart from the next one, which makes the
                  // same joinCloud() call and is asked to "Enter the code". It has to come before
                  // the call.
                  t.container->storage().saveString(QStringLiteral("tenant_id"), QString());
                  (void)joinCloud(t.main(), *t.container);
              }),
        entry("Enter the code", "screens/sync/join_cloud.cpp", "Enter the code",
              [](SheetsTest& t) { (void)joinCloud(t.main(), *t.container); }),

        // ---- dates and sharing
        entry("Choose a date", "widgets/date_picker.cpp", "Choose a date",
              [](SheetsTest& t) {
                  // Today is read from the fixture's clock once and used for each date, so the
                  // dates agree even if midnight passes. The first date is a year earlier: for 15
                  // January 2025 that is 15 January 2024.
                  const QDate today = t.timers->now().date();
                  (void)pickDate(t.main(), today.addYears(-1), today, today);
              }),
        entry("Choose the dates", "widgets/date_picker.cpp", "Choose the dates",
              [](SheetsTest& t) {
                  // Uses the same clock as the single date above. The last argument of the call is
                  // left empty, so no range is handed in.
                  const QDate today = t.timers->now().date();
                  (void)pickDateRange(t.main(), today.addYears(-1), today, std::nullopt);
              }),
        entry("Share", "widgets/share_sheet_view.cpp", "Share the shop's link",
              [](SheetsTest& t) {
                  // Shared, because the sheet it opens outlives this lambda and the object must
                  // too.
                  auto share = std::make_shared<WindowShareSheet>(t.main(), t.opener);
                  // The fixture keeps a reference, which is what keeps the share object alive once
                  // the local one goes.
                  t.kept = share;
                  (void)share->share(QStringLiteral("https://example.test/m/green-leaf"), QStringLiteral("Share the shop's link"));
              }),
    };
    // The list is static, so callers may hold on to the reference and to the entries in it.
    return all;
}

// Built once and kept, like sheets(), and under the same rules. Many of these questions come up
// only in a certain state, so an opener often makes that state first: a line in the cart, a saved
// record, a chosen printer or the lack of one. Some go through a sheet or another page to reach
// the dialog, which is then the last thing opened.
const QList<SheetsTest::Opener>& SheetsTest::dialogs() {
    static const QList<Opener> all = {
        // ---- bills and returns
        entry("No printer set up", "screens/bills/record_page.cpp", "No printer set up",
              [](SheetsTest& t) {
                  // No printer has been set in this entry, and that is why print() asks instead of
                  // printing. Entries that need one call setPrinter() first.
                  t.record(new SaleDetailScreen(*t.container, *t.bill().id), QStringLiteral("Bill"))->print();
              }),
        entry("Cancel this exchange? (its return)", "screens/bills/return_detail_screen.cpp", "Cancel this exchange?",
              [](SheetsTest& t) {
                  // exchange() gives a pair: first is the return and second the new bill. The
                  // return's page takes the first one's id.
                  t.record(new ReturnDetailScreen(*t.container, *t.exchange().first.id), QStringLiteral("Return"))->voidReturn();
              }),
        entry("Cancel a return", "screens/bills/return_detail_screen.cpp", "Cancel return RET-0001?",
              [](SheetsTest& t) {
                  // A plain return with no bill tied to it, so the question names the return by
                  // its number and not as an exchange.
                  t.record(new ReturnDetailScreen(*t.container, *t.saleReturn().id), QStringLiteral("Return"))->voidReturn();
              }),
        entry("Cancel picked bills", "screens/bills/sales_history_screen.cpp", "Cancel 1 bill?",
              [](SheetsTest& t) {
                  // Kept in a variable since its id is needed after the page is up. It is made
                  // first so that the page's list can include it.
                  const Sale b = t.bill();
                  auto* page = t.screen(new SalesHistoryScreen(*t.container));
                  page->startSelecting();
                  // This page starts selecting with nothing picked, so the bill is picked as a
                  // step of its own, giving the count in "Cancel 1 bill?".
                  page->toggle(*b.id);
                  page->cancelPicked();
              }),
        entry("Cancel this exchange? (its bill)", "screens/bills/sale_detail_screen.cpp", "Cancel this exchange?",
              [](SheetsTest& t) {
                  // The other half of the pair: the exchange's bill. Cancelling from either side
                  // asks the same "Cancel this exchange?".
                  t.record(new SaleDetailScreen(*t.container, *t.exchange().second.id), QStringLiteral("Bill"))->voidBill();
              }),
        entry("Cancel a bill", "screens/bills/sale_detail_screen.cpp", "Cancel bill INV-0001?",
              [](SheetsTest& t) {
                  // A bill that belongs to no exchange, so the question names it by number.
                  t.record(new SaleDetailScreen(*t.container, *t.bill().id), QStringLiteral("Bill"))->voidBill();
              }),
        entry("Set the open bill aside?", "screens/bills/sale_detail_screen.cpp", "Set the open bill aside?",
              [](SheetsTest& t) {
                  const Sale b = t.bill();
                  // Editing a saved bill needs the cart, and this item keeps the cart busy.
                  // Without it there would be no open bill to set aside and no reason to ask.
                  t.container->read(cartProvider).addOpenItem(QStringLiteral("Biscuits"), 10, 1);
                  t.record(new SaleDetailScreen(*t.container, *b.id), QStringLiteral("Bill"))->edit();
              }),
        entry("Collect a bill's due", "screens/bills/sale_detail_screen.cpp", "Collect ₹20.00?",
              [](SheetsTest& t) {
                  // The amount is passed in by the caller, and 20 becomes "Collect ₹20.00?".
                  t.record(new SaleDetailScreen(*t.container, *t.bill().id), QStringLiteral("Bill"))->collect(20);
              }),
        entry("Save return", "screens/returns/return_editor_screen.cpp", "Give back ₹40.00 in cash?",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, t.bill()));
                  // setQty(0, 1) works on the bill's first line, which is not there until the bill
                  // has been read.
                  t.eventually([&] { return !page->billLines().isEmpty(); });
                  // One piece of the first line comes back. The expected ₹40.00 is that one piece
                  // at Tea's price of 40.
                  page->setQty(0, 1);
                  page->setRefund(RefundMethod::cash);
                  page->save();
              }),
        entry("Clear the open bill?", "screens/returns/return_editor_screen.cpp", "Clear the open bill?",
              [](SheetsTest& t) {
                  const Sale b = t.bill();
                  // An exchange goes on in the cart, so an item already there gives save()
                  // something to ask about. The cash return above leaves the cart empty and gets
                  // the question about the money.
                  t.container->read(cartProvider).addOpenItem(QStringLiteral("Biscuits"), 10, 1);
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, b));
                  t.eventually([&] { return !page->billLines().isEmpty(); });
                  page->setQty(0, 1);
                  // The choice of exchange is what brings the cart into it; with a cash refund the
                  // open item would not matter.
                  page->setRefund(RefundMethod::exchange);
                  page->save();
              }),

        // ---- the counter
        entry("Clear the bill?", "screens/billing/bill_panel.cpp", "Clear the bill?",
              [](SheetsTest& t) {
                  // The bill needs a line, or there would be nothing to clear and nothing to ask.
                  t.container->read(cartProvider).addProduct(t.product());
                  (void)clearBill(t.main(), *t.container);
              }),
        entry("The table's changes are not saved", "screens/billing/table_bill.cpp",
              "This table's last changes are not saved.",
              [](SheetsTest& t) {
                  // Made before the trigger is set, and kept so that it can go on the bill after
                  // the page is up.
                  const Product tea = t.product();
                  t.onDb([](Executor& ex) {
                      // From here on SQLite refuses each insert into table_orders with the message
                      // "disk is full", so saving the table's bill fails the way it would on a
                      // full disk. Other tables are not touched.
                      ex.execute(QStringLiteral("CREATE TRIGGER fail_tables BEFORE INSERT ON table_orders BEGIN "
                                                "SELECT RAISE(ABORT, 'disk is full'); END"));
                      // The fixture's onDb passes on what its function returns; this one has
                      // nothing to tell, and the value is dropped.
                      return 0;
                  });
                  CartController& cart = t.container->read(cartProvider);
                  cart.openTable(QStringLiteral("t3"), QStringLiteral("Table 3"), {});
                  auto* page = t.screen(new SaleScreen(*t.container));
                  // The order matters: the table is open and the page is up before the product is
                  // added, so the change happens under the page's eyes and its save runs into the
                  // trigger. mayLeave() then has an unsaved change to ask about.
                  cart.addProduct(tea);
                  (void)page->tableBill()->mayLeave();
              }),
        entry("New barcode", "screens/billing/sale_counter.cpp", "New barcode",
              [](SheetsTest& t) {
                  // The same widget is given to the counter and to newBarcode(). No product is
                  // made in this entry, so the code asked about belongs to nothing in the shop.
                  QWidget* page = t.main();
                  (void)(new SaleCounter(page, *t.container))->newBarcode(page, QStringLiteral("8909999999999"));
              }),
        entry("Stop editing a bill?", "screens/billing/sale_screen.cpp", "Stop editing INV-0001?",
              [](SheetsTest& t) {
                  CartController& cart = t.container->read(cartProvider);
                  // The wait makes sure the cart is in its editing state before the page is made.
                  // leave() picks its question by what the cart holds: an edited bill, an exchange
                  // or an ordinary bill.
                  awaitFuture(cart.startEdit(t.bill()));
                  t.screen(new SaleScreen(*t.container))->leave();
              }),
        entry("Stop the exchange?", "screens/billing/sale_screen.cpp", "Stop the exchange?",
              [](SheetsTest& t) {
                  // A return made up in memory is enough here: the cart only has to be in an
                  // exchange, and no item is added to it. The number and the total do not show in
                  // the question.
                  SaleReturn ret;
                  ret.total = 500;
                  ret.returnNo = QStringLiteral("R1");
                  t.container->read(cartProvider).startExchange(ret, std::nullopt);
                  t.screen(new SaleScreen(*t.container))->leave();
              }),
        entry("Discard this bill?", "screens/billing/sale_screen.cpp", "Discard this bill?",
              [](SheetsTest& t) {
                  // An ordinary line, with no edit and no exchange going on, leads to the plain
                  // question "Discard this bill?".
                  t.container->read(cartProvider).addProduct(t.product());
                  t.screen(new SaleScreen(*t.container))->leave();
              }),
        entry("Put the rest on khata?", "screens/checkout/checkout_screen.cpp", "Put ₹20.00 on khata?",
              [](SheetsTest& t) {
                  CartController& cart = t.container->read(cartProvider);
                  cart.addProduct(t.product());
                  // Khata is a customer's account, so the bill needs a customer before the rest of
                  // it can be put there.
                  cart.setCustomer(t.customer());
                  auto* page = t.screen(new CheckoutScreen(*t.container));
                  // Found by its object name, as the page may have other text fields.
                  auto* cash = t.waitFor<ZTextField>(page, QStringLiteral("cashField"));
                  cash->lineEdit()->setFocus();
                  // Typed as keys because QLineEdit sends textEdited for typing but not for
                  // setText(). 20 is less than Tea's price of 40, and the 40 - 20 = 20 left over
                  // is the amount in "Put ₹20.00 on khata?".
                  QTest::keyClicks(cash->lineEdit(), QStringLiteral("20"));
                  // Enter in the cash field finishes the sale, and that is when the shortfall is
                  // noticed.
                  QTest::keyClick(cash->lineEdit(), Qt::Key_Return);
              }),
        entry("Print this bill?", "screens/checkout/sale_complete_screen.cpp", "Print this bill?",
              [](SheetsTest& t) {
                  SaleOutcome outcome;
                  outcome.sale = t.bill();
                  // This flag makes the page ask on its own as it opens, so the entry calls
                  // nothing on the page afterwards.
                  outcome.ask = true;
                  (void)t.screen(new SaleCompleteScreen(*t.container, outcome));
              }),
        entry("No printer set up (after a sale)", "screens/checkout/sale_complete_screen.cpp", "No printer set up",
              [](SheetsTest& t) {
                  SaleOutcome outcome;
                  outcome.sale = t.bill();
                  // Here `ask` stays at its default, and the dialog comes from a click on Print
                  // with no printer set.
                  t.click(t.screen(new SaleCompleteScreen(*t.container, outcome)), QStringLiteral("Print"));
              }),

        // ---- suppliers and purchases
        entry("Delete a supplier", "screens/purchases/supplier_detail_screen.cpp", "Delete Fresh Farms?",
              [](SheetsTest& t) {
                  auto* page = t.screen(new SupplierDetailScreen(*t.container, *t.supplier().id));
                  // Delete asks once the supplier has been read (before, it does nothing).
                  t.eventually([&] { return page->supplier().has_value(); });
                  page->deleteSupplier();
              }),
        entry("A scanned code not in your products", "screens/purchases/purchase_editor_screen.cpp", "Not in your products",
              [](SheetsTest& t) {
                  // Has to come before scan(), which looks at whether there is a camera when it
                  // decides what to open. The scanner page is needed here, as its typed code
                  // stands for a scanned one.
                  setScannerCameraOverride(true);
                  t.screen(new PurchaseEditorScreen(*t.container, t.supplier()))->scan();
                  ScannerScreen* scanner = nullptr;
                  // The page on top is still the purchase editor until the scanner has been
                  // pushed, and the cast gives null for it, so the wait goes on.
                  t.eventually([&] { return (scanner = qobject_cast<ScannerScreen*>(t.navigator->top())) != nullptr; });
                  scanner->typeCode();
                  ZPromptForm* form = t.waitFor<ZPromptForm>(t.navigator.get());
                  // A code that no product made here has. Submitting it closes the prompt, and the
                  // code travels through the scanner back to the purchase editor, which then asks
                  // about it.
                  form->inputs().first()->setText(QStringLiteral("8909999999999"));
                  form->submit();
              }),
        entry("Cancel picked purchases", "screens/purchases/purchases_screen.cpp", "Cancel 1 purchase?",
              [](SheetsTest& t) {
                  const Purchase p = t.purchase();
                  auto* page = t.screen(new PurchasesScreen(*t.container));
                  page->startSelecting();
                  // Picked by id once selecting has begun; one pick gives "Cancel 1 purchase?".
                  page->toggle(*p.id);
                  page->cancelPicked();
              }),
        entry("Delete picked suppliers", "screens/purchases/purchases_screen.cpp", "Delete 1 supplier?",
              [](SheetsTest& t) {
                  const Supplier s = t.supplier();
                  auto* page = t.screen(new PurchasesScreen(*t.container));
                  // The page holds purchases and suppliers on separate tabs, so the tab is chosen
                  // before selecting starts and a supplier's id is picked.
                  page->setTab(PurchasesScreen::Tab::suppliers);
                  page->startSelecting();
                  page->toggle(*s.id);
                  page->deletePicked();
              }),
        entry("Cancel this purchase?", "screens/purchases/purchase_detail_screen.cpp", "Cancel this purchase?",
              [](SheetsTest& t) {
                  // The record's kind is passed along with the page, and the page comes back ready
                  // for the call on it.
                  t.record(new PurchaseDetailScreen(*t.container, *t.purchase().id), QStringLiteral("Purchase"))->cancelPurchase();
              }),
        entry("Cancel a purchase return", "screens/purchases/purchase_return_detail_screen.cpp", "Cancel return PR-0001?",
              [](SheetsTest& t) {
                  t.record(new PurchaseReturnDetailScreen(*t.container, *t.purchaseReturn().id), QStringLiteral("Return"))->cancelReturn();
              }),
        entry("Save a purchase return", "screens/purchases/purchase_return_editor_screen.cpp", "Take ₹30.00 off what you owe",
              [](SheetsTest& t) {
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, t.purchase(), t.supplier()));
                  // chooseQty(0, 1) needs the first line in place, so the wait is the same as for
                  // the quantity sheet of this page.
                  t.eventually([&] { return !page->lineSteppers().isEmpty() && page->lineSteppers().first(); });
                  // One piece goes back. The expected ₹30.00 is one piece at what the purchase
                  // paid, not at the selling price of 40.
                  page->chooseQty(0, 1);
                  page->save();
              }),

        // ---- customers
        entry("Delete a customer", "screens/customers/customer_detail_screen.cpp", "Delete Anu Thomas?",
              [](SheetsTest& t) { t.screen(new CustomerDetailScreen(*t.container, t.customer()))->remove(); }),
        entry("Delete picked customers", "screens/customers/customers_actions.cpp", "Delete 1 customer?",
              [](SheetsTest& t) {
                  const Customer c = t.customer();
                  auto* page = t.screen(new CustomersScreen(*t.container));
                  // This page can start selecting with a customer already picked, so there is no
                  // toggle() as on the bills and purchases pages.
                  page->startSelecting(c.id);
                  page->deletePicked();
              }),

        // ---- products
        entry("Barcode already used", "screens/products/product_editor.cpp", "Barcode already used",
              [](SheetsTest& t) {
                  // The product whose barcode is taken has to be saved before the editor looks for
                  // it.
                  const Product tea = t.product();
                  (void)showProductEditor(t.main(), *t.container);
                  auto* editor = t.waitFor<ProductEditor>(t.navigator.get());
                  // Name and price are filled in so that nothing but the barcode can hold up the
                  // save.
                  editor->field(QStringLiteral("name"))->setText(QStringLiteral("Green tea"));
                  editor->field(QStringLiteral("price"))->setText(QStringLiteral("60"));
                  // The clash itself: the new product asks for the code Tea already has.
                  editor->field(QStringLiteral("barcode"))->setText(*tea.barcode);
                  editor->save();
              }),
        entry("Delete a category", "screens/products/category_manager.cpp", "Delete \"Snacks\"?",
              [](SheetsTest& t) {
                  // The same helper as for renaming. The first category it shows is "Snacks", the
                  // name in the question.
                  CategoryList* list = t.categoryManager();
                  list->remove(list->shownCategories().first());
              }),
        entry("Delete a product", "screens/products/product_actions.cpp", "Delete Tea?",
              [](SheetsTest& t) {
                  t.screen(new ProductsScreen(*t.container))->showActions(t.product());
                  // The Delete row of the actions sheet leads on to the question, so the sheet
                  // must be open first.
                  t.choose(QStringLiteral("Delete"));
              }),
        entry("Delete picked products", "screens/products/product_actions.cpp", "Delete 1 product?",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ProductsScreen(*t.container));
                  page->startSelecting(t.product());
                  page->deletePicked();
              }),
        entry("Bring back deleted products", "screens/products/deleted_products_screen.cpp", "Bring back 1 product?",
              [](SheetsTest& t) {
                  const Product tea = t.product();
                  // Deleted through the repository, past the screens and their own questions. The
                  // id is copied into the lambda, so the work does not lean on this function's
                  // variables.
                  t.onDb([id = *tea.id](Executor& ex) { return ProductRepository::deleteOne(ex, id); });
                  auto* page = t.screen(new DeletedProductsScreen(*t.container));
                  // restoreAll() needs the count, which is read after the page is made; exactly
                  // one is expected, as in "Bring back 1 product?".
                  t.eventually([&] { return page->total() == 1; });
                  page->restoreAll();
              }),

        // ---- labels and printing
        entry("No printer chosen", "screens/labels/labels_screen.cpp", "No printer chosen",
              [](SheetsTest& t) {
                  // Labels are chosen and the page is loaded, so the missing printer is the one
                  // thing left to stop print().
                  const LabelCopies copies{{*t.product().id, 2}};
                  auto* page = t.screen(new LabelsScreen(*t.container, copies));
                  t.eventually([&] { return page->isLoaded(); });
                  page->print();
              }),
        entry("Print many labels?", "screens/labels/labels_screen.cpp", "Print 250 labels?",
              [](SheetsTest& t) {
                  // Without a printer print() would stop at "No printer chosen" and never get to
                  // the number of labels.
                  t.setPrinter();
                  // Enough copies for the page to ask first; the two labels of the sheets' entry
                  // are an ordinary print. The number shows up in the question as it is.
                  const LabelCopies copies{{*t.product().id, 250}};
                  auto* page = t.screen(new LabelsScreen(*t.container, copies));
                  t.eventually([&] { return page->isLoaded(); });
                  page->print();
              }),
        entry("Printer not answering", "screens/printer_settings/printer_settings_screen.cpp", "Printer not answering",
              [](SheetsTest& t) {
                  auto* page = t.screen(new PrinterSettingsScreen(*t.container));
                  // The address field belongs to the network link, so the link is picked before
                  // the field is waited for.
                  page->pickLink(PrinterLink::network);
                  auto* ip = t.waitFor<ZTextField>(page, QStringLiteral("printerAddress"));
                  // A port on this computer where nothing listens: the connection is refused, and
                  // the test needs neither a network nor a real printer.
                  ip->setText(QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort()));
                  page->saveIp();
              }),
        entry("Remove printer?", "screens/printer_settings/printer_settings_screen.cpp", "Remove printer?",
              [](SheetsTest& t) {
                  // There must be a printer to remove.
                  t.setPrinter();
                  t.screen(new PrinterSettingsScreen(*t.container))->forgetPrinter();
              }),
        entry("Leave without saving?", "screens/settings/bill_design_screen.cpp", "Leave without saving?",
              [](SheetsTest& t) {
                  auto* page = t.screen(new BillDesignScreen(*t.container));
                  BillPartRow* row = page->parts()->row(BillPart::phone);
                  // The click goes to the row, at the middle of its toggle. geometry() is measured
                  // in the toggle's parent, so the point is right only while the toggle is a
                  // direct child of the row.
                  QTest::mouseClick(row, Qt::LeftButton, {}, row->toggle()->geometry().center());
                  // Goes back the way a person does, with the flipped part still unsaved.
                  // maybePop() lets the page object, where a plain pop would not ask.
                  t.navigator->maybePop();
              }),

        // ---- expenses, staff
        entry("Cancel this expense?", "screens/expenses/expense_form.cpp", "Cancel this expense?",
              [](SheetsTest& t) {
                  Expense e;
                  e.amount = 250;
                  e.category = QStringLiteral("Tea and snacks");
                  // The lambda takes its own copy of the expense before the id is known; the id
                  // that save() returns is then put on the outer one. With it, edit(e) opens a
                  // saved expense that can be cancelled, while edit() with no argument opens "Add
                  // expense".
                  e.id = t.onDb([e](Executor& ex) { return ExpenseRepository::save(ex, e); });
                  t.screen(new ExpensesScreen(*t.container))->edit(e);
                  // The question comes from the form and not from the page, so the form is waited
                  // for under the navigator first.
                  t.waitFor<ExpenseForm>(t.navigator.get())->cancelExpense();
              }),
        entry("Remove a staff member", "screens/staff/staff_screen.cpp", "Remove Ravi?",
              [](SheetsTest& t) {
                  t.screen(new StaffScreen(*t.container))->memberActions(t.staffId());
                  t.choose(QStringLiteral("Remove"));
              }),
        entry("Turn off staff logins?", "screens/staff/staff_screen.cpp", "Turn off staff logins?",
              [](SheetsTest& t) {
                  // Called for the staff member it adds; the id is not needed. It comes before the
                  // page, so the page opens on a shop with staff.
                  t.staffId();
                  t.screen(new StaffScreen(*t.container))->turnOff();
              }),

        // ---- WhatsApp
        entry("Send a broadcast", "screens/whatsapp/broadcast_screen.cpp", "Send to ",
              [](SheetsTest& t) {
                  // Someone to send to. The expected text stops after "Send to ", which leaves out
                  // how the question goes on.
                  t.customer();
                  auto* page = t.screen(new BroadcastScreen(*t.container));
                  // The credits come from a service and arrive after the page is up. send() is
                  // called only once they are known.
                  t.eventually([&] { return page->credits().has_value(); });
                  page->lineField()->setText(QStringLiteral("Fresh stock of tea today"));
                  (void)page->send();
              }),
        entry("Remove all leads", "screens/whatsapp/broadcast_screen.cpp", "Remove all 1 lead",
              [](SheetsTest& t) {
                  // A lead is added through the page's own prompt, so that there is one to remove.
                  auto* page = t.screen(new BroadcastScreen(*t.container));
                  page->addLead();
                  ZPromptForm* form = t.waitFor<ZPromptForm>(t.navigator.get());
                  // The prompt's fields are in a fixed order: the name first, the phone number
                  // second.
                  form->inputs()[0]->setText(QStringLiteral("Meera"));
                  form->inputs()[1]->setText(QStringLiteral("9846033333"));
                  form->submit();
                  // Submitting the prompt does not put the lead in the list at once. clearLeads()
                  // waits for it, as the count in "Remove all 1 lead" comes from that list.
                  t.eventually([&] { return !page->leads().isEmpty(); });
                  page->clearLeads();
              }),
        entry("Remind all who owe?", "screens/whatsapp/wa_screen.cpp", "Remind all who owe?",
              [](SheetsTest& t) {
                  t.customer();
                  t.screen(new WaScreen(*t.container))->remindAll();
              }),

        // ---- sync
        entry("No shop data in zarvel Cloud yet", "screens/sync/sync_screen.cpp", "No shop data in zarvel Cloud yet",
              [](SheetsTest& t) {
                  // Signed in, but with no product here and no other device planted: the bare
                  // case, which ends in a dialog instead of a sheet.
                  t.signIn();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Stop sync on this computer?", "screens/sync/sync_screen.cpp", "Stop sync on this computer?",
              [](SheetsTest& t) {
                  // There is only something to stop once sync is on.
                  t.syncOn();
                  (void)t.screen(new SyncScreen(*t.container))->leave();
              }),
        entry("Drop the file from the shop's folder?", "screens/sync/sync_screen.cpp", "Drop the file from the shop's folder?",
              [](SheetsTest& t) {
                  // Sets up a device whose log is damaged and gives back its id, before the page
                  // is made. dropFile() is then asked about that same device.
                  const QString device = t.damagedLog();
                  (void)t.screen(new SyncScreen(*t.container))->dropFile(device);
              }),
        entry("Could not reach your other devices", "screens/backup/shop_wide.cpp", "Could not reach your other devices",
              [](SheetsTest& t) {
                  // The service is stopped before sync is turned on, so the other devices cannot
                  // be asked.
                  t.stopStandIn();
                  t.syncOn();
                  DangerAsk ask;
                  ask.title = QStringLiteral("Archive old years?");
                  ask.confirmLabel = QStringLiteral("Archive");
                  // The word the first question wants typed. It must be the same as the text typed
                  // below, or the confirm button will not go through.
                  ask.word = QStringLiteral("ARCHIVE");
                  ask.reason = QStringLiteral("archive old years");
                  (void)ShopWide::confirmFirst(t.main(), *t.container, ask, true,
                                               [](const SyncStatus&) { return QStringLiteral("Archive on this computer only?"); },
                                               QStringLiteral("Archive anyway"));
                  // Two questions follow one another here. This form is the first, about the
                  // archive; the one this entry is for opens only after it has been confirmed.
                  auto* form = t.waitFor<DangerForm>(t.navigator.get());
                  QTest::keyClicks(form->field()->lineEdit(), QStringLiteral("ARCHIVE"));
                  QTest::mouseClick(form->confirmButton(), Qt::LeftButton);
              }),

        // ---- backup and storage
        entry("Restore this file?", "screens/backup/backup_screen.cpp", "Restore this file?",
              [](SheetsTest& t) {
                  // Gives the backup something to hold.
                  t.product();
                  const QByteArray document = awaitFuture(t.container->read(backupServiceProvider).document());
                  // Real backup bytes, so that the file is accepted and the question is reached.
                  // It is put ready before restoreFromFile() asks for a file.
                  t.files.next = PickedFile{document, QStringLiteral("zarvel-shop-20250115-1000.json")};
                  (void)t.screen(new BackupScreen(*t.container))->restoreFromFile();
              }),
        entry("Delete older copies", "screens/backup/storage_screen.cpp", "Delete 1 older copy?",
              [](SheetsTest& t) {
                  BackupService& backup = t.container->read(backupServiceProvider);
                  // The copies are made one after the other, each waited for, so that there is a
                  // clear older one. Of the two, the newer stays, which gives "Delete 1 older
                  // copy?".
                  awaitFuture(backup.keepLocalCopy(QStringLiteral("manual")));
                  awaitFuture(backup.keepLocalCopy(QStringLiteral("before-reset")));
                  (void)t.screen(new StorageScreen(*t.container))->trimCopies();
              }),
        entry("Delete shared files", "screens/backup/storage_screen.cpp", "Delete 1 file, ",
              [](SheetsTest& t) {
                  // The folder is worked out by the app's own function, so the file lands where
                  // the page looks for shared files.
                  const QString folder = DocumentShare::folderFor(t.container->dataDir());
                  // The folder may not exist yet, and QFile does not make folders when it opens a
                  // file.
                  QDir().mkpath(folder);
                  QFile f(QDir(folder).filePath(QStringLiteral("Bill-INV-0001.pdf")));
                  if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.4");
                  // Closed before the page is made, so that the file's bytes are on disk when the
                  // page measures it.
                  f.close();
                  (void)t.screen(new StorageScreen(*t.container))->clearShared();
              }),
        entry("Delete this archive file?", "screens/backup/storage_screen.cpp", "Delete this archive file?",
              [](SheetsTest& t) {
                  (void)t.screen(new StorageScreen(*t.container))->deleteArchive(QStringLiteral("archive-2022.zip"));
              }),
        entry("Replace a file?", "widgets/desktop_file_dialogs.cpp", "Replace “Bill-INV-0001.pdf”?",
              [](SheetsTest& t) {
                  QWidget* page = t.main();
                  // Inside the test's own folder, so the file and the dialog stay clear of the
                  // person's real folders.
                  const QString folder = QDir(t.dir.path()).filePath(QStringLiteral("saved"));
                  QDir().mkpath(folder);
                  QFile f(QDir(folder).filePath(QStringLiteral("Bill-INV-0001.pdf")));
                  // What the file holds does not matter, only that one with this name is there.
                  // choose() is given "Bill-INV-0001" and the ending "pdf", which together make
                  // this name.
                  if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.4");
                  f.close();
                  // The saver takes a function that finds the window, so the window is looked up
                  // when it is needed and not now.
                  auto saver = std::make_shared<DesktopFileSaver>([page] { return page->window(); }, folder);
                  // The file dialog is still open when this lambda returns, so the fixture keeps
                  // the saver alive for the answer.
                  t.kept = saver;
                  (void)saver->choose(QStringLiteral("Save the bill"), QStringLiteral("Bill-INV-0001"), {QStringLiteral("pdf")});
                  QFileDialog* d = t.waitFor<QFileDialog>(page->window());
                  // QFileDialog makes accept() protected, while in QDialog it is public; hence the
                  // cast. The call is virtual, so QFileDialog's own accept() still runs.
                  static_cast<QDialog*>(d)->accept();
              }),

        // ---- shop details
        entry("Add your shop's details first", "screens/common/shop_details.cpp", "Add your shop's name and phone number first",
              [](SheetsTest& t) {
                  // Both the name and the phone number are cleared, as the question names both.
                  // This is done before ready() looks at the settings.
                  t.update([](AppSettings& s) {
                      s.profile.businessName.clear();
                      s.profile.mobile.clear();
                  });
                  (void)ShopDetails::ready(t.main(), *t.container, QStringLiteral("on the online page"));
              }),

        // ---- updates
        entry("A new version (More)", "screens/more/more_screen.cpp", "Version 2.4.0 available",
              [](SheetsTest& t) {
                  // The update has to be on offer before the button is clicked, or the check would
                  // find nothing new.
                  t.offerUpdate();
                  t.click(t.screen(new MoreScreen(*t.container)), QStringLiteral("Check for updates"));
              }),
        entry("Update available (start)", "screens/shell/main_screen.cpp", "Update available",
              [](SheetsTest& t) {
                  // Here nothing is clicked: the main screen looks for an update as it starts, so
                  // the offer must be in place before the screen is shown.
                  t.offerUpdate();
                  t.shell();
                  // Shown directly, at the width the fixture uses, and not through screen() as the
                  // other pages are.
                  t.show(new MainScreen(*t.container, 0), t.shownWidth);
              }),
    };
    // As with sheets(), the reference stays good for the whole run.
    return all;
}
