/*
 * Holds the wording and the column tables for the three kinds of master record. For each kind a
 * builder function lists its fields in order, each with a key, a label and the header spellings
 * that stand for it. MasterField::of builds the three lists once and hands out references to them,
 * while MasterKindX gives the words for a kind in a title, in running text and for one record. In
 * every switch here products is the fallback after the switch.
 */
#include "masters/master_kind.h"

namespace master_kind_detail {

// A supplier's phone aliases; a customer's add "cell".
const QStringList kPartyPhone = {"phone",       "mobile",  "mobileno",  "mobilenumber",  "phoneno",
                                 "phonenumber", "contact", "contactno", "contactnumber", "whatsapp"};
const QStringList kPartyAddress = {"address", "address1", "place", "city", "area", "location"};
// A bare "gst" means the registration number in a customer or supplier list, but the tax rate in
// productFields().
const QStringList kPartyGstin = {"gstin", "gstno", "gstnumber", "gstinno", "gst", "gstinuin"};

// No alias stands under two fields of this list, so "rate" or "mrp" can only mean the selling
// price; keep that when adding one. Aliases are lower case without blanks or punctuation. Only the
// name entry passes a fourth value.
QList<MasterField> productFields() {
    return {
        {"name", "Name",
         {"name", "productname", "itemname", "item", "product", "itemdes", "itemdescription", "description",
          "particulars", "productdescription", "itemnameenglish"},
         true},
        {"nameMl", "Name in Malayalam",
         {"nameinmalayalam", "malayalamname", "mlname", "malayalam", "localname", "regionalname",
          "itemnamemalayalam"}},
        {"barcode", "Barcode", {"barcode", "barcodeno", "ean", "eancode", "upc", "itembarcode", "barcodenumber"}},
        {"category", "Category",
         {"category", "categoryname", "group", "itemgroup", "groupname", "productgroup", "department", "section"}},
        {"unit", "Unit", {"unit", "uom", "units", "unitname", "unitofmeasure"}},
        {"price", "Selling price",
         {"price", "sellingprice", "saleprice", "salesprice", "salerate", "salesrate", "srate", "sellingrate",
          "retailprice", "rate", "saleunitrate", "mrp"}},
        {"cost", "Cost price",
         {"cost", "costprice", "purchaseprice", "purchaserate", "prate", "purrate", "landingcost", "buyingprice",
          "costrate"}},
        {"wholesale", "Wholesale price",
         {"wholesaleprice", "wholesale", "wholesalerate", "wrate", "dealerprice", "dealerrate"}},
        {"special", "Special price", {"specialprice", "specialrate"}},
        {"gst", "GST %",
         {"gst", "gstpercent", "gstrate", "gstper", "tax", "taxpercent", "taxrate", "igst", "igstrate", "gstslab",
          "vat"}},
        {"hsn", "HSN code", {"hsn", "hsncode", "hsnsac", "hsnsaccode", "sac", "saccode"}},
        {"stock", "Stock",
         {"stock", "stockqty", "qty", "quantity", "closingstock", "currentstock", "openingstock", "balanceqty",
          "clstock", "instock", "availableqty"}},
    };
}

// The + makes a new list, so kPartyPhone itself stays as suppliers use it. Opening, closing and
// outstanding balances all lead to the one balance field.
QList<MasterField> customerFields() {
    return {
        {"name", "Name",
         {"name", "customername", "customer", "partyname", "party", "ledgername", "accountname", "clientname"},
         true},
        {"phone", "Phone", kPartyPhone + QStringList{"cell"}},
        {"address", "Address", kPartyAddress},
        {"gstin", "GSTIN", kPartyGstin},
        {"balance", "Balance due",
         {"balance", "balancedue", "due", "dues", "outstanding", "closingbalance", "openingbalance", "amountdue",
          "receivable", "creditbalance", "khata"}},
    };
}

// Suppliers: no "cell" alias for the phone, and the GSTIN before the address.
QList<MasterField> supplierFields() {
    // Unlike customers, suppliers have no balance field.
    return {
        {"name", "Name",
         {"name", "suppliername", "supplier", "vendorname", "vendor", "partyname", "party", "ledgername",
          "accountname"},
         true},
        {"phone", "Phone", kPartyPhone},
        {"gstin", "GSTIN", kPartyGstin},
        {"address", "Address", kPartyAddress},
    };
}

}  // namespace master_kind_detail

QString MasterKindX::title(MasterKind kind) {
    switch (kind) {
    case MasterKind::customers: return QStringLiteral("Customers");
    case MasterKind::suppliers: return QStringLiteral("Suppliers");
    // Leaves the switch for the return below, which also catches a value outside the enumerators.
    case MasterKind::products: break;
    }
    return QStringLiteral("Products");
}

// Derived from title(), so customers gives "customers"; a changed title changes this too.
QString MasterKindX::many(MasterKind kind) { return title(kind).toLower(); }

// Spelled out separately from title(), so a new kind needs its word in both.
QString MasterKindX::singular(MasterKind kind) {
    switch (kind) {
    case MasterKind::customers: return QStringLiteral("customer");
    case MasterKind::suppliers: return QStringLiteral("supplier");
    case MasterKind::products: break;
    }
    return QStringLiteral("product");
}

// The first call builds all three lists, whichever kind is asked for, and must come after the
// shared alias constants above are constructed. The references stay valid until the program shuts
// down.
const QList<MasterField>& MasterField::of(MasterKind kind) {
    static const QList<MasterField> products = master_kind_detail::productFields();
    static const QList<MasterField> customers = master_kind_detail::customerFields();
    static const QList<MasterField> suppliers = master_kind_detail::supplierFields();
    switch (kind) {
    case MasterKind::customers: return customers;
    case MasterKind::suppliers: return suppliers;
    case MasterKind::products: break;
    }
    return products;
}
