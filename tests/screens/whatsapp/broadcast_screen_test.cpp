// The broadcast screen over a real shop and the stand-in service: the send flow and its
// refusals, attachments, the people picker, leads and the overview.
#include "screens/whatsapp/broadcast_screen.h"

#include "../page_reading.h"
#include "masters/sheet_reader.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/shop/business_profile_screen.h"
#include "wa_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QListView>

namespace {

using standin::Fault;

class BroadcastScreenTest : public WaTest {
protected:
    // Every message carries the shop's name and phone number: a shop that sends has them.
    void SetUp() override {
        WaTest::SetUp();
        update([](AppSettings& s) {
            s.profile.businessName = QStringLiteral("Sree Stores");
            s.profile.mobile = QStringLiteral("98470 99999");
        });
    }
    BroadcastScreen* open(int width = 420) {
        auto* page = show(new BroadcastScreen(*container), width);
        // Ends on either outcome of the first load, credits or the error banner. The result is
        // dropped, so a test that needs the credits asserts them itself.
        eventually([&] { return page->credits().has_value() || page->errorBanner(); });
        return page;
    }
    // Types into the line field that shows (replacing its text).
    static void type(BroadcastScreen* page, const QString& text) {
        ZTextField* field = page->lineField();
        // The field holds either a one-line editor or a plain text one, and lineEdit() is null for
        // the second. It is looked up on each call, since choosing another kind may change it.
        if (QLineEdit* line = field->lineEdit()) {
            line->setFocus();
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Delete);
            // Real key presses, so the field's length limit applies as it does for a user;
            // setText() gets past it.
            QTest::keyClicks(line, text);
        } else {
            auto* plain = field->findChild<QPlainTextEdit*>();
            plain->setFocus();
            plain->selectAll();
            QTest::keyClick(plain, Qt::Key_Delete);
            QTest::keyClicks(plain, text);
        }
    }
    static void ctrlEnter(BroadcastScreen* page) {
        QTest::keyClick(page->lineField()->input(), Qt::Key_Return, Qt::ControlModifier);
    }
    static QList<standin::Request> requests(standin::StandIn& s, const char* path) {
        return s.requests(QString::fromLatin1(path));
    }
    // A real PNG made in memory, since the page has to decode it to show the photo's thumb.
    static PickedFile photo() {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(20, 140, 120));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The buffer must be open for writing before the image is saved into it.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return {bytes, QStringLiteral("offer.png")};
    }
    static PickedFile csv(const QStringList& phones) {
        QByteArray text = "Name,Mobile\n";
        // Rows read "Lead 1,9000000000" under the Name and Mobile header, numbered from 1.
        for (int i = 0; i < phones.size(); ++i) text += QStringLiteral("Lead %1,%2\n").arg(i + 1).arg(phones[i]).toUtf8();
        return {text, QStringLiteral("leads.csv")};
    }
    static QStringList numbers(int from, int count) {
        QStringList out;
        // The LL makes the sum 64-bit, as nine billion doesn't fit an int. numbers(0, 3) gives
        // 9000000000 to 9000000002, so lists with the same start overlap.
        for (int i = 0; i < count; ++i) out << QString::number(9000000000LL + from + i);
        return out;
    }
    // Three customers, of whom two can be messaged: Chitra's number is too short. Babu's is
    // written with +91 and a dash on purpose and has to come out as 8089012345.
    void seed() {
        addCustomer(QStringLiteral("Anu"), QStringLiteral("98470 12345"), 250);
        addCustomer(QStringLiteral("Babu"), QStringLiteral("+91 80890-12345"));
        addCustomer(QStringLiteral("Chitra"), QStringLiteral("12345"));
    }
};

// Goes through the reasons to refuse a send one by one. The PIN question and the server must both
// stay untouched until the draft and the audience are in order.
TEST_F(BroadcastScreenTest, SendRefusesBeforeAsking) {
    seed();
    BroadcastScreen* page = open();
    ASSERT_TRUE(page->credits());
    // Two letters are too few and get the same sentence as an empty line.
    type(page, QStringLiteral("Hi"));
    ctrlEnter(page);
    EXPECT_TRUE(toastShows(QStringLiteral("Type your line for the message")));

    // Own words take 200 letters; under Offer they are too many, and the field kept them.
    page->chooseKind(BroadcastKind::message);
    type(page, QString(200, u'a'));
    page->chooseKind(BroadcastKind::offer);
    EXPECT_EQ(page->lineField()->text().size(), 200);
    ctrlEnter(page);
    EXPECT_TRUE(toastShows(QStringLiteral("Keep it to 140 letters, or choose My own words")));
    // 141 UTF-16 units of Malayalam: refused the same way, though fewer letters show.
    page->lineField()->setText(QString(47, QChar(0x0D15)) + QString(47, QChar(0x0D4D)) + QString(47, QChar(0x0D37)));
    // Three times 47 units is 141, one over the limit. The text was put in with setText(), so it
    // is the check at sending that has to catch it.
    ctrlEnter(page);
    EXPECT_TRUE(toastShows(QStringLiteral("Keep it to 140 letters, or choose My own words")));
    // Typing stops at 140 units.
    type(page, QString(150, u'b'));
    EXPECT_EQ(page->lineField()->text().size(), 140);

    type(page, QStringLiteral("Fresh mangoes"));
    page->chooseAudience(BroadcastAudience::dues);
    // The seeded shop has customers but no leads, so this audience is empty.
    page->chooseAudience(BroadcastAudience::leads);
    EXPECT_FALSE(page->sendButton()->isEnabled());
    // The button is off, yet the shortcut still answers with a sentence that says why nothing is
    // sent.
    ctrlEnter(page);
    EXPECT_TRUE(toastShows(QStringLiteral("Nobody with a mobile number in leads")));
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_TRUE(requests(standIn.server(), BroadcastService::sendPath).isEmpty());
    // Enter alone sends nothing either.
    QTest::keyClick(page->lineField()->input(), Qt::Key_Return);
    EXPECT_TRUE(checks.asked.isEmpty());
}

TEST_F(BroadcastScreenTest, RefusedPinPostsNothing) {
    seed();
    checks.answer = false;
    BroadcastScreen* page = open();
    picker.next = photo();
    page->attach(false);
    ASSERT_TRUE(eventually([&] { return page->file().has_value(); }));
    type(page, QStringLiteral("Fresh mangoes today"));
    click(page->sendButton());
    ASSERT_TRUE(eventually([&] { return !checks.asked.isEmpty(); }));
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("send a broadcast")});
    // There is no event to wait for when nothing should happen, so a late question or request gets
    // 50 ms to turn up.
    QTest::qWait(50);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_TRUE(requests(standIn.server(), BroadcastService::sendPath).isEmpty());
    // The photo was attached but not uploaded: the upload has to wait until the PIN is accepted.
    EXPECT_TRUE(requests(standIn.server(), BroadcastService::mediaPath).isEmpty());
}

TEST_F(BroadcastScreenTest, FailedSendKeepsTheUploadForTheNextTry) {
    seed();
    // Babu has opted out on the server, and the page doesn't know it. It therefore counts and asks
    // about two people, and the server's answer brings the number down to one.
    standin::broadcast::setOptedOut(standIn.server(), kStandInShop, {QStringLiteral("8089012345")});
    BroadcastScreen* page = open();
    picker.next = photo();
    click(page->findChild<ZButton*>(QStringLiteral("broadcastAddPhoto")));
    ASSERT_TRUE(eventually([&] { return page->file().has_value(); }));
    // A photo switches to own words and hides the templates.
    EXPECT_EQ(page->kind(), BroadcastKind::message);
    EXPECT_FALSE(page->kindChips()->isVisibleTo(page));
    type(page, QStringLiteral("Our new shop opens on Friday"));
    EXPECT_EQ(page->sendButton()->label(), QStringLiteral("Send to 2 people"));

    Fault once = Fault::status(500);
    // The fault is used up by the first send, so the second goes through without clearing
    // anything.
    once.times = 1;
    standIn.server().inject(QString::fromLatin1(BroadcastService::sendPath), once);
    click(page->sendButton());
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Send to 2 people?")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral(
        "Uses 2 of your 100 broadcast credits. Anyone who asked not to get messages is left out, and that message comes back.")));
    answer(true, QStringLiteral("Send"));
    EXPECT_TRUE(toastShows(QStringLiteral("Could not reach zarvel (500). Try again.")));
    // The page has to be done with the failed try before the second click, or that click would
    // fall into a send still under way.
    ASSERT_TRUE(eventually([&] { return !page->isSending(); }));
    // The failed try had already uploaded the photo. The page keeps that upload together with the
    // file and the text, so the user can simply press Send again.
    EXPECT_TRUE(page->media().has_value());
    EXPECT_TRUE(page->file().has_value());
    EXPECT_EQ(page->lineField()->text(), QStringLiteral("Our new shop opens on Friday"));

    click(page->sendButton());
    answer(true, QStringLiteral("Send"));
    EXPECT_TRUE(toastShows(QStringLiteral("Sending to 1 person · 1 asked not to get messages")));
    // One upload for two sends: the second try used the media kept from the first. The failed send
    // counts here too, as the server had received it.
    EXPECT_EQ(requests(standIn.server(), BroadcastService::mediaPath).size(), 1);
    EXPECT_EQ(requests(standIn.server(), BroadcastService::sendPath).size(), 2);
    ASSERT_TRUE(eventually([&] { return !page->isSending(); }));
    // After a good send the draft is cleared, upload included, so the next message can't carry the
    // old photo.
    EXPECT_FALSE(page->file().has_value());
    EXPECT_FALSE(page->media().has_value());
    EXPECT_TRUE(page->lineField()->text().isEmpty());
    EXPECT_EQ(page->kind(), BroadcastKind::message);  // removing the photo keeps own words
    const nlohmann::ordered_json sent = standin::broadcast::broadcasts(standIn.server(), kStandInShop);
    ASSERT_EQ(sent.size(), 1u);
    // Both people are posted, with their numbers cut down to ten digits; leaving Babu out is the
    // server's part.
    EXPECT_EQ(sent[0]["recipients"].dump(), R"([{"name":"Anu","phone":"9847012345"},{"name":"Babu","phone":"8089012345"}])");
    // The sent list and the credits follow.
    ASSERT_TRUE(eventually([&] { return page->credits() == 99; }));
    EXPECT_EQ(page->creditsText()->text(), QStringLiteral("99"));
}

TEST_F(BroadcastScreenTest, DoubleSendGoesOnce) {
    seed();
    BroadcastScreen* page = open();
    type(page, QStringLiteral("Fresh mangoes today"));
    click(page->sendButton());
    // The question is up already, so the shortcut must neither open a second one nor send behind
    // it.
    ctrlEnter(page);  // while the question is open
    answer(true, QStringLiteral("Send"));
    ASSERT_TRUE(eventually([&] { return toastText().startsWith(QStringLiteral("Sending to")); }));
    ctrlEnter(page);  // the line is empty now
    EXPECT_TRUE(toastShows(QStringLiteral("Type your line for the message")));
    // Three tries, one post: the second met the open question and the third an empty line.
    EXPECT_EQ(requests(standIn.server(), BroadcastService::sendPath).size(), 1);
}

TEST_F(BroadcastScreenTest, Leads) {
    seed();
    BroadcastScreen* page = open();
    click(page->findChild<ZListRow*>(QStringLiteral("leadsAdd")));
    ASSERT_TRUE(eventually([&] { return inOverlay<ZPromptForm>() != nullptr; }));
    ZPromptForm* form = inOverlay<ZPromptForm>();
    // The first input is the name, the second the number.
    QTest::keyClicks(form->inputs()[0]->lineEdit(), QStringLiteral("Farid"));
    QTest::keyClicks(form->inputs()[1]->lineEdit(), QStringLiteral("12345"));
    click(form->submitButton());
    EXPECT_TRUE(toastShows(QStringLiteral("A 10-digit mobile number, please")));
    // The refused form must not have stored Farid without a usable number.
    EXPECT_TRUE(page->leads().isEmpty());

    picker.next = csv(numbers(0, 3));
    page->importLeads();
    EXPECT_TRUE(toastShows(QStringLiteral("3 new leads added")));
    EXPECT_EQ(picker.title, QStringLiteral("Choose the leads file"));
    EXPECT_EQ(picker.extensions, QStringList({"xlsx", "csv", "txt"}));
    // Fifteen numbers from the same start: the first three are in the list already, which leaves
    // twelve new ones.
    picker.next = csv(numbers(0, 15));
    page->importLeads();
    EXPECT_TRUE(toastShows(QStringLiteral("12 new leads added · 3 were already there")));
    // All ten are among the fifteen, so the import adds nothing and still reports what it found.
    picker.next = csv(numbers(0, 10));
    page->importLeads();
    EXPECT_TRUE(toastShows(QStringLiteral("0 new leads added · 10 were already there")));
    ASSERT_TRUE(eventually([&] { return page->leads().size() == 15; }));
    EXPECT_EQ(page->leadsHeader()->subtitle(), QStringLiteral("15 on this computer · people who are not customers yet"));
    // The fifteen leads and the two customers with a usable number.
    EXPECT_EQ(page->people(BroadcastAudience::everyone).size(), 17);

    // A picture under a spreadsheet's name. Its pixels are left unset, since all that matters is
    // that the bytes are no workbook.
    QImage picture(10, 10, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QString sentence;
    // The reader is run on the same bytes first to learn its sentence, so the test compares the
    // toast with whatever wording the reader uses.
    try {
        SheetReader::read(png, QStringLiteral("leads.xlsx"));
    } catch (const SheetError& e) {
        sentence = e.message();
    }
    // Makes sure the reader did refuse; otherwise the toast would be compared with an empty text.
    ASSERT_FALSE(sentence.isEmpty());
    picker.next = PickedFile{png, QStringLiteral("leads.xlsx")};
    page->importLeads();
    EXPECT_TRUE(toastShows(sentence));
    // This file reads well but has no column with numbers, which gets a sentence of its own.
    picker.next = PickedFile{"Name,City\nRavi,Kochi\n", QStringLiteral("leads.csv")};
    page->importLeads();
    EXPECT_TRUE(toastShows(QStringLiteral("No 10-digit mobile numbers found in that file")));

    click(page->findChild<ZListRow*>(QStringLiteral("leadsClear")));
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Remove all 15 leads?")));
    answer(true, QStringLiteral("Remove"));
    ASSERT_TRUE(eventually([&] { return page->leads().isEmpty(); }));
    // With no leads left there is nothing to remove, so the row goes too.
    EXPECT_FALSE(page->findChild<ZListRow*>(QStringLiteral("leadsClear"))->isVisibleTo(page));
}

TEST_F(BroadcastScreenTest, FailingOverviewShowsTheBannerAndTheRestWorks) {
    seed();
    // The fault is in place before the page opens, so the very first load fails. It stays until
    // clearFaults() below.
    standIn.server().inject(QString::fromLatin1(BroadcastService::overviewPath), Fault::status(502));
    BroadcastScreen* page = open();
    ASSERT_TRUE(eventually([&] { return page->errorBanner() != nullptr; }));
    QStringList texts;
    for (ZText* t : page->errorBanner()->findChildren<ZText*>()) texts << t->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Could not reach zarvel (502). Try again.")));
    // A dash and not 0: the credits are unknown, which is not the same as used up.
    EXPECT_EQ(page->creditsText()->text(), QStringLiteral("—"));
    // The figure names what it counts: the broadcast credits, not the monthly automatic messages.
    EXPECT_TRUE(shownTexts(page->findChild<QWidget*>(QStringLiteral("broadcastCredits")))
                    .contains(QStringLiteral("Broadcast credits left")));
    screenshots(page, QStringLiteral("broadcast_credits_unknown"));
    // The people come from the shop's own data, so the count and the question work without the
    // server's overview.
    EXPECT_EQ(page->sendButton()->label(), QStringLiteral("Send to 2 people"));
    type(page, QStringLiteral("Fresh mangoes today"));
    ctrlEnter(page);
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral(
        "Uses 2 of your — broadcast credits. Anyone who asked not to get messages is left out, and that message comes back.")));
    answer(false, QStringLiteral("Send"));
    // The banner goes with the next good overview.
    standIn.server().clearFaults();
    page->refresh();
    // The question was answered with no, so the full 100 are still there.
    ASSERT_TRUE(eventually([&] { return page->errorBanner() == nullptr && page->credits() == 100; }));
}

TEST_F(BroadcastScreenTest, PickPeopleSheet) {
    seed();
    BroadcastScreen* page = open();
    // Dues is chosen first, so that closing the sheet with Escape can be seen to leave the
    // audience as it was.
    page->chooseAudience(BroadcastAudience::dues);
    page->pickPeople();
    ASSERT_TRUE(eventually([&] { return inOverlay<BroadcastPeoplePicker>() != nullptr; }));
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
    EXPECT_EQ(page->audience(), BroadcastAudience::dues);

    page->pickPeople();
    ASSERT_TRUE(eventually([&] { return inOverlay<BroadcastPeoplePicker>() != nullptr; }));
    BroadcastPeoplePicker* sheet = inOverlay<BroadcastPeoplePicker>();
    // Chitra is not offered, as her number can't be messaged.
    EXPECT_EQ(sheet->model()->shownCount(), 2);
    QTest::keyClicks(sheet->searchField()->lineEdit(), QStringLiteral("bab"));
    EXPECT_EQ(sheet->model()->shownCount(), 1);
    // Down goes from the search field into the list, Space ticks the current row and Return there
    // does the same as Done: the whole choice works without a mouse.
    QTest::keyClick(sheet->searchField()->lineEdit(), Qt::Key_Down);
    QTest::keyClick(sheet->list(), Qt::Key_Space);
    EXPECT_EQ(sheet->doneButton()->label(), QStringLiteral("Done · 1"));
    // This button acts on the rows the search leaves. Babu is the only one and is ticked, so it
    // offers to clear.
    EXPECT_EQ(sheet->allButton()->label(), QStringLiteral("Clear these"));
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
    EXPECT_EQ(page->audience(), BroadcastAudience::picked);
    // People are remembered by their ten-digit number, not by name or by the number as it was
    // typed.
    EXPECT_EQ(page->picked(), QSet<QString>{QStringLiteral("8089012345")});
    EXPECT_EQ(page->sendButton()->label(), QStringLiteral("Send to 1 person"));
    EXPECT_TRUE(page->previewText().startsWith(QStringLiteral("Hello Babu, ")));

    // Done · 0: picked with nobody, and Send is off.
    page->pickPeople();
    ASSERT_TRUE(eventually([&] { return inOverlay<BroadcastPeoplePicker>() != nullptr; }));
    sheet = inOverlay<BroadcastPeoplePicker>();
    click(sheet->allButton());  // "Select all these" picks both
    EXPECT_EQ(sheet->doneButton()->label(), QStringLiteral("Done · 2"));
    click(sheet->allButton());
    EXPECT_EQ(sheet->doneButton()->label(), QStringLiteral("Done · 0"));
    click(sheet->doneButton());
    ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
    // An empty choice stays "picked" and doesn't fall back to another audience, which would
    // message people nobody chose.
    EXPECT_EQ(page->audience(), BroadcastAudience::picked);
    EXPECT_FALSE(page->sendButton()->isEnabled());
    EXPECT_EQ(page->sendButton()->label(), QStringLiteral("Send to 0 people"));
}

TEST_F(BroadcastScreenTest, PreviewFollowsTheDraft) {
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Sree Stores");
        s.profile.mobile = QStringLiteral("98470 99999");
        s.wa.malayalam = true;
    });
    BroadcastScreen* page = open();
    // Malayalam from the settings; nobody yet: the sample name.
    EXPECT_EQ(page->language()->selected().toBool(), true);
    // The expected text is built by the same BroadcastKinds::preview, so this checks what the page
    // passes in: the offer kind, an empty line, Malayalam, the sample name and the shop's details.
    // The wording itself is checked in English below.
    EXPECT_EQ(page->previewText(), BroadcastKinds::preview(BroadcastKind::offer, {}, true, QStringLiteral("സുഹൃത്ത്"),
                                                           QStringLiteral("98470 99999"), QStringLiteral("Sree Stores")));
    page->language()->setFocus();
    // One step to the left moves the choice from Malayalam to English.
    QTest::keyClick(page->language(), Qt::Key_Left);
    type(page, QStringLiteral("Mangoes  at 80 a kg"));
    // The two spaces typed after "Mangoes" come out as one.
    EXPECT_EQ(page->previewText(), QStringLiteral("Hello Friend, Sree Stores has an offer for you: Mangoes at 80 a kg. Visit us "
                                                  "or call 98470 99999. Reply STOP to stop these messages."));
    EXPECT_EQ(stored().wa.malayalam, true);  // the page's choice is its own
}

// The preview shows the shop's own name and phone, never made-up ones: a gap shows as a gap
// and a banner names it, with the way to Shop details; sending waits until both are there.
TEST_F(BroadcastScreenTest, ThePreviewShowsTheShopsOwnDetailsAndSendingWaitsForThem) {
    // The way to Shop details goes through the app's routes, so they have to be registered before
    // the button is pressed.
    registerAppScreens(container->read(screenRoutesProvider));
    seed();
    // Takes away the name and phone number that SetUp gave the shop.
    update([](AppSettings& s) { s.profile = BusinessProfile{}; });
    BroadcastScreen* page = open();
    type(page, QStringLiteral("Mangoes at 80 a kg"));
    const QString preview = page->previewText();
    EXPECT_TRUE(preview.contains(QStringLiteral("[shop name] has an offer"))) << preview.toStdString();
    EXPECT_TRUE(preview.contains(QStringLiteral("call [phone number].")));
    EXPECT_FALSE(preview.contains(QStringLiteral("90000 12345")));
    EXPECT_FALSE(preview.contains(QStringLiteral("Your shop")));
    ZBanner* banner = nullptr;
    ASSERT_TRUE(eventually([&] {
        // Looked up again at each poll and kept in the outer variable, so the checks after the
        // wait use the banner that was found visible.
        banner = shownChild<ZBanner>(page, QStringLiteral("shopDetailsMissing"));
        return banner && banner->isVisibleTo(page);
    }));
    EXPECT_TRUE(shownTexts(banner).contains(
        QStringLiteral("Your shop's name and phone number are missing. Customers see them in every message.")));
    screenshots(page, QStringLiteral("broadcast_no_shop_details"));

    click(page->sendButton());
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("Add your shop's name and phone number first")); }));
    EXPECT_TRUE(checks.asked.isEmpty());  // no PIN before the details
    click(buttonLabelled(overlay(), QStringLiteral("Open Shop details")));
    ASSERT_TRUE(eventually([&] { return qobject_cast<BusinessProfileScreen*>(top()) != nullptr; }));
    // The one PIN question is for opening Shop details; the send itself hasn't asked.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("change shop details")});
    EXPECT_TRUE(requests(standIn.server(), BroadcastService::sendPath).isEmpty());
    // Goes back to the same page with its draft still there; the changes below must reach it
    // without opening it again.
    navigator->pop();
    QCoreApplication::processEvents();

    // Half filled in: the banner names what is left; both: the banner goes, the preview is the shop's.
    update([](AppSettings& s) { s.profile.mobile = QStringLiteral("98470 99999"); });
    // With the phone number filled in, the sentence turns to the singular and names the one thing
    // left.
    EXPECT_TRUE(eventually([&] {
        auto* b = shownChild<ZBanner>(page, QStringLiteral("shopDetailsMissing"));
        return b && shownTexts(b).contains(QStringLiteral("Your shop's name is missing. Customers see it in every message."));
    }));
    EXPECT_TRUE(page->previewText().contains(QStringLiteral("call 98470 99999.")));
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Sree Stores"); });
    EXPECT_TRUE(eventually([&] { return shownChild<ZBanner>(page, QStringLiteral("shopDetailsMissing")) == nullptr; }));
    // The seeded customers give the preview a real name, so it greets Anu and not the sample
    // friend.
    EXPECT_TRUE(page->previewText().startsWith(QStringLiteral("Hello Anu, Sree Stores has an offer for you: Mangoes")));
}

TEST_F(BroadcastScreenTest, Screenshots) {
    seed();
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Sree Stores");
        s.profile.mobile = QStringLiteral("98470 99999");
    });
    awaitFuture(container->read(broadcastServiceProvider).addLeads({{QStringLiteral("Farid"), QStringLiteral("9000012345")}}));
    BroadcastScreen* page = open();
    ASSERT_TRUE(page->credits());
    // Sent through the service and not the page, so that the pictures have a past broadcast to
    // show. The page learns of it from the refresh below, where the credits drop from 100 to 99.
    awaitFuture(container->read(broadcastServiceProvider)
                    .send(BroadcastKind::festival, QStringLiteral("Happy Onam"), false, std::nullopt,
                          {{QStringLiteral("Anu"), QStringLiteral("9847012345")}}));
    page->refresh();
    ASSERT_TRUE(eventually([&] { return page->credits() == 99; }));
    type(page, QStringLiteral("10% off on all rice this week"));
    // Still two, although a lead was added: the audience the page starts with doesn't include
    // leads.
    EXPECT_EQ(page->sendButton()->label(), QStringLiteral("Send to 2 people"));
    screenshots(page, QStringLiteral("broadcast_template"));

    picker.next = photo();
    page->attach(false);
    ASSERT_TRUE(eventually([&] { return page->file().has_value(); }));
    auto* thumb = page->findChild<BroadcastThumb*>();
    ASSERT_TRUE(thumb);
    // Makes sure the thumb shows the picture itself before it is photographed.
    EXPECT_TRUE(thumb->showsPhoto());
    screenshots(page, QStringLiteral("broadcast_photo"));

    page->pickPeople();
    ASSERT_TRUE(eventually([&] { return inOverlay<BroadcastPeoplePicker>() != nullptr; }));
    QTest::qWait(50);
    // One open sheet is resized and given the other theme in place, so the four pictures also show
    // that it follows both changes.
    for (const bool isDark : {false, true}) {
        dark(isDark);
        for (const int width : {420, 1400}) {
            navigator->resize(width, 900);
            QTest::qWait(30);
            navigator->grab().save(screenshotPath(
                QStringLiteral("broadcast_picker_%1_%2.png").arg(width).arg(isDark ? "dark" : "light")));
        }
    }
    dark(false);
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));

    // Comes last because the fault stays on: the pictures before it need an overview that loads.
    standIn.server().inject(QString::fromLatin1(BroadcastService::overviewPath), Fault::status(502));
    page->refresh();
    ASSERT_TRUE(eventually([&] { return page->errorBanner() != nullptr; }));
    screenshots(page, QStringLiteral("broadcast_overview_error"));
}

}  // namespace
