#include "sheets_fixture.h"

#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/sales_repository.h"
#include "library/library_providers.h"
#include "library/library_service.h"
#include "platform/app_timers.h"
#include "platform/file_picker.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/service_support.h"
#include "staff/staff_providers.h"
#include "ui/components/z_tiles.h"
#include "staff/staff_service.h"
#include "widgets/product_picker_sheet.h"
#include "support/sync_support.h"
#include "sync/sync_controller.h"
#include "sync/sync_engine.h"
#include "sync/sync_providers.h"
#include "utils/json_read.h"

#include <nlohmann/json.hpp>
#include "screens/common/scanner_screen.h"
#include "screens/online/online_fixture.h"
#include "screens/products/category_manager.h"
#include "screens/common/share_providers.h"
#include "screens/whatsapp/broadcast_providers.h"
#include "whatsapp/broadcast_service.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_providers.h"
#include "whatsapp/wa_service.h"

void SheetsTest::SetUp() {
    // The base goes first, since the overrides below use its container and timers.
    SyncPagesTest::SetUp();
    container->overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
    container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
        // The picker is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing; a normal one would delete a member.
        return std::shared_ptr<FilePicker>(&files, [](FilePicker*) {});
    });
    // Camera and file picker hand out the same object, so a test prepares `files` once for both
    // ways of getting a picture.
    container->overrideProvider<FilePicker>(cameraPickerProvider, [this](ProviderContainer&) {
        return std::shared_ptr<FilePicker>(&files, [](FilePicker*) {});
    });
    container->overrideProvider<LibraryService>(libraryServiceProvider, [this](ProviderContainer& c) {
        // Capturing `this` means serviceUrl is read when the provider builds the service, not when
        // the override is set. The same holds for the other services below.
        return std::make_shared<LibraryService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                                c.read(productImagesProvider), ServiceClient(serviceUrl),
                                                ServiceTimeouts::both(std::chrono::seconds(20)));
    });
    serveOnlineFromStandIn(*container, standIn);
    container->overrideProvider<WaService>(waServiceProvider, [this](ProviderContainer& c) {
        return std::make_shared<WaService>(c.read(waOutboxProvider).db(), c.read(storageServiceProvider),
                                           c.read(deviceServiceProvider), ServiceClient(serviceUrl));
    });
    container->overrideProvider<BroadcastService>(broadcastServiceProvider, [this](ProviderContainer& c) {
        return std::make_shared<BroadcastService>(c.read(storageServiceProvider), c.read(deviceServiceProvider), files,
                                                  ServiceClient(serviceUrl),
                                                  BroadcastTimeouts{std::chrono::seconds(10), std::chrono::seconds(30)});
    });
    container->overrideProvider<StaffService>(staffServiceProvider, [this](ProviderContainer& c) {
        return std::make_shared<StaffService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                              ServiceClient(serviceUrl), ServiceTimeouts::both(std::chrono::seconds(20)));
    });
    // Readied here because the product helpers pass this object to ProductRepository::save.
    container->read(productImagesProvider).init();
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Green Leaf Stores");
        s.profile.mobile = QStringLiteral("9847012345");
    });
}

// Takes things down from the outside in: pages first, then what they used, then the database
// queue, and the base with its container last.
void SheetsTest::TearDown() {
    // What the pages queued on the database ends first.
    navigator.reset();
    kept.reset();
    // The camera override is set through a free function rather than kept in the fixture, so it is
    // cleared here lest it reach the next test.
    setScannerCameraOverride(std::nullopt);
    // The second device was built on standIn, so it goes while the base fixture is still up.
    m_other.reset();
    // An empty job queued behind the pages' jobs: when its future is done, the earlier ones have
    // run.
    awaitFuture(container->database().run([](Executor&) {}));
    // Gives the event loop a few milliseconds to deliver results those jobs posted back, before
    // the base takes its objects away.
    QTest::qWait(5);
    SyncPagesTest::TearDown();
}

// Shows a bare page for an opener to put its sheet over, and gives the page now on top of the
// navigator.
QWidget* SheetsTest::main() {
    ZPageSpec spec;
    spec.title = QStringLiteral("Main");
    show(new ZPage(new QWidget, spec), shownWidth);
    return navigator->top();
}

// Picks an entry in the open overlay by its title, waiting for the overlay to come up first. False
// if no overlay came or nothing in it has that title.
bool SheetsTest::choose(const QString& title) {
    QWidget* top = nullptr;
    eventually([&] { return (top = overlay()) != nullptr; });
    return top && click(top, title);
}

// Finds a visible row, option, button or tile whose text equals `title` exactly, trying again
// until one appears. No loop stops at a match, so the last one wins: if a list row and a button
// both read "Add", the button is clicked.
bool SheetsTest::click(QWidget* root, const QString& title) {
    ZControl* target = nullptr;
    const bool found = eventually([&] {
        for (ZListRow* r : root->findChildren<ZListRow*>())
            if (r->spec().title == title && r->isVisible()) target = r;
        for (ZSheetOption* r : root->findChildren<ZSheetOption*>())
            if (r->title() == title && r->isVisible()) target = r;
        for (ZButton* b : root->findChildren<ZButton*>())
            if (b->label() == title && b->isVisible()) target = b;
        for (ZToolTile* b : root->findChildren<ZToolTile*>())
            if (b->label() == title && b->isVisible()) target = b;
        return target != nullptr;
    });
    if (!found) return false;
    // QTest clicks the widget directly at its own centre, so the target need not have focus.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    settle();
    return true;
}

// Chooses a product as a person with a keyboard would: types the name, waits for the results,
// presses Return. True only once no overlay is left, so a picker opened over another sheet would
// give false.
bool SheetsTest::pickProduct(const QString& name) {
    ProductPickerList* picker = nullptr;
    if (!eventually([&] { return overlay() && (picker = overlay()->findChild<ProductPickerList*>()) != nullptr; })) return false;
    QTest::keyClicks(picker->searchField()->lineEdit(), name);
    // The list must have caught up with the typed text. Return pressed earlier would act on the
    // results of a shorter query, such as "Te" for "Tea".
    if (!eventually([&] { return picker->shownQuery() == name && !picker->shownProducts().isEmpty(); })) return false;
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
    return eventually([&] { return overlay() == nullptr; });
}

// Clicks the number of a stepper, between its two buttons. A null stepper is ignored.
void SheetsTest::tapValue(ZStepper* stepper) {
    if (!stepper) return;
    // Once it is shown at its laid-out size, where a person sees it.
    QPointer<ZStepper> shown(stepper);
    // A stepper destroyed while waiting also ends the wait, as the QPointer turns null; hence the
    // second check before the click.
    eventually([&] { return !shown || (shown->isVisible() && shown->width() >= shown->minimumSizeHint().width()); });
    settle();
    if (shown) QTest::mouseClick(shown, Qt::LeftButton, {}, shown->centreOf(ZStepper::Part::value));
}

// Gives the one sample customer, saved with 500 of credit on the account so that sheets about dues
// have an amount to show.
Customer SheetsTest::customer() {
    if (m_customer) return *m_customer;
    Customer c;
    c.name = QStringLiteral("Anu Thomas");
    c.phone = QStringLiteral("9846011111");
    c.id = onDb([c](Executor& ex) {
        const qint64 id = CustomerRepository::save(ex, c);
        CustomerRepository::addCredit(ex, id, std::nullopt, 500);
        return id;
    });
    m_customer = c;
    return c;
}

// Gives the one sample supplier together with a purchase on credit. purchase() relies on that bill
// being there.
Supplier SheetsTest::supplier() {
    if (m_supplier) return *m_supplier;
    Supplier s;
    s.name = QStringLiteral("Fresh Farms");
    s.phone = QStringLiteral("9846022222");
    s.id = onDb([s](Executor& ex) { return PurchaseRepository::saveSupplier(ex, s); });
    // Fetched before the job below, because product() runs a database job of its own.
    const Product tea = product();
    onDb([s, tea](Executor& ex) {
        Purchase p;
        p.supplierId = s.id;
        p.supplierName = s.name;
        p.billNo = QStringLiteral("FF-101");
        PurchaseItem line;
        line.productId = tea.id;
        line.name = tea.name;
        line.qty = 40;
        line.cost = 30;
        p.items = {line};
        // Matches the single line: 40 units at a cost of 30 make 1200.
        p.total = 1200;
        p.paymentMethod = PaymentMethod::credit;
        return PurchaseRepository::create(ex, p, false).id.value_or(0);
    });
    m_supplier = s;
    return s;
}

Product SheetsTest::product() {
    if (m_product) return *m_product;
    Product p;
    p.name = QStringLiteral("Tea");
    p.price = 40;
    p.barcode = QStringLiteral("8901000000011");
    p.trackStock = true;
    p.stockQty = 20;
    const ProductImages& photos = container->read(productImagesProvider);
    // `photos` is captured by reference, which holds because onDb returns the job's result and so
    // outlasts the job.
    p.id = onDb([p, &photos](Executor& ex) { return ProductRepository::save(ex, p, photos); });
    m_product = p;
    return p;
}

// Gives a product with two variants, S and M. What is returned is the base product, not one of the
// variants.
Product SheetsTest::variantBase() {
    if (m_variantBase) return *m_variantBase;
    Product p;
    p.name = QStringLiteral("Shirt");
    p.price = 450;
    const ProductImages& photos = container->read(productImagesProvider);
    p.id = onDb([p, &photos](Executor& ex) {
        Product base = p;
        // The id has to be on `base` before addVariants, which is given the base product to attach
        // the variants to.
        base.id = ProductRepository::save(ex, base, photos);
        ProductRepository::addVariants(ex, base, {QStringLiteral("S"), QStringLiteral("M")}, {}, std::nullopt, 5);
        return *base.id;
    });
    m_variantBase = p;
    return p;
}

Category SheetsTest::category() {
    if (m_category) return *m_category;
    Category c;
    c.name = QStringLiteral("Snacks");
    c.id = onDb([c](Executor& ex) { return ProductRepository::saveCategory(ex, c); });
    m_category = c;
    return c;
}

// Gives one bill, an hour old by the fixture's clock, for the sample customer. Returns and
// exchanges are all made against it.
Sale SheetsTest::bill() {
    if (m_bill) return *m_bill;
    const Customer c = customer();
    const Product tea = product();
    Sale s;
    s.createdAt = timers->now().addSecs(-3600);
    s.customerId = c.id;
    s.customerName = c.name;
    s.customerPhone = c.phone;
    SaleItem line;
    line.productId = tea.id;
    line.name = tea.name;
    line.unitPrice = 40;
    line.qty = 3;
    line.lineTotal = 120;
    s.items = {line};
    s.itemsCount = 1;
    // Three at 40 make 120, and 100 is paid in cash below, so 20 stays owing; that is why the bill
    // is marked as credit.
    s.subtotal = s.total = 120;
    s.paidAmount = s.cashAmount = 100;
    s.paymentMethod = PaymentMethod::credit;
    // Keeps the sale that create() gives back rather than the draft, since the return helpers need
    // its id.
    m_bill = onDb([s](Executor& ex) { return SalesRepository::create(ex, s, QStringLiteral("INV-")); });
    return *m_bill;
}

Purchase SheetsTest::purchase() {
    if (m_purchase) return *m_purchase;
    const Supplier s = supplier();
    // Reads the bill that supplier() wrote. The list is narrowed to that supplier, and taking
    // first() without a check depends on that bill existing.
    m_purchase = onDb([id = *s.id](Executor& ex) { return *PurchaseRepository::byId(ex, *PurchaseRepository::list(ex, id).first().id); });
    return *m_purchase;
}

// Gives a batch of 12 that expires five days after the fixture's today, so the test does not
// depend on the real date.
BatchLeft SheetsTest::expiryBatch() {
    if (m_batch) return *m_batch;
    Product p;
    p.name = QStringLiteral("Milk");
    p.price = 28;
    p.unit = QStringLiteral("pkt");
    p.trackStock = true;
    p.trackExpiry = true;
    const ProductImages& photos = container->read(productImagesProvider);
    const QDate expiry = timers->now().date().addDays(5);
    m_batch = onDb([p, &photos, expiry](Executor& ex) {
        const qint64 id = ProductRepository::save(ex, p, photos);
        BatchRepository::addStock(ex, id, QStringLiteral("B-12"), expiry, 12);
        // The product is new and has had one batch added, so the first open batch is that one.
        return BatchRepository::openBatches(ex, id).first();
    });
    return *m_batch;
}

// Adds the staff member Ravi to the settings on the first call. The id is fixed and remembered, so
// a second call does not append him again.
QString SheetsTest::staffId() {
    if (!m_staffId.isEmpty()) return m_staffId;
    m_staffId = QStringLiteral("5a5a5a5a");
    update([id = m_staffId](AppSettings& s) { s.staff.append(StaffMember{id, QStringLiteral("Ravi"), QString()}); });
    return m_staffId;
}

// Makes the app look like one of two synced counters by writing the sync records straight into the
// database, without a real join.
void SheetsTest::syncOn() {
    onDb([](Executor& ex) {
        startSync(ex, QStringLiteral("c3c3c3c3c3c3"));
        AppDatabase::setMeta(ex, SyncMeta::provider, QStringLiteral("cloud"));
        AppDatabase::setMeta(ex, SyncMeta::label, QStringLiteral("Counter 1"));
        const auto device = [](const char* id, const char* label) {
            return nlohmann::ordered_json{{"id", id}, {"label", label}, {"series", ""}, {"lastSeen", nullptr}, {"app", "1.0.0"}};
        };
        // The first id is the one given to startSync, so this counter is in the list along with
        // one other.
        const nlohmann::ordered_json devices = {device("c3c3c3c3c3c3", "Counter 1"), device("a1a1a1a1a1a1", "Counter 2")};
        AppDatabase::setMeta(ex, SyncMeta::devices, QString::fromStdString(devices.dump()));
        return 0;
    });
    SyncController& sync = container->read(syncControllerProvider);
    // The controller picks the records up in its own time; a sheet opened before that could still
    // show sync as off or the list short.
    eventually([&] { return sync.state().phase != SyncPhase::off && sync.state().devices.size() == 2; });
}

// Sets up a cloud that already holds another device's shop, then signs this app in. The order
// matters: signing in first would find no shop there.
void SheetsTest::joinedShop() {
    m_other = std::make_unique<CloudDevice>(standIn, QStringLiteral("a1a1a1a1a1a1"), 1);
    m_other->signIn();
    m_other->useStandardSteps();
    m_other->shop.sync([](Executor& ex) {
        // The padding gives a uid of fixed length: "pr-", 29 zeros and a 1.
        ex.execute(QStringLiteral("INSERT INTO products (uid, name, unit, price, created_at, updated_at) VALUES (?, 'Sugar', "
                                  "'kg', 44, '2025-02-01T09:00:00.000', '2025-02-01T09:00:00.000')"),
                   {QStringLiteral("pr-%1").arg(1, 30, 10, QLatin1Char('0'))});
    });
    awaitFuture(m_other->engine->startAsFirst(QStringLiteral("Counter A")), 60000);
    signIn();
}

// Puts a device's own file in the cloud, last seen a day ago, without running a second device.
void SheetsTest::plantDevice() {
    signIn();
    SyncDevice d;
    d.id = QStringLiteral("d4d4d4d4d4d4");
    d.label = QStringLiteral("Front desk");
    d.lastSeen = timers->now().addDays(-1);
    // The file name is made from the id, so the id must be set before this.
    awaitFuture(cloud().putFile(SyncDevice::fileName(d.id), JsonRead::encode(d.toJson()).toUtf8(),
                                QStringLiteral("application/json")));
}

// Takes one tea of the bill back for cash. Each call writes another return against the same bill,
// whose line holds three.
SaleReturn SheetsTest::saleReturn() {
    const Sale b = bill();
    const AppSettings settings = container->read(settingsProvider).state();
    return onDb([b, settings](Executor& ex) {
        SaleReturn draft = SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 1, true)}, RefundMethod::cash, b.customerId);
        return ReturnRepository::create(ex, draft, settings);
    });
}

// Swaps one tea for another: 40 comes back and 40 is billed, so the two sides are even. Gives both
// the return and the new bill.
std::pair<SaleReturn, Sale> SheetsTest::exchange() {
    const Sale b = bill();
    const Product tea = product();
    const AppSettings settings = container->read(settingsProvider).state();
    return onDb([b, tea, settings](Executor& ex) {
        SaleReturn draft = SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 1)}, RefundMethod::exchange, b.customerId);
        draft.total = 40;
        return ReturnRepository::createExchange(ex, draft, SalesSeed::billDraft({SalesSeed::billLine(tea.id, tea.name, 40, 1)}),
                                                settings);
    });
}

// Sends 2 of the 40 bought units back to the supplier. The line is named by its position in the
// purchase, 0 being its only line.
PurchaseReturn SheetsTest::purchaseReturn() {
    const Purchase p = purchase();
    return onDb([p](Executor& ex) {
        PurchaseReturn draft;
        draft.purchaseId = p.id;
        draft.supplierId = p.supplierId;
        draft.supplierName = p.supplierName;
        PurchaseReturnItem line;
        line.purchaseLine = 0;
        line.qty = 2;
        draft.items = {line};
        return ReturnRepository::createPurchaseReturn(ex, draft);
    });
}

// Leaves sync with a log set aside as unreadable and gives the id of the device it came from. That
// device is not one of the two syncOn() lists.
QString SheetsTest::damagedLog() {
    signIn();
    syncOn();
    const QString device = QStringLiteral("d4d4d4d4d4d4");
    const nlohmann::ordered_json later =
        nlohmann::ordered_json::array({{{"s", 3}, {"c", 3}, {"t", "prod.put"}, {"p", nlohmann::ordered_json::object()}}});
    // Plain text under a gzip type, so it cannot be unpacked. A readable log from the same device
    // follows it, and both are in place before the first run.
    awaitFuture(cloud().putFile(SyncEngine::logName(device, 1), "damaged", QStringLiteral("application/gzip")));
    awaitFuture(cloud().putFile(SyncEngine::logName(device, 3), logBytes(device, 3, later), QStringLiteral("application/gzip")));
    SyncController& sync = container->read(syncControllerProvider);
    awaitFuture(sync.run(true), 60000);  // a first failure is tried again
    awaitFuture(sync.run(true), 60000);  // the same bytes fail again: set aside
    // Waits for the state the sheets read, as it may still be changing when the run's future is
    // done.
    eventually([&] { return !sync.running() && !sync.state().setAside.isEmpty(); });
    return device;
}

// Sets a network printer at a loopback port with nothing listening, so printing fails on this
// machine and never reaches a real printer.
void SheetsTest::setPrinter() {
    container->read(printerSettingsProvider).update([](const PrinterSettings& s) {
        PrinterSettings next = s;
        next.link = PrinterLink::network;
        next.printerAddress = QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort());
        next.printerName = QStringLiteral("Counter");
        return next;
    });
    settle();
}

void SheetsTest::offerUpdate() {
    standIn.server().state().write("heartbeat.json",
                                   nlohmann::ordered_json{{"update",
                                                           {{"status", "optional"},
                                                            {"latestVersion", "2.4.0"},
                                                            {"downloadUrl", "https://zarvel.app/get/2.4.0"},
                                                            {"releaseNotes", "Faster search"}}}});
    // Forgets when the last heartbeat was, so an earlier one does not make the next look too soon.
    container->storage().remove(QStringLiteral("last_heartbeat_at"));
}

// Swaps in fake window and system hooks for the tests that show the app's shell; SetUp leaves them
// alone. The platform belongs to the fixture, so it too is shared without being owned.
void SheetsTest::shell() {
    container->overrideProvider<ShellPlatform>(shellPlatformProvider, [this](ProviderContainer&) {
        return std::shared_ptr<ShellPlatform>(&m_platform, [](ShellPlatform*) {});
    });
    container->overrideProvider<ShellHooks>(shellHooksProvider,
                                            [](ProviderContainer& c) { return std::make_shared<FakeShellHooks>(c); });
}

// Opens the category manager over a bare page and gives its list once it has loaded. A category is
// saved first, since the wait for a filled list could not end on an empty shop.
CategoryList* SheetsTest::categoryManager() {
    category();
    (void)showCategoryManager(main(), *container);
    auto* list = waitFor<CategoryList>(navigator.get());
    eventually([&] { return list && !list->shownCategories().isEmpty(); });
    return list;
}
