#pragma once

#include "data/models/catalogue.h"

#include <QList>
#include <optional>

// What a typed or scanned code came to: how many active products carry it, and the one
// to use. count 0: no product's code; count above 0 without a product: the user closed
// a choice.
struct CodeMatch {
    int count = 0;
    std::optional<Product> product;
};

// How a code that several products may carry is decided, before anyone is asked.
struct CodeChoice {
    enum class Kind {
        none,      // no product carries it
        take,      // `product` decides it
        pickSame,  // the user picks among the products found
    };
    Kind kind = Kind::none;
    std::optional<Product> product;
};

class CodeMatching {
public:
    CodeMatching() = delete;

    // The family head among the products found: the first without a parent such that
    // every product found is that one or one of its variants; -1 when there is none.
    static qsizetype familyHead(const QList<Product>& found);
    // One product: that one. Unrelated products: a pick. A product and its variants: a
    // pick among them all without `sizes`, else the base product.
    static CodeChoice choose(const QList<Product>& found, bool sizes);
    // Whether a chosen product is offered its sizes and colours: only a base product,
    // and only with `sizes`.
    static bool offersVariants(const Product& chosen, bool sizes) { return sizes && !chosen.parentId; }
};
