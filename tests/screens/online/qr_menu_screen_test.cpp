// The QR menu screen and its guest preview over a real shop and the stand-in service:
// set-up, the kitchen switch, dish marks and sold-out switches with their republish, hidden
// dishes and categories, the table QR cards, and what a guest sees.
#include "online/menu_service.h"
#include "platform/print_dialog.h"
#include "output/print_service.h"
#include "screens/online/qr_menu_preview.h"
#include "screens/online/qr_menu_screen.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "utils/z_format.h"
#include "constants/site_links.h"

#include "online_fixture.h"

#include <ZXing/ReadBarcode.h>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

using namespace std::chrono_literals;

namespace qr_menu_screen_test {

// Stands in for the system's print dialog: print() keeps the PDF and its job name and answers at
// once with a finished true, so printing ends without a window and the test can read the bytes
// that were to be printed.
class RecordingDialog : public PrintDialog {
public:
    QList<std::pair<QByteArray, QString>> jobs;
    QFuture<bool> print(const QByteArray& pdf, const QString& jobName) override {
        jobs.append({pdf, jobName});
        return readyFuture(true);
    }
};

class QrMenuScreenTest : public OnlinePagesTest {
protected:
    // Builds the screen through the route table, as the app does, so the registered route is tried
    // too. The cast holds only while the route "QrMenuScreen" builds that class. The dishes load
    // after the push, and the grid's indexes mean nothing before dishesLoaded().
    QrMenuScreen* open(int width = 420) {
        auto* page = push(static_cast<QrMenuScreen*>(
                              container->read(screenRoutesProvider).page(*container, "QrMenuScreen", "QR menu")),
                          width);
        eventually([&] { return page->dishesLoaded(); });
        settle();
        return page;
    }
    QList<standin::Request> menuPublishes() {
        QList<standin::Request> out;
        for (const standin::Request& r : standIn.server().requests("/api/v1/device/menu/publish")) out << r;
        return out;
    }
    // Makes the shop look published by writing the slug alone. Nothing is sent, so menuPublishes()
    // stays empty after it.
    void publishedAs(const QString& slug) {
        update([slug](AppSettings& s) { s.menuPage.slug = slug; });
    }
    // Clicks the grid's card or switch of the dish at `index`.
    void clickCard(QrDishGrid* grid, int index, bool onSwitch) {
        // The card's click must miss the switch at its right, so 120 px are cut off that side
        // before the centre is taken: a card from x = 0 to 380 is clicked at x = 140, the middle
        // of 20 to 260.
        const QRectF box = onSwitch ? grid->switchRect(index) : grid->itemRect(index).adjusted(20, 10, -120, -10);
        QTest::mouseClick(grid, Qt::LeftButton, {}, box.center().toPoint());
        settle();
    }
    // The index counts the dishes the grid lists now, so it has to be looked up again after
    // another category is chosen. A name that is not listed gives -1.
    int indexOf(QrDishGrid* grid, const QString& name) {
        for (int i = 0; i < grid->count(); ++i)
            if (grid->dish(i).product.name == name) return i;
        return -1;
    }
    // Four dishes in three categories. The short ids are what the menu settings store in `hidden`
    // and `soldOut`, and the "of 4" and "4 dishes" texts in the cases count on this number.
    void addMenu() {
        addProduct("Idli", 30, QStringLiteral("i1"), QStringLiteral("Breakfast"));
        addProduct("Dosa", 60, QStringLiteral("d1"), QStringLiteral("Breakfast"));
        addProduct("Meals", 120, QStringLiteral("m1"), QStringLiteral("Lunch"));
        addProduct("Soap", 40, QStringLiteral("s1"), QStringLiteral("Grocery"));
    }
};

// With an empty slug the card offers the set-up and has no kitchen switch. Publishing from the
// form fills the slug, and the same page then changes its card and subtitle without being opened
// again.
TEST_F(QrMenuScreenTest, BeforeAPublishTheSetUpCard) {
    addMenu();
    QrMenuScreen* page = open();
    EXPECT_EQ(page->appBar()->subtitle(), "Your menu on the web, a QR on every table");
    EXPECT_TRUE(shownTexts(page->menuCard()).contains("Set up your menu"));
    EXPECT_FALSE(page->menuCard()->findChild<ZToggleRow*>("menuOpen"));
    EXPECT_EQ(page->dishesHeader()->subtitle(), "4 of 4 on the menu · click one for veg / sold out / hide");
    screenshots(page, "qr_menu_setup");

    click(page->menuCard()->findChild<ZButton*>("menuSetUp"));
    // The form comes up after the click has returned. ASSERT stops the case here, since the lines
    // below use the form's pointer.
    ASSERT_TRUE(eventually([&] { return inOverlay<QrMenuForm>() != nullptr; }));
    QrMenuForm* form = inOverlay<QrMenuForm>();
    type(form->slugField(), "  Green-Leaf ");
    // The link line repeats the field as typed, spaces and capitals included. The address in use
    // is read from the settings after the publish.
    EXPECT_TRUE(form->linkLine().endsWith("/m/  Green-Leaf "));
    overlayShots("qr_menu_form");
    click(form->publishButton());
    // The publish goes on after the click, so a filled slug is awaited before the url is read.
    EXPECT_TRUE(eventually([&] { return !settings().state().menuPage.slug.isEmpty(); }));
    EXPECT_EQ(checks.asked.last(), "publish the menu");
    EXPECT_TRUE(toastShows("Menu published · 4 dishes"));
    const QString url = settings().state().menuPage.url();
    EXPECT_EQ(page->appBar()->subtitle(), url.mid(8));
    EXPECT_TRUE(page->menuCard()->findChild<ZToggleRow*>("menuOpen"));
    screenshots(page, "qr_menu_published");
}

// A published menu whose shop lost its name and phone: the card and the guest preview say
// which are missing, "Update menu" asks for them first, and a sold-out change waits for it.
TEST_F(QrMenuScreenTest, WithoutTheShopsDetailsTheMenuWaitsForThem) {
    addMenu();
    publishedAs("green-leaf");
    // A default profile has neither name nor phone, so the banner names both.
    update([](AppSettings& s) { s.profile = BusinessProfile{}; });
    QrMenuScreen* page = open();
    auto* banner = page->menuCard()->findChild<ZBanner*>("shopDetailsMissing");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(shownTexts(banner).contains("Your shop's name and phone number are missing. Customers see them on the QR menu."));
    click(page->menuCard()->findChild<ZButton*>("menuUpdate"));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Add your shop's name and phone number first"); }));
    // The missing details are asked for before the owner check, so no check has been asked for
    // yet.
    EXPECT_TRUE(checks.asked.isEmpty());
    click(buttonLabelled(overlay(), "Cancel"));
    settle();

    QrDishGrid* grid = page->grid();
    clickCard(grid, indexOf(grid, "Dosa"), true);
    // Longer than the 2 s a sold-out change waits before it is sent, so an empty list below means
    // that the publish was held back and is not just pending.
    timers->advance(3s);
    settle();
    EXPECT_TRUE(menuPublishes().isEmpty());
    // The change is not lost: it stays as a waiting one on the update button.
    EXPECT_TRUE(eventually([&] { return buttonLabelled(page->menuCard(), "Update menu · changes waiting") != nullptr; }));

    auto* preview = push(static_cast<QrMenuPreview*>(
        container->read(screenRoutesProvider).page(*container, "QrMenuPreview", "Your menu")));
    settle();
    EXPECT_TRUE(preview->findChild<ZBanner*>("shopDetailsMissing"));
}

// Each form starts one step from an end, 2 and 199, so a single click reaches 1 or 200. The button
// for that direction is then disabled, which keeps 0 and 201 out of reach.
TEST_F(QrMenuScreenTest, TablesOneTo200InTheForm) {
    MenuPageSettings m;
    m.tables = 2;
    auto* form = new QrMenuForm(m);
    show(form);
    EXPECT_TRUE(form->fewerButton()->isEnabled());
    click(form->fewerButton());
    EXPECT_EQ(form->tables(), 1);
    EXPECT_FALSE(form->fewerButton()->isEnabled());
    m.tables = 199;
    auto* high = new QrMenuForm(m);
    show(high);
    click(high->moreButton());
    EXPECT_EQ(high->tables(), 200);
    EXPECT_FALSE(high->moreButton()->isEnabled());
    EXPECT_EQ(high->edited().tables, 200);
}

// Unlike a sold-out switch, a veg mark starts no publish by itself. It is stored at once and marks
// the page dirty until "Update menu" is pressed.
TEST_F(QrMenuScreenTest, AVegChangeWaitsForTheNextPublish) {
    addMenu();
    publishedAs("green-leaf");
    QrMenuScreen* page = open();
    QrDishGrid* grid = page->grid();
    ASSERT_TRUE(grid);
    clickCard(grid, indexOf(grid, "Dosa"), false);
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZFilterChips*>("dishMarks"); }));
    auto* marks = overlay()->findChild<ZFilterChips*>("dishMarks");
    overlayShots("qr_menu_dish_sheet");
    // Sends the chip's signal directly with the mark's enum value as an int, so the case does not
    // depend on where the chip is drawn.
    emit marks->chosen(int(MenuVeg::veg));
    EXPECT_TRUE(eventually([&] { return settings().state().menuPage.vegOf("d1") == MenuVeg::veg; }));
    EXPECT_TRUE(eventually([&] { return page->isDirty(); }));
    escape();
    EXPECT_TRUE(buttonLabelled(page->menuCard(), "Update menu · changes waiting"));
    // The grid reads the stored mark before any publish: the owner sees "Veg" here while guests
    // still have the old menu.
    EXPECT_EQ(grid->subtitleOf(indexOf(grid, "Dosa")), ZFormat::money(60) + " · Veg");

    click(buttonLabelled(page->menuCard(), "Update menu · changes waiting"));
    EXPECT_TRUE(toastShows("Menu published · 4 dishes"));
    // A publish that succeeds clears the dirty state, and the button goes back to its plain label.
    EXPECT_FALSE(page->isDirty());
    EXPECT_TRUE(buttonLabelled(page->menuCard(), "Update menu"));
}

// A flip is stored at once, but the publish waits for 2 s of quiet, and each further flip starts
// that wait again. The fake timers make the moments exact.
TEST_F(QrMenuScreenTest, SoldOutFlipsGoOutOnce2sAfterTheLast) {
    addMenu();
    QrMenuScreen* page = open();
    QrDishGrid* grid = page->grid();
    // Without a slug nothing is published.
    clickCard(grid, indexOf(grid, "Idli"), true);
    EXPECT_TRUE(eventually([&] { return settings().state().menuPage.soldOut.count("i1") == 1; }));
    // Well past the 2 s wait, so this flip is settled as never sent. Idli stays sold out in the
    // settings for the next steps.
    timers->advance(5s);
    EXPECT_TRUE(menuPublishes().isEmpty());

    publishedAs("green-leaf");
    settle();
    // Counted from this click, Dosa flips at 0 s, Meals at 1 s and Idli at 2.5 s. Were the wait
    // not restarted, a publish would go out at 2 s or 3 s. With the restart it is due at 4.5 s:
    // nothing at 4.4 s, one request at 4.6 s.
    clickCard(grid, indexOf(grid, "Dosa"), true);
    timers->advance(1s);
    clickCard(grid, indexOf(grid, "Meals"), true);
    timers->advance(1500ms);
    clickCard(grid, indexOf(grid, "Idli"), true);  // back on
    // Idli was sold out from the first step, so its second flip takes it out of the set and leaves
    // the other two.
    EXPECT_TRUE(eventually([&] { return settings().state().menuPage.soldOut == std::set<QString>{"d1", "m1"}; }));
    timers->advance(1900ms);
    EXPECT_TRUE(menuPublishes().isEmpty());
    timers->advance(200ms);
    EXPECT_TRUE(eventually([&] { return menuPublishes().size() == 1; }));
    const Json items = menuPublishes().first().json()["menu"]["items"];
    // The one request carries the state after the last flip, not the flips themselves: two dishes
    // sold out, although four clicks were made.
    int soldOut = 0;
    for (const Json& i : items) soldOut += i["soldOut"].get<bool>() ? 1 : 0;
    EXPECT_EQ(soldOut, 2);
    EXPECT_FALSE(grid->soldOutAt(indexOf(grid, "Idli")));
    EXPECT_EQ(grid->subtitleOf(indexOf(grid, "Meals")), ZFormat::money(120) + " · sold out");

    // Closing the screen cancels a pending one.
    clickCard(grid, indexOf(grid, "Soap"), true);
    navigator->pop();
    settle();
    // Soap's publish would be due by now. The count stays at the one request from before, so
    // popping the page ended its wait.
    timers->advance(3s);
    EXPECT_EQ(menuPublishes().size(), 1);
}

// The switch has two hurdles. A refused owner check changes nothing, while a failed request comes
// after the setting is stored and leaves it stored.
TEST_F(QrMenuScreenTest, TheKitchenSwitchUnderTheOwnerLockAndOffline) {
    // No internet: the service cannot be reached.
    container->overrideProvider<MenuService>(menuServiceProvider, [](ProviderContainer& c) {
        return std::make_shared<MenuService>(c.database(), c.storage(), c.read(deviceServiceProvider),
                                             c.read(productImagesProvider), ServiceClient(QUrl("http://127.0.0.1:1")));
    });
    publishedAs("green-leaf");
    QrMenuScreen* page = open();
    checks.answer = false;
    click(page->menuCard()->findChild<ZToggleRow*>("menuOpen"));
    settle();
    EXPECT_EQ(checks.asked.last(), "change the menu");
    EXPECT_TRUE(settings().state().menuPage.open);
    // The switch has to agree with the setting after a refusal; otherwise it would show a closed
    // kitchen while the menu is open.
    EXPECT_TRUE(page->menuCard()->findChild<ZToggleRow*>("menuOpen")->value());

    checks.answer = true;
    click(page->menuCard()->findChild<ZToggleRow*>("menuOpen"));
    EXPECT_TRUE(toastShows("No internet. Connect and try again."));
    EXPECT_FALSE(settings().state().menuPage.open);  // saved here all the same
    EXPECT_TRUE(shownTexts(page->menuCard()).contains("Kitchen closed"));
}

TEST_F(QrMenuScreenTest, HiddenDishesAndCategories) {
    addMenu();
    addProduct("Loose tea", 5, QStringLiteral("t1"));  // no category
    update([](AppSettings& s) { s.menuPage.hidden.insert("m1"); });
    QrMenuScreen* page = open(1400);
    QrDishGrid* grid = page->grid();
    // Five dishes less the hidden Meals.
    EXPECT_EQ(page->dishesHeader()->subtitle(), "4 of 5 on the menu · click one for veg / sold out / hide");
    const int meals = indexOf(grid, "Meals");
    EXPECT_TRUE(grid->hiddenAt(meals));
    EXPECT_EQ(grid->subtitleOf(meals), ZFormat::money(120) + " · not on the menu");
    // A hidden dish cannot be marked sold out: its switch takes the click and the set stays empty.
    clickCard(grid, meals, true);  // disabled
    EXPECT_TRUE(settings().state().menuPage.soldOut.empty());
    EXPECT_EQ(QrDishGrid::columnsFor(1040), 2);
    EXPECT_EQ(QrDishGrid::columnsFor(380), 1);
    screenshots(page, "qr_menu_dishes");

    ASSERT_TRUE(page->chips());
    QStringList labels;
    for (const ZChoice& c : page->chips()->options()) labels << c.label;
    // "All" comes first, then the named categories by name. Loose tea has no category and adds no
    // chip.
    EXPECT_EQ(labels, (QStringList{"All", "Breakfast", "Grocery", "Lunch"}));
    page->chooseCategory("Grocery");
    settle();
    // The grid now lists only the chosen category, so index 0 below is Soap.
    EXPECT_EQ(grid->count(), 1);
    ASSERT_TRUE(page->categoryToggle()->isVisibleTo(page));
    EXPECT_EQ(page->categoryToggle()->spec().title, "Grocery on the menu");
    click(page->categoryToggle());
    // The category is stored by its name in a set of its own; the ids of its dishes are not added
    // to `hidden`.
    EXPECT_TRUE(eventually([&] { return settings().state().menuPage.hiddenCategories.count("Grocery") == 1; }));
    EXPECT_TRUE(eventually([&] { return page->isDirty(); }));
    EXPECT_TRUE(grid->hiddenAt(0));
    // The header counts the whole menu even while one category is shown: 5 less Meals, hidden by
    // itself, and Soap, hidden by its category.
    EXPECT_EQ(page->dishesHeader()->subtitle(), "3 of 5 on the menu · click one for veg / sold out / hide");
}

// Chips are for choosing between groups, so one shared category gives none, and neither do dishes
// that all lack one. A dish without a category beside one in "Breakfast" is enough for chips.
TEST_F(QrMenuScreenTest, ChipsOnlyForMoreThanOneCategory) {
    MenuDish a, b, c;
    a.category = "Breakfast";
    b.category = "Breakfast";
    EXPECT_TRUE(QrMenuScreen::chipCategories({a, b}).isEmpty());
    EXPECT_TRUE(QrMenuScreen::chipCategories({c, c}).isEmpty());
    EXPECT_EQ(QrMenuScreen::chipCategories({c, a}), (QStringList{"", "Breakfast"}));

    // Nothing was added to this shop, so the page has no chips at all and shows its empty text.
    QrMenuScreen* page = open();
    EXPECT_FALSE(page->chips());
    EXPECT_TRUE(shownTexts(page).contains("No dishes yet"));
    screenshots(page, "qr_menu_empty");
}

TEST_F(QrMenuScreenTest, TableQrCodesCarryTheLinksAndPrintAsOneJob) {
    update([](AppSettings& s) { s.menuPage.tables = 2; });
    auto dialog = std::make_shared<RecordingDialog>();
    container->read(printServiceProvider).setPrintDialog(dialog);
    QrMenuScreen* page = open();
    page->tableQrs();
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZListRow*>("qrPrint"); }));
    overlayShots("qr_menu_table_sheet");
    click(overlay()->findChild<ZListRow*>("qrPrint"));
    // Two tables still make one job, with all cards in a single PDF.
    ASSERT_TRUE(eventually([&] { return dialog->jobs.size() == 1; }));
    EXPECT_EQ(dialog->jobs.first().second, "Table QR codes");
    const QByteArray pdf = dialog->jobs.first().first;
    EXPECT_TRUE(pdf.startsWith("%PDF"));

    // The cards' QR codes decode to the sample link before the first publish.
    QTemporaryDir tmp;
    const QString file = tmp.filePath("qr.pdf");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    // Closing writes out what is still buffered; the program started below reads the file from
    // disk.
    out.close();
    QProcess render;
    // Renders page 1 alone at 150 dpi. Both tables' codes are expected on it.
    render.start("pdftoppm", {"-r", "150", "-png", "-f", "1", "-l", "1", file, tmp.filePath("page")});
    ASSERT_TRUE(render.waitForFinished(kHungWaitMs));
    // pdftoppm pads the page number to the digits of the page count, so this name fits a PDF of up
    // to nine pages.
    QImage image(tmp.filePath("page-1.png"));
    ASSERT_FALSE(image.isNull());
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view copies nothing, so `grey` must outlive it. QImage pads its rows to 4 bytes (1241 px
    // take 1244), so the row length is passed along with the width.
    ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    QStringList texts;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) texts << QString::fromStdString(r.text());
    // The reader finds the codes in no promised order, so they are sorted before the comparison.
    texts.sort();
    const QString sample = SiteLinks::pageUrl("m", "your-hotel");
    EXPECT_EQ(texts, (QStringList{sample + "?t=1", sample + "?t=2"}));

    page->tableQrs();
    ASSERT_TRUE(eventually([&] { return overlay() && overlay()->findChild<ZListRow*>("qrShare"); }));
    click(overlay()->findChild<ZListRow*>("qrShare"));
    ASSERT_TRUE(eventually([&] { return !files.shared.isEmpty(); }));
    EXPECT_EQ(files.shared.first().text, "Table QR codes");
    EXPECT_EQ(files.shared.first().subject, "Table QR codes");
    // The shared file takes the title as its name, with hyphens for the spaces.
    EXPECT_TRUE(files.shared.first().file.path.endsWith("Table-QR-codes.pdf"));
}

// Of the five dishes, Soap goes with its category and Idli by its own id. Dosa is sold out but
// stays listed, since guests are told so and the dish is not dropped.
TEST_F(QrMenuScreenTest, ThePreviewGroupsAndDims) {
    addMenu();
    addProduct("Loose tea", 5, QStringLiteral("t1"));
    update([](AppSettings& s) {
        s.menuPage.tagline = QStringLiteral("Kerala meals since 1998");
        s.menuPage.hiddenCategories.insert("Grocery");
        s.menuPage.hidden.insert("i1");
        s.menuPage.soldOut.insert("d1");
        s.menuPage.open = false;
    });
    auto* preview = push(static_cast<QrMenuPreview*>(
        container->read(screenRoutesProvider).page(*container, "QrMenuPreview", "Your menu")));
    // No value means the dishes are still loading; an empty list would mean that there are none.
    ASSERT_TRUE(eventually([&] { return preview->dishes().has_value(); }));
    settle();
    // Breakfast remains because Dosa is still in it. The dishes without a category form the last
    // group, under an empty name.
    EXPECT_EQ(preview->groups(), (QStringList{"Breakfast", "Lunch", ""}));
    QStringList names;
    for (const MenuDish& d : *preview->dishes()) names << d.product.name;
    EXPECT_EQ(names, (QStringList{"Dosa", "Meals", "Loose tea"}));
    const QStringList texts = shownTexts(preview);
    EXPECT_TRUE(texts.contains("Kitchen closed"));
    EXPECT_TRUE(texts.contains("Kerala meals since 1998"));
    EXPECT_TRUE(texts.contains(ZFormat::money(60) + " · Sold out"));
    EXPECT_FALSE(texts.contains("Soap"));
    screenshots(preview, "qr_menu_preview");
}

// With default settings and no products, the list is loaded but empty, and the kitchen counts as
// open.
TEST_F(QrMenuScreenTest, AnEmptyPreview) {
    auto* preview = push(static_cast<QrMenuPreview*>(
        container->read(screenRoutesProvider).page(*container, "QrMenuPreview", "Your menu")));
    ASSERT_TRUE(eventually([&] { return preview->dishes().has_value(); }));
    settle();
    EXPECT_TRUE(shownTexts(preview).contains("The menu is empty"));
    EXPECT_TRUE(shownTexts(preview).contains("Open"));
}

TEST(VegMarkLook, ColoursOfTheMarks) {
    EXPECT_EQ(VegMark::colorOf(MenuVeg::veg).name(), "#15803d");
    EXPECT_EQ(VegMark::colorOf(MenuVeg::nonveg).name(), "#991b1b");
    EXPECT_EQ(VegMark::colorOf(MenuVeg::egg).name(), "#d97706");
    // Starts transparent, so a white pixel can only come from the mark itself.
    QImage image(28, 28, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    VegMark::paint(p, QRectF(0, 0, 28, 28), MenuVeg::nonveg);
    // The painter is ended before the image's pixels are read.
    p.end();
    EXPECT_EQ(image.pixelColor(14, 14).name(), "#991b1b");  // the dot
    EXPECT_EQ(image.pixelColor(4, 14).name(), "#ffffff");   // the white fill
}

}  // namespace qr_menu_screen_test
