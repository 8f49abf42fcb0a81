/*
 * Works the bill design page with clicks, keys and drags and compares three states: the page's
 * working copy, the stored settings, and what the preview or the printer gets. Edits change the
 * working copy alone, read through working(); the save button or Ctrl+S writes it to the settings,
 * read through stored(). A case that needs a certain design or shop text stores it first and then
 * calls open(), which sets the `page` pointer that row(), save() and drag() go through. The work
 * runs on the event loop, so the helpers settle or wait before anything is checked.
 */
#include "printing_fixture.h"

#include "data/db/app_database.h"
#include "printing/bill_layout.h"
#include "printing/receipt_builder.h"
#include "screens/common/share_providers.h"
#include "screens/more/more_screen.h"
#include "screens/settings/bill_design_screen.h"
#include "screens/settings/bill_design_sections.h"
#include "screens/settings/receipt_settings_screen.h"
#include "support/fake_files.h"
#include "support/sync_support.h"
#include "ui/components/z_field.h"
#include "ui/components/z_reorder_list.h"
#include "ui/components/z_slider.h"
#include "widgets/bill_view.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

// The parts in their printing order, whether on or off, without their styles, so a comparison of
// two orders sees moves and nothing else.
QList<BillPart> order(const BillDesign& d) {
    QList<BillPart> out;
    for (const PartStyle& s : d.parts) out << s.part;
    return out;
}

// A white picture with a black block 20 px in from each edge: 200 by 40 px at the default size. A
// size must be above 40 px both ways to have any block.
QByteArray logoPng(QSize size = {240, 80}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(20, 20, size.width() - 40, size.height() - 40), Qt::black);
    // The painter must be done with the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fixture for the page with a picker that opens no window. `page` is null until open() is
// called, and the helpers that use it do not check.
class BillDesignTest : public PrintingScreensTest {
protected:
    void SetUp() override {
        PrintingScreensTest::SetUp();
        // Replaced before any screen is built. The picker is a member of the fixture, so the
        // shared pointer gets a deleter that does nothing; a normal one would delete a member.
        container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<FilePicker>(&picker, [](FilePicker*) {});
        });
    }
    // The screen pushed over a plain page, in a window `width` wide.
    BillDesignScreen* open(int width = 420) {
        ZPageSpec spec;
        spec.title = QStringLiteral("Home");
        // The plain page below gives the navigator a depth of 1, and the design page makes it 2.
        // The cases that leave the page or close a sheet count on these depths.
        show(new ZPage(new QWidget, spec), width);
        page = new BillDesignScreen(*container);
        navigator->push(page);
        navigator->activateWindow();
        // Keyboard focus only works in an active window, so the cases with keys need this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        settle(20);
        return page;
    }
    const BillDesign& working() const { return page->draft().design(); }
    const AppSettings& stored() { return settings().state(); }
    BillPartRow* row(BillPart part) const { return page->parts()->row(part); }
    ZButton* save() const { return page->saveButton(); }
    // Flips the part, so a second call puts it back. The click goes to the row at the toggle's
    // place, which lets the row handle it as a real one; geometry() is in the coordinates of the
    // toggle's parent, which has to be the row.
    void switchPart(BillPart part) {
        BillPartRow* r = row(part);
        ASSERT_TRUE(r);
        const QPoint on = r->toggle()->geometry().center();
        QTest::mouseClick(r, Qt::LeftButton, {}, on);
        settle();
    }
    // Changes the stored design, not the working copy.
    void storeDesign(const std::function<void(BillDesign&)>& change) {
        update([&](AppSettings& s) { change(s.billDesign); });
    }
    // Ends on whichever toast comes, an error too, so the callers check the text or the stored
    // result afterwards.
    void awaitSave() {
        ASSERT_TRUE(waitFor([&] { return !toastText().isEmpty(); }));
        settle();
    }
    // Drags the part row at `from` by its handle to land at `to`.
    void drag(int from, int to) {
        ZReorderList* list = page->parts()->list();
        // A row sits inside a wrapper that the list places, so the wrapper's geometry gives the
        // position in the list's coordinates.
        const auto centre = [list](int i) { return list->row(list->keys()[i])->parentWidget()->geometry().center(); };
        ZDragHandle* h = list->handle(list->keys()[from]);
        const QPoint grip = h->rect().center();
        QTest::mousePress(h, Qt::LeftButton, {}, grip);
        // Aims 2 px beyond the centre of the target row, in the direction of the move, so that the
        // drop falls past it: below the centre of row 4 for 2 to 4, above that of row 0 for 2 to
        // 0.
        const int target = centre(to).y() + (to > from ? 2 : -2);
        const QPoint start = h->mapTo(list, grip);
        // Moves in four steps, as a hand would. From y = 100 to 302 they are 150, 201, 251 and
        // 302, so the last one is exact despite the whole-number division. Each point is mapped to
        // the handle anew, since the handle may move along with its row.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(h, h->mapFrom(list, QPoint(start.x(), start.y() + (target - start.y()) * step / 4)));
        // Checked before the release, so a wrong aim shows here and not as a wrong order later.
        EXPECT_EQ(list->dropIndex(), to);
        QTest::mouseRelease(h, Qt::LeftButton, {}, h->mapFrom(list, QPoint(start.x(), target)));
        settle();
    }
    // The key goes to the widget with the focus, as a pressed key would, and to the window when
    // none has it.
    void escape() {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator.get(), Qt::Key_Escape);
        settle(20);
    }
    // Reads the journal on the database's own executor and waits for the answer.
    QList<JournalOp> journal() {
        return awaitFuture(container->read(databaseProvider).run([](Executor& ex) { return journalOps(ex); }));
    }

    // `next` is the file the picker hands back; `maxBytes` is the limit the page asked for.
    FakeFilePicker picker;
    BillDesignScreen* page = nullptr;
};

}  // namespace

// The page is dirty when its design or flags differ from the stored ones, not because something
// was touched. Saving writes both in one change, which gives one signal and one journal entry.
TEST_F(BillDesignTest, DirtinessComparesTheTextsAndSavingIsOneJournaledChange) {
    awaitFuture(container->read(databaseProvider).run([](Executor& ex) { startSync(ex); }));
    open();
    EXPECT_EQ(save()->label(), "Saved");
    EXPECT_FALSE(save()->isEnabled());
    EXPECT_EQ(topTitle(), "Bill design");

    // A part off and on again is not a change.
    switchPart(BillPart::phone);
    EXPECT_FALSE(working().style(BillPart::phone).on);
    EXPECT_EQ(row(BillPart::phone)->line(), "Hidden");
    EXPECT_EQ(save()->label(), "Save design");
    EXPECT_TRUE(save()->isEnabled());
    switchPart(BillPart::phone);
    EXPECT_FALSE(page->isDirty());
    EXPECT_EQ(save()->label(), "Saved");

    // "Units" alone makes it dirty; Ctrl+S stores the flag and the same design at once.
    const QString design = stored().billDesign.encode();
    const bool units = stored().showItemUnits;
    ASSERT_TRUE(click(find<ZToggleRow>(QStringLiteral("units"))));
    EXPECT_TRUE(page->isDirty());
    const qsizetype before = journal().size();
    // Set up after the switch was clicked, so only the save is counted. Storing the flag and the
    // design one after the other would give two signals.
    QSignalSpy changes(&settings(), &SettingsController::changed);
    QTest::keyClick(find<ZToggleRow>(QStringLiteral("units")), Qt::Key_S, Qt::ControlModifier);
    awaitSave();
    EXPECT_EQ(toastText(), "Bill design saved");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored().showItemUnits, !units);
    EXPECT_EQ(stored().billDesign.encode(), design);
    const QList<JournalOp> ops = journal();
    // One entry more than before the save, and it carries the new flag.
    ASSERT_EQ(ops.size(), before + 1);
    EXPECT_EQ(ops.last().type, "shop.put");
    EXPECT_EQ(ops.last().payload["showItemUnits"], !units);
    EXPECT_EQ(save()->label(), "Saved");
    EXPECT_FALSE(save()->isEnabled());

    // Unchanged, the page goes without a question.
    escape();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(ZFeedback::topOverlay(navigator.get()), nullptr);
}

// A ready design replaces the rules, sizes and order, but the shop's own content is carried over:
// the picture, its width and the own lines. Starting over carries nothing over.
TEST_F(BillDesignTest, ReadyDesignsKeepTheLogoAndOwnLinesAndStartingOverDropsThem) {
    storeDesign([](BillDesign& d) {
        d.logoPng = QString::fromLatin1(logoPng().toBase64());
        d.logoWidth = 70;
        d.customText = QStringLiteral("Open 9 to 9");
    });
    open();
    EXPECT_TRUE(page->gallery()->card(QStringLiteral("classic"))->isSelected());
    EXPECT_EQ(page->gallery()->card(QStringLiteral("big_total"))->accessibleText(), "Big total design");
    ASSERT_TRUE(click(page->gallery()->card(QStringLiteral("big_total"))));
    EXPECT_EQ(working().id, "big_total");
    EXPECT_EQ(working().rules, RuleStyle::double_);
    EXPECT_EQ(working().logoPng, stored().billDesign.logoPng);
    EXPECT_EQ(working().logoWidth, 70);
    EXPECT_EQ(working().customText, "Open 9 to 9");
    // Only the contents were stored above, not the switches of the two parts. After the pick both
    // are on, so what was carried over is also printed.
    EXPECT_TRUE(working().style(BillPart::logo).on);
    EXPECT_TRUE(working().style(BillPart::customText).on);
    EXPECT_EQ(working().style(BillPart::grandTotal).size, PartSize::huge);

    // The picked card stays marked while its parts are edited.
    switchPart(BillPart::address);
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("itemsSerial"))));
    // The marked card follows the design's id, which edits leave alone. Comparing the contents
    // would unmark it at the first change.
    EXPECT_TRUE(page->gallery()->card(QStringLiteral("big_total"))->isSelected());
    EXPECT_FALSE(page->gallery()->card(QStringLiteral("classic"))->isSelected());

    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("startOver"))));
    // Comparing the encoded texts covers every field at once, the picture and the own lines
    // included.
    EXPECT_EQ(working().encode(), BillDesigns::classic().encode());
    // The text field has to be emptied along with the working copy, or it would show lines that
    // the design no longer has.
    EXPECT_EQ(page->ownLines()->field()->text(), "");
    EXPECT_TRUE(page->gallery()->card(QStringLiteral("classic"))->isSelected());
}

// The same moves are made by mouse and by keys and must end in the same order, first in the
// working copy and then in the stored design.
TEST_F(BillDesignTest, PartsMoveByDragAndAltArrowsAndTheSavedOrderFollows) {
    struct Move {
        int from, to;
    };
    // Positions run from 0 to 19. The moves cover a few rows down, up to the top, the full length
    // both ways, and one step between neighbours.
    const Move moves[] = {{2, 4}, {2, 0}, {0, 19}, {19, 0}, {7, 8}};
    for (const bool keys : {false, true}) {
        for (const Move& m : moves) {
            SCOPED_TRACE(std::string(keys ? "keys " : "drag ") + std::to_string(m.from) + " to " + std::to_string(m.to));
            // Each round begins with the default design, since the round before has saved its own
            // order.
            update([](AppSettings& s) { s.billDesign = BillDesign{}; });
            open(1400);
            QList<BillPart> expected = order(BillDesigns::classic());
            // QList::move takes the entry out first, so `to` is its final place: with A B C D E, 2
            // to 4 gives A B D E C. The drag helper and the keys use the same meaning.
            expected.move(m.from, m.to);
            if (keys) {
                QWidget* focus = page->parts()->list()->row(page->parts()->list()->keys()[m.from]);
                focus->setFocus();
                // One press moves the part by one place, so 0 to 19 takes 19 presses. They all go
                // to the same row widget, which the list therefore has to keep while it moves.
                for (int i = 0; i < std::abs(m.to - m.from); ++i)
                    QTest::keyClick(focus, m.to > m.from ? Qt::Key_Down : Qt::Key_Up, Qt::AltModifier);
                settle();
            } else {
                drag(m.from, m.to);
            }
            EXPECT_EQ(order(working()), expected);
            ASSERT_TRUE(click(save()));
            awaitSave();
            EXPECT_EQ(order(stored().billDesign), expected);
        }
    }
}

// The logo is the first part and poweredBy the last, so each sheet opens with one of its two move
// buttons disabled. The sheet stays open during a move, and its buttons follow the part's new
// place.
TEST_F(BillDesignTest, MoveButtonsStopAtTheEndsAndFollowThePart) {
    open();
    page->openPart(BillPart::logo);
    settle(20);
    // The sheet is looked up in the overlay only after settling, as it has to be there first.
    auto* sheet = ZFeedback::topOverlay(navigator.get())->findChild<BillPartSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Changes show in the preview")));
    EXPECT_FALSE(sheet->moveUp()->isEnabled());
    EXPECT_TRUE(sheet->moveDown()->isEnabled());
    ASSERT_TRUE(click(sheet->moveDown()));
    // One down from place 0, so there is now a part above it and "up" becomes possible.
    EXPECT_EQ(order(working()).indexOf(BillPart::logo), 1);
    EXPECT_TRUE(sheet->moveUp()->isEnabled());
    // The sheet's controls change the working copy; the list behind follows.
    QTest::keyClick(sheet->findChild<ZSegmented*>(QStringLiteral("partSize")), Qt::Key_Right);
    ASSERT_TRUE(click(sheet->findChild<ZToggleRow*>(QStringLiteral("partBold"))));
    EXPECT_EQ(working().style(BillPart::logo).size, PartSize::large);
    EXPECT_TRUE(working().style(BillPart::logo).bold);
    // The list's keys have the same order as the working copy, without the sheet being closed.
    EXPECT_EQ(page->parts()->list()->keys().indexOf(QStringLiteral("logo")), 1);
    escape();
    EXPECT_EQ(navigator->depth(), 2);  // Escape closed the sheet only

    page->openPart(BillPart::poweredBy);
    settle(20);
    sheet = ZFeedback::topOverlay(navigator.get())->findChild<BillPartSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->moveUp()->isEnabled());
    EXPECT_FALSE(sheet->moveDown()->isEnabled());
    ASSERT_TRUE(click(sheet->moveUp()));
    EXPECT_TRUE(sheet->moveDown()->isEnabled());
    // One up from the last place, 19.
    EXPECT_EQ(order(working()).indexOf(BillPart::poweredBy), 18);
}

// The row itself takes both keys: Space flips the part and opens nothing, Return opens the sheet
// and leaves the part as it is.
TEST_F(BillDesignTest, PartRowsOpenOnEnterAndSwitchOnSpace) {
    open();
    BillPartRow* phone = row(BillPart::phone);
    phone->setFocus();
    QTest::keyClick(phone, Qt::Key_Space);
    settle();
    EXPECT_FALSE(working().style(BillPart::phone).on);
    EXPECT_EQ(ZFeedback::topOverlay(navigator.get()), nullptr);
    QTest::keyClick(phone, Qt::Key_Return);
    settle(20);
    EXPECT_TRUE(ZFeedback::topOverlay(navigator.get()));
    EXPECT_TRUE(shownTexts(ZFeedback::topOverlay(navigator.get())).contains(QStringLiteral("Show on the bill")));
}

// A part that is on but has nothing to print shows where its content comes from; otherwise the
// line gives size, place and boldness. "Hidden" wins over the hint when the part is off, as the
// two GSTIN cases show.
TEST_F(BillDesignTest, PartLinesReadTheirHints) {
    // `set` prepares the settings and the design, `on` is the part's switch, and `line` is the
    // text expected for the two together.
    struct Case {
        BillPart part;
        bool on;
        std::function<void(AppSettings&, BillDesign&)> set;
        const char* line;
    };
    const auto none = [](AppSettings&, BillDesign&) {};
    // What the UPI part needs besides its own switch. Printing the QR is on by default, so the
    // case that expects the hint has to turn it off after this.
    const auto upiReady = [](AppSettings& s, BillDesign&) {
        s.upiEnabled = true;
        s.upiId = QStringLiteral("shop@upi");
    };
    const QString words = QStringLiteral("Add it in Shop name, address, header and footer");
    // Spaces and line breaks count as empty: the header note of two spaces and the own lines " \n
    // " both give the hint, not a style.
    const Case cases[] = {
        {BillPart::logo, true, none, "Add a logo below"},
        {BillPart::logo, true, [](AppSettings&, BillDesign& d) { d.logoPng = QStringLiteral("iVBOR"); }, "Normal · middle"},
        {BillPart::address, true, none, "Add the address in Shop profile"},
        {BillPart::address, true, [](AppSettings& s, BillDesign&) { s.profile.addressLine1 = QStringLiteral("MG Road"); },
         "Normal · middle"},
        {BillPart::gstin, true, none, "On GST bills, when the shop has a GSTIN"},
        {BillPart::gstin, false, none, "Hidden"},
        {BillPart::headerNote, true, [](AppSettings& s, BillDesign&) { s.receiptHeaderNote = QStringLiteral("  "); },
         "Add it in Shop name, address, header and footer"},
        {BillPart::headerNote, true, [](AppSettings& s, BillDesign&) { s.receiptHeaderNote = QStringLiteral("Open daily"); },
         "Normal · middle"},
        {BillPart::footer, true, [](AppSettings& s, BillDesign&) { s.receiptFooter.clear(); },
         "Add it in Shop name, address, header and footer"},
        {BillPart::customText, true, [](AppSettings&, BillDesign& d) { d.customText = QStringLiteral(" \n "); },
         "Type them below"},
        {BillPart::customText, false, none, "Hidden"},
        {BillPart::upiQr, true, none, "Turn on the UPI QR in Settings → UPI"},
        {BillPart::upiQr, true,
         [&](AppSettings& s, BillDesign& d) {
             upiReady(s, d);
             s.printUpiQr = false;
         },
         "Turn on the UPI QR in Settings → UPI"},
        {BillPart::upiQr, true, upiReady, "Normal · middle"},
        {BillPart::tax, true, none, "On GST bills"},
        {BillPart::shopName, true, none, "Large · middle · bold"},
        {BillPart::grandTotal, true, [](AppSettings&, BillDesign& d) { d = BillDesigns::modern(); }, "Huge · right · bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toName(c.part).toStdString() + " " + c.line);
        AppSettings s;
        BillDesign d;
        c.set(s, d);
        // The switch is set after `set` has run, because a case may replace the whole design, as
        // the modern one does, and would lose a switch set earlier.
        d = d.withPart(c.part, [&c](PartStyle p) {
            p.on = c.on;
            return p;
        });
        EXPECT_EQ(BillDesignTexts::partLine(d.style(c.part), d, s), QString::fromUtf8(c.line));
    }
    // On the screen, the rows read the stored settings and the working copy.
    update([](AppSettings& s) { s.receiptFooter = QStringLiteral("Thank you"); });
    open();
    EXPECT_EQ(row(BillPart::footer)->line(), "Normal · middle");
    EXPECT_EQ(row(BillPart::logo)->line(), "Hidden");
    // Changed while the page is open: the row has to follow the settings live, although the
    // working copy was not touched.
    update([](AppSettings& s) { s.receiptFooter.clear(); });
    settle();
    EXPECT_EQ(row(BillPart::footer)->line(), words);
}

// A file that cannot be used leaves the design as it was. A good one turns the logo part on, and
// removing it turns the part off again, so the switch matches whether there is a picture.
TEST_F(BillDesignTest, ALogoIsPickedCheckedRemovedAndSized) {
    // A width is stored without a picture, as after an earlier logo. The new one has to take it up
    // and not start at a default.
    storeDesign([](BillDesign& d) { d.logoWidth = 70; });
    open();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("logoWidth"))->isVisible());
    // A file that is no picture, and one above the limit: the warning, nothing changed.
    const QString unchanged = working().encode();
    // The first file is small but no picture, the second is 30 MB against a limit of 20 MB. Both
    // end in the same warning.
    for (const auto& file : {PickedFile{QByteArray("just some text\n"), QStringLiteral("notes.txt")},
                             PickedFile{QByteArray(30 * 1024 * 1024, 'x'), QStringLiteral("huge.png")}}) {
        SCOPED_TRACE(file.name.toStdString());
        picker.next = file;
        ASSERT_TRUE(click(find<QWidget>(QStringLiteral("pickLogo"))));
        ASSERT_TRUE(waitFor([&] { return !toastText().isEmpty(); }));
        EXPECT_EQ(toastText(), "That file is not a picture zarvel can read");
        EXPECT_EQ(working().encode(), unchanged);
        // The limit goes to the picker with the request: 20,971,520 bytes.
        EXPECT_EQ(picker.maxBytes, 20 * 1024 * 1024);
    }
    // A picture: the logo part comes on at the earlier width.
    picker.next = PickedFile{logoPng(), QStringLiteral("logo.png")};
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("pickLogo"))));
    // The picture is read after the click has returned, so its arrival in the working copy is
    // awaited.
    ASSERT_TRUE(waitFor([&] { return !working().logoPng.isEmpty(); }));
    settle();
    EXPECT_TRUE(working().style(BillPart::logo).on);
    EXPECT_EQ(working().logoWidth, 70);
    EXPECT_EQ(find<ZText>(QStringLiteral("logoWidthText"))->text(), "Width: 70% of the paper");
    EXPECT_EQ(find<ZButton>(QStringLiteral("pickLogo"))->label(), "Change logo");

    // The slider by keys and by mouse stores multiples of 5 within 20..100.
    ZSlider* slider = page->logo()->slider();
    ASSERT_TRUE(slider->isVisible());
    slider->setFocus();
    // One key step is 5, so 70 becomes 75. End and Home go to the limits, 100 and 20.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(working().logoWidth, 75);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(working().logoWidth, 100);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(working().logoWidth, 20);
    // The click lies between two steps on purpose. It has to land on 60 or 65, and the checks
    // allow either, since a pixel may stand for slightly more or less than 63.
    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->pointOf(63));
    settle();
    EXPECT_EQ(working().logoWidth % 5, 0);
    EXPECT_GE(working().logoWidth, 60);
    EXPECT_LE(working().logoWidth, 65);
    EXPECT_EQ(slider->bubbleText(), QString::number(working().logoWidth) + QStringLiteral("%"));

    // Removing it switches the part off.
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("removeLogo"))));
    EXPECT_TRUE(working().logoPng.isEmpty());
    EXPECT_FALSE(working().style(BillPart::logo).on);
    EXPECT_EQ(find<ZButton>(QStringLiteral("pickLogo"))->label(), "Add logo");
}

// The slider's range ends at 100, so a stored 150 is shown as 100.
TEST_F(BillDesignTest, AStoredWidthOutsideTheRangeShowsAtTheNearerEnd) {
    update([](AppSettings& s) {
        s.billDesign.logoPng = QString::fromLatin1(logoPng().toBase64());
        s.billDesign.logoWidth = 150;
    });
    open();
    EXPECT_EQ(page->logo()->slider()->value(), 100);
}

// The first character turns the part on, so that typed lines are printed without a second step.
// Deleting them does not turn it off again; the row then shows its hint.
TEST_F(BillDesignTest, OwnLinesSwitchTheirPartOnAndStopAt300Characters) {
    open();
    ZTextField* field = page->ownLines()->field();
    // The field has several lines, so its input is a plain text edit and not a line edit.
    auto* edit = qobject_cast<QPlainTextEdit*>(field->input());
    ASSERT_TRUE(edit);
    EXPECT_FALSE(working().style(BillPart::customText).on);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("O"));
    settle();
    EXPECT_TRUE(working().style(BillPart::customText).on);
    EXPECT_EQ(working().customText, "O");
    QTest::keyClick(edit, Qt::Key_Backspace);
    settle();
    EXPECT_TRUE(working().style(BillPart::customText).on);
    EXPECT_EQ(row(BillPart::customText)->line(), "Type them below");
    // Ten characters more than allowed. The field and the working copy both stop at 300, so what
    // is seen is what would be saved.
    QTest::keyClicks(edit, QString(310, QLatin1Char('a')));
    settle();
    EXPECT_EQ(field->text().size(), 300);
    EXPECT_EQ(working().customText.size(), 300);
}

// Leaving with changes asks first, and "Keep editing" leaves page and changes as they were. A
// failed save must not count as saved: the page stays dirty and can be saved again.
TEST_F(BillDesignTest, LeavingUnsavedAsksAndAFailedSaveStaysDirty) {
    open();
    switchPart(BillPart::phone);
    escape();
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Leave without saving?")));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Your changes to the bill design will be lost.")));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Keep editing")));
    settle(20);
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_FALSE(working().style(BillPart::phone).on);

    // A store that fails: the error, and the edits stay to be saved again.
    breakStorage();
    ASSERT_TRUE(click(save()));
    ASSERT_TRUE(waitFor([&] {
        return toastText().contains(
            QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder"));
    }));
    settle();
    EXPECT_TRUE(page->isDirty());
    EXPECT_FALSE(working().style(BillPart::phone).on);
    // The settings in memory are unchanged as well. Had they taken the new design, the page would
    // compare equal and look saved while the file was not written.
    EXPECT_TRUE(stored().billDesign.style(BillPart::phone).on);
    EXPECT_EQ(save()->label(), "Save design");
    EXPECT_TRUE(save()->isEnabled());

    escape();
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Leave")));
    settle(20);
    EXPECT_EQ(navigator->depth(), 1);
    // "Leave" drops the working copy, so the phone part is still on in the settings.
    EXPECT_TRUE(stored().billDesign.style(BillPart::phone).on);
}

// Thumbnails depend on the paper, not on the working copy, so they are laid out again only when
// the paper changes. layoutCount() counts the layouts made so far.
TEST_F(BillDesignTest, APaperChangeRedrawsThePreviewAndThumbnailsAPartSwitchDoesNot) {
    open(1400);
    BillDesignGallery* gallery = page->gallery();
    const int layouts = gallery->layoutCount();
    EXPECT_EQ(layouts, 6);
    // Two edits of different kinds, a part and a switch for the whole bill; neither may cost a
    // thumbnail layout.
    switchPart(BillPart::phone);
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("compact"))));
    EXPECT_EQ(gallery->layoutCount(), layouts);

    EXPECT_EQ(page->previewSubtitle(), "A sample bill on your 58 mm paper");
    setPrinter([](PrinterSettings& p) { p.paperWidth = 80; });
    EXPECT_EQ(page->previewSubtitle(), "A sample bill on your 80 mm paper");
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("A sample bill on your 80 mm paper")));
    // On 80 mm paper the preview equals a layout made with 48; the 58 mm case further down uses
    // 32.
    EXPECT_EQ(page->preview()->elements(), BillLayout::build(page->sample(working()), working(), 48));
    // Each thumbnail was laid out once more, 12 layouts in all.
    EXPECT_EQ(gallery->layoutCount(), layouts + 6);
    // A printer change that keeps the paper lays nothing out again.
    setPrinter([](PrinterSettings& p) { p.printerName = QStringLiteral("Counter"); });
    EXPECT_EQ(gallery->layoutCount(), layouts + 6);
}

// Follows one change the whole way: the footer is dragged above the items, saved, compared with
// the preview, and then looked for in the bytes sent to a printer.
TEST_F(BillDesignTest, ASavedDesignReachesThePaper) {
    // Gives the footer a text that can be found again in the printed bytes.
    update([](AppSettings& s) { s.receiptFooter = QStringLiteral("Thank you, come again"); });
    open(1400);
    // The footer dragged above the items.
    const int footer = int(order(working()).indexOf(BillPart::footer));
    const int items = int(order(working()).indexOf(BillPart::items));
    drag(footer, items);
    ASSERT_LT(order(working()).indexOf(BillPart::footer), order(working()).indexOf(BillPart::items));
    QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
    awaitSave();

    PrinterSettings net;
    // These settings are handed straight to the print service, so the shop's own printer settings
    // stay as they are.
    net.link = PrinterLink::network;
    net.printerAddress = loopback.address();
    // What the preview showed is what the stored design lays out.
    const ReceiptData sample = ReceiptBuilder::samplePreview(ReceiptBuilder::sampleSale(stored()), stored());
    // The preview was drawn from the working copy, this layout from the stored design. Equal
    // elements mean that the save lost nothing.
    EXPECT_EQ(page->preview()->elements(), BillLayout::build(sample, stored().billDesign, 32));
    const ReceiptData bill = ReceiptBuilder::build(ReceiptBuilder::sampleSale(stored()), stored(), std::nullopt);
    PrintService service(nullptr);
    EXPECT_TRUE(awaitFuture(service.printReceipt(bill, net)));
    ASSERT_TRUE(loopback.waitForJobs(1));
    const QByteArray bytes = loopback.jobs().first();
    const qsizetype footerAt = bytes.indexOf("Thank you, come again");
    const qsizetype itemAt = bytes.indexOf("Sugar 1kg");
    // A text that is not found gives -1, which would pass as "before the items", so both are
    // checked first.
    ASSERT_GE(footerAt, 0);
    ASSERT_GE(itemAt, 0);
    EXPECT_LT(footerAt, itemAt);
}

// The two pages link to each other, and each link pushes a new page and does not go back to the
// earlier one.
TEST_F(BillDesignTest, ReachedFromTheMoreHubTheReceiptPageAndBack) {
    show(new MoreScreen(*container), 420);
    settle();
    auto* more = qobject_cast<MoreScreen*>(navigator->top());
    checks.set(true, BillingUser{QStringLiteral("a1"), QStringLiteral("Ravi")}, false);
    checks.answer = true;
    ASSERT_TRUE(click(more->row(QStringLiteral("Bill design"))));
    // The owner check is asked for once on the way in from the hub.
    EXPECT_EQ(checks.asked, QStringList{"change settings"});
    ASSERT_TRUE(qobject_cast<BillDesignScreen*>(navigator->top()));
    // "Shop name, address, header and footer" opens the receipt page, whose row comes back.
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("receiptWordsRow"))));
    ASSERT_TRUE(qobject_cast<ReceiptSettingsScreen*>(navigator->top()));
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("billDesignRow"))));
    EXPECT_TRUE(qobject_cast<BillDesignScreen*>(navigator->top()));
    // The hub, the design page, the receipt page and a second design page.
    EXPECT_EQ(navigator->depth(), 4);
}

// Compares the focus order with the order on the page by means of a few widgets from top to
// bottom. Others may lie between them, so adding a control does not break the case.
TEST_F(BillDesignTest, TabFollowsThePageTopToBottom) {
    open(420);
    QList<QWidget*> chain;
    // The focus chain is a ring that leads back to the page, where the walk ends. The limit of
    // 2000 stops it should it never come back. Widgets that Tab does not reach are left out.
    for (QWidget* w = page->nextInFocusChain(); w && w != page && chain.size() < 2000; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w;
    const auto at = [&](QWidget* w) { return chain.indexOf(w); };
    const QList<QWidget*> expected{page->gallery()->card(QStringLiteral("classic")),
                                   page->gallery()->card(QStringLiteral("modern")),
                                   row(BillPart::logo),
                                   row(BillPart::poweredBy),
                                   find<QWidget>(QStringLiteral("rules")),
                                   find<QWidget>(QStringLiteral("compact")),
                                   page->logo()->findChild<QWidget*>(QStringLiteral("pickLogo")),
                                   page->ownLines()->field()->input(),
                                   find<QWidget>(QStringLiteral("receiptWordsRow")),
                                   find<QWidget>(QStringLiteral("startOver")),
                                   find<QWidget>(QStringLiteral("previewButton"))};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(expected[i]);
        // A missing widget has index -1, which would pass as coming before the next one.
        EXPECT_GE(at(expected[i]), 0);
        if (i > 0) {
            EXPECT_LT(at(expected[i - 1]), at(expected[i]));
        }
    }
}

TEST_F(BillDesignTest, Screenshots) {
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Anand Stores");
        s.profile.addressLine1 = QStringLiteral("MG Road, Kochi");
        s.billDesign.logoPng = QString::fromLatin1(logoPng().toBase64());
        // The picture is written to the settings directly, not picked on the page, so the part has
        // to be turned on by hand.
        s.billDesign = s.billDesign.withPart(BillPart::logo, [](PartStyle p) {
            p.on = true;
            return p;
        });
    });
    open(1400);
    screenshots(page, QStringLiteral("bill_design"));
    // Sets the size again before measuring, so the checks do not depend on the size the
    // screenshots left.
    navigator->resize(1400, 900);
    settle(30);
    // Side by side at desk width: the preview column at the right, its bill at most 360 px.
    EXPECT_GT(page->preview()->mapTo(page, QPoint()).x(), page->parts()->mapTo(page, QPoint()).x() + 300);
    EXPECT_LE(page->preview()->cardRect().width(), BillDesignScreen::previewMaxWidth);
    EXPECT_TRUE(page->preview()->drawnTexts().contains(QStringLiteral("Anand Stores")));
    EXPECT_EQ(page->gallery()->cards().first()->thumbnail().size(), QSize(128, 176));
    navigator->resize(420, 900);
    settle(30);
    // In a narrow window the columns are stacked, with the preview above the parts.
    EXPECT_LT(page->preview()->mapTo(page, QPoint()).y(), page->parts()->mapTo(page, QPoint()).y());

    // Two looks at two widths with three pictures each make 12 files, such as
    // bill_design_part_420_light.png.
    for (const bool isDark : {false, true}) {
        dark(isDark);
        for (const int width : {420, 1400}) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(isDark ? "dark" : "light");
            navigator->resize(width, 900);
            settle(30);
            page->openPart(BillPart::shopName);
            settle(30);
            navigator->grab().save(screenshotPath(QStringLiteral("bill_design_part") + suffix + QStringLiteral(".png")));
            // The sheet has to be closed before the page behind it is scrolled and grabbed; the
            // preview is closed below for the same reason.
            escape();
            // The logo section may lie below the visible part of the page, so it is scrolled into
            // view first.
            page->scrollArea()->ensureWidgetVisible(page->logo(), 0, 0);
            settle(30);
            navigator->grab().save(screenshotPath(QStringLiteral("bill_design_logo") + suffix + QStringLiteral(".png")));
            page->openPreview();
            settle(30);
            EXPECT_TRUE(overlayText().contains(QStringLiteral("A sample bill on your 58 mm paper")));
            navigator->grab().save(screenshotPath(QStringLiteral("bill_design_preview") + suffix + QStringLiteral(".png")));
            escape();
        }
    }
    dark(false);
}
