/*
 * Runs the customer and supplier editors through one table of cases, as both open the same kind of
 * form. Two parties are saved first, so that the editing cases have a row to change. Each case
 * sets the shop's settings, opens its editor over a common host page, compares the fields shown,
 * tries input that must be refused, then saves and looks for the new name in the party's own
 * table.
 */
#include "../owner_pages_fixture.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "gst/gst_codes.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/common/party_form.h"
#include "screens/customers/customer_sheets.h"
#include "screens/purchases/supplier_sheets.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"

namespace {

class PartyFormTest : public OwnerPagesTest {};

// Each party's form shows its own fields in its order, refuses a blank name and (where it
// shows one) a GSTIN that is none, and saves through its own service.
TEST_F(PartyFormTest, EachPartyHasItsFieldsChecksAndService) {
    // The trader has a GSTIN from the start: the case that edits it expects the GSTIN field
    // although GST is switched off.
    Customer trader{.name = QStringLiteral("Trader"), .gstin = QStringLiteral("32ABCDE1234F1Z5")};
    trader.id = awaitFuture(container->read(customerServiceProvider).save(trader, 0));
    Supplier north{.name = QStringLiteral("North")};
    // The id goes back into the struct, so the editor is handed a supplier that already exists.
    north.id = awaitFuture(container->read(purchaseServiceProvider).saveSupplier(north));
    const QStringList supplierFields{"supplierName", "supplierPhone", "supplierGstin", "supplierAddress", "supplierNotes"};
    struct Case {
        const char* name;
        bool supplier;
        bool editing;
        bool gst;
        // Stands for a shop with an owner PIN set. In that view the price list is expected to be
        // missing.
        bool staffView;
        QStringList fields;
        bool priceList;
        QString save;
        const char* table;
    } cases[] = {
        {"new customer", false, false, false, false,
         {"customerName", "customerPhone", "customerAddress", "customerNotes", "customerOpening"}, true,
         "Add customer", "customers"},
        {"new customer with GST", false, false, true, false,
         {"customerName", "customerPhone", "customerAddress", "customerNotes", "customerGstin", "customerOpening"}, true,
         "Add customer", "customers"},
        {"customer with a GSTIN, staff view", false, true, false, true,
         {"customerName", "customerPhone", "customerAddress", "customerNotes", "customerGstin"}, false, "Save",
         "customers"},
        {"new supplier", true, false, false, false, supplierFields, false, "Add supplier", "suppliers"},
        {"supplier", true, true, false, false, supplierFields, false, "Save", "suppliers"},
    };
    auto* host = push(new ZPage(new QWidget, ZPageSpec{}));
    // Numbers the names, "Party 1", "Party 2" and so on, so that a count of exactly 1 belongs to
    // this case alone.
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings change before the editor opens, as they decide which fields the form has. The
        // PIN is cleared again for cases outside the staff view.
        update([&c](AppSettings& s) {
            s.gstEnabled = c.gst;
            s.ownerPin = c.staffView ? QStringLiteral("hash") : QString();
        });
        if (c.supplier)
            showSupplierEditor(host, *container, {}, c.editing ? std::optional(north) : std::nullopt);
        else
            showCustomerEditor(host, *container, c.editing ? std::optional(trader) : std::nullopt);
        // Assigned inside the wait below; the sheet is not there yet when the call returns.
        PartyForm* form = nullptr;
        ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
        QStringList shown;
        // Field names are gathered in the order the form holds them, so a field in the wrong place
        // fails as well as a missing one.
        for (ZTextField* f : form->findChildren<ZTextField*>()) shown << f->objectName();
        EXPECT_EQ(shown, c.fields);
        EXPECT_EQ(form->priceList() != nullptr, c.priceList);
        EXPECT_EQ(form->saveButton()->label(), c.save);

        // Two spaces count as no name at all.
        type(form->nameField(), QStringLiteral("  "));
        click(form->saveButton());
        EXPECT_EQ(form->nameField()->error(), QStringLiteral("Enter a name"));
        const QString name = QStringLiteral("Party %1").arg(++saved);
        type(form->nameField(), name);
        // Null where the form has no such field, as for a new customer without GST; the name check
        // is then the one refusal tried.
        if (ZTextField* gstin = form->gstinField()) {
            type(gstin, QStringLiteral("32abcde"));
            click(form->saveButton());
            EXPECT_EQ(gstin->error(), GstStates::gstinFieldError());
            // Small letters are accepted once all 15 characters are there, while the seven of
            // "32abcde" were refused.
            type(gstin, QStringLiteral("32abcde1234f1z5"));
        }
        EXPECT_EQ(inOverlay<PartyForm>(), form);  // refused: nothing written, the sheet stays
        click(form->saveButton());
        // The sheet leaves after a successful save, so the row can be counted from here on.
        ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
        // The name goes into the SQL as it is, which works because it is built here and holds no
        // quote. For an edited party it proves the rename reached the table.
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name = '%2'").arg(QLatin1String(c.table), name);
        EXPECT_EQ(awaitFuture(container->database().run([sql](Executor& ex) { return ex.scalar(sql).toInt(); })), 1);
    }
}

}  // namespace
