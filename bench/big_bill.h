/*
 * Builds one bill whose item lines follow from the loop index alone, so repeated calls give the
 * same 200 lines. The function fills shop settings, takes a sample sale made from them, replaces
 * its items, recomputes the totals from the new lines and passes sale and settings to
 * ReceiptBuilder::build.
 */
#pragma once

// A 200-line bill of a GST shop in both languages: long names, Malayalam names on every
// fourth line, loose quantities, serial numbers. Shared by the bill benchmarks.
#include "printing/receipt_builder.h"

inline ReceiptData benchBigBill() {
    AppSettings st;
    st.profile.businessName = QStringLiteral("Sree Stores");
    st.profile.mobile = QStringLiteral("9847012345");
    st.profile.addressLine1 = QStringLiteral("MG Road");
    st.profile.place = QStringLiteral("Kochi");
    st.profile.gstin = QStringLiteral("32ABCDE1234F1Z5");
    st.gstEnabled = true;
    st.upiEnabled = true;
    st.upiId = QStringLiteral("sree@okaxis");
    st.billLanguage = BillLanguage::both;
    Sale s = ReceiptBuilder::sampleSale(st);
    s.items.clear();
    static const double rates[] = {0, 5, 12, 18, 40};
    double subtotal = 0;
    for (int i = 0; i < 200; ++i) {
        SaleItem it;
        it.name =
            i % 9 == 0 ? QStringLiteral("Basmati rice premium long grain %1").arg(i) : QStringLiteral("Item %1").arg(i);
        if (i % 4 == 0) it.nameMl = QStringLiteral("അരി %1").arg(i);
        // Quarter steps give prices with paise: i = 7 gives 10 + 259 + 0.75 = 269.75, and with qty
        // 3 a line total of 809.25.
        it.unitPrice = 10 + (i * 37 % 500) + 0.25 * (i % 4);
        it.qty = (i % 3 == 0) ? 1.25 : double(1 + i % 5);
        it.unit = i % 3 == 0 ? QStringLiteral("kg") : QStringLiteral("pc");
        it.gstRate = rates[i % 5];
        it.lineTotal = it.unitPrice * it.qty;
        if (i % 11 == 0) it.serials = {QStringLiteral("SN%1A").arg(i), QStringLiteral("SN%1B").arg(i)};
        subtotal += it.lineTotal;
        s.items.append(it);
    }
    s.subtotal = subtotal;
    // The discount is still the sample sale's own; only the subtotal was summed from the new
    // items.
    s.total = s.paidAmount = subtotal - s.discount;
    s.cashAmount = s.total + 100;
    s.itemsCount = s.items.size();
    return ReceiptBuilder::build(s, st, 500);
}
