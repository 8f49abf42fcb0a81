/*
 * Drives the printer settings page with simulated clicks and keys, then checks the stored settings
 * document, the saved card, the toasts and the bytes that reach a loopback printer. The page's
 * chosen connection and the stored link are separate values: picking a chip stores nothing, and
 * some stored links have no chip of their own. Listing printers, checking an address and test
 * printing finish later, so tests wait on a condition before they read the result. Widgets are
 * looked up by object name, and the store is read through stored(), so a test can tell what is
 * shown from what is kept.
 */
#include "printing_fixture.h"

#include "screens/more/more_screen.h"
#include "screens/printer_settings/printer_settings_screen.h"
#include "ui/components/z_field.h"
#include "ui/components/z_small.h"
#include "ui/layout/z_page.h"
#include "utils/user_error.h"

#include <QLineEdit>

namespace {

// Adds readers for the saved card and an address typist to the shared printing fixture. The
// readers turn a missing or hidden widget into an empty string, so a table of cases can expect ""
// instead of testing for null.
class PrinterPageTest : public PrintingScreensTest {
protected:
    // Overwrites page on each call. Pointers to widgets of an earlier page must be looked up again
    // afterwards.
    PrinterSettingsScreen* open(int width = 420) {
        page = show(new PrinterSettingsScreen(*container), width);
        settle();
        return page;
    }
    // Only the spooler chip starts a listing, so only then is there something to wait for. EXPECT
    // rather than ASSERT is used because the method returns a value.
    PrinterSettingsScreen* openAndList(int width = 420) {
        open(width);
        if (page->link() == PrinterLink::spooler) {
            EXPECT_TRUE(waitFor([&] { return !page->isListing(); }));
        }
        settle();
        return page;
    }
    QString headerTitle() const {
        auto* h = find<ZSectionHeader>(QStringLiteral("printerHeader"));
        return h ? h->title() : QString();
    }
    // Hidden counts as absent: find() may hand back a hidden widget, so visibility is checked here
    // as well.
    QString savedCaption() const {
        auto* t = find<ZText>(QStringLiteral("savedCaption"));
        return t && t->isVisible() ? t->text() : QString();
    }
    QString savedPill() const {
        auto* p = find<ZPill>(QStringLiteral("savedPill"));
        return p && p->isVisible() ? p->accessibleText() : QString();
    }
    // Replaces the whole address through real key events, so the page sees the edits as it would
    // from a user. An ASSERT in here ends only this helper, not the calling test.
    void typeAddress(const QString& text) {
        auto* field = find<ZTextField>(QStringLiteral("printerAddress"));
        ASSERT_TRUE(field);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        // With empty text keyClicks() sends nothing and the old address would stay selected but
        // present; Backspace deletes the selection.
        if (text.isEmpty()) QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    }
    // Returns a copy, so a value taken before an action can be compared with the document after
    // it.
    PrinterSettings stored() { return printer().state(); }

    PrinterSettingsScreen* page = nullptr;
};

}  // namespace

// Each stored document decides three things on opening: which chip is chosen, whether a listing
// starts, and what the saved card says.
TEST_F(PrinterPageTest, OpeningFollowsTheStoredDocument) {
    struct Case {
        const char* what;
        std::function<void(PrinterSettings&)> doc;
        // The chip expected on the page. It can differ from the stored link: a stored ble or usb
        // link opens on the spooler chip.
        PrinterLink chip;
        bool listed;
        const char* caption;  // "" without a saved card
        const char* pill;
        const char* header;
    };
    const Case cases[] = {
        {"none", [](PrinterSettings&) {}, PrinterLink::spooler, true, "", "", "How is your printer connected?"},
        {"spooler",
         [](PrinterSettings& s) {
             s.link = PrinterLink::spooler;
             s.printerAddress = QStringLiteral("Counter TM-T82");
             s.printerName = QStringLiteral("Counter TM-T82");
         },
         PrinterLink::spooler, true, "Installed on this computer", "58 mm", "Change printer"},
        {"network",
         [](PrinterSettings& s) {
             s.link = PrinterLink::network;
             s.printerAddress = QStringLiteral("192.168.1.50");
             // The other cases leave the width alone and expect "58 mm" where the pill shows
             // paper, so this one proves that the pill reads the stored width.
             s.paperWidth = 80;
         },
         PrinterLink::network, false, "Wi-Fi / LAN · 192.168.1.50", "80 mm", "Change printer"},
        {"print dialog",
         [](PrinterSettings& s) { s.link = PrinterLink::system; }, PrinterLink::system, false,
         "Opens the computer's print dialog", "58 mm", "Change printer"},
        {"restored ble",
         [](PrinterSettings& s) {
             // A ble printer keeps its card and address, but the pill reads "Not found" in place
             // of the paper width, and the page lists the installed printers so that another can
             // be chosen.
             s.link = PrinterLink::ble;
             s.printerAddress = QStringLiteral("AA:BB:CC:DD:EE:FF");
         },
         PrinterLink::spooler, true, "Bluetooth (BLE) · AA:BB:CC:DD:EE:FF", "Not found", "Change printer"},
        {"restored usb",
         [](PrinterSettings& s) {
             s.link = PrinterLink::usb;
             s.printerAddress = QStringLiteral("usb:001");
         },
         PrinterLink::spooler, true, "USB cable", "58 mm", "Change printer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a new PrinterSettings and ignores the current one, so nothing leaks between
        // cases. Otherwise the 80 mm of the network case would still be there for the print dialog
        // case, which expects 58 mm.
        printer().update([&](const PrinterSettings&) {
            PrinterSettings s;
            c.doc(s);
            return s;
        });
        // The spooler's counter runs on through all cases, so only a rise since this point shows
        // that this opening started a listing.
        const int before = spooler->listings();
        openAndList();
        EXPECT_EQ(page->link(), c.chip);
        EXPECT_EQ(spooler->listings() > before, c.listed);
        // The expected captions hold a middle dot outside ASCII, hence fromUtf8.
        EXPECT_EQ(savedCaption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(savedPill(), QString::fromUtf8(c.pill));
        EXPECT_EQ(headerTitle(), QString::fromUtf8(c.header));
        // Drops this case's window before the next document is stored, so the old page does not
        // react to it.
        navigator.reset();
    }
}

TEST_F(PrinterPageTest, ListingsLateResultsAndFailures) {
    // Must come before open(), which starts the listing. The listing then blocks inside printers()
    // away from the test's thread, and isListing() stays true for as long as the test needs.
    spooler->hold();
    open();
    ASSERT_TRUE(page->isListing());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("listingSpinner")));
    // Leaves the spooler chip while its listing is still held, which turns the coming result into
    // a late one.
    page->pickLink(PrinterLink::network);
    spooler->release();
    // A longer wait than usual, so the released result has time to arrive. Without it found()
    // could be empty merely because nothing had come yet.
    settle(50);
    EXPECT_FALSE(page->found().has_value());  // the late result is dropped
    EXPECT_TRUE(find<QWidget>(QStringLiteral("networkFinder"))->isVisible());

    // Back to the installed printers: a fresh listing, default first, then "Use".
    page->pickLink(PrinterLink::spooler);
    ASSERT_TRUE(waitFor([&] { return !page->isListing(); }));
    settle();
    ASSERT_TRUE(page->found());
    ASSERT_EQ(page->found()->size(), 2);
    EXPECT_EQ(page->found()->first().name, "Counter TM-T82");
    // The button's object name is "use-" followed by the printer's name, so it depends on the list
    // given in SetUp().
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("use-Counter TM-T82"))));
    EXPECT_EQ(stored().link, PrinterLink::spooler);
    EXPECT_EQ(stored().printerAddress.value_or(QString()), "Counter TM-T82");
    EXPECT_EQ(toastText(), "Printer saved");
    settle();
    // find() also returns hidden widgets, so this passes only when the button is really gone. The
    // settle() before it gives the replaced row its turn to be deleted.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("use-Counter TM-T82")));  // now "Saved"

    // A failing listing: the toast, then the empty banner.
    spooler->failure = QStringLiteral("The print system is not running.");
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("lookAgain"))));
    ASSERT_TRUE(waitFor([&] { return !page->isListing(); }));
    settle();
    EXPECT_EQ(toastText(), "Could not list printers: The print system is not running.");
    auto* banner = find<ZBanner>(QStringLiteral("noPrinters"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(PrinterPageTest, NetworkAddresses) {
    open();
    page->pickLink(PrinterLink::network);
    settle();
    // Refused addresses store nothing.
    for (const QString& bad : {QString(), QStringLiteral("192.168.1.50:70000"), QStringLiteral(":9100"),
                               QStringLiteral("printer local"), QStringLiteral("-bad")}) {
        SCOPED_TRACE(bad.toStdString());
        typeAddress(bad);
        // Return in the field starts the same check as the button.
        QTest::keyClick(find<ZTextField>(QStringLiteral("printerAddress"))->lineEdit(), Qt::Key_Return);
        settle();
        EXPECT_EQ(toastText(), "Type the printer's IP, like 192.168.1.50");
        EXPECT_FALSE(stored().hasPrinter());
    }

    // Nothing answers: Cancel stores nothing, "Save anyway" the address as typed.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort());
    // Cancel has to come first. hasPrinter() is expected to equal save, and once "Save anyway" has
    // stored the address it would be true in the Cancel round too.
    for (const bool save : {false, true}) {
        typeAddress(closed);
        QTest::keyClick(find<ZTextField>(QStringLiteral("printerAddress"))->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return overlayText().contains(QStringLiteral("Printer not answering")); }));
        EXPECT_TRUE(overlayText().contains(QStringLiteral("Nothing answered at ") + closed +
                                           QStringLiteral(". Check that the printer is on and on the same Wi-Fi as this "
                                                          "computer. Save it anyway?")));
        ASSERT_TRUE(clickInOverlay(save ? QStringLiteral("Save anyway") : QStringLiteral("Cancel")));
        settle(30);
        EXPECT_EQ(stored().hasPrinter(), save);
    }
    EXPECT_EQ(stored().printerAddress.value_or(QString()), closed);
    EXPECT_EQ(stored().printerName.value_or(QString()), "Wi-Fi printer 127.0.0.1");
    // The button reads "Saved" while the field holds the stored address. It falls back to "Check
    // and save" as soon as the text differs.
    EXPECT_EQ(buttonLabelled(page, QStringLiteral("Saved")) != nullptr, true);

    // A live printer saves at once; editing the field turns the button back.
    typeAddress(loopback.address());
    EXPECT_TRUE(buttonLabelled(page, QStringLiteral("Check and save")));
    ASSERT_TRUE(click(buttonLabelled(page, QStringLiteral("Check and save"))));
    // The check runs on the event loop after the click, so the test waits for the document and not
    // for a fixed time.
    ASSERT_TRUE(waitFor([&] { return stored().printerAddress == loopback.address(); }));
    settle();
    EXPECT_EQ(toastText(), "Printer saved");
    // No question is asked when the printer answers; an open dialog would give its texts here.
    EXPECT_EQ(overlayText(), "");
    EXPECT_TRUE(buttonLabelled(page, QStringLiteral("Saved")));
}

TEST_F(PrinterPageTest, ClosingThePageWhileCheckingStoresNothing) {
    open();
    page->pickLink(PrinterLink::network);
    // A live printer would be saved at once; the page closes before the answer comes.
    typeAddress(loopback.address());
    page->saveIp();
    // Follows saveIp() with no wait between them, so the check is still under way when the page
    // goes.
    navigator.reset();
    // The page went with the navigator, so the pointer must not be used again.
    page = nullptr;
    // Gives a late answer time to arrive and be wrongly stored. Checking at once would pass
    // without proving anything.
    QTest::qWait(300);
    EXPECT_FALSE(stored().hasPrinter());
}

TEST_F(PrinterPageTest, TestPrintsStartWithTheCodePage) {
    setPrinter([&](PrinterSettings& s) {
        s.link = PrinterLink::network;
        s.printerAddress = loopback.address();
        s.printerName = QStringLiteral("Counter");
    });
    open();
    // The exact opening bytes of a job when the code page is on. The length is given, as for the
    // other byte patterns here, so that a zero byte would not cut the pattern short.
    const QByteArray withTable = QByteArray("\x1b\x40\x1b\x74\x10", 5);
    struct Case {
        const char* what;
        std::function<void(PrinterSettings&)> change;
        bool codePage;
    };
    // These cases build on each other, because setPrinter() edits the current document. Picture
    // mode therefore puts the default code page back first, so that picture mode alone explains
    // the missing bytes.
    const Case cases[] = {
        {"Western letters on", [](PrinterSettings&) {}, true},
        {"switch off", [](PrinterSettings& s) { s.codePage = PrinterSettings::noCodePage; }, false},
        {"picture mode", [](PrinterSettings& s) {
             s.codePage = PrinterSettings::defaultCodePage;
             s.pictureMode = true;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPrinter(c.change);
        // The last test print has ended and its card is back.
        ASSERT_TRUE(waitFor([&] {
            auto* b = find<ZButton>(QStringLiteral("testPrint"));
            return b && b->isVisible() && b->isEnabled();
        }));
        // The loopback printer keeps its earlier jobs, so the wait is for one more than now: with
        // 1 job recorded it waits for 2, and last() is then this case's job.
        const qsizetype jobs = loopback.jobs().size();
        ASSERT_TRUE(click(find<QWidget>(QStringLiteral("testPrint"))));
        ASSERT_TRUE(loopback.waitForJobs(int(jobs) + 1));
        const QByteArray bytes = loopback.jobs().last();
        EXPECT_EQ(bytes.startsWith(withTable), c.codePage);
        // startsWith() alone would miss a code page command sent later in the job. With the switch
        // off or in picture mode it must appear nowhere.
        EXPECT_EQ(bytes.contains(QByteArray("\x1b\x74", 2)), c.codePage);
        EXPECT_FALSE(bytes.contains(QByteArray("\x1b\x70\x00", 3)));  // a test page opens no drawer
        ASSERT_TRUE(waitFor([&] { return toastText() == QStringLiteral("Test print sent"); }));
        ZFeedback::toast(page, QString());  // the next case's toast is its own
    }

    // A printer that is off: the print service's sentence.
    setPrinter([](PrinterSettings& s) {
        s.pictureMode = false;
        s.printerAddress = QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort());
    });
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("testPrint"))));
    ASSERT_TRUE(waitFor([&] { return toastText().startsWith(QStringLiteral("Test print failed: ")); }));
    // Asks for more than 5 characters after the prefix, so an empty reason fails while the wording
    // of the reason stays free.
    EXPECT_GT(toastText().size(), QStringLiteral("Test print failed: ").size() + 5);
}

TEST_F(PrinterPageTest, PaperAndSteppers) {
    auto caption = [&] { return find<ZText>(QStringLiteral("paperCaption"))->text(); };
    // Left and Right on the focused chips choose the width before or after.
    auto chooseWidth = [&](int steps) {
        auto* chips = find<ZFilterChips>(QStringLiteral("paperWidths"));
        chips->setFocus();
        for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(chips, steps > 0 ? Qt::Key_Right : Qt::Key_Left);
        settle();
    };
    auto backShown = [&] { return find<QWidget>(QStringLiteral("backToUsual"))->isVisible(); };
    // Asks the stepper itself where its part lies, so the click still lands if the layout changes.
    auto press = [&](const char* stepper, ZStepper::Part part) {
        auto* s = find<ZStepper>(QString::fromLatin1(stepper));
        QTest::mouseClick(s, Qt::LeftButton, {}, s->centreOf(part));
        settle();
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        int width;
        // Empty means that no own value is stored and the usual one for the paper width applies.
        // The caption then shows that usual value.
        std::optional<int> cols;
        std::optional<int> dots;
        const char* caption;
        bool back;
    };
    open();
    // Run in this order on one page, each from the state the last one left. At 112 mm the usual 69
    // letters step up to a stored 70; choosing 80 mm clears it to the usual 48; one step down
    // takes 576 dots to 568; "back to usual" clears that again.
    const Case cases[] = {
        {"112 mm", [&] { chooseWidth(+3); },
         112, std::nullopt, std::nullopt, "69 letters a line · 832 dots across", false},
        {"columns up", [&] { press("colsStepper", ZStepper::Part::more); }, 112, 70, std::nullopt,
         "70 letters a line · 832 dots across", true},
        {"80 mm clears both", [&] { chooseWidth(-1); },
         80, std::nullopt, std::nullopt, "48 letters a line · 576 dots across", false},
        {"dots down", [&] { press("dotsStepper", ZStepper::Part::less); }, 80, std::nullopt, 568,
         "48 letters a line · 568 dots across", true},
        {"back to usual", [&] { click(find<QWidget>(QStringLiteral("backToUsual"))); }, 80, std::nullopt, std::nullopt,
         "48 letters a line · 576 dots across", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(stored().paperWidth, c.width);
        EXPECT_EQ(stored().cols, c.cols);
        EXPECT_EQ(stored().dots, c.dots);
        EXPECT_EQ(caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(backShown(), c.back);
    }

    // Bounds: a stored value off the steps moves from where it is and stops at the edge.
    setPrinter([](PrinterSettings& s) {
        s.cols = 96;
        s.dots = 1020;
        s.feedLines = 8;
    });
    settle();
    // The same three pointers are read again after the next setPrinter(), so the steppers must
    // take new values in place and not be replaced.
    auto* cols = find<ZStepper>(QStringLiteral("colsStepper"));
    auto* dots = find<ZStepper>(QStringLiteral("dotsStepper"));
    auto* feed = find<ZStepper>(QStringLiteral("feedStepper"));
    // 96 letters, 1020 dots and 8 feed lines leave no step upwards.
    EXPECT_FALSE(cols->canMore());
    EXPECT_FALSE(dots->canMore());
    EXPECT_FALSE(feed->canMore());
    press("dotsStepper", ZStepper::Part::less);
    // A step is 8 dots from the stored value, with no rounding to a multiple: 1020 gives 1012, not
    // 1016.
    EXPECT_EQ(stored().dots, 1012);
    // The lower ends: 24 letters, 256 dots and no feed lines leave no step downwards. One press of
    // more then takes the feed from 0 to 1.
    setPrinter([](PrinterSettings& s) {
        s.cols = 24;
        s.dots = 256;
        s.feedLines = 0;
    });
    settle();
    EXPECT_FALSE(cols->canLess());
    EXPECT_FALSE(dots->canLess());
    EXPECT_FALSE(feed->canLess());
    press("feedStepper", ZStepper::Part::more);
    EXPECT_EQ(stored().feedLines, 1);
}

TEST_F(PrinterPageTest, HiddenControlsKeepTheirValuesAndRemoveKeepsEveryOption) {
    // Fills the options with distinct values, so that one lost on the way shows in the
    // whole-document comparison at the end.
    setPrinter([](PrinterSettings& s) {
        s.link = PrinterLink::network;
        s.printerAddress = QStringLiteral("192.168.1.50");
        s.qrAsImage = true;
        s.drawer = true;
        s.feedLines = 5;
        s.cut = CutMode::full;
        s.paperWidth = 80;
        s.cols = 50;
    });
    open();
    auto shown = [&](const char* name) { return find<QWidget>(QString::fromLatin1(name))->isVisible(); };
    EXPECT_TRUE(shown("qrAsImage"));
    EXPECT_TRUE(shown("codePage"));
    ASSERT_TRUE(click(find<ZToggleRow>(QStringLiteral("pictureMode"))));
    EXPECT_TRUE(stored().pictureMode);
    EXPECT_FALSE(shown("qrAsImage"));
    EXPECT_FALSE(shown("codePage"));
    // Picture mode only hides the QR switch. Its stored value has to survive, so that it is back
    // when picture mode is turned off.
    EXPECT_TRUE(stored().qrAsImage);

    // The print dialog shows only the print-mode tiles; the options stay stored.
    setPrinter([](PrinterSettings& s) { s.link = PrinterLink::system; });
    settle();
    EXPECT_FALSE(shown("moreOptions"));
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("printMode-manual"))));
    EXPECT_EQ(stored().printMode, PrintMode::manual);
    setPrinter([](PrinterSettings& s) {
        s.link = PrinterLink::network;
        s.printerAddress = QStringLiteral("192.168.1.50");
    });
    settle();

    // Taken after the clicks above, so it holds picture mode and the manual print mode as well as
    // the options set at the start.
    const PrinterSettings before = stored();
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("removePrinter"))));
    ASSERT_TRUE(waitFor([&] { return overlayText().contains(QStringLiteral("Remove printer?")); }));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Remove")));
    settle(30);
    // Built from the old document, with only name, address and link changed. Comparing whole
    // documents means a newly added option is covered without a new check.
    PrinterSettings expected = before;
    expected.printerName.reset();
    expected.printerAddress.reset();
    expected.link = PrinterLink::ble;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(headerTitle(), "How is your printer connected?");
    // Removing resets the stored link to ble, but the page stays on the chip that was chosen: it
    // does not read its chip from the document again.
    EXPECT_EQ(page->link(), PrinterLink::network);
}

TEST_F(PrinterPageTest, AFailingStoreIsShownAndTheControlShowsTheStoredValue) {
    open();
    // Comes after open(), so the page has loaded normally and only the coming store fails.
    breakStorage();
    ASSERT_TRUE(click(find<ZToggleRow>(QStringLiteral("drawer"))));
    EXPECT_TRUE(toastText().contains(
        QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder")))
        << toastText().toStdString();
    EXPECT_FALSE(stored().drawer);
    // The toggle has to agree with the document. One that kept the clicked position would show a
    // setting that was never stored.
    EXPECT_FALSE(find<ZToggleRow>(QStringLiteral("drawer"))->value());
}

TEST_F(PrinterPageTest, BillDesignAsksTheOwnerAndIsHiddenOnAStaffDevice) {
    open();
    auto* row = find<QWidget>(QStringLiteral("billDesignRow"));
    // The refusal comes first: depth stays 1 and the same row can be clicked again. The granted
    // round pushes the design page, depth 2, which the test pops afterwards.
    for (const bool answer : {false, true}) {
        checks.asked.clear();
        checks.answer = answer;
        ASSERT_TRUE(click(row));
        settle();
        EXPECT_EQ(checks.asked, QStringList{"change settings"});
        EXPECT_EQ(navigator->depth(), answer ? 2 : 1);
    }
    EXPECT_EQ(topTitle(), "Bill design");
    navigator->pop();
    settle();
    // Changes the device's state while the page is open, so the card has to hide without the page
    // being opened again.
    checks.set(true, BillingUser{QStringLiteral("a1"), QStringLiteral("Ravi")}, true);
    settle();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("billDesignCard"))->isVisible());
}

TEST_F(PrinterPageTest, ReachedFromTheMoreHub) {
    show(new MoreScreen(*container), 420);
    settle();
    auto* more = qobject_cast<MoreScreen*>(navigator->top());
    ASSERT_TRUE(click(more->row(QStringLiteral("Printer"))));
    EXPECT_TRUE(qobject_cast<PrinterSettingsScreen*>(navigator->top()));
    // Esc leaves the page.
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    settle(50);
    EXPECT_EQ(navigator->depth(), 1);
    // Checks that no screen was asked for which the routes did not know. The app's screens are
    // registered in SetUp().
    EXPECT_TRUE(container->read(screenRoutesProvider).unknownAsked().isEmpty());
}

TEST_F(PrinterPageTest, Screenshots) {
    openAndList();
    screenshots(page, QStringLiteral("printer_spooler"));
    page->pickLink(PrinterLink::network);
    settle();
    screenshots(page, QStringLiteral("printer_network"));
    page->pickLink(PrinterLink::system);
    settle();
    screenshots(page, QStringLiteral("printer_dialog"));
    setPrinter([&](PrinterSettings& s) {
        s.link = PrinterLink::network;
        s.printerAddress = QStringLiteral("192.168.1.50");
        s.printerName = QStringLiteral("Wi-Fi printer 192.168.1.50");
        s.paperWidth = 80;
    });
    // Storing a network printer does not move an open page to another chip, so the chip is picked
    // by hand after the print dialog picture.
    page->pickLink(PrinterLink::network);
    settle();
    screenshots(page, QStringLiteral("printer_saved"));
    // What the pictures show: the saved card and both option cards at desk width.
    navigator->resize(1400, 900);
    settle(30);
    EXPECT_EQ(savedCaption(), "Wi-Fi / LAN · 192.168.1.50");
    auto* paper = find<QWidget>(QStringLiteral("paperCard"));
    auto* options = find<QWidget>(QStringLiteral("optionsCard"));
    // Both positions are mapped to the page, because x() alone is relative to each card's own
    // parent. Cards stacked on one left edge would fail the strict comparison.
    EXPECT_LT(paper->mapTo(page, QPoint()).x(), options->mapTo(page, QPoint()).x());  // side by side
}
