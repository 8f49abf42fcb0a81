/*
 * Turns the online order page's settings into JSON and back, and builds the page's link from its
 * slug. Both directions use the same keys, so a key changed in one must change in the other.
 */
#include "data/models/settings/online_page_settings.h"

#include "constants/site_links.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

QString OnlinePageSettings::url() const { return SiteLinks::pageUrl(QStringLiteral("s"), slug); }

OnlinePageSettings OnlinePageSettings::fromJson(const Json& v) {
    OnlinePageSettings s;
    if (!v.is_object()) return s;
    auto f = [&v](std::string_view key) -> const Json& { return JsonRead::field(v, key); };
    s.slug = JsonRead::text(f("slug"));
    s.tagline = JsonRead::text(f("tagline"));
    s.address = JsonRead::text(f("address"));
    s.open = JsonRead::notFalse(f("open"));
    s.pickup = JsonRead::notFalse(f("pickup"));
    // isTrue matches the default of false: a missing or mistyped value leaves delivery off, while
    // notFalse above leaves pickup on.
    s.delivery = JsonRead::isTrue(f("delivery"));
    s.deliveryNote = JsonRead::text(f("deliveryNote"));
    // Only a missing or null value becomes 0. Another kind throws and ends the whole read, and no
    // range is applied to the number.
    s.minOrder = JsonRead::strictReal(v, "minOrder").value_or(0.0);
    s.hideOutOfStock = JsonRead::isTrue(f("hideOut"));
    return s;
}

Json OnlinePageSettings::toJson() const {
    return Json{{"slug", JsonRead::str(slug)},
                {"tagline", JsonRead::str(tagline)},
                {"address", JsonRead::str(address)},
                {"open", open},
                {"pickup", pickup},
                {"delivery", delivery},
                {"deliveryNote", JsonRead::str(deliveryNote)},
                {"minOrder", double(minOrder)},
                {"hideOut", hideOutOfStock}};
}
