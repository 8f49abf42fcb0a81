#pragma once

#include "theme/app_themes.h"
#include "theme/theme_controller.h"
#include "ui/components/z_control.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_page.h"

#include <QFuture>

class ProviderContainer;
class ZSegmented;

// A small picture of the new-sale screen in one theme's colours: a fixed 150 x 227
// drawing scaled to cover the box, anchored at the top centre.
class ThemeMiniScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double ratio = 0.66;  // width to height

    ThemeMiniScreen(const AppTheme& theme, ZBrightness brightness, QWidget* parent = nullptr);
    static void paint(QPainter& p, const QRectF& box, const ZColors& colors);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppTheme m_theme;
    ZBrightness m_brightness;
};

// A theme to choose: the miniature in a frame (brand border and a check badge when
// chosen), the theme's name below. A button named by the theme, with its selected state.
class ThemeCard : public ZControl {
    Q_OBJECT
public:
    ThemeCard(const AppTheme& theme, QWidget* parent = nullptr);

    const AppTheme& theme() const { return m_theme; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The brightness the miniature shows.
    void setBrightness(ZBrightness brightness);
    ZBrightness brightness() const { return m_brightness; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_theme.name; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    double ringRadius() const override { return 16; }
    QRectF ringRect() const override;
    void paintEvent(QPaintEvent*) override;

private:
    QRectF frameRect() const;

    AppTheme m_theme;
    ZBrightness m_brightness = ZBrightness::light;
    bool m_selected = false;
    ZTween m_frame;
};

// Theme cards in 5 columns from 720 px, 4 from 480 px, else 3; 8 px between cards, 12
// between rows.
class ThemeGrid : public ZArrangedBox {
    Q_OBJECT
public:
    explicit ThemeGrid(const QList<ThemeCard*>& cards, QWidget* parent = nullptr);
    static int columnsFor(double width);

protected:
    int arrange(int width, bool apply) const override;
    int hintWidth() const override { return 680; }
};

// The Appearance screen: light or dark, the named theme and the new-sale view.
class AppearanceScreen : public ZPage {
    Q_OBJECT
public:
    explicit AppearanceScreen(ProviderContainer& container, QWidget* parent = nullptr);
    AppearanceScreen(ThemeController& mode, AppThemeController& theme, SaleViewController& saleView,
                     QWidget* parent = nullptr);

    ZSegmented* modeChoice() const { return m_mode; }
    QList<ThemeCard*> cards() const { return m_cards; }
    QList<ZSheetOption*> saleViewOptions() const { return m_views; }

private:
    QWidget* buildBody();
    void sync();
    // Says so when a choice could not be stored (it holds until the app closes).
    void showUnsaved(const QFuture<void>& stored);

    ThemeController& m_modeController;
    AppThemeController& m_themeController;
    SaleViewController& m_saleViewController;
    ZSegmented* m_mode = nullptr;
    QList<ThemeCard*> m_cards;
    QList<ZSheetOption*> m_views;
};
