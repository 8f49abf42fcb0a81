/*
 * Checks the weighing-scale settings page by working its controls and comparing what is stored
 * with what the page shows. A test queues label numbers in the fixture, opens the page and lets it
 * take them through a replaced scanner, so no camera is involved. What the user picks ends up in
 * the settings' ScaleFormat, and the texts, toggle and toasts are read back by object name. Labels
 * typed into the try field are matched with products in the database, so those checks wait for the
 * answer instead of reading it at once.
 */
#include "labels_fixture.h"

#include "screens/more/more_screen.h"
#include "screens/scale/scale_settings_screen.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"

namespace {

// Holds the open page and the scripted scanner. The helpers look widgets up by object name in the
// shown window, so openScale has to run before those that read the page.
class ScaleScreenTest : public LabelScreensTest {
protected:
    ScaleSettingsScreen* openScale(int width = 420) {
        page = show(new ScaleSettingsScreen(*container), width);
        // The replaced scanner answers at once with the next queued label. With the queue empty it
        // answers nullopt, a scan that gave no code, so a test must fill scans before it starts a
        // scan. The title is kept so that a test can check the prompt.
        page->setScanner([this](QWidget*, const QString& title) {
            scanTitles << title;
            return readyFuture(scans.isEmpty() ? std::optional<QString>() : std::optional<QString>(scans.takeFirst()));
        });
        settle(30);
        return page;
    }
    // Reads the settings afresh on each call, so it can be polled inside waitFor.
    ScaleFormat stored() { return settings().state().scale; }
    // A missing text gives an empty string, not a crash, so a waitFor on it simply keeps waiting
    // until the widget exists.
    QString shown(const QString& name) const {
        auto* t = find<ZText>(name);
        return t ? t->text() : QString();
    }
    // The banner under the try field: its object name and texts.
    QStringList tryBanner() const {
        auto* holder = find<QWidget>(QStringLiteral("tryResultHolder"));
        // isVisibleTo(holder) asks only whether the banner is hidden below the holder, so the
        // answer does not depend on the window itself being on screen. The object name goes first
        // in the list, which is why callers test value(0) for the kind of banner.
        for (ZBanner* b : holder->findChildren<ZBanner*>())
            if (b->isVisibleTo(holder)) return QStringList{b->objectName()} + shownTexts(b);
        return {};
    }
    qint64 addScaleProduct(const QString& name, double price, const QString& code) {
        Product p;
        p.name = name;
        p.price = price;
        p.unit = QStringLiteral("kg");
        p.scaleCode = code;
        // The product is copied into the job, but the photo store is captured by reference. That
        // holds because awaitFuture keeps this frame alive until the job has finished; a version
        // that returned early would have to keep the store alive some other way.
        const ProductImages& photos = container->read(productImagesProvider);
        return awaitFuture(container->database().run([p, &photos](Executor& ex) { return ProductRepository::save(ex, p, photos); }));
    }

    ScaleSettingsScreen* page = nullptr;
    QStringList scans;
    QStringList scanTitles;
};

}  // namespace

TEST_F(ScaleScreenTest, DefaultsAndHandSettings) {
    openScale();
    EXPECT_EQ(shown(QStringLiteral("scaleSummary")), QStringLiteral("20–29 · 5-digit item code · price in paise"));
    auto* flag = find<ZToggleRow>(QStringLiteral("scaleFlag"));
    EXPECT_FALSE(flag->value());
    EXPECT_EQ(flag->spec().title, QStringLiteral("Only labels starting 21"));
    EXPECT_EQ(page->tryField()->hint(), QStringLiteral("13 digits, e.g. 2100012045506"));
    EXPECT_TRUE(waitFor([&] { return find<ZEmptyState>(QStringLiteral("scaleProductsEmpty")) != nullptr; }));
    EXPECT_EQ(find<ZEmptyState>(QStringLiteral("scaleProductsEmpty"))->title(), QStringLiteral("No item codes yet"));

    // Weight saves 3 decimals (grams); price again saves 2 (paise).
    auto* value = find<ZSegmented>(QStringLiteral("scaleValue"));
    // The signal is emitted directly with the enum's number as the choice, so this covers what the
    // page does with a choice, not the clicking of a segment.
    emit value->chosen(int(ScaleValue::weight));
    // The setting and the toast are awaited together, since one may be there before the other.
    EXPECT_TRUE(waitFor([&] { return stored().value == ScaleValue::weight && toastText().startsWith(QStringLiteral("Saved: ")); }));
    EXPECT_EQ(stored().value, ScaleValue::weight);
    EXPECT_EQ(stored().decimals, 3);
    // The example follows the decimals: 00450 with 3 decimals is 0.450 kg, shown as 450 g.
    EXPECT_EQ(shown(QStringLiteral("scaleExample")), QStringLiteral("00450 on the label = 450 g"));
    EXPECT_EQ(find<ZSegmented>(QStringLiteral("scaleDecimals"))->accessibleText(), QStringLiteral("Grams"));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Saved: "))) << toastText().toStdString();
    emit value->chosen(int(ScaleValue::price));
    EXPECT_TRUE(waitFor([&] { return stored().value == ScaleValue::price; }));
    // Only the value is waited for, so this also needs the page to store value and decimals in one
    // update.
    EXPECT_EQ(stored().decimals, 2);
    EXPECT_EQ(find<ZSegmented>(QStringLiteral("scaleDecimals"))->accessibleText(), QStringLiteral("Paise"));
    // The choice is the number of decimals itself: with 0 the digits 00450 read as ₹450, where 2
    // would make them ₹4.50.
    emit find<ZSegmented>(QStringLiteral("scaleDecimals"))->chosen(0);
    EXPECT_TRUE(waitFor([&] { return shown(QStringLiteral("scaleExample")) == QStringLiteral("00450 on the label = ₹450"); }))
        << shown(QStringLiteral("scaleExample")).toStdString();
    emit find<ZSegmented>(QStringLiteral("codeDigits"))->chosen(4);
    EXPECT_TRUE(waitFor([&] { return stored().codeDigits == 4; }));
}

TEST_F(ScaleScreenTest, LearningFromAScannedLabel) {
    openScale();
    // Not a scale label: a toast, nothing saved.
    scans << QStringLiteral("8901000000011");
    page->learn();
    settle(30);
    EXPECT_EQ(toastText(), QStringLiteral("8901000000011 is not a scale label. Scale labels have 13 digits starting with 2."));
    // Compared with a default-made ScaleFormat, so a change to any compared field by the refused
    // scan would show.
    EXPECT_EQ(stored(), ScaleFormat());

    // Code 1 is chosen for the label scanned next: after the flag 24 come the digits 00012, and
    // their first four, 0001, read as item 1.
    addScaleProduct(QStringLiteral("Sardines"), 240, QStringLiteral("1"));
    scans << QStringLiteral("2400012045507");
    ASSERT_TRUE(click(find<ZButton>(QStringLiteral("learnScale"))));
    settle(50);
    EXPECT_EQ(scanTitles.last(), QStringLiteral("Scan a label from your scale"));
    QWidget* sheet = ZFeedback::topOverlay(navigator.get());
    ASSERT_TRUE(sheet);
    QList<ZListRow*> rows;
    for (ZListRow* r : sheet->findChildren<ZListRow*>())
        if (r->isVisibleTo(sheet)) rows << r;
    // The rows are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(rows.size(), 6);
    // The label splits as 24, 00012, 04550 and the check digit 7: item 12, and 04550 with 2
    // decimals is ₹45.50. The second row takes the same digits with 3 decimals, 4.55 kg.
    EXPECT_EQ(rows[0]->spec().title, QStringLiteral("₹45.50 · item 12"));
    EXPECT_EQ(rows[1]->spec().title, QStringLiteral("4.55 kg · item 12"));
    // The 4-digit reading (item 1) names the product that carries that code.
    EXPECT_TRUE(waitFor([&] { return rows[2]->spec().subtitle == QStringLiteral("4-digit item code · Sardines"); }))
        << rows[2]->spec().subtitle.toStdString();
    ASSERT_TRUE(click(rows[0]));
    settle(50);
    // Picking a reading stores the whole format, with the label's own first two digits as the
    // flag.
    EXPECT_EQ(stored(), (ScaleFormat{QStringLiteral("24"), 5, ScaleValue::price, 2}));
    auto* flag = find<ZToggleRow>(QStringLiteral("scaleFlag"));
    EXPECT_TRUE(flag->value());
    EXPECT_EQ(flag->spec().title, QStringLiteral("Only labels starting 24"));
    // Off saves "2", on again "21".
    ASSERT_TRUE(click(flag));
    settle(30);
    EXPECT_EQ(stored().flag, QStringLiteral("2"));
    ASSERT_TRUE(click(flag));
    settle(30);
    // The learned 24 is not brought back: turning the toggle on again gives the 21 from the
    // defaults.
    EXPECT_EQ(stored().flag, QStringLiteral("21"));
    // A dismissed sheet saves nothing.
    scans << QStringLiteral("2400012045507");
    page->learn();
    settle(50);
    closeOverlays();
    // The label in the sheet starts with 24, so a wrongly saved reading would show up here as a
    // changed flag.
    EXPECT_EQ(stored().flag, QStringLiteral("21"));
}

TEST_F(ScaleScreenTest, TryingLabels) {
    openScale();
    // banner is the object name expected, and texts must all be among the banner's texts, in no
    // set order. The cases run in this order on one page, and the last one leaves its label in the
    // field for the steps after the loop.
    struct Case {
        const char* text;
        const char* banner;  // "" for none
        QStringList texts;
    } cases[] = {
        {"", "", {}},
        {"2100012045507", "tryNotLabel",
         {QStringLiteral("Not a scale label in this setting: 13 digits starting with 2, and the last digit must check out.")}},
        {"2100012045506", "tryUnknown", {QStringLiteral("Item 12 · ₹45.50"), QStringLiteral("No product has item code 12 yet.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        typeInto(page->tryField(), QString::fromLatin1(c.text));
        // Typing an empty text sends no key, so a Backspace gives the field a key press to answer.
        if (!*c.text) QTest::keyClick(page->tryField()->lineEdit(), Qt::Key_Backspace);
        settle(30);
        // The lookup answers from the database thread: wait for this case's banner.
        if (*c.banner) waitFor([&] { return tryBanner().value(0) == QLatin1String(c.banner); });
        const QStringList banner = tryBanner();
        if (!*c.banner) {
            EXPECT_TRUE(banner.isEmpty()) << banner.join(u'|').toStdString();
            continue;
        }
        // Stops before first(), which must not be called on an empty list.
        ASSERT_FALSE(banner.isEmpty());
        EXPECT_EQ(banner.first(), QString::fromLatin1(c.banner));
        for (const QString& t : c.texts) EXPECT_TRUE(banner.contains(t)) << t.toStdString() << " in " << banner.join(u'|').toStdString();
    }
    // A code given to a product meanwhile is found after the refresh.
    addScaleProduct(QStringLiteral("Mathi"), 180, QStringLiteral("12"));
    // Nothing is typed again: the label from the last case is still in the field, and its banner
    // must turn from unknown to known because the product was saved.
    EXPECT_TRUE(waitFor([&] { return tryBanner().value(0) == QStringLiteral("tryKnown"); }));
    EXPECT_TRUE(tryBanner().contains(QStringLiteral("Mathi · ₹45.50")));
    EXPECT_TRUE(tryBanner().contains(QStringLiteral("Goes into the bill as Mathi at ₹45.50.")));
    // And the product list shows it with its code.
    EXPECT_TRUE(waitFor([&] { return find<QWidget>(QStringLiteral("scaleProducts")) != nullptr; }));
    QStringList rows = shownTexts(find<QWidget>(QStringLiteral("scaleProducts")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Mathi")));
    EXPECT_TRUE(rows.contains(QStringLiteral("₹180 per kg")) || rows.contains(QStringLiteral("₹180.00 per kg")))
        << rows.join(u'|').toStdString();
}

// Follows the way a user takes: the row on the hub, the owner check for changing settings, then
// the scale page on top of the navigator.
TEST_F(ScaleScreenTest, ReachedFromTheMoreHubAfterTheOwnerCheck) {
    show(new MoreScreen(*container), 420);
    settle();
    auto* more = qobject_cast<MoreScreen*>(navigator->top());
    ZListRow* row = more->row(QStringLiteral("Weighing scale"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(click(row));
    settle(50);
    EXPECT_TRUE(qobject_cast<ScaleSettingsScreen*>(navigator->top()));
    EXPECT_TRUE(checks.asked.contains(QStringLiteral("change settings")));
    EXPECT_TRUE(container->read(screenRoutesProvider).unknownAsked().isEmpty());
}

TEST_F(ScaleScreenTest, Screenshots) {
    // Saved before the page opens, so that the first picture already has a filled product list.
    addScaleProduct(QStringLiteral("Sardines (Mathi)"), 180, QStringLiteral("12"));
    addScaleProduct(QStringLiteral("Tomato"), 40, QStringLiteral("1204"));
    openScale();
    EXPECT_TRUE(waitFor([&] { return find<QWidget>(QStringLiteral("scaleProducts")) != nullptr; }));
    screenshots(page, QStringLiteral("scale_default"));
    typeInto(page->tryField(), QStringLiteral("2100012045506"));
    EXPECT_TRUE(waitFor([&] { return tryBanner().value(0) == QStringLiteral("tryKnown"); }));
    screenshots(page, QStringLiteral("scale_banner"));
    scans << QStringLiteral("2400012045507");
    page->learn();
    settle(100);
    screenshots(page, QStringLiteral("scale_learning"));
    EXPECT_TRUE(ZFeedback::topOverlay(navigator.get()));
}
