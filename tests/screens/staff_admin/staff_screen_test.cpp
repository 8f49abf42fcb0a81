/*
 * Tests the staff screen over real settings: turning the lock on and off, changing the owner PIN,
 * and adding, renaming and removing members. Each flow clicks a row or button, answers the sheets
 * that open over the screen, then waits for the settings or the session to change. The two are
 * checked separately, because an edit to a member can also have to reach the person signed in.
 * lockOn() supplies an owner and two members, Ravi first and Anu second, and several tests rely on
 * that order. The last test checks that the hub can build the screens from their names.
 */
#include "screens/staff/staff_screen.h"
#include "staff/staff_providers.h"

#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff_admin/admin_fixture.h"

namespace {

using StaffScreenTest = AdminTest;

TEST_F(StaffScreenTest, SettingTheOwnerPinLocksAndSignsTheOwnerIn) {
    auto* screen = push(new StaffScreen(c()));
    screenshots(screen, "staff_off");
    EXPECT_TRUE(screen->findChild<QWidget*>("staffLockOff"));
    ZButton* set = screen->findChild<ZButton*>("setOwnerPin");
    ASSERT_TRUE(set && set->isVisible());
    // From here the screen works through futures, so the test waits on the saved settings and then
    // on the session. Looking at either straight after the last digit could be too early.
    click(set);
    choose(QStringLiteral("2580"));
    ASSERT_TRUE(eventually([&] { return !now().ownerPin.isEmpty(); }));
    EXPECT_TRUE(PinHash::matches(now().ownerPin, QStringLiteral("owner"), QStringLiteral("2580")));
    // A near miss, one digit off, shows that the stored value is tied to these digits and does not
    // simply accept whatever is typed.
    EXPECT_FALSE(PinHash::matches(now().ownerPin, QStringLiteral("owner"), QStringLiteral("2581")));
    ASSERT_TRUE(eventually([&] { return session().state().has_value(); }));
    // lockOn() was not called, and the session carries "Owner", the label used when the profile
    // has no owner name.
    EXPECT_EQ(session().state(), (BillingUser{"owner", "Owner"}));
    EXPECT_TRUE(toastShows("Owner lock is on — now add your staff"));

    // The lock-on view: no bottom button, no staff yet, the owner billing.
    EXPECT_EQ(screen->spec().subtitle, "0 staff · owner lock on");
    // The same button object is hidden, not deleted, so the pointer found before the lock went on
    // can still be asked.
    EXPECT_FALSE(set->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("staffLockOn"));
    EXPECT_TRUE(screen->row("owner"));
    EXPECT_TRUE(screen->findChild<ZListRow*>("addStaff"));
    EXPECT_TRUE(screen->findChild<QWidget*>("billingNow"));
}

TEST_F(StaffScreenTest, ChangingTheOwnerPinAsksTheCurrentOneAndCountsWrongTries) {
    lockOn();
    // The owner is already signed in, yet changing the PIN must still ask for the current one.
    session().set(BillingUser{"owner", "Meera"});
    const QList<StaffMember> staff = now().staff;
    auto* screen = push(new StaffScreen(c()));
    click(screen->row("owner"));
    ASSERT_TRUE(eventually([&] { return pad() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains("Current owner PIN"));
    type("1357");
    EXPECT_EQ(pad()->error(), "Wrong PIN — try again");
    // The wrong try lands in the shared guard, not just on this pad. The count must be back at 0
    // once the right PIN has been given.
    EXPECT_EQ(c().read(pinGuardProvider).wrongCount(), 1);
    type(kAdminOwnerPin);
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("New owner PIN"); }));
    choose(QStringLiteral("5790"));
    ASSERT_TRUE(eventually([&] { return PinHash::matches(now().ownerPin, "owner", "5790"); }));
    EXPECT_TRUE(toastShows("Owner PIN changed"));
    EXPECT_EQ(now().staff, staff);  // the staff keep their PINs
    EXPECT_EQ(session().state(), (BillingUser{"owner", "Meera"}));
    EXPECT_EQ(c().read(pinGuardProvider).wrongCount(), 0);
}

TEST_F(StaffScreenTest, NameRules) {
    lockOn();
    // A copy of the settings with the owner name blanked, used only for the name check and never
    // saved.
    AppSettings noOwnerName = now();
    noOwnerName.profile.ownerName = QString();
    // One question to nameTaken: which settings, which name, and which member id to leave out of
    // the comparison. The id is empty when a new member is being added.
    struct Case {
        const char* name;
        const AppSettings* settings;
        QString except;
        bool taken;
    };
    // The table below holds pointers to this copy and to noOwnerName, so both have to outlive the
    // loop.
    const AppSettings named = now();
    const Case cases[] = {
        {" meera ", &named, {}, true},       // the owner label in other letters
        {"MEERA", &named, {}, true},
        {"ravi", &named, {}, true},          // an existing member
        {"RAVI", &named, kAdminRaviId, false},  // renaming Ravi to other letters
        {"anu", &named, kAdminRaviId, true},    // renaming Ravi to Anu
        {"Owner", &named, {}, false},        // the owner has a name
        {"owner", &noOwnerName, {}, true},   // without one the label is "Owner"
        {"Kiran", &named, {}, false},
    };
    // The comparison ignores case and outer blanks: " meera " meets the owner label "Meera". With
    // Ravi's id left out, "RAVI" is free for him, while "anu" still meets the other member.
    for (const Case& k : cases)
        EXPECT_EQ(StaffScreen::nameTaken(*k.settings, k.name, k.except).has_value(), k.taken) << k.name;

    // Adding a taken name warns and saves nothing.
    auto* screen = push(new StaffScreen(c()));
    click(screen->findChild<ZListRow*>("addStaff"));
    answer("meera");
    EXPECT_TRUE(toastShows("Someone already has that name"));
    EXPECT_EQ(overlay(), nullptr);
    // Still the two members from lockOn(): the refusal comes before any PIN is asked for, so there
    // is nothing half added to undo.
    EXPECT_EQ(now().staff.size(), 2);
}

TEST_F(StaffScreenTest, AddingStaffRefusesTheOwnerPin) {
    lockOn();
    session().set(BillingUser{"owner", "Meera"});
    auto* screen = push(new StaffScreen(c()));
    screenshots(screen, "staff_on");
    EXPECT_EQ(screen->spec().subtitle, "2 staff · owner lock on");
    click(screen->findChild<ZListRow*>("addStaff"));
    // The blanks around the name are typed on purpose. The sheet title and the saved name must
    // both read "Kiran".
    answer("  Kiran ");
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("PIN for Kiran"); }));
    type(kAdminOwnerPin);
    EXPECT_EQ(pad()->error(), "That is the owner PIN — choose another");
    // The heading is still that of the first step, so the refused PIN was not carried on to the
    // repeat.
    EXPECT_EQ(inOverlay<NewPinSheet>()->heading(), "Choose a 4-digit PIN");
    choose(kAdminRaviPin);  // another member's PIN is fine
    ASSERT_TRUE(eventually([&] { return now().staff.size() == 3; }));
    // A new member goes to the end of the list, which is why last() finds Kiran.
    const StaffMember kiran = now().staff.last();
    EXPECT_EQ(kiran.name, "Kiran");
    EXPECT_EQ(kiran.id.size(), 8);
    // The member's id goes into the hash along with the digits, so Kiran and Ravi can share a PIN
    // and each is still checked under their own id.
    EXPECT_TRUE(PinHash::matches(kiran.pin, kiran.id, kAdminRaviPin));
    EXPECT_TRUE(toastShows("Kiran can bill with their PIN now"));
    EXPECT_EQ(screen->spec().subtitle, "3 staff · owner lock on");
    // The id is made when the member is saved, so the row can only be looked up once the settings
    // have it.
    ASSERT_TRUE(eventually([&] { return screen->row(kiran.id) != nullptr; }));

    // The member's sheet, and a new PIN for Ravi: the owner's is refused there too.
    click(screen->row(kAdminRaviId));
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZListRow*>("member-pin"); }));
    overlayShots("staff_member_sheet");
    click(overlay()->findChild<ZListRow*>("member-pin"));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("New PIN for Ravi"); }));
    type(kAdminOwnerPin);
    EXPECT_EQ(pad()->error(), "That is the owner PIN — choose another");
    choose(QStringLiteral("7313"));
    // Index 0 is Ravi, and his new hash is checked under his own id.
    ASSERT_TRUE(eventually([&] { return PinHash::matches(now().staff[0].pin, kAdminRaviId, "7313"); }));
    EXPECT_TRUE(toastShows("Ravi's PIN changed"));
}

TEST_F(StaffScreenTest, RenamingTheSignedInMemberChangesTheNextBillsStaff) {
    lockOn();
    session().set(BillingUser{kAdminRaviId, "Ravi"});
    // The hash depends on the id and not on the name, so a rename has to leave it exactly as it
    // is.
    const QString hash = now().staff[0].pin;
    auto* screen = push(new StaffScreen(c()));
    // The subtitle tells the signed-in member from the others: Ravi is billing, while Anu only has
    // a PIN set.
    EXPECT_EQ(screen->row(kAdminRaviId)->spec().subtitle, "Billing now on this computer");
    EXPECT_EQ(screen->row(kAdminAnuId)->spec().subtitle, "Staff PIN set");
    click(screen->row(kAdminRaviId));
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZListRow*>("member-rename"); }));
    click(overlay()->findChild<ZListRow*>("member-rename"));
    ASSERT_TRUE(eventually([&] { return inOverlay<ZPromptForm>() != nullptr; }));
    EXPECT_EQ(inOverlay<ZPromptForm>()->inputs().first()->text(), "Ravi");
    answer("Ravi Kumar");
    ASSERT_TRUE(eventually([&] { return now().staff[0].name == "Ravi Kumar"; }));
    EXPECT_EQ(now().staff[0].pin, hash);  // signs in with the old PIN
    // The session keeps its own copy of the name. It has to follow the settings, since the next
    // bill takes its staff name from there.
    ASSERT_TRUE(eventually([&] { return session().state() == BillingUser{kAdminRaviId, "Ravi Kumar"}; }));
    EXPECT_EQ(staffConditions(c()).billedBy, std::optional<QString>("Ravi Kumar"));
}

TEST_F(StaffScreenTest, RemovingTheSignedInMemberLeadsToWhoIsBilling) {
    lockOn();
    session().set(BillingUser{kAdminRaviId, "Ravi"});
    auto* screen = push(new StaffScreen(c()));
    // Walks through one removal: row, member sheet, confirmation, Remove button. It returns
    // nothing because the ASSERT macros leave with a plain return.
    const auto remove = [&](const QString& id, const QString& title) {
        click(screen->row(id));
        ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZListRow*>("member-remove"); }));
        click(overlay()->findChild<ZListRow*>("member-remove"));
        ASSERT_TRUE(eventually([&] { return overlayTexts().contains(title); }));
        EXPECT_TRUE(overlayTexts().contains("They can no longer bill. Their old bills keep their name."));
        click(button(overlay(), "Remove"));
    };
    // Another member: the session stays.
    remove(kAdminAnuId, "Remove Anu?");
    // Waiting for the list to shrink to one comes first; only then does an unchanged session show
    // that removing Anu leaves Ravi signed in.
    ASSERT_TRUE(eventually([&] { return now().staff.size() == 1; }));
    EXPECT_EQ(session().state(), (BillingUser{kAdminRaviId, "Ravi"}));
    EXPECT_EQ(navigator->depth(), 2);
    // The signed-in one: signed out and back to the main screen, which asks who is billing.
    QPointer<StaffScreen> alive(screen);
    remove(kAdminRaviId, "Remove Ravi?");
    // Both must hold together: the member is gone and nobody is signed in. The staff screen then
    // leaves the navigator, taking its depth from 2 to 1.
    ASSERT_TRUE(eventually([&] { return now().staff.isEmpty() && !session().state(); }));
    EXPECT_TRUE(eventually([&] { return navigator->depth() == 1; }));
    // The lock stays on with no members left, because it hangs on the owner PIN and not on the
    // staff list.
    EXPECT_TRUE(staffConditions(c()).lock);
    EXPECT_FALSE(staffConditions(c()).billedBy);
}

TEST_F(StaffScreenTest, TurningOffAsksThePinEvenForTheOwner) {
    lockOn();
    session().set(BillingUser{"owner", "Meera"});
    auto* screen = push(new StaffScreen(c()));
    // Stops at the PIN pad, so one caller can dismiss it and the other can answer it.
    const auto turnOff = [&] {
        click(screen->findChild<ZButton*>("turnOff"));
        ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Turn off staff logins?"); }));
        click(button(overlay(), "Turn off"));
        ASSERT_TRUE(eventually([&] { return pad() != nullptr; }));
        EXPECT_TRUE(overlayTexts().contains("Needed to turn off staff logins"));
    };
    turnOff();
    // Confirming the question is not enough: leaving the PIN prompt must keep both the owner PIN
    // and the two members.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
    EXPECT_FALSE(now().ownerPin.isEmpty());
    EXPECT_EQ(now().staff.size(), 2);

    turnOff();
    type(kAdminOwnerPin);
    // Turning off clears the owner PIN, the whole staff list and the session, not just the lock.
    ASSERT_TRUE(eventually([&] { return now().ownerPin.isEmpty(); }));
    EXPECT_TRUE(now().staff.isEmpty());
    EXPECT_TRUE(eventually([&] { return !session().state(); }));
    EXPECT_TRUE(toastShows("Staff logins are off"));
    // The screen goes back to its lock-off view in place, with the set-PIN button shown again and
    // an empty subtitle.
    EXPECT_TRUE(eventually([&] { return screen->findChild<QWidget*>("staffLockOff") != nullptr; }));
    EXPECT_TRUE(screen->findChild<ZButton*>("setOwnerPin")->isVisible());
    EXPECT_EQ(screen->spec().subtitle, "");
}

TEST_F(StaffScreenTest, TheHubOpensTheScreensByName) {
    ScreenRoutes& routes = c().read(screenRoutesProvider);
    // Registration has to come before page(), which finds a screen by its name.
    registerAppScreens(routes);
    std::unique_ptr<QWidget> staff(routes.page(c(), "StaffScreen", "Staff & PINs"));
    std::unique_ptr<QWidget> profile(routes.page(c(), "BusinessProfileScreen", "Shop profile"));
    // The casts give null for a page of another class, so a name wired to the wrong screen fails
    // here.
    EXPECT_TRUE(qobject_cast<StaffScreen*>(staff.get()));
    EXPECT_TRUE(qobject_cast<BusinessProfileScreen*>(profile.get()));
}

}  // namespace
