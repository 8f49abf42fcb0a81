/*
 * Tests the shop details form by typing into its fields, pressing Save and comparing both the
 * screen and the stored settings. A refused save must leave the profile unchanged and the page
 * open at depth 2; a successful one normally closes the page, which closed() waits for. The Shop
 * ID follows its own path: it is typed once in the form, kept in the profile and in storage, and
 * later changed through the owner PIN and a prompt. Other tests cover sync changes made while the
 * form is open, the two layouts and the Tab order.
 */
#include "screens/shop/business_profile_screen.h"

#include "gst/gst_codes.h"

#include "data/journal/sync_shop.h"
#include "screens/staff/who_is_billing_screen.h"
#include "screens/staff_admin/admin_fixture.h"
#include "settings/settings_controller.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"

namespace {

// Adds a filled-in shop and form typing to the fixture. Tests that skip seed() start with a blank
// profile.
class ProfileTest : public AdminTest {
protected:
    void seed(const QString& shopId = {}) {
        awaitFuture(settings().updateProfile([](BusinessProfile p) {
            p.businessName = QStringLiteral("Sree Stores");
            p.ownerName = QStringLiteral("Meera");
            p.mobile = QStringLiteral("+91 98470 12345");
            p.addressLine1 = QStringLiteral("MG Road");
            p.place = QStringLiteral("Aluva");
            p.district = QStringLiteral("Ernakulam");
            p.pincode = QStringLiteral("683101");
            p.gstin = QStringLiteral("32ABCDE1234F1Z5");
            return p;
        }));
        // Runs after the profile has been written, and waits, so a test sees both the details and
        // the id. With the default empty argument the shop has no id and the form still offers a
        // field for it.
        if (!shopId.isEmpty()) ShopId::set(settings(), c().storage(), shopId).waitForFinished();
    }
    // Replaces a field's text by typing it key by key.
    static void retype(ZTextField* field, const QString& text) {
        QLineEdit* line = field->lineEdit();
        line->setFocus();
        line->selectAll();
        // Clears the field even when `text` is empty. Key events then go through the field's own
        // input rules, which setting the text directly could bypass.
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }
    bool closed(BusinessProfileScreen* screen) {
        // A closed page may already be deleted, so the QPointer is checked as well as the depth;
        // either one is enough. The result is false if the page is still open when the wait runs
        // out.
        QPointer<BusinessProfileScreen> alive(screen);
        return eventually([&] { return !alive || navigator->depth() == 1; });
    }
};

TEST_F(ProfileTest, FieldsTakeOnlyWhatTheyAllow) {
    auto* screen = push(new BusinessProfileScreen(c()));
    struct Case {
        const char* key;
        QString typed;
        QString kept;
    };
    // Traced: the mobile field drops "a" and "-"; the pincode field drops "a" and stops after six
    // digits, so 68a31015 gives 683101; the GSTIN field stops after 15 characters and leaves small
    // letters as typed. The shop name keeps its double space, and the email keeps its "@" and
    // dots.
    const Case cases[] = {
        {"mobile", "+91 98a47-0", "+91 98470"},
        {"pincode", "68a31015", "683101"},
        {"gstin", "32abcde1234f1z5XY", "32abcde1234f1z5"},
        {"businessName", "Sree  Stores & Co.", "Sree  Stores & Co."},
        {"email", "meera@example.in", "meera@example.in"},
    };
    for (const Case& k : cases) {
        retype(screen->field(k.key), k.typed);
        EXPECT_EQ(screen->field(k.key)->text(), k.kept) << k.key;
    }
}

TEST_F(ProfileTest, ABlankNameIsRefusedAndTheSaveIsTrimmed) {
    seed();
    const BusinessProfile before = now().profile;
    auto* screen = push(new BusinessProfileScreen(c()));
    // Three spaces count as no name, because the text is trimmed before the check.
    retype(screen->field("businessName"), "   ");
    click(screen->saveButton());
    EXPECT_TRUE(toastShows("Enter your shop name"));
    EXPECT_EQ(now().profile, before);
    EXPECT_EQ(navigator->depth(), 2);

    retype(screen->field("businessName"), "  Sree Super Stores ");
    // Typed in small letters and expected back in capitals: the change of case comes with saving,
    // not with typing.
    retype(screen->field("gstin"), "32abcde1234f1z5");
    retype(screen->field("ownerName"), "Meera K ");
    retype(screen->field("email"), "");
    click(screen->saveButton());
    ASSERT_TRUE(closed(screen));
    EXPECT_TRUE(toastShows("Shop details saved"));
    // Starting from a copy of the old profile makes the comparison cover untouched fields too,
    // such as the mobile number and the address.
    BusinessProfile expected = before;
    expected.businessName = "Sree Super Stores";
    expected.ownerName = "Meera K";
    expected.gstin = "32ABCDE1234F1Z5";
    EXPECT_EQ(now().profile, expected);
    // The owner name is the owner's label in staff logins.
    EXPECT_EQ(ownerLabel(now()), "Meera K");
}

// A computer about to join a shop has only its Shop ID: the name comes with the shop.
TEST_F(ProfileTest, AShopIdAloneIsSavedWithoutAName) {
    // There is no seed() here: the blank name is what makes this save a special case.
    auto* screen = push(new BusinessProfileScreen(c()));
    ASSERT_TRUE(screen->field("businessName")->text().trimmed().isEmpty());
    retype(screen->field("shopId"), "shop-42");
    click(screen->saveButton());
    EXPECT_TRUE(toastShows("Shop ID saved. Join sync to bring the shop's details, or enter them here."));
    // The id has to reach both places, the storage key and the profile, or the two would disagree.
    EXPECT_EQ(c().storage().getString("tenant_id"), std::optional<QString>("shop-42"));
    EXPECT_EQ(now().profile.tenantId, "shop-42");
    EXPECT_EQ(now().profile.businessName, "");
    // Unlike a full save, this one leaves the page open so that the details can still be entered.
    EXPECT_EQ(navigator->depth(), 2);
    // Once the id is set, the form rebuilds itself with a read-only text in place of the input
    // field. That may take a turn of the event loop, hence the wait.
    ASSERT_TRUE(eventually([&] { return screen->findChild<ZText*>("shopIdText") != nullptr; }));
    // Other details typed without a name are still refused.
    retype(screen->field("place"), "Aluva");
    click(screen->saveButton());
    EXPECT_TRUE(toastShows("Enter your shop name"));
    EXPECT_EQ(now().profile.place, "");
}

TEST_F(ProfileTest, ASyncChangeKeepsTheShopIdAndTheState) {
    seed();
    auto* screen = push(new BusinessProfileScreen(c()));
    retype(screen->field("district"), "Thrissur");
    // Meanwhile another device changes the shop map and the shop gets its id.
    AppSettings other = now();
    other.profile.state = QStringLiteral("Tamil Nadu");
    other.profile.businessName = QStringLiteral("Renamed elsewhere");
    settings().applyShopFromSync(SyncShop::of(other));
    ASSERT_EQ(now().profile.state, "Tamil Nadu");
    ShopId::set(settings(), c().storage(), "shop-7").waitForFinished();

    // The save has to merge. The typed district and the form's own shop name win, while the state,
    // not picked here, and the id set meanwhile are taken from the current settings. Writing back
    // the profile as it was at opening would lose both.
    click(screen->saveButton());
    ASSERT_TRUE(closed(screen));
    EXPECT_EQ(now().profile.tenantId, "shop-7");
    EXPECT_EQ(now().profile.state, "Tamil Nadu");
    EXPECT_EQ(now().profile.district, "Thrissur");
    EXPECT_EQ(now().profile.businessName, "Sree Stores");  // the nine fields are the screen's

    // A state chosen here is saved.
    screen = push(new BusinessProfileScreen(c()));
    EXPECT_EQ(screen->field("state")->text(), "Tamil Nadu");
    click(screen->field("state")->lineEdit());
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZSheetOption*>("state-32"); }));
    // Options are named by state code, and 33 is Tamil Nadu, so the list opens with the saved
    // state marked.
    EXPECT_TRUE(overlay()->findChild<ZSheetOption*>("state-33")->isSelected());
    click(overlay()->findChild<ZSheetOption*>("state-32"));
    ASSERT_TRUE(eventually([&] { return screen->field("state")->text() == "Kerala"; }));
    click(screen->saveButton());
    ASSERT_TRUE(closed(screen));
    EXPECT_EQ(now().profile.state, "Kerala");
    // With an empty first argument the answer comes from the state name alone, which shows that
    // the saved text is one the lookup knows.
    EXPECT_EQ(GstStates::placeOfSupply({}, now().profile.state), "32-Kerala");
}

TEST_F(ProfileTest, NarrowAndWideLayoutsKeepTheTabOrder) {
    seed();
    // One pixel below the 1100 at which the wide layout is expected further down.
    auto* screen = push(new BusinessProfileScreen(c()), 1099);
    // Starts in the first field, notes which field has the focus, then presses Tab, once per
    // field. A stop on any other widget adds no name, so the list comes out short and the
    // comparison fails.
    const auto tabOrder = [&] {
        QStringList order;
        screen->fields().first()->lineEdit()->setFocus();
        QCoreApplication::processEvents();
        for (int i = 0; i < screen->fields().size(); ++i) {
            for (ZTextField* f : screen->fields())
                if (f->lineEdit()->hasFocus()) order << f->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return order;
    };
    QStringList expected;
    // The order in fields() is the reference for both layouts; the checks on its first and last
    // names pin down its ends.
    for (ZTextField* f : screen->fields()) expected << f->objectName();
    EXPECT_EQ(expected.first(), "profile-businessName");
    EXPECT_EQ(expected.last(), "profile-gstin");

    EXPECT_FALSE(screen->isWide());
    EXPECT_TRUE(screen->findChild<QWidget*>("profileNarrow"));
    QStringList headers;
    for (ZSectionHeader* h : screen->findChildren<ZSectionHeader*>()) headers << h->title();
    EXPECT_EQ(headers, (QStringList{"Address", "Tax"}));
    EXPECT_EQ(tabOrder(), expected);

    retype(screen->field("place"), "Kalamassery");  // typed text survives the switch
    // Crossing to 1100 swaps the section headers for cards. The text typed above must still be
    // there, and the Tab order must match the narrow one.
    navigator->resize(1100, 900);
    ASSERT_TRUE(eventually([&] { return screen->isWide(); }));
    EXPECT_TRUE(screen->findChild<QWidget*>("profileWide"));
    EXPECT_TRUE(screen->findChildren<ZSectionHeader*>().isEmpty());
    EXPECT_TRUE(screen->findChild<ZCard*>("Shop"));
    EXPECT_TRUE(screen->findChild<ZCard*>("Address and tax"));
    EXPECT_EQ(screen->field("place")->text(), "Kalamassery");
    for (ZTextField* f : screen->fields()) EXPECT_TRUE(f->isVisible()) << f->objectName().toStdString();
    EXPECT_EQ(tabOrder(), expected);
}

TEST_F(ProfileTest, AShopIdIsTypedOnceThenChangedBehindTheOwnerPin) {
    seed();
    auto* screen = push(new BusinessProfileScreen(c()));
    screenshots(screen, "profile_no_shop_id");
    // Fetched after the screenshots, which resize the form across both layouts and leave it 1400
    // wide.
    ZTextField* id = screen->field("shopId");
    ASSERT_TRUE(id);
    // The field accepts these characters while typing; the refusal comes at Save, as an error on
    // the field, and neither the profile nor storage gets an id.
    retype(id, "ab c/");
    click(screen->saveButton());
    ASSERT_TRUE(eventually([&] { return id->hasError(); }));
    EXPECT_EQ(id->error(), ShopId::invalidMessage());
    EXPECT_EQ(now().profile.tenantId, "");
    EXPECT_FALSE(c().storage().getString("tenant_id"));
    EXPECT_EQ(navigator->depth(), 2);

    retype(id, "shop-42_A");
    // Typing alone clears the error, before any new save.
    EXPECT_FALSE(id->hasError());
    click(screen->saveButton());
    ASSERT_TRUE(closed(screen));
    EXPECT_EQ(now().profile.tenantId, "shop-42_A");
    EXPECT_EQ(c().storage().getString("tenant_id"), std::optional<QString>("shop-42_A"));

    // Set: read-only, and "Change" asks the owner PIN even of the signed-in owner.
    lockOn();
    // Sets the signed-in user directly, with no PIN typed, so the pad that appears later can only
    // come from "Change".
    session().set(BillingUser{"owner", "Meera"});
    screen = push(new BusinessProfileScreen(c()));
    screenshots(screen, "profile_shop_id");
    // With an id set there is no input field, and field() gives null.
    EXPECT_FALSE(screen->field("shopId"));
    ASSERT_TRUE(screen->findChild<ZText*>("shopIdText"));
    EXPECT_EQ(screen->findChild<ZText*>("shopIdText")->text(), "Shop ID shop-42_A");
    click(screen->findChild<ZButton*>("shopIdChange"));
    ASSERT_TRUE(eventually([&] { return pad() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains("Needed to change the Shop ID"));
    type(kAdminOwnerPin);
    ASSERT_TRUE(eventually([&] { return inOverlay<ZPromptForm>() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains("Changing the Shop ID moves this counter to another shop at the service."));
    // The space makes this id invalid. The prompt stays open with an error and the old id stands,
    // so the next answer() goes into the same prompt.
    answer("shop 43");
    ASSERT_TRUE(eventually([&] { return inOverlay<ZPromptForm>()->inputs().first()->hasError(); }));
    EXPECT_EQ(now().profile.tenantId, "shop-42_A");
    answer("shop-43");
    ASSERT_TRUE(eventually([&] { return now().profile.tenantId == "shop-43"; }));
    EXPECT_EQ(c().storage().getString("tenant_id"), std::optional<QString>("shop-43"));
    // The open screen must show the new id without being opened again.
    ASSERT_TRUE(eventually([&] {
        auto* t = screen->findChild<ZText*>("shopIdText");
        return t && t->text() == "Shop ID shop-43";
    }));

    // Staff PINs do not hang on the shop id: Ravi still signs in.
    session().signOut();
    // The future ends only after the digits are typed, so the test must not block on it here: it
    // clicks the keys first, then polls. The stored hash was made from Ravi's id and PIN, before
    // the shop id changed.
    QFuture<void> signIn = signInAs(screen, c(), BillingUser{kAdminRaviId, "Ravi"}, now().staff[0].pin);
    type(kAdminRaviPin);
    ASSERT_TRUE(eventually([&] { return signIn.isFinished(); }));
    EXPECT_EQ(session().state(), (BillingUser{kAdminRaviId, "Ravi"}));
}

}  // namespace

// A GSTIN that is not one is refused with its sentence and nothing is saved; a good one
// and an empty one are saved.
TEST_F(ProfileTest, AGstinMustBeOne) {
    seed();
    const BusinessProfile before = now().profile;
    auto* screen = push(new BusinessProfileScreen(c()));
    // The first is too short; the second has the right length but a Y where the good number has a
    // Z; the third has 15 characters with its leading digits moved to the end.
    for (const char* bad : {"32ABC", "32ABCDE1234F1Y5", "ABCDE1234F1Z532"}) {
        retype(screen->field("gstin"), bad);
        click(screen->saveButton());
        // Read straight after the click, without waiting: the check is expected to run within the
        // click itself.
        EXPECT_EQ(screen->field("gstin")->error(), GstStates::invalidGstinMessage()) << bad;
        EXPECT_EQ(navigator->depth(), 2) << bad;
        EXPECT_EQ(now().profile, before) << bad;
    }
    // After a refusal the cursor has to be in the field that needs correcting, not on the Save
    // button.
    EXPECT_TRUE(screen->field("gstin")->lineEdit()->hasFocus());
    retype(screen->field("gstin"), "");
    click(screen->saveButton());
    ASSERT_TRUE(closed(screen));
    EXPECT_TRUE(now().profile.gstin.isEmpty());
}

// The State field is one stop: Tab from it goes on to the next field, not to its arrow.
TEST_F(ProfileTest, TheStateIsOneTabStop) {
    seed();
    // The narrow layout, where district, state and pincode follow one another.
    auto* screen = push(new BusinessProfileScreen(c()), 1099);
    screen->field("district")->lineEdit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->field("state")->lineEdit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->field("pincode")->lineEdit());
    // Enter on it opens the list.
    screen->field("state")->lineEdit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZSheetOption*>("state-32"); }));
}
