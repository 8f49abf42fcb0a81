/*
 * Builds three gallery sections from the app's real page, navigation and appearance widgets,
 * filled with fixed sample data. Each section function makes a new widget tree and hands it to
 * ZGallery::titled with its heading. The navigation widgets feed their own selection back to
 * themselves, while a choice of mode or theme in the appearance section goes on to zShowTheme.
 */
#include "ui/gallery/z_gallery_pages.h"

#include "screens/settings/appearance_screen.h"
#include "theme/theme_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_nav.h"
#include "ui/components/z_text.h"
#include "ui/gallery/z_gallery.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"

#include <QVBoxLayout>

namespace {

// The numbers skip 2, so an item's number is not its position: Bills is 3 but stands at index 2.
QList<ZNavItem> zGalleryNavItems() {
    return {{0, QStringLiteral("Home"), ZIcon("home"), ZIcon("home")},
            {1, QStringLiteral("Products"), ZIcon("inventory_2"), ZIcon("inventory_2")},
            {3, QStringLiteral("Bills"), ZIcon("receipt_long"), ZIcon("receipt_long")},
            {4, QStringLiteral("More"), ZIcon("apps"), ZIcon("apps")}};
}

// The layout makes `content` a child of the box and stretches it to the full height; the box
// itself has no parent until the caller places it.
QWidget* zGalleryBox(QWidget* content, int height) {
    auto* box = new QWidget;
    box->setFixedHeight(height);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content);
    return box;
}

}  // namespace

QWidget* zGalleryPageSection() {
    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(new ZPageHeader(QStringLiteral("Today's bills"), QStringLiteral("MONDAY"),
                                    QStringLiteral("12 bills · ₹8,420")));
    auto* from = new ZTextField;
    from->setLabel(QStringLiteral("From"));
    auto* to = new ZTextField;
    to->setLabel(QStringLiteral("To"));
    list->addWidget(new ZFormRow({from, to}));
    list->addSpacing(12);
    // Gives INV1041 to INV1044.
    for (int i = 1; i <= 4; ++i) {
        auto* row = new ZListRow(QStringLiteral("INV%1").arg(1040 + i), QStringLiteral("Cash · 3 items"));
        row->setIcon(ZIcon("receipt_long"));
        row->setTappable(true);
        list->addWidget(row);
    }
    ZPageSpec spec;
    spec.title = QStringLiteral("Bills");
    spec.subtitle = QStringLiteral("Pull, F5 or Ctrl+R to refresh");
    spec.actions = {new ZIconButton(ZIcon("filter_list"), QStringLiteral("Filter"))};
    spec.header = new ZSearchField(QStringLiteral("Search bills"));
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.bottomBar = new ZButton(QStringLiteral("New bill"), ZButtonVariant::primary);
    // An empty background job: the refresh gets a real future to wait for, but nothing is loaded.
    spec.onRefresh = [] { return inBackground([] {}); };
    auto* page = new ZPage(rows, spec);
    // The navigator sizes its pages to its own rectangle, so the box height below decides how tall
    // the page is.
    auto* nav = new ZNavigator(page);
    return ZGallery::titled(QStringLiteral("Page"), zGalleryBox(nav, 420));
}

QWidget* zGalleryNavigationSection() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* bar = new ZNavBar(zGalleryNavItems(), 3, ZIcon("point_of_sale"), QStringLiteral("New sale"));
    // No page follows the selection here, so the bar's signal goes straight to its own setCurrent.
    QObject::connect(bar, &ZNavBar::selected, bar, &ZNavBar::setCurrent);
    column->addWidget(bar);
    auto* sideRow = new QHBoxLayout;
    auto* status = new ZPill(QStringLiteral("Printer ready"), ZTone::success);
    auto* side = new ZSideNav(QStringLiteral("City Fresh Mart"), status, zGalleryNavItems(), 0, ZIcon("point_of_sale"),
                              QStringLiteral("New sale"));
    QObject::connect(side, &ZSideNav::selected, side, &ZSideNav::setCurrent);
    side->setFixedHeight(460);
    sideRow->addWidget(side);
    // Takes the spare width, so the side navigation stays at the left.
    sideRow->addStretch(1);
    column->addLayout(sideRow);
    return ZGallery::titled(QStringLiteral("Navigation"), body);
}

QWidget* zGalleryAppearanceSection() {
    // Parent of the controllers and, through the layout, of the screen that takes them by
    // reference, so all of them go with it.
    auto* holder = new QWidget;
    // Choices of the gallery only: kept in memory, shown at once.
    auto* mode = new ThemeController(nullptr, holder);
    auto* theme = new AppThemeController(nullptr, holder);
    auto* view = new SaleViewController(nullptr, holder);
    // Set before the connections below, so taking over the current look does not itself call
    // `show`.
    mode->set(ZTheme::colors().isDark() ? ThemeMode::dark : ThemeMode::light);  // as the gallery is shown
    // Either signal brings only one half of the choice, so both states are read again at each
    // change.
    const auto show = [mode, theme] { zShowTheme(AppThemes::byId(theme->state()), mode->state()); };
    QObject::connect(mode, &ThemeController::changed, holder, show);
    QObject::connect(theme, &AppThemeController::changed, holder, show);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new AppearanceScreen(*mode, *theme, *view));
    holder->setFixedHeight(640);
    return ZGallery::titled(QStringLiteral("Appearance"), holder);
}
