// The GST invoice settings: each control stores its field at once and shows the stored
// value; switching GST off hides the rest and keeps it; the rate chips follow the stored
// rate; the GSTIN banner leads to the shop details.
#include "../owner_pages_fixture.h"

#include "screens/gst/gst_settings_screen.h"
#include "screens/more/more_screen.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"

namespace {

// Drives one settings page through real mouse clicks. The chip, mode and caption helpers use the
// `screen` pointer without checking it, so a test calls open() before any of them.
class GstSettingsTest : public OwnerPagesTest {
protected:
    GstSettingsScreen* open(int width = 420) { return screen = push(new GstSettingsScreen(*container), width); }
    // Reads the settings controller rather than the page, so a test can tell a stored value from
    // one that is merely shown.
    const AppSettings& stored() { return settings().state(); }
    QStringList chipLabels() const {
        QStringList out;
        for (const ZChoice& c : screen->rates()->options()) out << c.label;
        return out;
    }
    // Finds the chip by exact value and clicks the rectangle at the same index, so options() and
    // chipRects() have to run in the same order. A rate with no chip fails the test but lets it go
    // on.
    void chooseChip(double rate) {
        const QList<ZChoice>& options = screen->rates()->options();
        for (int i = 0; i < options.size(); ++i)
            if (options[i].value.toDouble() == rate) {
                QTest::mouseClick(screen->rates(), Qt::LeftButton, {}, screen->rates()->chipRects()[i].center().toPoint());
                settle();
                return;
            }
        ADD_FAILURE() << "no chip of " << rate;
    }
    // The control has two equal halves, the inclusive one on the left. The click lands in the
    // middle of a half: at 400 px wide, x is 100 for inclusive and 300 for exclusive.
    void chooseMode(bool inclusive) {
        ZSegmented* mode = screen->priceMode();
        const int x = inclusive ? mode->width() / 4 : mode->width() * 3 / 4;
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(x, mode->height() / 2));
        settle();
    }
    // Picks the caption out of the card by how it starts; an empty string means that no text there
    // begins with either wording.
    QString modeCaption() const {
        for (ZText* t : screen->ratesCard()->findChildren<ZText*>())
            if (t->text().startsWith(QLatin1String("MRP")) || t->text().startsWith(QLatin1String("Exclusive:")))
                return t->text();
        return {};
    }

    GstSettingsScreen* screen = nullptr;
};

TEST_F(GstSettingsTest, TheMoreHubOpensItBehindTheSettingsPin) {
    show(new MoreScreen(*container));
    // The refusal comes first because it leaves the hub on top, where the second round looks for
    // the row again.
    for (const bool answer : {false, true}) {
        checks.answer = answer;
        checks.asked.clear();
        ZListRow* row = nullptr;
        for (ZListRow* r : top()->findChildren<ZListRow*>())
            if (r->spec().title == QLatin1String("GST invoice")) row = r;
        click(row);
        settle();
        EXPECT_EQ(checks.asked, QStringList{"change settings"});
        EXPECT_EQ(qobject_cast<GstSettingsScreen*>(top()) != nullptr, answer);
    }
    EXPECT_EQ(topTitle(), "GST invoice");
    EXPECT_EQ(qobject_cast<ZPage*>(top())->spec().subtitle, "Tax invoice with CGST and SGST");
}

TEST_F(GstSettingsTest, EachControlStoresItsFieldAndOffHidesTheRestButKeepsIt) {
    open();
    // Clicks toggle the switch, so a page that started switched on would turn the checks below
    // upside down; hence the ASSERT.
    ASSERT_FALSE(stored().gstEnabled);
    EXPECT_FALSE(screen->gstSwitch()->value());
    EXPECT_EQ(screen->gstSwitch()->spec().subtitle, "Bills print as RETAIL BILL");
    EXPECT_TRUE(screen->offBanner()->isVisible());
    EXPECT_FALSE(screen->ratesCard()->isVisible());
    EXPECT_FALSE(screen->gstinBanner()->isVisible());

    click(screen->gstSwitch());
    settle();
    EXPECT_TRUE(stored().gstEnabled);
    EXPECT_TRUE(screen->gstSwitch()->value());
    EXPECT_EQ(screen->gstSwitch()->spec().subtitle, "Bills print as TAX INVOICE");
    EXPECT_FALSE(screen->offBanner()->isVisible());
    EXPECT_TRUE(screen->ratesCard()->isVisible());
    EXPECT_TRUE(screen->gstinBanner()->isVisible());  // the fresh shop has no GSTIN

    EXPECT_EQ(screen->priceMode()->selected(), QVariant(true));
    EXPECT_EQ(modeCaption(), "MRP / inclusive: the customer pays the sticker price; GST is shown inside it.");
    chooseMode(false);
    EXPECT_FALSE(stored().pricesIncludeTax);
    EXPECT_EQ(modeCaption(), "Exclusive: GST is added on top of the item price at checkout.");

    EXPECT_EQ(chipLabels(), (QStringList{"0%", "5%", "18%", "40%"}));
    // No rate has been chosen yet: 5 is what a fresh shop starts with.
    EXPECT_EQ(screen->rates()->selected().toDouble(), 5);
    chooseChip(18);
    EXPECT_EQ(stored().defaultGstRate, 18);
    EXPECT_EQ(screen->rates()->selected().toDouble(), 18);

    // Off hides the card and the banner and keeps what they set; on again shows it as it was.
    click(screen->gstSwitch());
    settle();
    EXPECT_FALSE(stored().gstEnabled);
    EXPECT_FALSE(stored().pricesIncludeTax);
    EXPECT_EQ(stored().defaultGstRate, 18);
    EXPECT_FALSE(screen->ratesCard()->isVisible());
    EXPECT_FALSE(screen->gstinBanner()->isVisible());
    click(screen->gstSwitch());
    settle();
    EXPECT_EQ(screen->priceMode()->selected(), QVariant(false));
    EXPECT_EQ(screen->rates()->selected().toDouble(), 18);

    // The settings stored survive a restart of the controller.
    settings().restore();
    EXPECT_TRUE(stored().gstEnabled);
    EXPECT_EQ(stored().defaultGstRate, 18);
}

TEST_F(GstSettingsTest, AStoredRateOutsideTheStandardOnesGetsItsOwnSelectedChip) {
    struct Case {
        double rate;
        QStringList labels;
    };
    // 12 slots in between 5 and 18; 2.5 is written with two decimals; 0 is a standard rate
    // already, so no fifth chip appears.
    const Case cases[] = {
        {12, {"0%", "5%", "12%", "18%", "40%"}},
        {2.5, {"0%", "2.50%", "5%", "18%", "40%"}},
        {0, {"0%", "5%", "18%", "40%"}},
    };
    update([](AppSettings& s) { s.gstEnabled = true; });
    open();
    // The same page stays open through the cases, so the extra chip of the previous rate must go
    // too: the labels for 2.5 hold no "12%".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        update([&](AppSettings& s) { s.defaultGstRate = c.rate; });
        settle();
        EXPECT_EQ(chipLabels(), c.labels);
        EXPECT_EQ(screen->rates()->selected().toDouble(), c.rate);
        EXPECT_EQ(screen->rates()->options()[screen->rates()->selectedIndex()].label, GstSettingsScreen::rateLabel(c.rate));
    }
}

TEST_F(GstSettingsTest, TheGstinBannerShowsOnlyForAnEmptyGstinAndLeadsToTheShopDetails) {
    update([](AppSettings& s) { s.gstEnabled = true; });
    open();
    struct Case {
        const char* gstin;
        bool banner;
    };
    // The banner depends on the field being empty, not on its being well formed: "NOT A GSTIN"
    // hides it too.
    for (const Case& c : {Case{"", true}, Case{"NOT A GSTIN", false}, Case{"32ABCDE1234F1Z5", false}}) {
        SCOPED_TRACE(c.gstin);
        update([&](AppSettings& s) { s.profile.gstin = QString::fromLatin1(c.gstin); });
        settle();
        EXPECT_EQ(screen->gstinBanner()->isVisible(), c.banner);
    }
    // The last case left a GSTIN in place; clearing it brings back the banner whose button is
    // clicked next.
    update([](AppSettings& s) { s.profile.gstin.clear(); });
    settle();
    click(screen->gstinBanner()->actionButton());
    settle();
    EXPECT_EQ(topTitle(), "Shop details");
}

TEST_F(GstSettingsTest, AFailedStoreIsShownAndTheSwitchKeepsTheStoredValue) {
    open();
    // Broken after the page has opened, so the click on the switch is what meets the failure.
    breakSettingsStore();
    click(screen->gstSwitch());
    settle();
    EXPECT_TRUE(toastText().contains(
        QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder")))
        << toastText().toStdString();
    // A failed write must leave the controller, the switch and the card as they were, or the page
    // would show a setting that was not stored.
    EXPECT_FALSE(stored().gstEnabled);
    EXPECT_FALSE(screen->gstSwitch()->value());
    EXPECT_FALSE(screen->ratesCard()->isVisible());
}

TEST_F(GstSettingsTest, Screenshots) {
    open();
    screenshots(screen, QStringLiteral("gst_settings_off"));
    EXPECT_TRUE(screen->offBanner()->isVisible());
    // 12 is not one of the standard rates, so the pictures include the extra chip.
    update([](AppSettings& s) {
        s.gstEnabled = true;
        s.defaultGstRate = 12;
    });
    settle();
    screenshots(screen, QStringLiteral("gst_settings_on_no_gstin"));
    EXPECT_TRUE(screen->gstinBanner()->isVisible());
    update([](AppSettings& s) { s.profile.gstin = QStringLiteral("32ABCDE1234F1Z5"); });
    settle();
    screenshots(screen, QStringLiteral("gst_settings_on"));
    EXPECT_FALSE(screen->gstinBanner()->isVisible());
    EXPECT_GE(screen->ratesCard()->width(), 300);
}

}  // namespace
