/*
 * Pins down how printer settings are read from stored JSON and how they are worded on screen. A
 * stored paper width is brought to a supported one, which supplies columns and dots unless the
 * settings override them. Stored names for the link and the cut have to match exactly, and
 * anything else falls back to a default instead of failing. The wording tests fix labels and hints
 * literally, so a change of text has to be made here too.
 */
#include "printing/printer_kinds.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

TEST(PaperWidths, NormalizeAndLabel) {
    struct Case {
        int mm;
        int normalized;
        const char* label;
    };
    // Normalizing takes the next supported width up: 60 becomes 76, 77 becomes 80, 81 becomes 112.
    // Zero and negatives end at 58, and anything beyond the largest is held at 112. The label
    // keeps the number it was given, with inches added just for 58, 80 and 112.
    const Case cases[] = {
        {-20, 58, "-20 mm"},          {0, 58, "0 mm"},    {58, 58, "58 mm (2 inch)"}, {60, 76, "60 mm"},
        {76, 76, "76 mm"},            {77, 80, "77 mm"},  {80, 80, "80 mm (3 inch)"}, {81, 112, "81 mm"},
        {100, 112, "100 mm"},         {112, 112, "112 mm (4 inch)"},                  {200, 112, "200 mm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaperWidths::normalize(c.mm), c.normalized) << c.mm;
        EXPECT_EQ(PaperWidths::label(c.mm), QString::fromUtf8(c.label)) << c.mm;
    }
    // A supported width must map to itself, or reading and saving settings again would change the
    // paper.
    for (int mm : PaperWidths::all) EXPECT_EQ(PaperWidths::normalize(mm), mm);
}

TEST(PaperWidths, SettingsOverridesWinOverThePaper) {
    struct Case {
        int width;
        std::optional<int> cols, dots;
        PaperSize expected;
    };
    // Each override stands alone: 80 mm with 40 columns keeps its 576 dots, and 76 mm with 500
    // dots keeps its 42 columns.
    const Case cases[] = {
        {80, 40, {}, {40, 576}}, {80, {}, {}, {48, 576}}, {112, {}, {}, {69, 832}},
        {76, {}, 500, {42, 500}}, {58, 24, 300, {24, 300}},
    };
    for (const Case& c : cases) {
        // Read from the stored form, the way the printing code gets it.
        Json doc{{"paperWidth", c.width}};
        // A key is written only when the case has an override, so the others test an absent key
        // rather than a null.
        if (c.cols) doc["cols"] = *c.cols;
        if (c.dots) doc["dots"] = *c.dots;
        EXPECT_EQ(PrinterSettings::fromJson(doc).paper(), c.expected) << doc.dump();
    }
}

TEST(PrinterKinds, StoredNamesParseExactly) {
    struct Link {
        Json stored;
        PrinterLink link;
    };
    // Case and spaces count: "BLE" and " system" are not recognised, and like null or a number
    // they give ble.
    for (const Link& c : {Link{"BLE", PrinterLink::ble}, Link{"", PrinterLink::ble}, Link{nullptr, PrinterLink::ble},
                          Link{3, PrinterLink::ble}, Link{"spooler", PrinterLink::spooler},
                          Link{"network", PrinterLink::network}, Link{" system", PrinterLink::ble}})
        EXPECT_EQ(PrinterSettings::fromJson(Json{{"link", c.stored}}).link, c.link) << c.stored.dump();

    struct Cut {
        Json stored;
        CutMode cut;
    };
    // Here the fallback is partial, so "Full" with a capital does not select a full cut.
    for (const Cut& c : {Cut{"Full", CutMode::partial}, Cut{"none", CutMode::none}, Cut{"full", CutMode::full},
                         Cut{nullptr, CutMode::partial}, Cut{false, CutMode::partial}})
        EXPECT_EQ(PrinterSettings::fromJson(Json{{"cut", c.stored}}).cut, c.cut) << c.stored.dump();
}

TEST(PrinterKinds, LinksSayWhatScreensShow) {
    struct Case {
        PrinterLink link;
        const char* shownLabel;
        const char* shownHint;
        const char* textForm;
    };
    const Case cases[] = {
        {PrinterLink::ble, "Bluetooth (BLE)", "Most new pocket printers", "PrinterLink.ble"},
        {PrinterLink::classic, "Bluetooth (paired)", "Printers paired in this computer's Bluetooth settings",
         "PrinterLink.classic"},
        {PrinterLink::usb, "USB cable", "A counter printer on an OTG cable", "PrinterLink.usb"},
        {PrinterLink::network, "Wi-Fi / LAN", "A printer with an IP address", "PrinterLink.network"},
        {PrinterLink::system, "Print dialog", "A4 / office printers, any printer this computer knows",
         "PrinterLink.system"},
        {PrinterLink::spooler, "Computer's printer", "A bill printer installed on this computer (USB or Bluetooth)",
         "PrinterLink.spooler"},
    };
    for (const Case& c : cases) {
        // The text form is "PrinterLink." and the enumerator's name, independent of the wording on
        // screen.
        EXPECT_EQ(shownLabel(c.link), c.shownLabel);
        EXPECT_EQ(shownHint(c.link), c.shownHint);
        EXPECT_EQ(textForm(c.link), c.textForm);
        // Nothing shown on this computer speaks of a phone.
        EXPECT_FALSE(toLabel(c.link).contains("phone", Qt::CaseInsensitive)) << c.textForm;
        EXPECT_FALSE(hint(c.link).contains("phone", Qt::CaseInsensitive)) << c.textForm;
    }
    // The list comparison includes the order, with the spooler first. Bluetooth and USB links are
    // absent from it, although their names still have labels above.
    EXPECT_EQ(PrinterLinks::here(),
              (QList<PrinterLink>{PrinterLink::spooler, PrinterLink::network, PrinterLink::system}));

    EXPECT_EQ(toLabel(CutMode::none), "No cut");
    EXPECT_EQ(toLabel(CutMode::partial), "Partial cut");
    EXPECT_EQ(toLabel(CutMode::full), "Full cut");
    EXPECT_EQ(toLabel(PrintMode::auto_), "Automatically");
    EXPECT_EQ(hint(PrintMode::ask), "A Print / Skip choice pops up after every bill");
    EXPECT_EQ(toLabel(PrintMode::manual), "Only when I click Print");
}
