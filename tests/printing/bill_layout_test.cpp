/*
 * Checks the step that turns receipt data and a bill design into a flat list of elements: texts,
 * column rows, rules, gaps, a QR code and images. A fixture shop and sale go through
 * ReceiptBuilder, the result goes through BillLayout::build with a design and a paper width in
 * characters, and the list is dumped as one line per element for comparison. The first tests spell
 * out the full sample bill under each ready design. The later ones switch off all but a few parts
 * to look at one rule at a time, and a sweep over many combinations checks what must hold for each
 * list.
 */
#include "printing/bill_layout.h"

#include <gtest/gtest.h>

#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"

namespace rf = ReceiptFixtures;

namespace {

// The common path of these tests: sale to receipt data to layout. Without a sale it uses the
// fixture's sample for the given settings. A test that changes the sale passes the settings along
// too, because both the preview and the fallback sale are built from st.
QList<BillEl> sampleLayout(const BillDesign& design, int cols = 32, const AppSettings& st = rf::shop(),
                           std::optional<Sale> sale = std::nullopt) {
    return BillLayout::build(ReceiptBuilder::samplePreview(sale.value_or(rf::sample(st)), st), design, cols);
}

// The design with only these parts on, each keeping its style.
BillDesign onlyParts(BillDesign d, std::initializer_list<BillPart> parts) {
    // Parts are switched, not removed, so the order stays the design's and the order of the list
    // given here has no effect. A named part that the design has off, such as classic's logo or
    // customText, is switched on.
    for (PartStyle& p : d.parts) p.on = std::find(parts.begin(), parts.end(), p.part) != parts.end();
    return d;
}

BillDesign withPartSize(BillDesign d, BillPart part, PartSize size) {
    // withPart returns a new design, so the alignment, weight and place of the part stay and only
    // its size differs.
    return d.withPart(part, [size](PartStyle p) {
        p.size = size;
        return p;
    });
}

// The payment link of the sample bill.
const char* const kSampleUpiUri =
    "upi://pay?pa=sree%40okaxis&pn=Sree+Stores&am=220.00&cu=INR&tn=Bill+INV-TEST&tr=INV-TEST";

}  // namespace

TEST(BillLayout, ColsForEachSize) {
    // Small type fits a third more characters, rounded down: 32 * 4 / 3 = 42.67 gives 42, and 48
    // gives 64. Huge halves the count, so 33 gives 16. Large keeps the normal count, and a width
    // of 0 stays 0.
    EXPECT_EQ(BillLayout::colsFor(32, PartSize::small), 42);
    EXPECT_EQ(BillLayout::colsFor(32, PartSize::normal), 32);
    EXPECT_EQ(BillLayout::colsFor(32, PartSize::large), 32);
    EXPECT_EQ(BillLayout::colsFor(33, PartSize::huge), 16);
    EXPECT_EQ(BillLayout::colsFor(48, PartSize::small), 64);
    EXPECT_EQ(BillLayout::colsFor(0, PartSize::huge), 0);
}

TEST(BillLayout, SampleBillUnderTheClassicDesign) {
    // The expected line is built in a named string because the list below takes its c_str(), which
    // must stay valid until the comparison is done.
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    // The amounts hang together: 92 + 84 + 50 = 226, less 6 is 220, and 208.62 taxable plus 11.38
    // GST is 220 again. The rules around TOTAL are double although the design's are dashed, and
    // the upper one takes the place of the rule that would close the pairs above it. "3 items"
    // counts the lines of the bill, not their quantities. Logo and customText are off in classic
    // and leave no trace.
    EXPECT_EQ(rf::dump(sampleLayout(BillDesigns::classic())),
              rf::lines({
                  "text center large bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "text center normal \"Fresh every day\"",
                  "rule dashed",
                  "text center normal bold \"TAX INVOICE\"",
                  "rule dashed",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "rule dashed",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule dashed",
                  "cols normal [\"Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "cols normal [\"Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "cols normal [\"Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "rule dashed",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "cols large bold [\"TOTAL\" 1 left | \"₹220.00\" 1 right]",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule dashed",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule dashed",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal \"3 items\"",
                  "gap 1",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, SampleBillUnderTheCompactDesign) {
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    // Against classic the header note, the column headings and the item count are gone, and TOTAL
    // is a normal-sized row. With the headings off, the items open with one rule instead of two.
    // compact also takes away both gaps, the one before the QR block and the one before the
    // footer.
    EXPECT_EQ(rf::dump(sampleLayout(BillDesigns::compact())),
              rf::lines({
                  "text center normal bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "rule dashed",
                  "text center normal bold \"TAX INVOICE\"",
                  "rule dashed",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "rule dashed",
                  "cols normal [\"Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "cols normal [\"Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "cols normal [\"Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "rule dashed",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "cols normal bold [\"TOTAL\" 1 left | \"₹220.00\" 1 right]",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule dashed",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule dashed",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, SampleBillUnderTheBigTotalDesign) {
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    // A centred total is one text, "TOTAL ₹220.00", because a row with a left and a right cell has
    // nothing to centre. The design's own rules are double here, so the ones around TOTAL look
    // like the others. The column headings stay at normal size; only the shop name and the total
    // are huge.
    EXPECT_EQ(rf::dump(sampleLayout(BillDesigns::bigTotal())),
              rf::lines({
                  "text center huge bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "text center normal \"Fresh every day\"",
                  "rule double_",
                  "text center normal bold \"TAX INVOICE\"",
                  "rule double_",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "rule double_",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule double_",
                  "cols normal [\"Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "cols normal [\"Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "cols normal [\"Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "rule double_",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "text center huge bold \"TOTAL ₹220.00\"",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule double_",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule double_",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal \"3 items\"",
                  "gap 1",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, SampleBillUnderTheGstInvoiceDesign) {
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    // Serial numbers are put in front of the item names, and each item gets a small line with its
    // GST rate. A rate of 0% is printed too, as for the milk. The rate lines come after the price
    // line and stay small while the items part itself is normal. The solid rules of the design do
    // not reach the two around TOTAL, which stay double.
    EXPECT_EQ(rf::dump(sampleLayout(BillDesigns::gstInvoice())),
              rf::lines({
                  "text center large bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "text center normal \"Fresh every day\"",
                  "rule solid",
                  "text center large bold \"TAX INVOICE\"",
                  "rule solid",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "rule solid",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule solid",
                  "cols normal [\"1. Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "text left small \"  GST 5%\"",
                  "cols normal [\"2. Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "text left small \"  GST 0%\"",
                  "cols normal [\"3. Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "text left small \"  GST 18%\"",
                  "rule solid",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "cols large bold [\"TOTAL\" 1 left | \"₹220.00\" 1 right]",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule solid",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule solid",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal \"3 items\"",
                  "gap 1",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, SampleBillUnderTheRestaurantDesign) {
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    // The sale is changed after the fixture has made it, so the same st is passed on below to keep
    // the sale and the shop in step.
    AppSettings st = rf::shop();
    Sale s = rf::sample(st);
    // The spaces are there to be trimmed: the bill shows "Table 4".
    s.tableLabel = QStringLiteral(" Table 4 ");
    s.staff = QStringLiteral("Anu");
    // The table and staff lines both belong to extraInfo and take its large bold style, while the
    // customer line above them stays normal. The item rate is off, so no line starting with "@"
    // follows an item even for quantities above one. TOTAL is huge but left-aligned, so it stays a
    // row of two cells, unlike in the big total design. The item count is off, so the gap follows
    // the balance directly.
    EXPECT_EQ(rf::dump(sampleLayout(BillDesigns::restaurant(), 32, st, s)),
              rf::lines({
                  "text center large bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "text center normal \"Fresh every day\"",
                  "rule dashed",
                  "text center normal bold \"TAX INVOICE\"",
                  "rule dashed",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "text left large bold \"Table 4\"",
                  "text left large bold \"Billed by: Anu\"",
                  "rule dashed",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule dashed",
                  "cols normal [\"Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "cols normal [\"Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "cols normal [\"Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "rule dashed",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "cols huge bold [\"TOTAL\" 1 left | \"₹220.00\" 1 right]",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule dashed",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule dashed",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "gap 1",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, SampleBillUnderTheModernDesign) {
    const std::string qr = std::string("qr normal center \"") + kSampleUpiUri + "\"";
    AppSettings st = rf::shop();
    // A copy, so that setting a logo here does not touch the shared ready design.
    BillDesign design = BillDesigns::modern();
    // Modern has its logo part on, but the part prints nothing without picture data. These 12
    // base64 characters, one of them padding, decode to the 8 bytes named in the expected line.
    design.logoPng = QStringLiteral("iVBORw0KGgo=");  // the PNG signature
    design.logoWidth = 60;
    // The four shop lines are left-aligned, while the header note keeps classic's centre because
    // the design does not change it. A right-aligned total is written as one text, in the same way
    // as a centred one. The logo's width is a percentage and comes from the design, not from the
    // picture.
    EXPECT_EQ(rf::dump(sampleLayout(design, 32, st)),
              rf::lines({
                  "image center 60% 8 bytes",
                  "text left large bold \"Sree Stores\"",
                  "text left normal \"MG Road, Kochi, 682001\"",
                  "text left normal \"Ph: 9847012345\"",
                  "text left normal \"GSTIN: 32ABCDE1234F1Z5\"",
                  "text center normal \"Fresh every day\"",
                  "rule solid",
                  "text center normal bold \"TAX INVOICE\"",
                  "rule solid",
                  "cols normal [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Test customer\"",
                  "rule solid",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule solid",
                  "cols normal [\"Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "cols normal [\"Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "cols normal [\"Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "rule solid",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Discount\" 7 left | \"-₹6.00\" 5 right]",
                  "rule double_",
                  "text right huge bold \"TOTAL ₹220.00\"",
                  "rule double_",
                  "cols normal [\"GST included\" 7 left | \"₹11.38\" 5 right]",
                  "cols normal [\"  Taxable\" 7 left | \"₹208.62\" 5 right]",
                  "cols normal [\"  CGST\" 7 left | \"₹5.69\" 5 right]",
                  "cols normal [\"  SGST\" 7 left | \"₹5.69\" 5 right]",
                  "rule solid",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "rule solid",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal \"3 items\"",
                  "gap 1",
                  "text center normal bold \"Scan to pay by UPI\"",
                  qr.c_str(),
                  "text center normal \"sree@okaxis\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, ReturnDocument) {
    AppSettings st = rf::shop();
    // A return has its own builder but goes through the same layout, so the design applies to it
    // unchanged. The phone number is passed in separately and appears under the customer's name.
    const ReceiptData d = ReceiptBuilder::forReturn(rf::aReturn(), st, QStringLiteral("9000000001"));
    // No pair stands between the items and the total, so the items' closing rule is the
    // rule above TOTAL.
    EXPECT_EQ(rf::dump(BillLayout::build(d, BillDesigns::classic(), 32)),
              rf::lines({
                  "text center large bold \"Sree Stores\"",
                  "text center normal \"MG Road, Kochi, 682001\"",
                  "text center normal \"Ph: 9847012345\"",
                  "text center normal \"Fresh every day\"",
                  "rule dashed",
                  "text center normal bold \"GOODS RETURN\"",
                  "rule dashed",
                  "cols normal [\"Return: RET-0007\" 1 left | \"5 Jan 9:05 AM\" 1 right]",
                  "text left normal \"Ravi\"",
                  "text left normal \"Ph: 9000000001\"",
                  "text left normal \"Against bill: INV-0042\"",
                  "text left normal \"Taken back by: Anu\"",
                  "rule dashed",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule dashed",
                  "cols normal [\"Biscuit\" 6 left | \"2\" 2 right | \"₹20.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
                  "rule dashed",
                  "cols large bold [\"TOTAL\" 1 left | \"₹20.00\" 1 right]",
                  "rule double_",
                  "cols normal bold [\"Refund (Cash)\" 7 left | \"₹20.00\" 5 right]",
                  "text left normal \"Reason: Damaged\"",
                  "text center normal \"1 item\"",
                  "gap 1",
                  "text center normal \"Thank you, visit again!\"",
                  "text center small \"Billed with zarvel\"",
              }));
}

TEST(BillLayout, NoGstMeansNoGstinTaxOrRates) {
    AppSettings st = rf::shop();
    Sale s = rf::sample(st);
    s.gstApplied = false;  // the bill's own flag, whatever the shop's setting
    // Both the shop's and the customer's GSTIN are now there to print, so their absence below
    // comes from the flag and not from missing data.
    s.customerGstin = QStringLiteral("32AAAAA0000A1Z5");
    s.customerPhone = QStringLiteral("9000000001");
    // The design asks for GST rates per item and has the tax part on, so the bill's flag has to
    // win over the design. The list's order does not matter; the parts print in the design's
    // order.
    const BillDesign design =
        onlyParts(BillDesigns::gstInvoice(), {BillPart::gstin, BillPart::customer, BillPart::tax, BillPart::items});
    // The serial numbers stay because they have nothing to do with tax. The items are the last
    // part that prints, so the rule that would close them is trimmed from the end of the list.
    EXPECT_EQ(rf::dump(sampleLayout(design, 32, st, s)),
              rf::lines({
                  "text left normal \"Test customer\"",
                  "text left normal \"Ph: 9000000001\"",
                  "rule solid",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule solid",
                  "cols normal [\"1. Sugar 1kg\" 6 left | \"2kg\" 2 right | \"₹92.00\" 4 right]",
                  "text left normal \"  @₹46.00/kg\"",
                  "cols normal [\"2. Milk 500ml\" 6 left | \"3pkt\" 2 right | \"₹84.00\" 4 right]",
                  "text left normal \"  @₹28.00/pkt\"",
                  "cols normal [\"3. Biscuit\" 6 left | \"5\" 2 right | \"₹50.00\" 4 right]",
                  "text left normal \"  @₹10.00 each\"",
              }));

    // Only the flag changes between the two layouts, so whatever appears now is due to it. The
    // checks look for the shop's number, the customer's number, the tax block and the per-item
    // rate one by one.
    s.gstApplied = true;
    const std::string withGst = rf::dump(sampleLayout(design, 32, st, s));
    EXPECT_NE(withGst.find("\"GSTIN: 32ABCDE1234F1Z5\""), std::string::npos);
    EXPECT_NE(withGst.find("\"GSTIN: 32AAAAA0000A1Z5\""), std::string::npos);
    EXPECT_NE(withGst.find("\"GST included\" 7 left | \"₹11.38\""), std::string::npos);
    EXPECT_NE(withGst.find("\"  CGST\" 7 left"), std::string::npos);
    EXPECT_NE(withGst.find("\"  GST 18%\""), std::string::npos);
}

TEST(BillLayout, BillInfoSharesARowOnlyWhenBothTextsFit) {
    // "Bill: INV-TEST" (14) and "5 Jan 9:05 AM" (13) need 28 characters.
    const char* row = "cols %1 [\"Bill: INV-TEST\" 1 left | \"5 Jan 9:05 AM\" 1 right]\n";
    // The two texts are both left-aligned when they do not share a row, so the date loses its
    // place on the right. %1 stands for the size name and is filled in for both lines at once.
    const char* twoLines = "text left %1 \"Bill: INV-TEST\"\ntext left %1 \"5 Jan 9:05 AM\"\n";
    struct Case {
        int cols;
        PartSize size;
        const char* want;
    };
    // The width that counts is that of the chosen size. 28 fits exactly and 27 does not. Huge
    // halves 32 to 16, which is too narrow, but 56 gives 28. Small turns 21 into 28, a row, and 20
    // into 26, two lines. Large has the same count as normal, so 28 is enough.
    const Case cases[] = {
        {32, PartSize::normal, row},     {28, PartSize::normal, row}, {27, PartSize::normal, twoLines},
        {32, PartSize::huge, twoLines},  {56, PartSize::huge, row},   {21, PartSize::small, row},
        {20, PartSize::small, twoLines}, {28, PartSize::large, row},
    };
    for (const Case& c : cases) {
        // With billInfo as the only part on there is no neighbour to be set off from, so no rule
        // appears around the row.
        const BillDesign d =
            withPartSize(onlyParts(BillDesigns::classic(), {BillPart::billInfo}), BillPart::billInfo, c.size);
        EXPECT_EQ(rf::dump(sampleLayout(d, c.cols)), QString::fromLatin1(c.want).arg(toName(c.size)).toStdString())
            << c.cols << " " << toName(c.size).toStdString();
    }
}

TEST(BillLayout, LongAndMalayalamLabelsTakeALineOfTheirOwn) {
    AppSettings st = rf::shop();
    // With GST off no tax text can mix into the item lines, so what remains is the label and price
    // layout alone.
    st.gstEnabled = false;
    st.billLanguage = BillLanguage::both;
    Sale s = rf::sample(st);
    // The name cell has 6 of the row's 12 shares, so at 32 columns it is 16 wide, and a label must
    // be shorter than that to stay in the row. The last entry shows that the printed length
    // decides, not the stored one.
    s.items = {
        rf::item(QStringLiteral("Basmati Rice Long"), 120, 1, QStringLiteral("kg")),  // 17 >= 16
        rf::item(QStringLiteral("Basmati Rice 5k"), 90, 1, QStringLiteral("kg")),     // 15: fits
        rf::item(QStringLiteral("Tea"), 12.5, 2, QStringLiteral("pc"), QStringLiteral("ചായ")),
        rf::item(QStringLiteral("Combo \u20B999 pack\u2026"), 80, 1),  // 15 as stored, 19 printed
    };
    // The serials belong to an item with a quantity of one, which has no price line, so their
    // small line follows the item's row directly.
    s.items[1].serials = {QStringLiteral("A1"), QStringLiteral("B2")};
    const BillDesign items = onlyParts(BillDesigns::classic(), {BillPart::items});
    // When a long label takes its own line, the free name cell holds the rate, even for a quantity
    // of one; it then has no unit after it. An item that fits keeps its label in the row and gets
    // a rate line only for other quantities. The unit "pc" is not printed: the quantity is a bare
    // 2 and the rate says "each". With both languages the Malayalam name follows as a line below
    // the rate.
    EXPECT_EQ(rf::dump(sampleLayout(items, 32, st, s)),
              rf::lines({
                  "rule dashed",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule dashed",
                  "text left normal \"Basmati Rice Long\"",
                  "cols normal [\"  @₹120.00\" 6 left | \"1kg\" 2 right | \"₹120.00\" 4 right]",
                  "cols normal [\"Basmati Rice 5k\" 6 left | \"1kg\" 2 right | \"₹90.00\" 4 right]",
                  "text left small \"  SN: A1, B2\"",
                  "cols normal [\"Tea\" 6 left | \"2\" 2 right | \"₹25.00\" 4 right]",
                  "text left normal \"  @₹12.50 each\"",
                  "text left normal \"ചായ\"",
                  "text left normal \"Combo ₹99 pack…\"",
                  "cols normal [\"  @₹80.00\" 6 left | \"1\" 2 right | \"₹80.00\" 4 right]",
              }));

    // In Malayalam alone the label is Malayalam, and a Malayalam label is always long;
    // with the rate off its row starts empty.
    st.billLanguage = BillLanguage::malayalam;
    // With units off, the quantity is 2 and not "2cup", so the unit cannot hide in the expected
    // row.
    st.showItemUnits = false;
    s.items = {rf::item(QStringLiteral("Tea"), 12.5, 2, QStringLiteral("cup"), QStringLiteral("ചായ"))};
    // A copy, because items is used unchanged in the first comparison below and only the second
    // one wants the rate and the headings off.
    BillDesign noRate = items;
    noRate.items.rate = false;
    noRate.items.header = false;
    EXPECT_EQ(rf::dump(sampleLayout(items, 32, st, s)),
              rf::lines({
                  "rule dashed",
                  "cols normal bold [\"Item\" 6 left | \"Qty\" 2 right | \"Amount\" 4 right]",
                  "rule dashed",
                  "text left normal \"ചായ\"",
                  "cols normal [\"  @₹12.50\" 6 left | \"2\" 2 right | \"₹25.00\" 4 right]",
              }));
    // The name cell is kept though it is empty, so the quantity and the amount stay under each
    // other from item to item. Without the headings only the single opening rule is left.
    EXPECT_EQ(rf::dump(sampleLayout(noRate, 32, st, s)),
              rf::lines({
                  "rule dashed",
                  "text left normal \"ചായ\"",
                  "cols normal [\"\" 6 left | \"2\" 2 right | \"₹25.00\" 4 right]",
              }));
}

TEST(BillLayout, RateLineOnlyForQuantitiesOtherThanOne) {
    AppSettings st = rf::shop();
    Sale s = rf::sample(st);
    // The soap has a quantity of one, where the rate would repeat the amount, so it gets no rate
    // line. The rice shows 52 * 1.5 = 78.00, and its quantity is written with two decimals because
    // it is not whole.
    s.items = {rf::item(QStringLiteral("Soap"), 30, 1),
               rf::item(QStringLiteral("Rice"), 52, 1.5, QStringLiteral("kg"))};
    BillDesign d = onlyParts(BillDesigns::classic(), {BillPart::items});
    d.items.header = false;
    // Huge leaves 16 columns, of which the name cell has half. Both names have 4 letters and stay
    // below 8, so the rows are not split into label and price.
    d = withPartSize(d, BillPart::items, PartSize::huge);  // the rate line drops to normal
    EXPECT_EQ(rf::dump(sampleLayout(d, 32, st, s)),
              rf::lines({
                  "rule dashed",
                  "cols huge [\"Soap\" 6 left | \"1\" 2 right | \"₹30.00\" 4 right]",
                  "cols huge [\"Rice\" 6 left | \"1.50kg\" 2 right | \"₹78.00\" 4 right]",
                  "text left normal \"  @₹52.00/kg\"",
              }));
}

TEST(BillLayout, LogoOnlyFromValidBase64) {
    struct Case {
        const char* logo;
        const char* want;
    };
    // Only data that decodes to at least one byte gives an image. Text with characters outside the
    // alphabet, an empty text and padding alone all drop the logo without leaving a blank element.
    // 50 is the width classic stores when nobody sets one.
    const Case cases[] = {
        {"iVBORw0KGgo=", "image left 50% 8 bytes\n"},
        {"not base64!", ""},
        {"", ""},
        {"====", ""},
    };
    for (const Case& c : cases) {
        BillDesign d = onlyParts(BillDesigns::classic(), {BillPart::logo});
        // Classic centres its logo. Moving it left shows that the image takes its alignment from
        // the part's style.
        d = d.withPart(BillPart::logo, [](PartStyle p) {
            p.align = PartAlign::left;
            return p;
        });
        d.logoPng = QString::fromLatin1(c.logo);
        EXPECT_EQ(rf::dump(sampleLayout(d)), c.want) << c.logo;
    }
    BillDesign d = onlyParts(BillDesigns::classic(), {BillPart::logo});
    d.logoPng = QStringLiteral("iVBORw0KGgo=");
    const QList<BillEl> els = sampleLayout(d);
    // Fatal, because the next line reads the first element and must not do so on an empty list.
    ASSERT_EQ(els.size(), 1);
    // The dump shows only the number of bytes, so the content is compared here. std::get throws if
    // the element is not an image, which also fails the test.
    EXPECT_EQ(std::get<ImageEl>(els[0]).bytes, QByteArray("\x89PNG\r\n\x1a\n"));
}

TEST(BillLayout, UpiQrNeedsTheLinkAndThePrintSwitch) {
    const std::string qr = std::string("qr large center \"") + kSampleUpiUri + "\"";
    // The heading, the code and the payment address come and go together, so the expected block is
    // written once and reused with and without its gap.
    const std::string printed =
        rf::lines({"text center normal bold \"Scan to pay by UPI\"", qr.c_str(), "text center normal \"sree@okaxis\""});
    struct Case {
        const char* what;
        bool upiOn, print, compact;
        std::string want;
    };
    // The link needs UPI to be on in the shop, and printing it needs the separate switch; either
    // one off removes the whole block, gap included. The gap in the first row is the first element
    // of the list and stays: trimming is done at the end only.
    const Case cases[] = {
        {"printed", true, true, false, "gap 1\n" + printed},
        {"compact: no gap", true, true, true, printed},
        {"print switch off", true, false, false, ""},
        {"UPI off", false, true, false, ""},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.upiEnabled = c.upiOn;
        st.printUpiQr = c.print;
        BillDesign d = onlyParts(BillDesigns::classic(), {BillPart::upiQr});
        // Classic's code is normal-sized. The size comes from the design's qrSize and not from the
        // size of the upiQr part, so the heading above the code stays normal.
        d.qrSize = PartSize::large;
        d.compact = c.compact;
        EXPECT_EQ(rf::dump(sampleLayout(d, 32, st)), c.want) << c.what;
    }
}

TEST(BillLayout, EveryPartOffGivesNothing) {
    BillDesign d = BillDesigns::classic();
    // The parts are all still in the list, only off. An empty result shows that no rule or gap is
    // added without a part that prints.
    for (PartStyle& p : d.parts) p.on = false;
    EXPECT_TRUE(sampleLayout(d).isEmpty());
}

TEST(BillLayout, RulesNoneLeavesNoRuleAnywhere) {
    for (const BillDesign& ready : BillDesigns::all()) {
        BillDesign d = ready;
        // The other styles leave the rules around TOTAL double. none is the exception that removes
        // those as well.
        d.rules = RuleStyle::none;
        const QList<BillEl> els = sampleLayout(d);
        for (const BillEl& e : els) EXPECT_FALSE(std::holds_alternative<RuleEl>(e)) << describe(e).toStdString();
        const std::string text = rf::dump(els);
        // A layout that came out empty would pass the loop above without checking anything, so the
        // total has to be there.
        EXPECT_NE(text.find("TOTAL"), std::string::npos) << d.id.toStdString();
    }
}

TEST(BillLayout, ShopNameFallsBackToTheProductName) {
    struct Case {
        const char* name;
        const char* nameMl;
        BillLanguage language;
        const char* want;
    };
    // The product name steps in only for a name that is truly empty; one of spaces is trimmed away
    // and prints nothing. The Malayalam name is trimmed too, is ignored in English and adds a
    // second line when both languages are on. If it is blank, a Malayalam bill falls back to the
    // other name.
    const Case cases[] = {
        {"", "", BillLanguage::english, "text center large bold \"zarvel\"\n"},
        {"   ", "", BillLanguage::english, ""},
        {"Sree", " ശ്രീ ", BillLanguage::english, "text center large bold \"Sree\"\n"},
        {"Sree", " ശ്രീ ", BillLanguage::both, "text center large bold \"Sree\"\ntext center large bold \"ശ്രീ\"\n"},
        {"Sree", "  ", BillLanguage::malayalam, "text center large bold \"Sree\"\n"},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.profile.businessName = QString::fromUtf8(c.name);
        st.businessNameMl = QString::fromUtf8(c.nameMl);
        st.billLanguage = c.language;
        // All other parts are off, so the expected text is the complete layout and an extra line
        // would show.
        EXPECT_EQ(rf::dump(sampleLayout(onlyParts(BillDesigns::classic(), {BillPart::shopName}), 32, st)), c.want)
            << c.name;
    }
}

TEST(BillLayout, ExtraInfoPaymentExtrasAndOwnLines) {
    AppSettings st = rf::shop();
    st.upiEnabled = false;
    Sale s = rf::sample(st);
    s.priceList = PriceList::special;
    // A label of spaces counts as no label, so extraInfo has only the price list line to show.
    s.tableLabel = QStringLiteral("  ");
    // A negative rounding puts the minus sign before the currency sign, as the discount does. The
    // zero discount on the next line drops its row completely.
    s.roundOff = -0.4;
    s.discount = 0;
    s.gstApplied = false;
    // The two point values show both number forms: a whole 20 has no decimals, while 2.5 becomes
    // "+2.50" with a plus sign because the points are gained.
    s.pointsUsed = 20;
    s.pointsEarned = 2.5;
    s.note = QStringLiteral("a sale's own note is never printed");
    // upiQr is on here but UPI is off in the settings, so it must add nothing between the balance
    // and the custom text. customText is off in classic and is switched on by being listed.
    BillDesign d = onlyParts(BillDesigns::classic(), {BillPart::extraInfo, BillPart::totals, BillPart::grandTotal,
                                                      BillPart::payment, BillPart::upiQr, BillPart::customText});
    // Each line is trimmed and blank lines are dropped, which leaves two. The control character
    // turns into a space, so the last line reads "Home delivery d". The literal is split in two
    // because \x1b followed directly by d would be read as one longer hex escape.
    d.customText = QStringLiteral(
        "  Open 8 to 8 \n\n  \nHome delivery\x1b"
        "d");
    // TOTAL still shows 220.00 although the subtotal and the rounding now differ from the
    // fixture's: the layout prints the sale's stored total and does not add up the rows.
    EXPECT_EQ(rf::dump(sampleLayout(d, 32, st, s)),
              rf::lines({
                  "text left normal \"Rates: Special\"",
                  "cols normal [\"Subtotal\" 7 left | \"₹226.00\" 5 right]",
                  "cols normal [\"Round off\" 7 left | \"-₹0.40\" 5 right]",
                  "rule double_",
                  "cols large bold [\"TOTAL\" 1 left | \"₹220.00\" 1 right]",
                  "rule double_",
                  "cols normal [\"Paid (Cash)\" 7 left | \"₹220.00\" 5 right]",
                  "cols normal [\"Change\" 7 left | \"₹30.00\" 5 right]",
                  "cols normal [\"Paid with points\" 7 left | \"20\" 5 right]",
                  "cols normal bold [\"Points earned\" 7 left | \"+2.50\" 5 right]",
                  "rule dashed",
                  "text left normal bold \"Test customer's khata at this bill\"",
                  "cols normal [\"Old balance\" 7 left | \"₹500.00\" 5 right]",
                  "cols normal bold [\"Total balance due\" 7 left | \"₹500.00\" 5 right]",
                  "text center normal \"Open 8 to 8\"",
                  "text center normal \"Home delivery d\"",
              }));
}

TEST(BillLayout, NeverEndsInARuleOrGapNorRepeatsARule) {
    // Two values for each of five choices give 32 sales, and two returns follow, so each design
    // below meets 34 bills with different parts empty.
    QList<ReceiptData> bills;
    for (const bool gst : {false, true})
        for (const bool upi : {false, true})
            for (const double discount : {0.0, 6.0})
                for (const double roundOff : {0.0, 0.4})
                    for (const std::optional<double> khata : {std::optional<double>{}, std::optional(300.0)}) {
                        AppSettings s = rf::shop();
                        s.gstEnabled = gst;
                        s.upiEnabled = upi;
                        // Ties a second change to the discount: the bills without one also have no
                        // footer text, so something else has to end the list.
                        if (discount == 0) s.receiptFooter.clear();
                        Sale sale = rf::sample(s);
                        sale.discount = discount;
                        sale.roundOff = roundOff;
                        // With a balance given the bill is on credit and nothing is paid; without
                        // one it is fully paid by UPI. Both forms of the payment part are covered
                        // that way.
                        sale.paymentMethod = khata ? PaymentMethod::credit : PaymentMethod::upi;
                        sale.paidAmount = khata ? 0 : sale.total;
                        bills << ReceiptBuilder::build(sale, s, khata);
                    }
    bills << ReceiptBuilder::forReturn(rf::aReturn(), rf::shop(), std::nullopt);
    SaleReturn noItems = rf::aReturn();
    // Without items there is nothing between the opening and the closing rule of that part, which
    // is where two rules could meet.
    noItems.items.clear();
    bills << ReceiptBuilder::forReturn(noItems, rf::shop(), std::nullopt);

    // The part moved last, so that its rules or gap end the list before trimming.
    const auto last = [](BillDesign d, BillPart part) {
        // Four parts stay on: the items bring rules, the total brings its own, and the QR code and
        // footer bring gaps.
        d = onlyParts(d, {BillPart::items, BillPart::grandTotal, BillPart::upiQr, BillPart::footer});
        // indexOf compares whole entries, so the style is looked up after onlyParts has set the on
        // flags; an entry from before would no longer be equal and would not be found. The move
        // goes behind the parts that are off as well, which makes it the last to print.
        d.parts.move(d.parts.indexOf(d.style(part)), d.parts.size() - 1);
        return d;
    };
    for (const BillDesign& ready : BillDesigns::all())
        for (const RuleStyle rules : {RuleStyle::dashed, RuleStyle::solid, RuleStyle::double_, RuleStyle::none})
            for (const bool compact : {false, true}) {
                BillDesign d = ready;
                d.rules = rules;
                d.compact = compact;
                // Each setting is tried as the ready design has it and with the items or the
                // footer at the end. With 6 ready designs, 4 rule styles, 2 spacings, 34 bills and
                // 2 widths that makes 9792 layouts.
                for (const BillDesign& design : {d, last(d, BillPart::items), last(d, BillPart::footer)})
                    for (const ReceiptData& bill : bills)
                        for (const int cols : {32, 48}) {
                            const QList<BillEl> els = BillLayout::build(bill, design, cols);
                            // A lambda, because gtest evaluates the streamed message only on
                            // failure; dumping each layout up front would be wasted work.
                            const auto where = [&] {
                                return design.id.toStdString() + " " + toName(rules).toStdString() + "\n" + rf::dump(els);
                            };
                            // Fatal, since the next check reads els.last(), which needs a list
                            // that is not empty. The total is on in each of these designs, so
                            // there is always something to print.
                            ASSERT_FALSE(els.isEmpty()) << where();
                            EXPECT_FALSE(std::holds_alternative<RuleEl>(els.last()) ||
                                         std::holds_alternative<GapEl>(els.last()))
                                << where();
                            // Starts at 1 to look back at the neighbour before. Two rules in a row
                            // fail even when their styles differ, such as a dashed one before the
                            // double one above TOTAL.
                            for (qsizetype i = 1; i < els.size(); ++i)
                                EXPECT_FALSE(std::holds_alternative<RuleEl>(els[i]) &&
                                             std::holds_alternative<RuleEl>(els[i - 1]))
                                    << where();
                            if (compact) {
                                for (const BillEl& e : els) EXPECT_FALSE(std::holds_alternative<GapEl>(e)) << where();
                            }
                        }
            }
}

TEST(BillLayout, DescribeWritesEveryKindOnOneLine) {
    // One element of each kind, with values that tell their fields apart. Several expectations
    // above rest on these texts, so a change in the wording breaks them as well.
    const QList<BillEl> els{
        TextEl{QStringLiteral("two\nlines"), PartAlign::right, PartSize::small, false},
        ColsEl{{Cell{QStringLiteral("a"), 3, PartAlign::center}}, PartSize::huge, true},
        RuleEl{RuleStyle::none},
        GapEl{1},
        QrEl{QStringLiteral("x"), PartSize::large, PartAlign::left},
        ImageEl{QByteArray(3, 'a'), 20, PartAlign::right},
    };
    // The line break inside the text is written as a backslash and an n, so an element never
    // spreads over two lines of the dump. bold is written only when it is set, and an image shows
    // its size in bytes instead of its data.
    EXPECT_EQ(rf::dump(els), rf::lines({
                                 "text right small \"two\\nlines\"",
                                 "cols huge bold [\"a\" 3 center]",
                                 "rule none",
                                 "gap 1",
                                 "qr large left \"x\"",
                                 "image right 20% 3 bytes",
                             }));
}
