// Numbers of the settings and of stored cart lines held in the ranges their meaning allows.
#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "data/sale_calculator.h"

#include <gtest/gtest.h>

#include <climits>

using Json = nlohmann::ordered_json;

// Each case stores only the keys it names, so the other columns show the defaults beside it: no
// own dots or columns, and 2 feed lines. A zero or negative size counts as not set, and paper()
// then takes the roll's own 32 columns and 384 dots. A positive size is pulled into range instead:
// 100 dots become 256, 10 columns become 24, and 1e300 dots end at 1024.
TEST(SettingRanges, PrinterNumbersAreClampedAndNoSizeIsRefused) {
    const struct {
        const char* name;
        Json stored;
        std::optional<int> dots, cols;
        int feed;
        PaperSize paper;  // on the default 58 mm roll
    } cases[] = {
        {"negative dots", {{"dots", -5}}, std::nullopt, std::nullopt, 2, {32, 384}},
        {"no columns", {{"cols", 0}}, std::nullopt, std::nullopt, 2, {32, 384}},
        {"negative columns", {{"cols", -40}}, std::nullopt, std::nullopt, 2, {32, 384}},
        {"feed INT_MIN", {{"feedLines", INT_MIN}}, std::nullopt, std::nullopt, 0, {32, 384}},
        {"feed past ten", {{"feedLines", 25}}, std::nullopt, std::nullopt, 10, {32, 384}},
        {"huge dots and columns", {{"dots", 1e300}, {"cols", INT_MAX}}, 1024, 96, 2, {96, 1024}},
        {"narrow", {{"dots", 100}, {"cols", 10}}, 256, 24, 2, {24, 256}},
        {"in range", {{"dots", 500}, {"cols", 40}, {"feedLines", 0}}, 500, 40, 0, {40, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrinterSettings s = PrinterSettings::fromJson(c.stored);
        EXPECT_EQ(s.dots, c.dots);
        EXPECT_EQ(s.cols, c.cols);
        EXPECT_EQ(s.feedLines, c.feed);
        EXPECT_EQ(s.paper(), c.paper);
    }
    // A record built in code is laid out with the same ranges.
    PrinterSettings raw;
    // These fields are set without fromJson, so paper() itself has to pass over the 0 and the -1
    // and use the 80 mm roll's 48 columns and 576 dots.
    raw.paperWidth = 80;
    raw.cols = 0;
    raw.dots = -1;
    raw.feedLines = -3;
    EXPECT_EQ(raw.paper(), (PaperSize{48, 576}));
    const PrinterSettings held = raw.clamped();
    EXPECT_EQ(held.cols, std::nullopt);
    EXPECT_EQ(held.dots, std::nullopt);
    EXPECT_EQ(held.feedLines, 0);
}

TEST(SettingRanges, GstRatesStayBetweenZeroAndAHundred) {
    const struct {
        const char* name;
        double stored, read;
    } cases[] = {
        {"1e308", 1e308, 100}, {"above a hundred", 150, 100}, {"negative", -5, 0},
        {"odd but valid", 12.5, 12.5}, {"zero", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(AppSettings::fromJson(Json{{"defaultGstRate", c.stored}}).defaultGstRate, c.read);
        // Starting from a full synced map leaves the rate as the one value that differs when it is
        // applied.
        Json map = SyncShop::of(AppSettings{});
        map["defaultGstRate"] = c.stored;
        EXPECT_DOUBLE_EQ(SyncShop::apply(AppSettings{}, map).defaultGstRate, c.read);
        EXPECT_DOUBLE_EQ(CartLine::fromJson(Json{{"gst", c.stored}}).gstRate, c.read);
    }

    // A line whose rate is beyond a hundred is taxed at a hundred, never at infinity.
    CartLine line;
    line.unitPrice = 200;
    line.qty = 1;
    line.gstRate = 1e308;
    // The tax lies inside the price here: at a rate held to 100, 200 / (1 + 1) leaves 100 taxable
    // and 100 of tax, and the total stays 200.
    const SaleTotals t = SaleCalculator::compute({line}, BillTaxRules{true, true, false}, 0);
    EXPECT_DOUBLE_EQ(t.taxable, 100);
    EXPECT_DOUBLE_EQ(t.cgst + t.sgst, 100);
    EXPECT_DOUBLE_EQ(t.total, 200);
}
