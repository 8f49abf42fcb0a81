#pragma once

#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_control.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"

#include <QFuture>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <limits>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class ZIconButton;
class ZSearchField;
class ZText;

// What a page shows besides its body. Every field is optional; each screen sets its own.
struct ZPageSpec {
    QString title;                    // app bar title
    QString subtitle;                 // app bar second line
    QList<QWidget*> actions;          // app bar buttons at the right
    ZIconButton* leading = nullptr;   // replaces the back button
    std::optional<bool> back;         // none: shown when the navigator can go back from the page
    std::function<void()> onBack;     // none: ask the navigator to go back (the page may refuse)
    std::function<QFuture<void>()> onRefresh;  // pull to refresh, F5 and Ctrl+R
    std::function<void()> onAdd;      // the page's add action, Ctrl+N wherever the focus is on the page
    ZSearchField* search = nullptr;   // the page's search: Ctrl+F puts the focus there, its text selected
    bool scrollable = false;
    std::optional<QMargins> padding;  // none: 20 at the sides, 32 below (116 with roomBelow)
    QWidget* bottomBar = nullptr;     // the sticky bar's content
    QWidget* floatingButton = nullptr;
    bool roomBelow = false;
    QWidget* header = nullptr;        // fixed between the app bar and the body
    bool entrance = false;            // the body fades and rises in when the page opens
    double maxWidth = std::numeric_limits<double>::infinity();
    QWidget* autofocus = nullptr;     // takes focus when the page is pushed
    std::function<QFuture<bool>()> mayPop;  // asked before the page is left; none: always
    bool keepsTypedInput = false;     // a form saved by its own action: leaving with typed input asks first
    QVariant backResult;              // what the opener gets when Back, Escape or Alt+Left leave the page
};

// The centring and floating-button rules of pages, for a page of a given size on a
// desktop or a narrow window.
namespace ZPageRules {
inline constexpr double unlimited = std::numeric_limits<double>::infinity();
inline constexpr double desktopSide = 16;
inline constexpr double barCapDesktop = 480;
inline constexpr double barCapNarrow = 720;
// The widest desktop column: 1,440 px for pages wider than 720, else 1,080.
double column(double maxWidth);
// How wide the content column is on a page `pageWidth` wide.
double columnWidth(double pageWidth, bool desktop, double maxWidth);
// Where the page's content column goes: centred in the page.
QRectF content(const QRectF& page, bool desktop, double maxWidth);
// The sticky bar's box (its content plus side space) across a page `pageWidth` wide.
QRectF bar(double pageWidth, double top, double height, bool desktop, double maxWidth);
// How far the floating button moves left of the standard spot, to stay at the right end
// of the column.
double fabShift(double pageWidth, bool desktop, double maxWidth);
}  // namespace ZPageRules

// The bar at the top of a page: the leading button or the back button (a close button
// on a full-screen dialog), the title over the subtitle, and the actions.
class ZAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 58;

    ZAppBar(const QString& title, const QString& subtitle, bool back, const QList<QWidget*>& actions,
            ZIconButton* leading = nullptr, QWidget* parent = nullptr);
    ZIconButton* backButton() const { return m_back; }
    void setBack(bool back, bool close = false);
    // Replaces the second line; an empty text hides it.
    void setSubtitle(const QString& subtitle);
    // Replaces the title; an empty text hides it.
    void setTitle(const QString& title);
    QString title() const;
    QString subtitle() const;

signals:
    void backRequested();

private:
    ZIconButton* m_back = nullptr;
    ZText* m_title = nullptr;  // made when there is a title
    ZText* m_subtitle = nullptr;  // made when there is a subtitle
    QVBoxLayout* m_titles = nullptr;
};

// A spinner in a small surface circle: pull to refresh.
class ZRefreshIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ZRefreshIndicator(QWidget* parent = nullptr);
    void setRunning(bool running);
    // 0..1 while being pulled: the arc grows.
    void setPull(double amount);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZSpin m_spin;
    bool m_running = false;
    double m_pull = 0;
};

// The scaffold of every screen: app bar, fixed header, a body that may scroll and be
// pulled to refresh, a sticky bar on the bottom edge and a floating button, all placed
// by the centring rules for the page's maxWidth.
class ZPage : public QWidget, public ZPopGuard {
    Q_OBJECT
public:
    static constexpr double roomBelowSpace = 116;
    static constexpr double defaultBelow = 32;
    static constexpr double sideSpace = 20;
    static constexpr double refreshTop = 28;
    static constexpr double pullToRefresh = 64;

    explicit ZPage(QWidget* body, ZPageSpec spec = {}, QWidget* parent = nullptr);

    // The room below a page's body: with roomBelow, 116 px while the window is narrow
    // enough for the floating bottom bar (below 900 px), else 32.
    static double belowSpace(const QWidget* page, bool roomBelow);

    const ZPageSpec& spec() const { return m_spec; }
    QWidget* body() const { return m_body; }
    // Null when there is no title, back button or action.
    ZAppBar* appBar() const { return m_appBar; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The sticky bar's box (its content's parent); null without a bottom bar.
    QWidget* stickyBar() const { return m_barBox; }
    QWidget* floatingButton() const { return m_spec.floatingButton; }
    ZRefreshIndicator* refreshIndicator() const { return m_indicator; }
    QWidget* autofocus() const { return m_spec.autofocus; }
    // Where focus is looked for when the page opens: header, body, bar, app bar.
    QList<QWidget*> focusOrder() const;

    // For pages whose state changes what the bar says or offers: the app bar's second
    // line, and whether the sticky bar shows (a hidden bar takes no room).
    void setSubtitle(const QString& subtitle);
    void setTitle(const QString& title);
    void setBottomBarShown(bool shown);

    // Runs onRefresh unless one is running; false when nothing started.
    bool refresh();
    bool isRefreshing() const { return m_refreshing; }
    // Shows or hides the back button when `back` is none (the navigator changed).
    void updateBack();

    QFuture<bool> mayPop() override;
    // What a back step pops the page with (ZNavigator::push's future); the page may change it.
    QVariant backResult() const { return m_spec.backResult; }
    void setBackResult(const QVariant& result) { m_spec.backResult = result; }

signals:
    void refreshFinished();

protected:
    // For screens that build their body after construction: call build() once.
    struct Deferred {};
    ZPage(Deferred, QWidget* parent);
    void build(QWidget* body, ZPageSpec spec);

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updatePadding();
    void placeScroll();
    void goBack();
    void endRefresh();
    bool desktop() const;

    ZPageSpec m_spec;
    QWidget* m_body = nullptr;
    QWidget* m_column = nullptr;
    ZAppBar* m_appBar = nullptr;
    QScrollArea* m_scroll = nullptr;  // across the page, over the column's slot
    QWidget* m_scrollSlot = nullptr;
    QVBoxLayout* m_holder = nullptr;  // the body's margins
    QWidget* m_strip = nullptr;
    QWidget* m_barBox = nullptr;
    ZRefreshIndicator* m_indicator = nullptr;
    QPointer<ZNavigator> m_navigator;
    bool m_refreshing = false;
    std::optional<double> m_pullStart;
    double m_wheelPull = 0;
};

// A large title block at the top of a page body: overline, title (h1, two lines) and
// subtitle, with an optional view at the right.
class ZPageHeader : public QWidget {
    Q_OBJECT
public:
    ZPageHeader(const QString& title, const QString& overline = {}, const QString& subtitle = {},
                QWidget* trailing = nullptr, const QMargins& padding = QMargins(0, 8, 0, 20), QWidget* parent = nullptr);
};

// Form fields side by side, 12 px apart, when each gets at least 260 px; else stacked.
class ZFormRow : public ZArrangedBox {
    Q_OBJECT
public:
    static constexpr int minFieldWidth = 260;
    static constexpr int gap = 12;

    explicit ZFormRow(const QList<QWidget*>& children, QWidget* parent = nullptr);
    bool sideBySideAt(int width) const;

protected:
    int arrange(int width, bool apply) const override;
};

// A selectable option card in sheets and settings: icon, title over subtitle, and a
// check circle in the tone's colour when selected.
class ZSheetOption : public ZControl {
    Q_OBJECT
public:
    ZSheetOption(const QString& title, const QString& subtitle = {}, ZIcon icon = {}, ZTone tone = ZTone::brand,
                 QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString title() const { return m_title; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    QString accessibleText() const override { return m_title; }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    void activate() override;
    double ringRadius() const override { return 16; }
    void paintEvent(QPaintEvent*) override;

private:
    double textWidth(double width) const;

    QString m_title;
    QString m_subtitle;
    ZIcon m_icon;
    ZTone m_tone;
    bool m_selected = false;
    ZTween m_amount;
};
