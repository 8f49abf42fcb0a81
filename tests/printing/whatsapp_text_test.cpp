/*
 * Pins down the plain-text receipt meant for WhatsApp, line by line. Each test adjusts shop
 * settings and a sale or return, has ReceiptBuilder turn them into receipt data, and compares the
 * text made from that data with the expected lines. Some tests compare the whole text, others just
 * the part their settings change. The asterisks and underscores in the expected lines are
 * WhatsApp's marks for bold and italic.
 */
#include <gtest/gtest.h>

#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"

namespace rf = ReceiptFixtures;

namespace {

// Positions in the returned string count UTF-8 bytes, not characters, which matters to the tests
// that cut it with find and substr.
std::string whatsappOf(const ReceiptData& d) { return ReceiptBuilder::whatsappText(d).toStdString(); }

}  // namespace

TEST(WhatsappText, SampleBill) {
    const AppSettings st = rf::shop();
    // The figures hang together: 92 + 84 + 50 = 226, less 6 is 220, and 208.62 + 5.69 + 5.69 =
    // 220. The bill is fully paid, so the khata balance stays at 500. The link carries the bill's
    // total and uses its number as the reference.
    EXPECT_EQ(whatsappOf(ReceiptBuilder::samplePreview(rf::sample(st), st)),
              rf::lines({
                  "*Sree Stores*",
                  "MG Road, Kochi, 682001",
                  "Ph: 9847012345",
                  "GSTIN: 32ABCDE1234F1Z5",
                  "",
                  "*TAX INVOICE*",
                  "Bill: INV-TEST",
                  "Date: Jan 5, 2025 9:05 AM",
                  "Customer: Test customer",
                  "------------------------",
                  "Sugar 1kg",
                  "  2 kg × ₹46.00 = ₹92.00",
                  "Milk 500ml",
                  "  3 pkt × ₹28.00 = ₹84.00",
                  "Biscuit",
                  "  5 pc × ₹10.00 = ₹50.00",
                  "------------------------",
                  "Subtotal: ₹226.00",
                  "Discount: -₹6.00",
                  "*TOTAL: ₹220.00*",
                  "GST included: ₹11.38",
                  "  Taxable: ₹208.62",
                  "  CGST: ₹5.69",
                  "  SGST: ₹5.69",
                  "Paid (Cash): ₹220.00",
                  "Change: ₹30.00",
                  "",
                  "*Test customer's khata at this bill*",
                  "Old balance: ₹500.00",
                  "*Total balance due: ₹500.00*",
                  "",
                  "Pay by UPI: sree@okaxis",
                  "upi://pay?pa=sree%40okaxis&pn=Sree+Stores&am=220.00&cu=INR&tn=Bill+INV-TEST&tr=INV-TEST",
                  "",
                  "Thank you, visit again!",
                  "_Billed with zarvel_",
              }));
}

TEST(WhatsappText, ReturnWithItsReasonAndBill) {
    AppSettings st = rf::shop();
    // With units off, the item line reads "2 × ₹10.00" where it would otherwise name the unit
    // after the quantity.
    st.showItemUnits = false;
    SaleReturn r = rf::aReturn();
    r.refundMethod = RefundMethod::khata;
    // The total is expected to stay ₹20.00 beside a round-off of +₹0.30, so the text prints the
    // stored figures and does not add them up again. The plus sign is written out.
    r.roundOff = 0.3;
    EXPECT_EQ(whatsappOf(ReceiptBuilder::forReturn(r, st, QStringLiteral("9000000001"))),
              rf::lines({
                  "*Sree Stores*",
                  "MG Road, Kochi, 682001",
                  "Ph: 9847012345",
                  "",
                  "*GOODS RETURN*",
                  "Return: RET-0007",
                  "Against bill: INV-0042",
                  "Date: Jan 5, 2025 9:05 AM",
                  "Customer: Ravi",
                  "Ph: 9000000001",
                  "Taken back by: Anu",
                  "------------------------",
                  "Biscuit",
                  "  2 × ₹10.00 = ₹20.00",
                  "------------------------",
                  "Subtotal: ₹20.00",
                  "Round off: +₹0.30",
                  "*TOTAL: ₹20.00*",
                  "*Taken off khata: ₹20.00*",
                  "Reason: Damaged",
                  "",
                  "Thank you, visit again!",
                  "_Billed with zarvel_",
              }));
}

// Shows what falls away or falls back when little is set. A shop without a name is headed
// "zarvel", and a blank footer gives no thank-you line. Neither the shop's GSTIN nor the
// customer's is printed, although both are filled in, because GST is not turned on here.
TEST(WhatsappText, NamelessShopWithoutGstOrExtras) {
    AppSettings st;
    st.profile.gstin = QStringLiteral("32ABCDE1234F1Z5");
    st.receiptFooter = QStringLiteral("  ");
    Sale s;
    s.billNo = QStringLiteral("INV-0009");
    // Half past midnight has to come out as 12:30 AM, not 0:30.
    s.createdAt = QDateTime(QDate(2025, 12, 31), QTime(0, 30));
    s.customerName = QStringLiteral("Ravi");
    s.customerGstin = QStringLiteral("32AAAAA0000A1Z5");
    // The label is printed trimmed and on a line of its own, without a caption.
    s.tableLabel = QStringLiteral(" Parcel 2 ");
    s.priceList = PriceList::wholesale;
    s.paymentMethod = PaymentMethod::upi;
    s.items = {rf::item(QStringLiteral("Tea"), 12.5, 2)};
    s.subtotal = s.total = s.paidAmount = 25;
    EXPECT_EQ(whatsappOf(ReceiptBuilder::build(s, st, std::nullopt)), rf::lines({
                                                                          "*zarvel*",
                                                                          "",
                                                                          "*RETAIL BILL*",
                                                                          "Bill: INV-0009",
                                                                          "Date: Dec 31, 2025 12:30 AM",
                                                                          "Customer: Ravi",
                                                                          "Parcel 2",
                                                                          "Rates: Wholesale",
                                                                          "------------------------",
                                                                          "Tea",
                                                                          "  2 pc × ₹12.50 = ₹25.00",
                                                                          "------------------------",
                                                                          "*TOTAL: ₹25.00*",
                                                                          "Paid (UPI): ₹25.00",
                                                                          "",
                                                                          "_Billed with zarvel_",
                                                                      }));
}

// With both languages on, the Malayalam shop name follows the English one, and each item takes
// three lines: name, Malayalam name, then quantity and price. Turning GST off also changes the
// heading from TAX INVOICE to RETAIL BILL.
TEST(WhatsappText, BothLanguagesGiveThreeLinesAnItem) {
    AppSettings st = rf::shop();
    st.gstEnabled = false;
    st.upiEnabled = false;
    st.billLanguage = BillLanguage::both;
    st.businessNameMl = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ്");
    Sale s = rf::sample(st);
    // Without a customer id no khata section is expected, even though 500 is passed to build
    // below.
    s.customerId.reset();
    // Only the item list is shortened. The subtotal stays at ₹226.00 because it comes from the
    // sale, not from the items.
    s.items.resize(1);
    // Cash equal to the total leaves nothing to give back, so no "Change" line appears.
    s.cashAmount = 220;
    s.staff = QStringLiteral("Anu");
    const std::string text = whatsappOf(ReceiptBuilder::build(s, st, 500));
    // The search is case-sensitive, so it passes over "*RETAIL BILL*" and stops at the bill
    // number. The lines from there to "Billed by" are not compared.
    EXPECT_EQ(text.substr(0, text.find("Bill:")), rf::lines({
                                                      "*Sree Stores*",
                                                      "ശ്രീ സ്റ്റോഴ്സ്",
                                                      "MG Road, Kochi, 682001",
                                                      "Ph: 9847012345",
                                                      "",
                                                      "*RETAIL BILL*",
                                                  }));
    const std::size_t from = text.find("Billed by: Anu\n");
    // Must stop the test here: substr throws when given npos as its start.
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from), rf::lines({
                                     "Billed by: Anu",
                                     "------------------------",
                                     "Sugar 1kg",
                                     "പഞ്ചസാര 1kg",
                                     "  2 kg × ₹46.00 = ₹92.00",
                                     "------------------------",
                                     "Subtotal: ₹226.00",
                                     "Discount: -₹6.00",
                                     "*TOTAL: ₹220.00*",
                                     "Paid (Cash): ₹220.00",
                                     "",
                                     "Thank you, visit again!",
                                     "_Billed with zarvel_",
                                 }));
}

// On credit, ₹20 paid of ₹220 leaves ₹200 due. An empty footer drops its own line but keeps the
// blank line before the closing one.
TEST(WhatsappText, EmptyFooterLeavesTheBlankLineOnly) {
    AppSettings st = rf::shop();
    st.upiEnabled = false;
    st.receiptFooter.clear();
    Sale s = rf::sample(st);
    s.customerId.reset();
    s.paymentMethod = PaymentMethod::credit;
    s.paidAmount = 20;
    const std::string text = whatsappOf(ReceiptBuilder::build(s, st, std::nullopt));
    const std::string tail =
        rf::lines({"  SGST: ₹5.69", "Paid now: ₹20.00", "*Balance due: ₹200.00*", "", "_Billed with zarvel_"});
    // Guards the subtraction below: the sizes are unsigned, so a text shorter than the tail would
    // wrap round to a huge offset and make substr throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(WhatsappText, ExchangeLinesCarryTheirSigns) {
    AppSettings st = rf::shop();
    st.upiEnabled = false;
    Sale s = rf::sample(st);
    s.customerId.reset();
    // The credit exceeds the bill: 220 - 300 = -80. The credit line carries a minus sign, while
    // the ₹80.00 handed back is printed without one because its wording already gives the
    // direction.
    s.exchangeCredit = 300;
    s.exchangeRef = QStringLiteral("RET-0003");
    s.paidAmount = 220;
    s.cashAmount = 0;
    const std::string text = whatsappOf(ReceiptBuilder::build(s, st, std::nullopt));
    // The closing blank line is part of the search, so an extra payment line after "Given back"
    // would fail the test.
    EXPECT_NE(text.find("  SGST: ₹5.69\nExchange RET-0003: -₹300.00\n*Given back (Cash): ₹80.00*\n\n"),
              std::string::npos)
        << text;
}
