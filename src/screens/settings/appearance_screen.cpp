/*
 * Draws the theme miniatures and builds the screen where light or dark, a theme and the new-sale
 * view are chosen. A choice goes to set() on one of three controllers, and a controller's change
 * signal runs sync(), which copies all three states back onto the controls. The screen keeps
 * references to the controllers, so they must outlive it. ThemeCard paints its picture through the
 * static ThemeMiniScreen::paint() instead of holding a child widget, and ThemeGrid places the
 * cards. The body must be built before the first sync(), which uses the controls made there.
 */
#include "screens/settings/appearance_screen.h"

#include "theme/appearance_providers.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "utils/futures.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

// ---- ThemeMiniScreen ----

namespace appearance_mini {

// Positions and font sizes below are in these units; paint() scales them to the real box. 150 /
// 227 is about 0.661, close to ThemeMiniScreen::ratio, so a box of that ratio loses almost nothing
// at the edges. Change them together.
constexpr double kWidth = 150;
constexpr double kHeight = 227;

QFont miniFont(double px, int weight) { return ZTextStyles::font(px, weight); }

// Text is elided in the drawing's units, before scaling, so the cut does not depend on how large
// the miniature is painted. The painter keeps the font and pen set here; the next shape must set
// its own pen.
void text(QPainter& p, const QRectF& box, const QString& s, double px, int weight, const QColor& color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(miniFont(px, weight));
    p.setPen(color);
    const QString shown = QFontMetricsF(p.font()).elidedText(s, Qt::ElideRight, box.width());
    p.drawText(box, int(align) | Qt::TextSingleLine, shown);
}

void tile(QPainter& p, const QRectF& box, const QString& name, const QString& price, bool inBill, const ZColors& c) {
    p.setPen(QPen(inBill ? ZColorMath::withOpacity(c.brand, 0.5) : c.border, 1));
    p.setBrush(inBill ? c.brandSoft : c.surface);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QRectF inner = box.adjusted(6, 6, -6, -6);
    p.setPen(Qt::NoPen);
    p.setBrush(inBill ? c.brand : c.sunken);
    p.drawRoundedRect(QRectF(inner.topLeft(), QSizeF(14, 14)), 4, 4);
    const double line = 8 * 1.2;
    text(p, QRectF(inner.left(), inner.bottom() - 2 * line, inner.width(), line), name, 8, 600, c.text);
    text(p, QRectF(inner.left(), inner.bottom() - line, inner.width(), line), price, 8, 800, c.brandDeep);
}

}  // namespace appearance_mini

ThemeMiniScreen::ThemeMiniScreen(const AppTheme& theme, ZBrightness brightness, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_brightness(brightness) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ThemeMiniScreen::heightForWidth(int width) const { return int(std::lround(width / ratio)); }

// 99 / 0.66 is 150, so the hint has the miniature's shape without a rounding error.
QSize ThemeMiniScreen::sizeHint() const { return QSize(99, heightForWidth(99)); }

void ThemeMiniScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), m_theme.colors(m_brightness));
}

// Works on any painter and box, which lets a card paint the picture inside itself. Each part saves
// and restores the painter, so the caller's pen, clip and transform come back unchanged.
void ThemeMiniScreen::paint(QPainter& p, const QRectF& box, const ZColors& c) {
    using namespace appearance_mini;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    // Set before the translate and scale, so the 12 px corners stay in the caller's units. The
    // clip also cuts off what the cover scaling pushes outside the box.
    p.setClipPath(clip);
    p.fillRect(box, c.background);

    // The fixed drawing, scaled to cover the box from its top centre.
    const double scale = std::max(box.width() / kWidth, box.height() / kHeight);
    // A 300 x 400 box gives max(2, 1.76) = 2: the drawing becomes 454 high and its lowest 54 are
    // cut. When the height decides instead, the extra width is lost equally at the left and right.
    p.translate(box.center().x() - kWidth * scale / 2, box.top());
    p.scale(scale, scale);

    QLinearGradient header = c.brandGradient();
    header.setStart(0, 0);
    header.setFinalStop(kWidth, 34);
    // The gradient runs from corner to corner of the header in drawing units. A theme without
    // exactly two gradient colours gets the flat brand colour.
    p.fillRect(QRectF(0, 0, kWidth, 34), c.gradient.size() == 2 ? QBrush(header) : QBrush(c.brand));
    // White on the gradient in every theme and brightness, as the real header shows it.
    text(p, QRectF(8, 0, kWidth - 16, 34), QStringLiteral("New sale"), 10, 800, ZColorMath::argb(0xFFFFFFFF));

    const QRectF search(8, 42, kWidth - 16, 18);
    // Multiplies the colour's own alpha, so a control colour at 0.5 is asked for at 0.3, not at
    // 0.6.
    p.setPen(QPen(ZColorMath::withOpacity(c.control, 0.6 * c.control.alphaF()), 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(search.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    text(p, search.adjusted(6, 0, -6, 0), QStringLiteral("Search"), 7, 500, c.textFaint);

    const double tileWidth = (kWidth - 16 - 6) / 2;
    const struct {
        const char* name;
        const char* price;
        bool inBill;
    } tiles[] = {{"Sugar", "₹46", true}, {"Milk", "₹28", false}, {"Tea", "₹118", false}, {"Rusk", "₹40", false}};
    for (int i = 0; i < 4; ++i) {
        // Each column is 64 wide. For i = 3 the cell is column 1, row 1: x = 8 + 70 = 78 and y =
        // 66 + 60 = 126. That row ends at 180, above the bill bar at 193.4.
        const QRectF cell(8 + (i % 2) * (tileWidth + 6), 66 + (i / 2) * (54 + 6), tileWidth, 54);
        tile(p, cell, QString::fromUtf8(tiles[i].name), QString::fromUtf8(tiles[i].price), tiles[i].inBill, c);
    }

    // The bill bar on the bottom edge.
    const double buttonHeight = 5 + 8 * 1.2 + 5;
    // The taller of the total and the button decides: 6 + max(14.4, 19.6) + 8 = 33.6.
    const double barHeight = 6 + std::max(12 * 1.2, buttonHeight) + 8;
    const QRectF bar(0, kHeight - barHeight, kWidth, barHeight);
    p.fillRect(bar, c.surface);
    p.fillRect(QRectF(0, bar.top(), kWidth, 1), c.border);
    p.setFont(miniFont(8, 800));
    // Measured in the font the label is drawn with, so the word fits with 9 on each side. The
    // total gets the width left of the button and is elided there.
    const double buttonWidth = 9 + QFontMetricsF(p.font()).horizontalAdvance(QStringLiteral("Charge")) + 9;
    const QRectF button(kWidth - 8 - buttonWidth, bar.top() + 6, buttonWidth, buttonHeight);
    text(p, QRectF(8, button.top(), button.left() - 8, button.height()), QStringLiteral("₹92.00"), 12, 800, c.text);
    p.setPen(Qt::NoPen);
    p.setBrush(c.brand);
    p.drawRoundedRect(button, 6, 6);
    text(p, button, QStringLiteral("Charge"), 8, 800, c.onBrand, Qt::AlignCenter);
    p.restore();

    // Drawn after the restore, in the caller's units and without the clip, so the border stays 1
    // px wide at any scale and lies over the picture's edge.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.restore();
}

// ---- ThemeCard ----

ThemeCard::ThemeCard(const AppTheme& theme, QWidget* parent)
    : ZControl(parent),
      m_theme(theme),
      m_frame(this, ZTokens::frameChangeMs, ZTokens::standardCurve(), [this] { update(); }) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(theme.name);
}

void ThemeCard::setSelected(bool selected) {
    // sync() calls this on every card, so cards that keep their state must leave their tween
    // alone. The tween drives just the border; the badge and the name's colour switch at once
    // through update().
    if (selected == m_selected) return;
    m_selected = selected;
    m_frame.setTarget(selected ? 1 : 0);
    update();
}

void ThemeCard::setBrightness(ZBrightness brightness) {
    if (brightness == m_brightness) return;
    m_brightness = brightness;
    update();
}

// Must match frameRect() and paintEvent(): the miniature, a 3 px inset at top and bottom, a 4 px
// gap and one line of text. At 120 px that is 114 / 0.66 = 172.7, plus 10, plus the line, rounded
// up so the name is not cut.
int ThemeCard::heightForWidth(int width) const {
    const double mini = (width - 6) / ThemeMiniScreen::ratio;
    return int(std::ceil(mini + 6 + 4 + ZTheme::text().label().lineHeight()));
}

QSize ThemeCard::sizeHint() const { return QSize(120, heightForWidth(120)); }

void ThemeCard::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = m_selected;
    state.selected = m_selected;
}

QRectF ThemeCard::frameRect() const {
    // Taken from the width alone, so the frame keeps its shape when the card is given more height;
    // the spare room falls below the name.
    return QRectF(0, 0, width(), (width() - 6) / ThemeMiniScreen::ratio + 6);
}

QRectF ThemeCard::ringRect() const { return frameRect(); }

void ThemeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const QRectF frame = frameRect();
    const double a = m_frame.value();
    ThemeMiniScreen::paint(p, frame.adjusted(3, 3, -3, -3), m_theme.colors(m_brightness));
    // The tween value is the border's opacity, so a card just deselected still paints a fading
    // border until it reaches 0. The 1.25 inset is half the pen width and keeps the stroke inside
    // the frame.
    if (a > 0) {
        p.setPen(QPen(ZColorMath::withOpacity(c.brand, a), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(1.25, 1.25, -1.25, -1.25), 16, 16);
    }
    // Painted over the miniature but before the badge, which therefore stays on top of the ink.
    paintInk(p, frame, 16);
    if (m_selected) {
        const QRectF badge(frame.right() - 8 - 20, frame.top() + 8, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(c.brand);
        p.drawEllipse(badge);
        ZIcon("check").paint(p, badge, 12, c.onBrand);
    }
    const ZTextStyle label = ZTheme::text().label().withColor(m_selected ? c.brand : c.text);
    label.draw(p, QRectF(0, frame.bottom() + 4, width(), label.lineHeight()), m_theme.name, Qt::AlignCenter);
}

// ---- ThemeGrid ----

ThemeGrid::ThemeGrid(const QList<ThemeCard*>& cards, QWidget* parent) : ZArrangedBox(parent) {
    for (ThemeCard* card : cards) adopt(card);
}

int ThemeGrid::columnsFor(double width) { return width >= 720 ? 5 : width >= 480 ? 4 : 3; }

int ThemeGrid::arrange(int width, bool apply) const { return rows(shown(), columnsFor(width), width, 8, 12, apply); }

// ---- AppearanceScreen ----

AppearanceScreen::AppearanceScreen(ProviderContainer& container, QWidget* parent)
    : AppearanceScreen(container.read(themeControllerProvider), container.read(appThemeProvider),
                       container.read(saleViewProvider), parent) {}

AppearanceScreen::AppearanceScreen(ThemeController& mode, AppThemeController& theme, SaleViewController& saleView,
                                   QWidget* parent)
    : ZPage(Deferred{}, parent), m_modeController(mode), m_themeController(theme), m_saleViewController(saleView) {
    ZPageSpec spec;
    spec.title = QStringLiteral("Appearance");
    spec.subtitle = QStringLiteral("How zarvel looks on this computer");
    spec.entrance = true;
    spec.scrollable = true;
    spec.maxWidth = 720;
    // The base is constructed before the controller references are bound, so building waits until
    // here, where buildBody() can use them.
    build(buildBody(), spec);
    for (AppearanceChoice* choice : std::initializer_list<AppearanceChoice*>{&mode, &theme, &saleView})
        connect(choice, &AppearanceChoice::changed, this, &AppearanceScreen::sync);
    // The desktop's dark setting (system mode) reaches the cards through the theme change.
    connect(ZTheme::instance(), &ZTheme::changed, this, &AppearanceScreen::sync);
    // No change signal has arrived yet, so the first states are copied by hand.
    sync();
}

QWidget* AppearanceScreen::buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);
    const auto section = [column](const QString& title, const QString& subtitle = {}) {
        column->addWidget(new ZSectionHeader(title, subtitle));
        column->addSpacing(ZSpace::m);
    };

    section(QStringLiteral("Light or dark"));
    // The ids are the ThemeMode values as int. The handler casts them back and sync() selects by
    // the same number.
    m_mode = new ZSegmented({{int(ThemeMode::light), QStringLiteral("Light"), ZIcon("light_mode")},
                             {int(ThemeMode::dark), QStringLiteral("Dark"), ZIcon("dark_mode")},
                             {int(ThemeMode::system), QStringLiteral("As system"), ZIcon("brightness_6")}});
    m_mode->setAccessibleName(QStringLiteral("Light or dark"));
    connect(m_mode, &ZSegmented::chosen, this,
            [this](const QVariant& v) { showUnsaved(m_modeController.set(ThemeMode(v.toInt()))); });
    column->addWidget(m_mode);

    const QList<AppTheme>& all = AppThemes::all();
    const auto grid = [this](const QList<AppTheme>& themes) {
        QList<ThemeCard*> cards;
        for (const AppTheme& theme : themes) {
            auto* card = new ThemeCard(theme);
            // The id is copied because the theme belongs to the temporary list from mid(), which
            // is gone by the time of a click.
            connect(card, &ZControl::clicked, this, [this, id = theme.id] { showUnsaved(m_themeController.set(id)); });
            cards << card;
            // Both grids fill this one list, so sync() also clears the old mark when the new theme
            // is in the other grid.
            m_cards << card;
        }
        return new ThemeGrid(cards);
    };
    column->addSpacing(ZSpace::xxl);
    section(QStringLiteral("Colours"));
    // The split is by position: the order in AppThemes::all() decides which section a theme lands
    // in.
    column->addWidget(grid(all.mid(0, AppThemes::colourCount)));
    column->addSpacing(ZSpace::xxl);
    section(QStringLiteral("Shop looks"));
    column->addWidget(grid(all.mid(AppThemes::colourCount)));

    column->addSpacing(ZSpace::xxl);
    section(QStringLiteral("New sale"), QStringLiteral("How products are shown at the counter"));
    // sync() turns a position in m_views into a SaleView, so this order must follow the enum's
    // values from 0 without gaps.
    for (const SaleView view : {SaleView::grid, SaleView::list}) {
        auto* option = new ZSheetOption(toLabel(view), saleViewSubtitle(view),
                                        view == SaleView::grid ? ZIcon("grid_view") : ZIcon("view_list"), ZTone::brand);
        connect(option, &ZControl::clicked, this, [this, view] { showUnsaved(m_saleViewController.set(view)); });
        column->addWidget(option);
        column->addSpacing(ZSpace::s);
        m_views << option;
    }
    column->addSpacing(ZSpace::s);
    auto* caption = new ZText(QStringLiteral("Tablets and computers show the bill beside the products."),
                              ZTextKind::caption);
    column->addWidget(caption);
    return body;
}

void AppearanceScreen::showUnsaved(const QFuture<void>& stored) {
    whenDone(this, stored, [this](const QFuture<void>& done) { ZFailure::failed(this, done, QStringLiteral("Could not save: ")); });
}

void AppearanceScreen::sync() {
    const ThemeMode mode = m_modeController.state();
    m_mode->setSelected(int(mode));
    // Every card gets the same brightness, so the pictures differ by theme alone.
    const ZBrightness brightness = brightnessFor(mode);
    for (ThemeCard* card : m_cards) {
        card->setSelected(card->theme().id == m_themeController.state());
        card->setBrightness(brightness);
    }
    for (qsizetype i = 0; i < m_views.size(); ++i)
        m_views[i]->setSelected(SaleView(i) == m_saleViewController.state());
}
