/*
 * Runs the GST reports screen against a seeded database and a clock the tests set, and checks the
 * figures and banners it shows, the files it hands out and the Tally settings it writes. The
 * fixture swaps the clock and the share sink in the container before a screen is built. A test
 * then seeds bills, opens the screen and compares it with the report read from the provider or
 * with the export functions' own output. The page keeps the figures it has read, so bills go in
 * before the screen opens, or F5 follows them. Reads, taps and saves finish later, so results are
 * waited for before they are checked.
 */
#include "../page_reading.h"
#include "../shell_fixture.h"
#include "gst/gst_fixtures.h"

#include "data/db/app_database.h"
#include "gst/gst_export.h"
#include "gst/gst_providers.h"
#include "gst/tally_export.h"
#include "screens/app/app_screens.h"
#include "output/document_share.h"
#include "screens/common/file_handover.h"
#include "screens/common/screen_routes.h"
#include "screens/gst/gst_reports_screen.h"
#include "screens/more/more_screen.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "support/zip_read.h"
#include "providers/provider_keys.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_prompt.h"

#include <QFile>
#include <QLineEdit>

namespace {

using namespace GstSeed;

using Sink = FileShareSink;

// An archive's entries as names and their bytes.
QList<std::pair<QString, QByteArray>> entries(const QByteArray& archive) {
    // Keeps the name and the data of an entry and nothing else, so two archives that differ in
    // other fields still compare equal. The order of the entries does count, because lists are
    // compared.
    QList<std::pair<QString, QByteArray>> out;
    for (const ZipEntry& e : readZip(archive)) out.append({e.name, e.data});
    return out;
}

// Holds the clock value, the recording sink and the screen under test. Tests change now and sink
// directly, and the container picks up the change because its overrides refer back to these
// members.
class GstReportsTest : public ShellTest {
protected:
    // The base set-up runs first, since the lines after it use the container. The overrides come
    // before a screen is shown, so the page starts with the test's clock and sink.
    void SetUp() override {
        ShellTest::SetUp();
        // The lambda reads the member when the clock is asked, so a test can move the date by
        // assigning now before it calls open().
        container->setClock([this] { return now; });
        // The sink is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing. With the default deleter, dropping the last pointer would delete a member.
        container->overrideProvider<ShareSink>(shareSinkProvider, [this](ProviderContainer&) {
            return std::shared_ptr<ShareSink>(&sink, [](ShareSink*) {});
        });
        // The workbook tests pass this same name and GSTIN to GstExport::workbook for their
        // expected entries, so a change here has to be made there too.
        update([](AppSettings& s) {
            s = gstSettings();
            s.profile.businessName = QStringLiteral("Anand Stores");
            s.profile.gstin = QStringLiteral("32AAAAA0000A1Z5");
        });
    }

    AppDatabase& db() { return container->database(); }
    template <class F>
    auto onDb(F&& fn) {
        // Blocks until fn has run and its result is back, then has the writes delivered and lets
        // pending events run. When onDb returns, the page has already had its chance to react to
        // the write, which the test of unchanged figures relies on.
        auto done = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        QCoreApplication::processEvents();
        return done;
    }
    // March 2025: two bills at 5 % and 18 %, one of them with a line of tea (no HSN code).
    Products seedMarch() {
        // The first bill gives no time and takes the default of saveBill, while the second is
        // dated 12 March. The products are returned so that a test can add further bills for the
        // same goods.
        return onDb([](Executor& ex) {
            const Products p(ex);
            saveBill(ex, {line(p.rice, "Rice", 50, 2, 5, "kg"), line(p.tea, "Tea", 20, 1, 5)});
            saveBill(ex, {line(p.soap, "Soap", 118, 1, 18)}, {.createdAt = "2025-03-12T09:00:00.000"});
            return p;
        });
    }
    GstReportsScreen* open(int width = 420) {
        // Each call replaces screen, which the lookups below search. The wait ends on the content
        // or on the error, so a failed read is also a finished opening. EXPECT records a timeout
        // but lets the test go on.
        screen = show(new GstReportsScreen(*container), width);
        EXPECT_TRUE(spinUntil([this] { return screen->findChild<QWidget*>(QStringLiteral("gstContent")) ||
                                               screen->findChild<QWidget*>(QStringLiteral("gstError")); }));
        return screen;
    }
    // The month's report as the provider builds it, for comparison.
    Gstr1 reportOf(QDate month) { return awaitFuture(container->read(gstr1Provider, month.startOfDay())); }
    // The result can be null while nothing is open, so the waits test it before they search inside
    // it.
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    template <class W = QWidget>
    W* find(const char* name) const {
        return shownChild<W>(screen, QString::fromLatin1(name));
    }
    template <class W>
    QList<W*> shown(const QString& name = {}) const {
        return shownChildren<W>(screen, name);
    }
    QString detail(const QString& label) const {
        for (ZDetailRow* r : shown<ZDetailRow>())
            if (r->label() == label) return r->value();
        return QStringLiteral("<none>");
    }
    // The titles of the banners shown, top to bottom.
    QStringList banners() const {
        // Collects object names in the order of the list below, not by position on the page.
        // Expected lists must name the banners in this same order.
        QStringList out;
        for (const char* name : {"gstOffBanner", "gstinBanner", "hsnBanner", "invalidGstinBanner"})
            if (find<ZBanner>(name)) out << QString::fromLatin1(name);
        return out;
    }
    // Clicks the middle of the widget. ASSERT_NE leaves this function alone, so after a null
    // widget the calling test goes on and usually fails at its next wait.
    void tap(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

    // The 5th falls before the change-over day, so the screen opens on the previous month, March
    // 2025, which is the month seedMarch fills.
    QDateTime now = QDateTime(QDate(2025, 4, 5), QTime(11, 0));
    // Records what is shared, in order, and can be told to fail through its fails flag.
    Sink sink;
    // Null until open() has run, so find(), shown() and detail() need open() first.
    GstReportsScreen* screen = nullptr;
};

}  // namespace

TEST_F(GstReportsTest, OpensOnTheMonthToFileAndTheSheetOffersFifteenMonths) {
    struct Case {
        QDate today;
        QDate month;
    };
    // The change comes between the 20th and the 21st: 20 March still gives February, 21 March
    // gives March. 5 January steps back over the year's end to December 2024.
    const Case cases[] = {
        {QDate(2025, 3, 20), QDate(2025, 2, 1)},
        {QDate(2025, 3, 21), QDate(2025, 3, 1)},
        {QDate(2025, 1, 5), QDate(2024, 12, 1)},
        {QDate(2025, 12, 31), QDate(2025, 12, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(GstReportsScreen::defaultMonth(c.today), c.month) << c.today.toString().toStdString();
    // The current month counts as one of the fifteen: three months of 2025 and the twelve of 2024
    // reach back to January 2024.
    const QList<QDate> months = GstReportsScreen::offeredMonths(QDate(2025, 3, 20));
    ASSERT_EQ(months.size(), 15);
    EXPECT_EQ(months.first(), QDate(2025, 3, 1));
    EXPECT_EQ(months.last(), QDate(2024, 1, 1));

    // Set before open(), because the screen takes its first month from the clock.
    now = QDateTime(QDate(2025, 1, 5), QTime(9, 0));
    open();
    EXPECT_EQ(screen->month(), QDate(2024, 12, 1));
    EXPECT_EQ(screen->spec().subtitle, "For your accountant · December 2024");

    tap(screen->findChild<ZButton*>(QStringLiteral("pickMonth")));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<QWidget*>(QStringLiteral("monthSheet")); }));
    QWidget* sheet = overlay()->findChild<QWidget*>(QStringLiteral("monthSheet"));
    const QList<ZListRow*> rows = sheet->findChildren<ZListRow*>();
    // The list starts at the clock's month, January 2025, although the page shows December 2024.
    // Fourteen months further back is November 2023.
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.first()->spec().title, "January 2025");
    EXPECT_EQ(rows.last()->spec().title, "November 2023");
    // The month shown carries "Showing" and has the focus; Down and Enter pick the one before.
    ZListRow* shown = sheet->findChild<ZListRow*>(QStringLiteral("month_2024-12"));
    ASSERT_NE(shown, nullptr);
    auto* pill = qobject_cast<ZPill*>(shown->trailing());
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->accessibleText(), "Showing");
    for (ZListRow* r : rows) {
        if (r != shown) {
            EXPECT_EQ(r->trailing(), nullptr) << r->spec().title.toStdString();
        }
    }
    // Focus arrives some time after the sheet is found, so it is waited for before keys are sent.
    ASSERT_TRUE(spinUntil([&] { return shown->hasFocus(); }));
    screenshots(screen, QStringLiteral("gst_reports_month_sheet"));
    shown->setFocus();
    // Down goes to November, Up returns to December, Down goes to November again and Return picks
    // it. The focused widget is looked up anew for each key because the focus moves from row to
    // row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return screen->month() == QDate(2024, 11, 1); }));
    EXPECT_EQ(screen->spec().subtitle, "For your accountant · November 2024");
    // The month changes before its figures are there, so the report is waited for separately.
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value(); }));
    EXPECT_EQ(screen->report()->from, QDate(2024, 11, 1).startOfDay());
}

TEST_F(GstReportsTest, FiguresAndDetailRowsAreTheReportsOwn) {
    const Products p = seedMarch();
    onDb([&](Executor& ex) {
        // A return of the soap, and a cancelled bill.
        const Sale soap = saveBill(ex, {line(p.soap, "Soap", 118, 2, 18)}, {.createdAt = "2025-03-14T09:00:00.000"});
        returnOf(ex, soap, {{0, 1}});
        // This bill is voided after saving and accounts for the "1" expected in the Cancelled row.
        const Sale gone = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)}, {.createdAt = "2025-03-15T09:00:00.000"});
        SalesRepository::voidSale(ex, *gone.id);
        return 0;
    });
    open(1400);
    // The expected figures come from the same provider the page uses. This test therefore checks
    // that the page shows and formats them faithfully, not that the sums themselves are right.
    const Gstr1 r = reportOf(QDate(2025, 3, 1));
    ASSERT_EQ(screen->month(), QDate(2025, 3, 1));
    // Without a bill and a credit note in the report, the comparisons below could pass on zeros
    // alone.
    ASSERT_GT(r.gstBills, 0);
    ASSERT_GT(r.creditNotes, 0);

    auto* hero = find<ZHeroMetric>("gstHero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->figureText(), ZFormat::money(r.netTaxable()));
    const QList<ZMetricItem> strip = find<ZMetricStrip>("gstStrip")->items();
    ASSERT_EQ(strip.size(), 3);
    EXPECT_EQ(strip[0].label, "CGST");
    EXPECT_EQ(strip[0].value, ZFormat::moneyShort(r.netCgst()));
    EXPECT_EQ(strip[1].value, ZFormat::moneyShort(r.netSgst()));
    EXPECT_EQ(strip[2].value, QString::number(r.gstBills));
    EXPECT_EQ(detail("GST bills"), QString::number(r.gstBills));
    EXPECT_EQ(detail("To GST-registered buyers (B2B)"), QString::number(r.b2bBills));
    EXPECT_EQ(detail("Cancelled"), "1");
    EXPECT_EQ(detail("Returns (credit notes)"), QStringLiteral("1 · ") + ZFormat::money(r.returnsValue));
    EXPECT_EQ(detail("Sales value"), ZFormat::money(r.salesValue));
    EXPECT_EQ(find<ZText>("gstSource")->text(),
              "Worked out from the bills on this computer · place of supply 32-Kerala. Check with your accountant "
              "before filing.");
    screenshots(screen, QStringLiteral("gst_reports_figures"));
}

TEST_F(GstReportsTest, BannersFollowTheSettingsAndTheReport) {
    struct Case {
        const char* name;
        bool gst;
        const char* gstin;
        const char* state;
        int noHsnLines;  // bills with one line of tea each
        int badGstinBills;
        QStringList banners;
        QString hsnTitle;
        QString badTitle;
    };
    const Case cases[] = {
        {"all well, no month yet", true, "32AAAAA0000A1Z5", "Kerala", 0, 0, {}, "", ""},
        {"GST off", false, "32AAAAA0000A1Z5", "Kerala", 0, 0, {"gstOffBanner"}, "", ""},
        {"GST off hides the GSTIN banner", false, "", "Kerala", 0, 0, {"gstOffBanner"}, "", ""},
        {"no GSTIN", true, "", "Kerala", 0, 0, {"gstinBanner"}, "", ""},
        {"a malformed GSTIN", true, "32AAAA", "Kerala", 0, 0, {"gstinBanner"}, "", ""},
        {"one line without HSN", true, "32AAAAA0000A1Z5", "Kerala", 1, 0, {"hsnBanner"}, "1 bill line has no HSN code", ""},
        {"three lines without HSN and a bad buyer GSTIN", true, "32AAAAA0000A1Z5", "", 3, 1,
         {"hsnBanner", "invalidGstinBanner"}, "3 bill lines have no HSN code", "1 bill with a GSTIN that is not valid"},
        {"two bad buyer GSTINs", true, "32AAAAA0000A1Z5", "Kerala", 0, 2, {"invalidGstinBanner"}, "",
         "2 bills with a GSTIN that is not valid"},
    };
    // The products are made once and shared by all cases, while the bills are added case by case.
    const Products p = onDb([](Executor& ex) { return Products(ex); });
    // Despite its name this counts months: the first case runs in January 2024 and the eighth in
    // August. More than twelve cases would give an invalid date.
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a month of its own.
        now = QDateTime(QDate(2024, day, 25), QTime(10, 0));
        // Bills are dated the 10th and the clock stands on the 25th, past the change-over, so the
        // page opens on the month just seeded. The array must outlive the saveBill calls, which
        // receive a pointer into it.
        const QByteArray at = QDateTime(QDate(2024, day, 10), QTime(10, 0)).toString(Qt::ISODateWithMs).toLatin1();
        ++day;
        update([&](AppSettings& s) {
            s.gstEnabled = c.gst;
            s.profile.gstin = QString::fromLatin1(c.gstin);
            s.profile.state = QString::fromLatin1(c.state);
        });
        onDb([&](Executor& ex) {
            for (int i = 0; i < c.noHsnLines; ++i) saveBill(ex, {line(p.tea, "Tea", 20, 1, 5)}, {.createdAt = at.constData()});
            // Rice does not add to the count of lines without HSN: three tea bills and one of
            // these still give "3 bill lines".
            for (int i = 0; i < c.badGstinBills; ++i)
                saveBill(ex, {line(p.rice, "Rice", 50, 1, 5, "kg")},
                         {.createdAt = at.constData(), .customerName = QStringLiteral("Hotel"), .gstin = QStringLiteral("29XYZ")});
            return 0;
        });
        open();
        EXPECT_EQ(banners(), c.banners);
        // A banner's title is its first text.
        auto titleOf = [&](const char* name) {
            // A banner that is not shown gives an empty title, which matches the empty strings in
            // the table.
            auto* b = find<ZBanner>(name);
            const QList<ZText*> texts = b ? b->findChildren<ZText*>() : QList<ZText*>();
            return texts.isEmpty() ? QString() : texts.first()->text();
        };
        EXPECT_EQ(titleOf("hsnBanner"), c.hsnTitle);
        EXPECT_EQ(titleOf("invalidGstinBanner"), c.badTitle);
        // No returns: the count alone; no state: no place of supply.
        EXPECT_EQ(detail("Returns (credit notes)"), "0");
        // Both sides are true or false, so this checks that the place of supply is named exactly
        // when the case has a state.
        EXPECT_EQ(find<ZText>("gstSource")->text().contains(QStringLiteral("place of supply")), QString(c.state) != "");
        if (c.banners.size() == 2) screenshots(screen, QStringLiteral("gst_reports_banners"));
        if (QString(c.name) == "GST off") screenshots(screen, QStringLiteral("gst_reports_gst_off"));
        // Clears the navigator so that the page of one case is not carried into the next. The next
        // open() sets screen again.
        navigator.reset();
    }
}

TEST_F(GstReportsTest, TheThreeFilesAreNamedTypedAndTheExportsOwn) {
    seedMarch();
    open();
    const Gstr1 r = reportOf(QDate(2025, 3, 1));
    // Each tap is waited for before the next one, which fixes the order in the sink: workbook at
    // 0, CSV archive at 1, Tally file at 2. The table below depends on those positions.
    tap(find<QWidget>("workbookRow"));
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 1; }));
    tap(find<QWidget>("csvRow"));
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 2; }));
    tap(find<QWidget>("tallyRow"));
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 3; }));

    struct Want {
        QString name;
        QString mime;
        QString text;
    };
    const Want want[] = {
        {"GSTR-1-2025-03.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         "GSTR-1 workbook · March 2025"},
        {"GSTR-1-CSV-2025-03.zip", "application/zip", "GSTR-1 CSV files · March 2025"},
        {"Tally-2025-03.xml", "text/xml", "Tally import · March 2025"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].name.toStdString());
        EXPECT_EQ(sink.shared[i].file.name(), want[i].name);
        EXPECT_EQ(sink.shared[i].file.mime, want[i].mime);
        EXPECT_EQ(sink.shared[i].text, want[i].text);
    }
    // The same entries with the same bytes (each archive stamps its entries with the time it is made).
    EXPECT_EQ(entries(sink.shared[0].bytes),
              entries(GstExport::workbook(r, QStringLiteral("32AAAAA0000A1Z5"), QStringLiteral("Anand Stores"))));
    EXPECT_EQ(entries(sink.shared[1].bytes), entries(GstExport::csvZip(r)));
    // Taken from the current settings, so the expected file uses the same ledger names as the
    // page. The lambda holds its own copy.
    const TallyLedgers ledgers = settings().state().tally;
    const QByteArray tally = awaitFuture(db().run([ledgers](Executor& ex) {
        return TallyExport::file(ex, kMarch, ledgers, kApril);
    }));
    // This file is plain XML rather than an archive, so it is compared byte for byte.
    EXPECT_EQ(sink.shared[2].bytes, tally);
    EXPECT_TRUE(sink.shared[2].bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));

    // A month without GST bills still makes its files.
    screen->showMonth(QDate(2025, 1, 1));
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value(); }));
    EXPECT_EQ(screen->report()->gstBills, 0);
    EXPECT_EQ(detail("GST bills"), "0");
    // Calls the action directly and waits for its future, so the fourth file is in the sink by the
    // next line.
    awaitFuture(screen->workbook());
    ASSERT_EQ(sink.shared.size(), 4);
    EXPECT_EQ(sink.shared[3].file.name(), "GSTR-1-2025-01.xlsx");

    // A failing share shows the toast and leaves the page as it was.
    sink.fails = true;
    // The future is awaited so that the toast is up when it is read. The toast puts the sink's own
    // message after the page's wording.
    awaitFuture(screen->csv());
    EXPECT_EQ(toastText(), "Could not make the file: The share sheet is not there.");
    EXPECT_NE(find<QWidget>("gstContent"), nullptr);
}

TEST_F(GstReportsTest, OnThisComputerEachFileIsSavedWhereTheOwnerSays) {
    FakeFileSaver saver;
    // The sink is given a function to fetch the navigator rather than the pointer itself, so it
    // gets the one that is current when it needs it.
    SavingShareSink saving(saver, opener, [this] { return navigator.get(); });
    // Takes the place of the recording sink from SetUp. Again the deleter does nothing, because
    // saving is a local variable.
    container->overrideProvider<ShareSink>(shareSinkProvider, [&](ProviderContainer&) {
        return std::shared_ptr<ShareSink>(&saving, [](ShareSink*) {});
    });
    seedMarch();
    open();
    const Gstr1 r = reportOf(QDate(2025, 3, 1));
    QTemporaryDir out;
    struct Case {
        const char* row;
        const char* name;
        const char* answer;  // "" cancels
    };
    const Case cases[] = {
        {"workbookRow", "GSTR-1-2025-03.xlsx", "march"},
        {"csvRow", "GSTR-1-CSV-2025-03.zip", ""},
        {"tallyRow", "Tally-2025-03.xml", "tally march"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The count is taken before the tap, so the wait below sees the question for this row and
        // not an earlier one.
        const int asked = saver.asked;
        // An empty answer in the table becomes nullopt, which stands for the owner cancelling. The
        // other answers have no extension on purpose.
        saver.answer = *c.answer ? std::optional<QString>(QDir(out.path()).filePath(QString::fromUtf8(c.answer))) : std::nullopt;
        tap(find<QWidget>(c.row));
        ASSERT_TRUE(spinUntil([&] { return saver.asked == asked + 1; }));
        EXPECT_EQ(saver.suggestedName, QString::fromUtf8(c.name));
        const QString handover = DocumentShare::folderFor(container->dataDir());
        // The handover folder must end up empty whether the file was saved or the dialog
        // cancelled, so this is checked ahead of the branch for cancelling.
        ASSERT_TRUE(spinUntil([&] { return QDir(handover).entryList(QDir::Files).isEmpty(); }));
        if (!*c.answer) {
            EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).filter("CSV").isEmpty());
            continue;
        }
        // Works out the name the file should have on disk: the answer "march" becomes "march.xlsx"
        // from the extensions the saver was given.
        const QString saved = FileSaver::withExtension(QDir(out.path()).filePath(QString::fromUtf8(c.answer)), saver.extensions);
        ASSERT_TRUE(spinUntil([&] { return toastText() == "Saved " + QFileInfo(saved).fileName(); })) << toastText().toStdString();
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The workbook is an archive and is compared entry by entry. For the Tally file the XML
        // header is enough here, since its full content is compared in the test before this one.
        if (QString::fromUtf8(c.row) == "workbookRow")
            EXPECT_EQ(entries(bytes), entries(GstExport::workbook(r, QStringLiteral("32AAAAA0000A1Z5"), QStringLiteral("Anand Stores"))));
        else
            EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    }
    // The folder holds two files for three rows, because the CSV row was cancelled. QDir lists by
    // name, so "march" comes ahead of "tally march".
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), (QStringList{"march.xlsx", "tally march.xml"}));
}

TEST_F(GstReportsTest, FiguresStayAsReadUntilPulledDown) {
    const Products p = seedMarch();
    open();
    const int before = screen->report()->gstBills;
    const QString hero = find<ZHeroMetric>("gstHero")->figureText();
    onDb([&](Executor& ex) { return saveBill(ex, {line(p.soap, "Soap", 118, 3, 18)}, {.createdAt = "2025-03-30T09:00:00.000"}); });
    // A plain wait, because there is no event to wait for when nothing should happen. It gives an
    // unwanted reread time to show up before the figures are compared.
    QTest::qWait(50);
    EXPECT_EQ(screen->report()->gstBills, before);
    EXPECT_EQ(find<ZHeroMetric>("gstHero")->figureText(), hero);
    EXPECT_EQ(detail("GST bills"), QString::number(before));

    // F5 reads the month again.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F5);
    ASSERT_TRUE(spinUntil([&] { return screen->report() && screen->report()->gstBills == before + 1; }));
    // The report and the row are waited for separately, since the page may redraw after the report
    // has arrived.
    ASSERT_TRUE(spinUntil([&] { return detail("GST bills") == QString::number(before + 1); }));
    EXPECT_NE(find<ZHeroMetric>("gstHero")->figureText(), hero);
}

TEST_F(GstReportsTest, AFailedReadShowsTheErrorAndTheMonthStaysAtHand) {
    bool fail = true;
    // The flag is captured by reference, so one override serves both halves of the test: it fails
    // the first read and builds the real report once fail is cleared.
    container->overrideCompute(gstr1Provider, [&fail](ProviderRef& ref, const QDateTime& month) -> QFuture<Gstr1> {
        if (fail) return failedFuture<Gstr1>(std::make_exception_ptr(UserError(QStringLiteral("The shop file cannot be read."))));
        const DateRange range = monthRange(month);
        return ref.db().run([range](Executor& ex) { return GstReport::build(ex, range.from, QString(), range.to); });
    });
    open();
    auto* error = find<ZErrorState>("gstError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), "Could not load");
    EXPECT_EQ(error->message(), "The shop file cannot be read.");
    // The month can still be changed while the error is up, so one unreadable month does not lock
    // the page.
    EXPECT_TRUE(screen->findChild<ZButton*>(QStringLiteral("pickMonth"))->isEnabled());
    screenshots(screen, QStringLiteral("gst_reports_error"));
    // Cleared before the tap, because the error's button starts a new read that looks at the flag.
    fail = false;
    ASSERT_NE(error->actionButton(), nullptr);
    tap(error->actionButton());
    ASSERT_TRUE(spinUntil([&] { return find<QWidget>("gstContent") != nullptr; }));
}

TEST_F(GstReportsTest, TallyLedgerNamesAndTheKhataSwitch) {
    // Set before open(), so the page starts with the switch off and the form has a value other
    // than the one chosen at the end to carry through.
    update([](AppSettings& s) { s.tally.byName = false; });
    open();
    EXPECT_EQ(find<ZListRow>("ledgerNames")->spec().subtitle, "Sales · CGST · SGST · Cash · Bank · Round Off");
    EXPECT_EQ(find<ZToggleRow>("byName")->spec().subtitle, "All into Sundry Debtors");

    tap(find<QWidget>("ledgerNames"));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<ZPromptForm*>(); }));
    auto* form = overlay()->findChild<ZPromptForm*>();
    const QList<ZTextField*> inputs = form->inputs();
    // The positions used below rest on this count: 0 is the company, 1 Sales, 2 CGST and 7 the
    // debtors ledger.
    ASSERT_EQ(inputs.size(), 8);
    EXPECT_EQ(inputs[1]->label(), "Sales");
    EXPECT_EQ(inputs[1]->lineEdit()->text(), "Sales");
    screenshots(screen, QStringLiteral("gst_reports_ledgers_form"));
    // The spaces around this name and the next are there to be trimmed: "  Sales GST " has to be
    // stored as "Sales GST".
    inputs[0]->lineEdit()->setText(QStringLiteral("  Anand Stores 2025-26 "));
    inputs[1]->lineEdit()->setText(QStringLiteral("  Sales GST "));
    inputs[2]->lineEdit()->setText(QString());  // back to "CGST"
    inputs[7]->lineEdit()->setText(QStringLiteral("Counter Debtors"));
    form->submit();
    ASSERT_TRUE(spinUntil([&] { return settings().state().tally.sales == "Sales GST"; }));
    const TallyLedgers t = settings().state().tally;
    EXPECT_EQ(t.company, "Anand Stores 2025-26");
    EXPECT_EQ(t.cgst, "CGST");
    EXPECT_EQ(t.debtors, "Counter Debtors");
    EXPECT_FALSE(t.byName);  // as it stood when the form opened
    // The row is looked up and tested for null on each try, as it may be missing while the page is
    // rebuilt after the settings change.
    ASSERT_TRUE(spinUntil([&] { return find<ZListRow>("ledgerNames") &&
                                       find<ZListRow>("ledgerNames")->spec().subtitle.startsWith("Sales GST · CGST"); }));
    EXPECT_EQ(find<ZToggleRow>("byName")->spec().subtitle, "All into Counter Debtors");

    // The switch stores byName; its subtitle follows.
    tap(find<QWidget>("byName"));
    ASSERT_TRUE(spinUntil([&] { return settings().state().tally.byName; }));
    ASSERT_TRUE(spinUntil([&] { return find<ZToggleRow>("byName") && find<ZToggleRow>("byName")->value(); }));
    EXPECT_EQ(find<ZToggleRow>("byName")->spec().subtitle, "A ledger in each customer's name (Tally must have it)");
    // Turning the switch on leaves the stored debtors name alone, so switching back would find
    // "Counter Debtors" again.
    EXPECT_EQ(settings().state().tally.debtors, "Counter Debtors");
}

TEST_F(GstReportsTest, MoreOpensItBehindTheOwnerCheck) {
    // The routes are registered before the More screen is shown, so the tile has a real page to
    // open and not a placeholder.
    registerAppScreens(container->read(screenRoutesProvider));
    EXPECT_FALSE(container->read(screenRoutesProvider).isComing(QStringLiteral("GstReportsScreen")));
    auto* more = show(new MoreScreen(*container));
    ToolTile* tile = more->tool(QStringLiteral("GST reports"));
    ASSERT_NE(tile, nullptr);
    // The first tap is refused: the owner is asked once, for "see reports", and the depth stays at
    // 1. The second tap is allowed and brings it to 2.
    checks.answer = false;
    tap(tile);
    // A short fixed wait, since a refused tap changes nothing that could be waited for.
    QTest::qWait(20);
    EXPECT_EQ(checks.asked, QStringList{"see reports"});
    EXPECT_EQ(navigator->depth(), 1);
    checks.answer = true;
    tap(tile);
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(top()->objectName(), "GstReportsScreen");
}
