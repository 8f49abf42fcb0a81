#pragma once

#include "theme/z_palette.h"

#include <QMetaType>
#include <QString>
#include <array>
#include <string_view>

class QFont;
class QPainter;
class QRectF;

// The icon set of the app: Material Icons, embedded as two fonts. Plain icons draw
// from the outlined font, filled ones (a selected tab's icon) from the round font;
// both share one code per name. Names are the set's own ("search", "chevron_right").
class ZIcon {
public:
    struct Entry {
        std::string_view name;
        char16_t code;
    };
    // The one name table, sorted by name.
    static constexpr std::array<Entry, 141> table{{
        {"account_balance_wallet", 0xe011},
        {"add", 0xe01a},
        {"add_circle", 0xe023},
        {"analytics", 0xe758},
        {"arrow_back", 0xe05c},
        {"arrow_forward", 0xe063},
        {"article", 0xe765},
        {"attach_file", 0xe07f},
        {"backspace", 0xe086},
        {"backup", 0xe088},
        {"bar_chart", 0xe08c},
        {"block", 0xe0b1},
        {"bluetooth", 0xe0b2},
        {"bookmark", 0xe0bd},
        {"brightness_6", 0xe0db},
        {"calendar_today", 0xe0fa},
        {"call", 0xe0fe},
        {"campaign", 0xe77b},
        {"cancel", 0xe116},
        {"category", 0xe128},
        {"check", 0xe137},
        {"check_box", 0xe138},
        {"check_box_outline_blank", 0xe13a},
        {"check_circle", 0xe13b},
        {"chevron_left", 0xe13e},
        {"chevron_right", 0xe13f},
        {"close", 0xe14a},
        {"cloud", 0xe14d},
        {"cloud_download", 0xe153},
        {"cloud_off", 0xe155},
        {"cloud_upload", 0xe159},
        {"content_copy", 0xe17a},
        {"credit_card", 0xe18b},
        {"currency_rupee", 0xec6f},
        {"dark_mode", 0xe8f1},
        {"dashboard", 0xe199},
        {"delete", 0xe1a1},
        {"description", 0xe1aa},
        {"discount", 0xed24},
        {"done", 0xe1e4},
        {"download", 0xea34},
        {"edit", 0xe1f8},
        {"email", 0xe200},
        {"error", 0xe215},
        {"error_outline", 0xe217},
        {"event", 0xe21c},
        {"expand_less", 0xe227},
        {"expand_more", 0xe228},
        {"favorite", 0xe240},
        {"filter_list", 0xe276},
        {"folder", 0xe294},
        {"group", 0xe2e6},
        {"help", 0xe2fc},
        {"help_outline", 0xe2fe},
        {"history", 0xe305},
        {"home", 0xe306},
        {"image", 0xe31b},
        {"info", 0xe32a},
        {"insights", 0xe7c3},
        {"inventory", 0xea9d},
        {"inventory_2", 0xe905},
        {"key", 0xec4e},
        {"keyboard", 0xe341},
        {"kitchen", 0xe351},
        {"label", 0xe353},
        {"language", 0xe35b},
        {"light_mode", 0xe909},
        {"local_offer", 0xe3aa},
        {"local_shipping", 0xe3bb},
        {"lock", 0xe3c5},
        {"lock_open", 0xe3c7},
        {"login", 0xe7c7},
        {"logout", 0xeaad},
        {"mail", 0xe3de},
        {"men", 0xe3ec},
        {"more_horiz", 0xe412},
        {"more_vert", 0xe413},
        {"notifications", 0xe453},
        {"numbers", 0xec55},
        {"ondemand_video", 0xe461},
        {"palette", 0xe46f},
        {"payments", 0xe7f4},
        {"people", 0xe487},
        {"percent", 0xec8b},
        {"person", 0xe49e},
        {"person_add", 0xe4a0},
        {"phone", 0xe4ad},
        {"photo_camera", 0xe4d0},
        {"play_circle", 0xe919},
        {"point_of_sale", 0xe80a},
        {"print", 0xe50c},
        {"qr_code", 0xe816},
        {"qr_code_2", 0xe8d1},
        {"qr_code_scanner", 0xe885},
        {"radio_button_checked", 0xe522},
        {"radio_button_unchecked", 0xe523},
        {"receipt", 0xe526},
        {"receipt_long", 0xe81b},
        {"redo", 0xe52e},
        {"refresh", 0xe52f},
        {"remove", 0xe530},
        {"remove_circle", 0xe531},
        {"report", 0xe543},
        {"report_problem", 0xe547},
        {"restaurant", 0xe549},
        {"restore", 0xe54b},
        {"save", 0xe565},
        {"scale", 0xecc7},
        {"schedule", 0xe56c},
        {"search", 0xe57f},
        {"sell", 0xeb36},
        {"send", 0xe583},
        {"settings", 0xe593},
        {"share", 0xe5b2},
        {"shopping_bag", 0xe82e},
        {"shopping_cart", 0xe5ba},
        {"sort", 0xe600},
        {"star", 0xe62e},
        {"store", 0xe644},
        {"storefront", 0xe648},
        {"support_agent", 0xe841},
        {"sync", 0xe66a},
        {"table_restaurant", 0xec5b},
        {"tag", 0xeb6b},
        {"task_alt", 0xe8e7},
        {"today", 0xe6a4},
        {"toggle_on", 0xe6a8},
        {"translate", 0xe6bc},
        {"trending_down", 0xe6bd},
        {"trending_up", 0xe6bf},
        {"tune", 0xe6c1},
        {"undo", 0xe6cb},
        {"upload", 0xeb84},
        {"usb", 0xe6d1},
        {"visibility", 0xe702},
        {"visibility_off", 0xe704},
        {"warning", 0xe718},
        {"warning_amber", 0xeb96},
        {"whatsapp", 0xec39},
        {"wifi", 0xe736},
        {"wifi_off", 0xe738},
    }};

    constexpr ZIcon() = default;  // no icon
    // An icon by a name known at compile time: an unknown name does not compile.
    consteval explicit ZIcon(std::string_view name) : m_code(codeOf(name)) {}
    // An icon by a name read at run time; none for an unknown name.
    static ZIcon byName(QStringView name);

    bool isNull() const { return m_code == 0; }
    char16_t code() const { return m_code; }
    QString name() const;
    // The character that draws the icon in font(): empty for no icon.
    QString glyph() const;

    // The icon font at a size in logical pixels: outlined, or round when filled.
    static QFont font(double px, bool filled = false);
    // Draws the icon `px` pixels large, centred in `box`. Nothing for no icon.
    void paint(QPainter& p, const QRectF& box, double px, const QColor& color, bool filled = false) const;
    // The same in a colour slot of the current theme.
    void paint(QPainter& p, const QRectF& box, double px, ZColors::Slot slot, bool filled = false) const;

    constexpr bool operator==(const ZIcon&) const = default;

private:
    static consteval char16_t codeOf(std::string_view name) {
        for (const Entry& e : table)
            if (e.name == name) return e.code;
        throw "unknown icon name";  // not a constant expression: the caller fails to compile
    }
    char16_t m_code = 0;
};

Q_DECLARE_METATYPE(ZIcon)
