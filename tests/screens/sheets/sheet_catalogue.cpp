// The catalogue of everything the app opens as a sheet, a prompt or a confirm dialog: each
// entry opens one over the test's shop the way a person does, or through the public
// function its screen calls. A sheet opened in a new place joins the list (the catalogue
// test names the file until it does).
#include "sheets_fixture.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "online/online_order.h"
#include "printing/receipt_builder.h"
#include "screens/backup/backup_screen.h"
#include "screens/billing/bill_panel.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/billing/quick_sale_sheet.h"
#include "screens/billing/sale_counter.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/checkout/confirm_bill.h"
#include "screens/checkout/sale_share.h"
#include "screens/common/camera_capture.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/pin_prompts.h"
#include "screens/common/scanner_screen.h"
#include "screens/common/upi_qr_sheet.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customer_sheets.h"
#include "screens/customers/customers_screen.h"
#include "screens/customers/statement_sheet.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/expiry/expiry_screen.h"
#include "screens/gst/gst_reports_screen.h"
#include "screens/help/help_support_screen.h"
#include "screens/labels/label_settings_screen.h"
#include "screens/labels/labels_screen.h"
#include "screens/loyalty/loyalty_screen.h"
#include "screens/loyalty/offer_form.h"
#include "screens/masters/import_screen.h"
#include "screens/online/online_orders_screen.h"
#include "screens/online/qr_menu_screen.h"
#include "screens/products/category_manager.h"
#include "screens/products/product_bulk_sheets.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_screen.h"
#include "screens/products/variants_section.h"
#include "screens/purchases/purchase_editor_screen.h"
#include "screens/purchases/purchase_return_editor_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/purchases/supplier_sheets.h"
#include "screens/reports/reports_screen.h"
#include "screens/returns/return_editor_screen.h"
#include "screens/returns/return_lines.h"
#include "screens/scale/scale_settings_screen.h"
#include "screens/settings/bill_design_screen.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff/owner_pin_reset.h"
#include "screens/staff/staff_screen.h"
#include "screens/sync/join_cloud.h"
#include "screens/sync/sync_screen.h"
#include "screens/tables/table_flows.h"
#include "screens/tables/tables_screen.h"
#include "screens/whatsapp/broadcast_screen.h"
#include "support/sync_support.h"
#include "sync/sync_controller.h"
#include "sync/sync_providers.h"
#include "tables/kot_sender.h"
#include "widgets/date_picker.h"
#include "widgets/printer_status_chip.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/share_sheet_view.h"

namespace {

using Opener = SheetsTest::Opener;

Opener entry(const char* name, const char* site, const char* shows, std::function<void(SheetsTest&)> open) {
    return {QString::fromUtf8(name), QString::fromUtf8(site), QString::fromUtf8(shows), std::move(open)};
}

}  // namespace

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
                  t.supplier();
                  (void)showSupplierPicker(t.main(), *t.container);
              }),
        entry("Pay a supplier", "screens/purchases/supplier_detail_screen.cpp", "Pay Fresh Farms",
              [](SheetsTest& t) {
                  auto* page = t.screen(new SupplierDetailScreen(*t.container, *t.supplier().id));
                  t.eventually([&] { return page->findChild<QWidget*>() != nullptr; });
                  page->pay();
              }),
        entry("A purchase line", "screens/purchases/purchase_editor_screen.cpp", "Tea",
              [](SheetsTest& t) { t.screen(new PurchaseEditorScreen(*t.container, t.supplier()))->askLine(t.product()); }),
        entry("Purchase return: a line's quantity", "screens/purchases/purchase_return_editor_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, t.purchase(), t.supplier()));
                  t.eventually([&] { return !page->lineSteppers().isEmpty() && page->lineSteppers().first(); });
                  tapValue(page->lineSteppers().first());
              }),
        entry("Purchase return: a loose item's quantity", "screens/purchases/purchase_return_editor_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, std::nullopt, t.supplier()));
                  page->addItem();
                  t.pickProduct(QStringLiteral("Tea"));
                  tapValue(t.waitFor<ZStepper>(page));
              }),
        entry("Purchase return: a loose item's cost", "screens/purchases/purchase_return_editor_screen.cpp", "Cost of Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new PurchaseReturnEditorScreen(*t.container, std::nullopt, t.supplier()));
                  page->addItem();
                  t.pickProduct(QStringLiteral("Tea"));
                  t.eventually([&] { return !page->draft().looseLines().isEmpty(); });
                  page->editCost(0);
              }),

        // ---- products
        entry("New product", "screens/products/product_editor.cpp", "New product",
              [](SheetsTest& t) { (void)showProductEditor(t.main(), *t.container); }),
        entry("Categories", "screens/products/category_manager.cpp", "Categories",
              [](SheetsTest& t) {
                  t.category();
                  (void)showCategoryManager(t.main(), *t.container);
              }),
        entry("Rename category", "screens/products/category_manager.cpp", "Rename category",
              [](SheetsTest& t) {
                  t.category();
                  (void)showCategoryManager(t.main(), *t.container);
                  auto* list = t.waitFor<CategoryList>(t.navigator.get());
                  t.eventually([&] { return list && !list->shownCategories().isEmpty(); });
                  list->rename(list->shownCategories().first());
              }),
        entry("Add sizes & colours", "screens/products/variants_section.cpp", "Add sizes & colours",
              [](SheetsTest& t) { (void)showAddVariants(t.main(), t.product()); }),
        entry("A product's actions", "screens/products/product_actions.cpp", "Tea",
              [](SheetsTest& t) { t.screen(new ProductsScreen(*t.container))->showActions(t.product()); }),
        entry("Add stock", "screens/products/product_actions.cpp", "Add stock — Tea",
              [](SheetsTest& t) {
                  t.screen(new ProductsScreen(*t.container))->showActions(t.product());
                  t.choose(QStringLiteral("Add stock"));
              }),
        entry("Picked products", "screens/products/product_actions.cpp", "1 product",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ProductsScreen(*t.container));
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
                  t.product();
                  ProductPickerOptions o;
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
                  CartController& cart = t.container->read(cartProvider);
                  cart.addProduct(t.product());
                  (void)editLineQty(t.main(), *t.container, cart.state().lines.first());
              }),
        entry("Price of a bill line", "screens/billing/bill_panel.cpp", "Price for Tea",
              [](SheetsTest& t) {
                  CartController& cart = t.container->read(cartProvider);
                  cart.addProduct(t.product());
                  (void)editLinePrice(t.main(), *t.container, cart.state().lines.first());
              }),
        entry("Quick sale", "screens/billing/quick_sale_sheet.cpp", "Quick sale",
              [](SheetsTest& t) { (void)showQuickSaleSheet(t.main(), *t.container); }),
        entry("Price of a product without one", "screens/billing/sale_counter.cpp", "Price for Loose sugar",
              [](SheetsTest& t) {
                  QWidget* page = t.main();
                  auto* counter = new SaleCounter(page, *t.container);
                  Product p;
                  p.id = 999;
                  p.name = QStringLiteral("Loose sugar");
                  (void)counter->priced(page, p);
              }),
        entry("Which one?", "screens/billing/code_match_sheets.cpp", "Which one?",
              [](SheetsTest& t) {
                  Product a = t.product();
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
                  t.container->read(cartProvider).openTable(QStringLiteral("t3"), QStringLiteral("Table 3"), {});
                  auto* page = t.screen(new SaleScreen(*t.container));
                  t.eventually([&] { return page->moveTableButton() && page->moveTableButton()->isVisible(); });
                  QTest::mouseClick(page->moveTableButton(), Qt::LeftButton);
              }),
        entry("Type the code", "screens/common/scanner_screen.cpp", "Type the code",
              [](SheetsTest& t) { t.screen(new ScannerScreen(QStringLiteral("Scan a barcode")))->typeCode(); }),

        // ---- bills, checkout and returns
        entry("Bills menu", "screens/bills/sales_history_screen.cpp", "Bills",
              [](SheetsTest& t) { t.screen(new SalesHistoryScreen(*t.container))->openMenu(); }),
        entry("Confirm the bill", "screens/checkout/confirm_bill.cpp", "Save this bill?",
              [](SheetsTest& t) {
                  CartController& cart = t.container->read(cartProvider);
                  cart.addProduct(t.product());
                  ConfirmBillSpec spec;
                  spec.totals.total = spec.totals.subtotal = 40;
                  spec.paid = 40;
                  (void)ConfirmBill::ask(t.main(), cart.state(), spec);
              }),
        entry("Send the bill", "screens/checkout/sale_share.cpp", "Send bill INV-0001",
              [](SheetsTest& t) {
                  const ReceiptData receipt =
                      ReceiptBuilder::build(t.bill(), t.container->read(settingsProvider).state(), std::nullopt);
                  auto share = std::make_shared<BillSaleShare>(*t.container);
                  t.kept = share;
                  (void)share->moreOptions(t.main(), receipt);
              }),
        entry("Scan to pay", "screens/common/upi_qr_sheet.cpp", "Scan to pay",
              [](SheetsTest& t) {
                  t.update([](AppSettings& s) { s.upiId = QStringLiteral("greenleaf@upi"); });
                  (void)showUpiQrSheet(t.main(), QStringLiteral("Bill INV-0001"), t.container->read(settingsProvider).state(), 120);
              }),
        entry("Return: a bill line's quantity", "screens/returns/return_lines.cpp", "Tea",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, t.bill()));
                  t.eventually([&] { return !page->billLines().isEmpty(); });
                  tapValue(page->billLines().first()->stepper());
              }),
        entry("What came back?", "screens/returns/return_lines.cpp", "What came back?",
              [](SheetsTest& t) {
                  t.product();
                  (void)pickReturnItem(t.main(), *t.container);
              }),
        entry("Not in your products", "screens/returns/return_lines.cpp", "Not in your products",
              [](SheetsTest& t) {
                  (void)pickReturnItem(t.main(), *t.container);
                  auto* pick = t.waitFor<ReturnProductPick>(t.navigator.get());
                  pick->other();
              }),
        entry("Return: a loose item's quantity", "screens/returns/return_lines.cpp", "Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, std::nullopt));
                  page->addLoose();
                  t.choose(QStringLiteral("Tea"));
                  auto* line = t.waitFor<ReturnLooseLine>(page);
                  tapValue(line->stepper());
              }),
        entry("Return: a loose item's price", "screens/returns/return_lines.cpp", "Price of Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new ReturnEditorScreen(*t.container, std::nullopt));
                  page->addLoose();
                  t.choose(QStringLiteral("Tea"));
                  t.waitFor<ReturnLooseLine>(page);
                  page->editPrice(0);
              }),

        // ---- tables and online
        entry("Kitchen ticket on screen", "screens/tables/table_flows.cpp", "KOT #4 · Table 3",
              [](SheetsTest& t) {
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
                  o.total = 80;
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
                  QrDishGrid* grid = nullptr;
                  t.eventually([&] { return (grid = page->findChild<QrDishGrid*>()) && grid->count() > 0; });
                  page->openDish(grid->dish(0).id);
              }),

        // ---- labels, scale and printing
        entry("Chosen for labels", "screens/labels/labels_screen.cpp", "Chosen for labels",
              [](SheetsTest& t) {
                  const LabelCopies copies{{*t.product().id, 2}};
                  t.screen(new LabelsScreen(*t.container, copies))->showChosen();
              }),
        entry("A label row's menu", "screens/labels/labels_screen.cpp", "Tea",
              [](SheetsTest& t) {
                  t.product();
                  auto* page = t.screen(new LabelsScreen(*t.container));
                  t.eventually([&] { return page->isLoaded(); });
                  auto* list = t.waitFor<QAbstractItemView>(page);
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
              [](SheetsTest& t) { t.screen(new ReportsScreen(*t.container))->shareOptions(); }),
        entry("Which month?", "screens/gst/gst_reports_screen.cpp", "Which month?",
              [](SheetsTest& t) { t.screen(new GstReportsScreen(*t.container))->pickMonth(); }),
        entry("Tally ledger names", "screens/gst/gst_reports_screen.cpp", "Tally ledger names",
              [](SheetsTest& t) { t.screen(new GstReportsScreen(*t.container))->editLedgers(); }),
        entry("Add expense", "screens/expenses/expenses_screen.cpp", "Add expense",
              [](SheetsTest& t) { t.screen(new ExpensesScreen(*t.container))->edit(); }),
        entry("An import column", "screens/masters/import_screen.cpp", "Phone",
              [](SheetsTest& t) {
                  auto* page = t.screen(new ImportScreen(*t.container, MasterKind::customers));
                  t.files.next = PickedFile{QByteArray("Name,Mobile,Address\nAnu,9846011111,Market road\n"), QStringLiteral("customers.csv")};
                  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
                  t.eventually([&] { return page->view() == ImportScreen::View::review && !page->isReading() && !page->isChecking(); });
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
                  t.screen(new StaffScreen(*t.container))->memberActions(t.staffId());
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
                  t.click(t.screen(new HelpSupportScreen(*t.container)), QStringLiteral("Send a request from the app"));
              }),
        entry("Restore from zarvel Cloud", "screens/backup/backup_screen.cpp", "Restore from zarvel Cloud",
              [](SheetsTest& t) {
                  t.signIn();
                  awaitFuture(t.container->read(backupServiceProvider).backupToCloud());
                  (void)t.screen(new BackupScreen(*t.container))->restoreFromCloud();
              }),
        entry("A safety copy", "screens/backup/backup_screen.cpp", "Restore this copy",
              [](SheetsTest& t) {
                  awaitFuture(t.container->read(backupServiceProvider).keepLocalCopy(QStringLiteral("manual")));
                  auto* page = t.screen(new BackupScreen(*t.container));
                  t.eventually([&] { return !page->copies().isEmpty(); });
                  (void)page->openCopy(page->copies().first());
              }),

        // ---- sync
        entry("Start sync on this computer", "screens/sync/sync_screen.cpp", "Start sync on this computer",
              [](SheetsTest& t) {
                  t.signIn();
                  t.product();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Join your shop", "screens/sync/sync_screen.cpp", "Join your shop",
              [](SheetsTest& t) {
                  t.joinedShop();
                  t.product();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Your other device is still uploading", "screens/sync/sync_screen.cpp", "Your other device is still uploading",
              [](SheetsTest& t) {
                  t.signIn();
                  t.plantDevice();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
        entry("Name this computer", "screens/sync/sync_screen.cpp", "Name this computer",
              [](SheetsTest& t) {
                  t.syncOn();
                  (void)t.screen(new SyncScreen(*t.container))->rename();
              }),
        entry("Who uses this device?", "screens/sync/sync_screen.cpp", "Who uses this device?",
              [](SheetsTest& t) {
                  t.syncOn();
                  t.checks.set(true, std::nullopt, false);
                  (void)t.screen(new SyncScreen(*t.container))->role(QStringLiteral("a1a1a1a1a1a1"));
              }),
        entry("Which shop is this computer joining?", "screens/sync/join_cloud.cpp", "Which shop is this computer joining?",
              [](SheetsTest& t) {
                  t.container->storage().saveString(QStringLiteral("tenant_id"), QString());
                  (void)joinCloud(t.main(), *t.container);
              }),
        entry("Enter the code", "screens/sync/join_cloud.cpp", "Enter the code",
              [](SheetsTest& t) { (void)joinCloud(t.main(), *t.container); }),

        // ---- dates and sharing
        entry("Choose a date", "widgets/date_picker.cpp", "Choose a date",
              [](SheetsTest& t) {
                  const QDate today = t.timers->now().date();
                  (void)pickDate(t.main(), today.addYears(-1), today, today);
              }),
        entry("Choose the dates", "widgets/date_picker.cpp", "Choose the dates",
              [](SheetsTest& t) {
                  const QDate today = t.timers->now().date();
                  (void)pickDateRange(t.main(), today.addYears(-1), today, std::nullopt);
              }),
        entry("Share", "widgets/share_sheet_view.cpp", "Share the shop's link",
              [](SheetsTest& t) {
                  auto share = std::make_shared<WindowShareSheet>(t.main(), t.opener);
                  t.kept = share;
                  (void)share->share(QStringLiteral("https://example.test/m/green-leaf"), QStringLiteral("Share the shop's link"));
              }),
    };
    return all;
}

const QList<SheetsTest::Opener>& SheetsTest::dialogs() {
    static const QList<Opener> all = {
        entry("No shop data in zarvel Cloud yet", "screens/sync/sync_screen.cpp", "No shop data in zarvel Cloud yet",
              [](SheetsTest& t) {
                  t.signIn();
                  (void)t.screen(new SyncScreen(*t.container))->setUpCloud();
              }),
    };
    return all;
}
