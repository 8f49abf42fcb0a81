/*
 * Drives the label settings page with simulated clicks, keys and direct calls to apply, then
 * compares the page's record with what was stored and what the preview paints. Changes reach the
 * page as partial records that name just the fields to set, so values from earlier steps carry
 * over within a test. The page is opened by the fixture, and its printers come from a scripted
 * spooler and a loopback printer. Calls to settle or waitFor stand between an action and its
 * checks wherever the page needs the event loop to catch up.
 */
#include "labels_fixture.h"

#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"

namespace {

// Adds short lookups by object name and a pointer to the open page. A test calls openSettings
// first, because page is null until then.
class LabelSettingsTest : public LabelScreensTest {
protected:
    // The record is handed straight to the page and is not stored first, so a test can start from
    // a state such as the driver kind without touching storage.
    LabelSettingsScreen* openSettings(const LabelSettings& s = {}, int width = 420) {
        page = show(new LabelSettingsScreen(*container, s), width);
        settle();
        return page;
    }
    ZStepper* stepper(const QString& name) const { return find<ZStepper>(name); }
    ZListRow* printerRow() const { return find<ZListRow>(QStringLiteral("labelPrinterRow")); }
    // Reads storage afresh at each call, so a comparison with page->settings() tests what was
    // written and not what the page remembers.
    LabelSettings stored() { return LabelSettings::load(container->storage()); }

    // Set by openSettings and not reset when another widget is shown, so copy what is needed from
    // it before replacing the page.
    LabelSettingsScreen* page = nullptr;
};

}  // namespace

TEST_F(LabelSettingsTest, EveryChangeIsSavedAtOnce) {
    openSettings();
    // One of each kind of control, by clicks where the control is a click.
    ASSERT_TRUE(click(find<ZToggleRow>(QStringLiteral("showShop"))));
    EXPECT_FALSE(page->settings().showShop);
    // The click goes to the centre of the stepper's "more" part, so the stepper's own hit test is
    // covered too. One press adds ten, from 100 to 110.
    QTest::mouseClick(stepper(QStringLiteral("nameSize")), Qt::LeftButton, {},
                      stepper(QStringLiteral("nameSize"))->centreOf(ZStepper::Part::more));
    EXPECT_EQ(page->settings().nameSize, 110);
    QTest::mouseClick(stepper(QStringLiteral("gapNudge")), Qt::LeftButton, {},
                      stepper(QStringLiteral("gapNudge"))->centreOf(ZStepper::Part::less));
    EXPECT_EQ(page->settings().gapMm, 1.5);
    // Three fields in one call, mixed in among the control changes, so the later comparison of the
    // stored record covers grouped changes as well.
    page->apply({.kind = LabelPrinterKind::labelPrinter, .density = 8, .sensor = LabelSensor::blackMark});
    // The trailing space is deliberate input: trimming before the save or before the preview would
    // make the next two checks fail.
    typeInto(find<ZTextField>(QStringLiteral("extraLine")), QStringLiteral("Thank you "));
    // Each keystroke saved: the text as typed, untrimmed.
    EXPECT_EQ(stored().extraLine, QStringLiteral("Thank you "));
    EXPECT_EQ(page->preview()->painter()->settings().extraLine, QStringLiteral("Thank you "));
    EXPECT_EQ(stored(), page->settings());
    // Back (Escape) returns the record; reopening shows what was stored.
    const LabelSettings before = page->settings();
    // A blank root takes the page's place, so that the settings page can be pushed above it and
    // popped with a result. The expected record was copied beforehand.
    show(new QWidget, 420);
    // The future finishes when the pushed page is popped, and its value is the record that the
    // page hands back.
    QFuture<QVariant> result = navigator->push(new LabelSettingsScreen(*container, stored()));
    settle(50);
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    settle(50);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(routeResult<LabelSettings>(result.result()), before);
    // The app bar's back button gives the same.
    QFuture<QVariant> again = navigator->push(new LabelSettingsScreen(*container, stored()));
    settle(50);
    auto* next = qobject_cast<LabelSettingsScreen*>(navigator->top());
    // Changing a field after the push shows that the back button returns the page's current record
    // and not the one it was opened with.
    next->apply({.across = 3});
    ASSERT_TRUE(click(next->appBar()->backButton()));
    settle(50);
    ASSERT_TRUE(again.isFinished());
    EXPECT_EQ(routeResult<LabelSettings>(again.result())->across, 3);
}

// Checks the limits of the steppers and of the custom size form. One page serves the whole test,
// so each block first applies the fields it depends on.
TEST_F(LabelSettingsTest, SteppersAndCustomSizes) {
    // One row puts a stepper at an end of its range and gives what it must then show. A start
    // value is laid over what the earlier rows left, so a row names whatever it needs: the tear
    // row sets the bill printer kind together with its -5 mm.
    struct Step {
        const char* what;
        LabelSettings::Changes start;
        const char* stepper;
        // False at the lower end: the name size stops at 50 and the gap at 0, while the sideways
        // offset goes down to -10.
        bool canLess;
        // False at the upper end, for example at 200% or at 10 mm.
        bool canMore;
        const char* text;
    } steps[] = {
        {"50%", {.nameSize = 50}, "nameSize", false, true, "50%"},
        {"200%", {.nameSize = 200}, "nameSize", true, false, "200%"},
        {"gap 10", {.gapMm = 10}, "gapNudge", true, false, "10.0 mm"},
        {"gap 0", {.gapMm = 0}, "gapNudge", false, true, "0.0 mm"},
        {"down 0", {.offsetYmm = 0}, "offsetY", false, true, "0.0 mm"},
        {"right 10", {.offsetXmm = 10}, "offsetX", true, false, "10.0 mm"},
        {"left -10", {.offsetXmm = -10}, "offsetX", false, true, "-10.0 mm"},
        {"bill printer tear -5", {.kind = LabelPrinterKind::billPrinter, .tearMm = -5}, "billTear", false, true, "-5.0 mm"},
    };
    openSettings();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        page->apply(s.start);
        settle();
        ZStepper* st = stepper(QString::fromLatin1(s.stepper));
        // A stepper that exists but is hidden for the current kind of printer would still be found
        // by name, so visibility is checked before its state is read.
        ASSERT_TRUE(st && st->isVisible());
        EXPECT_EQ(st->canLess(), s.canLess);
        EXPECT_EQ(st->canMore(), s.canMore);
        EXPECT_EQ(st->text(), QString::fromUtf8(s.text));
    }
    // 150 → 160 → 150 in steps of ten.
    page->apply({.nameSize = 150});
    ZStepper* name = stepper(QStringLiteral("nameSize"));
    QTest::mouseClick(name, Qt::LeftButton, {}, name->centreOf(ZStepper::Part::more));
    EXPECT_EQ(page->settings().nameSize, 160);
    QTest::mouseClick(name, Qt::LeftButton, {}, name->centreOf(ZStepper::Part::less));
    EXPECT_EQ(page->settings().nameSize, 150);

    // Two across: the gap between them and the row's width.
    page->apply({.widthMm = 50, .across = 2, .colGapMm = 2});
    settle();
    EXPECT_TRUE(stepper(QStringLiteral("colGapNudge"))->isVisible());
    // The width comes from both labels and the gap between them: 2 × 50 + 2 = 102 mm.
    EXPECT_EQ(find<ZText>(QStringLiteral("rowWidthNote"))->text(),
              QStringLiteral("A row is 102 mm wide. An odd number of labels leaves the last one blank."));
    // A ready size keeps the gap.
    page->apply({.gapMm = 3});
    auto* sizes = find<ZFilterChips>(QStringLiteral("labelSizes"));
    // Clears the chip selection first, so the size below is applied by the signal alone and not by
    // a chip that was already selected.
    sizes->setSelected(QVariant());
    // The signal is sent by hand with the chip's value. "38x25" carries a width and a height but
    // no gap, so the 3 mm applied just before must survive: 38, 25, 3.
    emit sizes->chosen(QStringLiteral("38x25"));
    EXPECT_EQ(page->settings().size(), (LabelSize{38, 25, 3}));
    // A density off the chips selects none.
    page->apply({.kind = LabelPrinterKind::labelPrinter, .density = 5});
    settle();
    EXPECT_EQ(find<ZFilterChips>(QStringLiteral("densityChips"))->selectedIndex(), -1);
    // Price off hides the MRP switch but keeps its value.
    page->apply({.showPrice = true, .priceAsMrp = true});
    page->apply({.showPrice = false});
    settle();
    EXPECT_FALSE(find<ZToggleRow>(QStringLiteral("priceAsMrp"))->isVisible());
    EXPECT_TRUE(page->settings().priceAsMrp);

    // Text typed into the form and the size it must give. Widths 19 and 105 and heights 9 and 151
    // lie one step outside the allowed ranges. A gap of 12 is not refused but cut to 10, and an
    // empty gap ends as 3.
    struct Size {
        const char* w;
        const char* h;
        const char* g;
        std::optional<LabelSize> result;  // none: refused
    } sizesCases[] = {
        {"19", "25", "2", std::nullopt},
        {"105", "25", "2", std::nullopt},
        {"50", "9", "2", std::nullopt},
        {"50", "151", "2", std::nullopt},
        {"", "25", "2", std::nullopt},
        {"60", "40", "12", LabelSize{60, 40, 10}},
        {"70", "30", "", LabelSize{70, 30, 3}},
    };
    for (const Size& c : sizesCases) {
        SCOPED_TRACE(std::string(c.w) + " x " + c.h + " gap " + c.g);
        // Every row starts again from 50 × 25 with a 3 mm gap, so a refused entry can be
        // recognised by that size being unchanged.
        page->apply({.widthMm = 50, .heightMm = 25, .gapMm = 3});
        page->customSize();
        settle(30);
        // The texts fill the prompt's fields in order: width, height, gap.
        ASSERT_TRUE(answerPrompt({QString::fromLatin1(c.w), QString::fromLatin1(c.h), QString::fromLatin1(c.g)}));
        if (ZFeedback::topOverlay(navigator.get())) closeOverlays();  // a required field left empty
        if (c.result) {
            EXPECT_EQ(page->settings().size(), *c.result);
        } else {
            EXPECT_EQ(page->settings().size(), (LabelSize{50, 25, 3}));
            // The row with an empty width is left out, because the form itself holds back a
            // missing required field and the range message is not expected for it.
            if (QString::fromLatin1(c.w).size()) {
                EXPECT_EQ(toastText(), QStringLiteral("Width 20–104 mm, height 10–150 mm"));
            }
        }
    }
    // A 2.5 mm gap shows as 3 and saving the form unchanged sets 3.
    page->apply({.gapMm = 2.5});
    page->customSize();
    settle(30);
    // An empty list leaves the fields as the form filled them and just submits, which is how
    // saving the form unchanged is played.
    ASSERT_TRUE(answerPrompt({}));
    EXPECT_EQ(page->settings().gapMm, 3);
}

// Follows the printer row's title and subtitle as the choice changes: no printer of its own, one
// picked from the spooler, the choice cleared, the driver kind, and a network printer.
TEST_F(LabelSettingsTest, PrinterRowAndPicker) {
    openSettings();
    EXPECT_EQ(printerRow()->spec().title, QStringLiteral("Same printer as bills"));
    EXPECT_EQ(printerRow()->spec().subtitle, QStringLiteral("Click to choose a separate label printer"));
    // The clear button must not exist at all here. A hidden one would still be found, as the
    // hidden MRP switch is in the test above.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("clearLabelPrinter")));

    // What the spooler reports and the rows the sheet must list. The failure row also has an
    // installed printer, to show that a failure wins over the list. The row with two printers
    // stays last, because the checks after the loop rely on the printer picked there.
    struct Case {
        const char* what;
        QList<InstalledPrinter> installed;
        QString failure;
        QStringList rows;  // none: "No printers installed"
    } cases[] = {
        {"none", {}, {}, {}},
        {"a failure", {{QStringLiteral("X"), QStringLiteral("x"), false, true}}, QStringLiteral("CUPS is not running"), {}},
        {"two printers",
         {{QStringLiteral("TSC TE244"), QStringLiteral("TE244"), false, true},
          {QStringLiteral("Office laser"), QStringLiteral("LaserJet"), true, true}},
         {},
         {QStringLiteral("TSC TE244"), QStringLiteral("Office laser")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spooler->installed = c.installed;
        spooler->failure = c.failure;
        // Holds back the spooler's answer so that the loading state can be observed. It must come
        // before the click that asks for the list.
        spooler->hold();
        ASSERT_TRUE(click(printerRow()));
        settle(30);
        QWidget* sheet = ZFeedback::topOverlay(navigator.get());
        ASSERT_TRUE(sheet);
        // Loading first.
        EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("printersLoading")));
        spooler->release();
        EXPECT_TRUE(waitFor([&] { return !sheet->findChild<QWidget*>(QStringLiteral("printersLoading")); }));
        settle(30);
        QStringList rows;
        for (ZListRow* r : sheet->findChildren<ZListRow*>())
            if (r->objectName().startsWith(QStringLiteral("installed-"))) rows << r->spec().title;
        // Both lists are sorted, so the test fixes which printers are listed but not their order.
        rows.sort();
        QStringList expected = c.rows;
        expected.sort();
        EXPECT_EQ(rows, expected);
        // No printers and a failed query end in the same empty state.
        if (c.rows.isEmpty()) {
            auto* empty = sheet->findChild<ZEmptyState*>(QStringLiteral("noPrinters"));
            ASSERT_TRUE(empty);
            EXPECT_EQ(empty->title(), QStringLiteral("No printers installed"));
            // The sheet has to go before the next round, which clicks the printer row beneath it.
            closeOverlays();
        } else {
            // Picking a row fills in the name and the spooler link that are checked after the
            // loop.
            ASSERT_TRUE(click(sheet->findChild<ZListRow*>(QStringLiteral("installed-TSC TE244"))));
            settle(50);
        }
    }
    EXPECT_EQ(page->settings().printerName, QStringLiteral("TSC TE244"));
    EXPECT_EQ(page->settings().printerLink, PrinterLink::spooler);
    EXPECT_EQ(printerRow()->spec().subtitle, QStringLiteral("Installed on this computer"));
    // The clear button brings back the first form and the link ble.
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("clearLabelPrinter"))));
    EXPECT_FALSE(page->settings().usesOwnPrinter());
    EXPECT_EQ(page->settings().printerLink, PrinterLink::ble);
    EXPECT_EQ(printerRow()->spec().title, QStringLiteral("Same printer as bills"));
    // The driver kind without a printer of its own.
    page->apply({.kind = LabelPrinterKind::driver});
    settle();
    EXPECT_EQ(printerRow()->spec().title, QStringLiteral("Choose the label printer"));
    // Another link shows its address.
    page->apply({.printerName = QStringLiteral("LP 46"), .printerAddress = QStringLiteral("192.168.1.80:9100"),
                 .printerLink = PrinterLink::network});
    settle();
    EXPECT_EQ(printerRow()->spec().subtitle, QStringLiteral("192.168.1.80:9100"));
}

// Goes through the reasons a test print can be refused, with one successful print between them.
// The order matters: each step changes the settings or printer left by the step before.
TEST_F(LabelSettingsTest, TestPrintsAndWarnings) {
    // A working bill printer is set up first, so the refusal below can come only from the driver
    // kind lacking a printer of its own.
    useLoopback();
    LabelSettings driver;
    driver.kind = LabelPrinterKind::driver;
    openSettings(driver);
    page->testPrint();
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("Choose the label printer first"));
    // A label printer without its own goes to the bill printer's link: TSPL bytes.
    page->apply({.kind = LabelPrinterKind::labelPrinter});
    // The job count is taken before the click, so the wait below is for a new job and not for an
    // earlier one.
    const qsizetype jobs = loopback.jobs().size();
    ASSERT_TRUE(click(find<ZButton>(QStringLiteral("testLabel"))));
    ASSERT_TRUE(loopback.waitForJobs(int(jobs) + 1));
    // SIZE is the TSPL command for the label's measurements, and 50 is the default label width in
    // millimetres.
    EXPECT_TRUE(loopback.jobs().last().contains("SIZE 50"));
    EXPECT_TRUE(waitFor([&] { return toastText() == QStringLiteral("Test label sent"); }));
    // Two 50 mm labels on the 58 mm bill printer: the banner and the job both refuse.
    page->apply({.kind = LabelPrinterKind::billPrinter, .across = 2});
    settle();
    auto* banner = find<ZBanner>(QStringLiteral("tooWideBanner"));
    ASSERT_TRUE(banner && banner->isVisible());
    page->testPrint();
    // The toast of the successful print may still be showing, so the wait ends only when a
    // different, non-empty text has replaced it.
    EXPECT_TRUE(waitFor([&] { return !toastText().isEmpty() && toastText() != QStringLiteral("Test label sent"); }));
    // The expected sentence is worked out from the same settings and printer state as the page
    // uses. If tooWide found nothing wrong, the empty fallback would not match the toast.
    EXPECT_EQ(toastText(), LabelPrinter::tooWide(page->settings(), printer().state()).value_or(QString()));
    // No bill printer: the bill printer kind points to More → Printer.
    setPrinter([](PrinterSettings& s) { s = PrinterSettings{}; });
    // A single 50 mm label fits again, which leaves the missing bill printer as the reason to
    // refuse.
    page->apply({.across = 1});
    page->testPrint();
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("Choose your printer first (More → Printer)"));
}

// The first failed save must tell the user, later ones must stay quiet, and the page keeps working
// with the unsaved values.
TEST_F(LabelSettingsTest, AFailedSaveWarnsOncePerRun) {
    openSettings();
    // Broken only after the page is open, so it is the save that fails and not the opening.
    breakStorage();
    page->apply({.showShop = false});
    settle();
    // The store's sentence says in full what was not done.
    EXPECT_TRUE(toastText().contains(
        QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder")))
        << toastText().toStdString();
    // A marker text replaces the warning. Were the second failed save to warn as well, the marker
    // would be gone at the check below.
    ZFeedback::toast(page, QStringLiteral("other"));
    page->apply({.showName = false});
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("other"));
    // The change stays in effect on the page.
    EXPECT_FALSE(page->settings().showName);
    EXPECT_FALSE(page->preview()->painter()->settings().showName);
}

// Takes pictures of the page in its main states and checks what they rely on, such as the banner
// and the desk layout.
TEST_F(LabelSettingsTest, Screenshots) {
    openSettings();
    screenshots(page, QStringLiteral("label_settings_bill"));
    useLoopback();
    page->apply({.kind = LabelPrinterKind::labelPrinter, .printerName = QStringLiteral("TSC TE244"),
                 .printerAddress = QStringLiteral("TSC TE244"), .across = 3, .printerLink = PrinterLink::spooler});
    // Drops the separate printer but leaves three across from the call above, so a row needs at
    // least 3 × 50 = 150 mm and the banner for a row too wide appears.
    page->apply({.kind = LabelPrinterKind::billPrinter, .clearPrinter = true});
    settle();
    ASSERT_TRUE(find<ZBanner>(QStringLiteral("tooWideBanner")));
    screenshots(page, QStringLiteral("label_settings_too_wide"));
    navigator->resize(1400, 900);
    settle(30);
    // At desk width the preview stands beside the sections.
    auto* preview = page->preview();
    auto* sections = find<QWidget>(QStringLiteral("labelSettingsSections"));
    // Both positions are mapped to the page, because x() is relative to each widget's own parent
    // and the two could not be compared directly.
    EXPECT_LE(preview->mapTo(page, QPoint()).x() + preview->width(), sections->mapTo(page, QPoint()).x());
    spooler->installed = {{QStringLiteral("TSC TE244"), QStringLiteral("TE244"), false, true},
                          {QStringLiteral("Office laser"), QStringLiteral("LaserJet"), true, true}};
    page->pickPrinter();
    // The spooler is not held here, so this wait gives the sheet time to move from loading to its
    // rows before the picture is taken.
    settle(100);
    screenshots(page, QStringLiteral("label_settings_picker"));
    EXPECT_TRUE(ZFeedback::topOverlay(navigator.get()));
}
