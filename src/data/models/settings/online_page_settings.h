#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// The shop's online order page, kept under "onlinePage" in the settings document and
// synced with it. The slug is "" until the first publish stores the one the service
// gives. Change it by copying and assigning fields.
struct OnlinePageSettings {
    QString slug;
    QString tagline;
    QString address;  // shown on the page; optional
    bool open = true;  // the page takes orders
    bool pickup = true;
    bool delivery = false;
    QString deliveryNote;
    double minOrder = 0;  // rupees; 0: no minimum
    bool hideOutOfStock = false;  // "hideOut"

    // The page on the product's web site ("/s/" and the slug); "" until it has a slug.
    QString url() const;

    // A value that is not an object gives the defaults. Texts take any value's text form
    // (null or missing: ""); "open" and "pickup" are true unless exactly false,
    // "delivery" and "hideOut" true only when exactly true; "minOrder" is a number
    // (missing or null: 0). Any other kind of "minOrder" throws JsonTypeError.
    static OnlinePageSettings fromJson(const nlohmann::ordered_json& v);
    // "slug", "tagline", "address", "open", "pickup", "delivery", "deliveryNote",
    // "minOrder" (always a real), "hideOut".
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const OnlinePageSettings&, const OnlinePageSettings&) = default;
};
