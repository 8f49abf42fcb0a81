/*
 * Draws and drives the app's navigation: a bottom bar of tabs, and a side rail or menu, built from
 * the same item button. A press travels up as signals: the button emits chosen and its bar or side
 * navigation passes that on as selected; the highlight waits for the owner to answer with
 * setCurrent(). Colours are read from the theme while painting, so a theme change needs just a
 * repaint. The side navigation follows its window's width and rebuilds its content when the form
 * or the biller changes, so pointers from buttons(), newSaleButton() and avatar() last until the
 * next rebuild.
 */
#include "ui/components/z_nav.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_text.h"
#include "theme/z_marks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace znav {

// A label of the navigation: one line cut with an ellipsis.
ZTextStyle navLabel(double px, int weight, const QColor& color) {
    return ZTheme::text().body().withSize(px).withWeight(weight).withColor(color);
}

// The bar's raised round action: a gradient circle in a ring of the background, the
// label below; shrinks to 0.92 while pressed.
class BarAction : public ZControl {
public:
    BarAction(ZIcon icon, const QString& label, QWidget* parent) : ZControl(parent), m_icon(icon), m_label(label) {
        setPressScale(0.92);
        setAccessibleName(label);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_label; }

protected:
    void activate() override {
        Haptics::mediumImpact();
        ZControl::activate();
    }
    // place() makes this widget a whole slot wide, so the box is a centred 60-px column instead of
    // the full width: in a 72-px slot it runs from x = 6 to 66. Its 72 px of height take in the
    // label as well as the circle.
    QRectF hitBox() const override { return QRectF(width() / 2.0 - 30, 0, 60, 72); }
    QRectF ringRect() const override { return QRectF(width() / 2.0 - 30, 0, 60, 60); }
    double ringRadius() const override { return 30; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Comes before the drawing calls, as a painter's transform affects just what is drawn
        // after it.
        applyPressScale(p);
        const ZColors& c = ZTheme::colors();
        const QPointF centre(width() / 2.0, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(c.background);
        p.drawEllipse(centre, 30, 30);
        const QRectF circle(centre.x() - 26, centre.y() - 26, 52, 52);
        // Painted after the ring and before the circle, so the glow falls on the 4-px ring (30 -
        // 26) and the circle covers its middle.
        for (const ZShadow& s : c.glow(c.brand)) s.paint(p, circle, 26);
        QLinearGradient g = c.brandGradient();
        g.setStart(circle.topLeft());
        g.setFinalStop(circle.bottomRight());
        // The gradient is used when the theme gives exactly two colours; with another count the
        // circle is plain brand colour.
        p.setBrush(c.gradient.size() == 2 ? QBrush(g) : QBrush(c.brand));
        p.drawEllipse(circle);
        m_icon.paint(p, circle, 26, c.onBrand);
        // Rows 61 to 72: just below the 60-px ring and ending at the height that place() gives the
        // widget.
        navLabel(10, 700, c.brandDeep).draw(p, QRectF(0, 61, width(), 11), m_label, Qt::AlignHCenter | Qt::AlignVCenter);
    }

private:
    ZIcon m_icon;
    QString m_label;
};

// The side navigation's "New sale" button: a tile on the rail, a wide button with "F2"
// in the menu.
class SideAction : public ZControl {
public:
    SideAction(ZIcon icon, const QString& label, bool menu, QWidget* parent)
        : ZControl(parent), m_icon(icon), m_label(label), m_menu(menu) {
        setAccessibleName(label);
        // The menu button fixes its height alone and takes its width from the row's layout; the
        // rail tile is fixed both ways and is centred by the column.
        if (menu)
            setFixedHeight(52);
        else
            setFixedSize(76, 72);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_label; }

protected:
    double ringRadius() const override { return m_menu ? 16 : 20; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZColors& c = ZTheme::colors();
        const ZTextStyles t = ZTheme::text();
        const QRectF box = rect();
        const double radius = m_menu ? 16 : 20;
        p.setPen(Qt::NoPen);
        p.setBrush(c.brand);
        p.drawRoundedRect(box, radius, radius);
        // Drawn over the fill but under the icon and text, which therefore stay unveiled by the
        // press and hover ink.
        paintInk(p, box, radius);
        if (!m_menu) {
            const ZTextStyle label = t.caption().withWeight(700).withColor(c.onBrand);
            // Icon, gap and label are centred as one block: with a 16-px label line h is 46, top
            // is (72 - 46) / 2 = 13 and the label starts at 13 + 30 = 43.
            const double h = 26 + 4 + label.lineHeight();
            const double top = (box.height() - h) / 2;
            m_icon.paint(p, QRectF(0, top, box.width(), 26), 26, c.onBrand);
            label.draw(p, QRectF(2, top + 30, box.width() - 4, label.lineHeight()), m_label, Qt::AlignCenter);
            return;
        }
        const ZTextStyle label = t.body().withWeight(600).withColor(c.onBrand);
        QColor keyColor = c.onBrand;
        keyColor.setAlphaF(0.75);
        const ZTextStyle key = t.caption().withColor(keyColor);
        // Icon, label and key are centred as one group, so the text must be measured before
        // anything is drawn. With a 60-px label and a 14-px key w is 112; in a 215-px button the
        // icon starts at 51.5, the label at 81.5 and the key at 149.5. A change to a gap here has
        // to be repeated in the steps of x below.
        const double w = 22 + 8 + label.width(m_label) + 8 + key.width(QStringLiteral("F2"));
        double x = (box.width() - w) / 2;
        m_icon.paint(p, QRectF(x, 15, 22, 22), 22, c.onBrand);
        x += 30;
        // The extra pixel is slack over the measured width; it is not part of w and does not move
        // the key.
        label.draw(p, QRectF(x, 0, label.width(m_label) + 1, box.height()), m_label);
        x += label.width(m_label) + 8;
        key.draw(p, QRectF(x, 0, key.width(QStringLiteral("F2")) + 1, box.height()), QStringLiteral("F2"));
    }

private:
    ZIcon m_icon;
    QString m_label;
    bool m_menu;
};

// The menu's shop header: the avatar and the names, one control that opens the shop's
// details.
class ShopHeader : public ZControl {
public:
    // The name is kept for assistive technology; the visible texts and the avatar are child
    // widgets that rebuild() lays out inside this control.
    explicit ShopHeader(const QString& name, QWidget* parent = nullptr) : ZControl(parent), m_name(name) {
        setObjectName(QStringLiteral("shopHeader"));
        setToolTip(QStringLiteral("Shop details"));
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_name; }

protected:
    double ringRadius() const override { return 16; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p, QRectF(rect()).adjusted(8, 8, -8, -4), 16);
    }

private:
    QString m_name;
};

}  // namespace znav

// ---- ZNavItemButton ----

ZNavItemButton::ZNavItemButton(const ZNavItem& item, Look look, QWidget* parent)
    : ZControl(parent),
      m_item(item),
      m_look(look),
      m_fill(this, look == Look::menu ? 200 : ZTokens::frameChangeMs, ZTokens::standardCurve(), [this] { update(); }),
      m_swap(this, 150, ZTokens::standardCurve(), [this] { update(); }) {
    setAccessibleName(item.label);
    // Starts the swap at its end, so that the first paint shows the current icon at full size
    // instead of growing it in.
    m_swap.jump(1);
}

// Changes the look without emitting chosen, so the owner can call it from setCurrent() without
// starting a loop. The early return keeps a repeated call from replaying the icon swap.
void ZNavItemButton::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    m_fill.setTarget(selected ? 1 : 0);
    if (m_look == Look::tab) {
        // m_selected has already flipped, so at 0 the old look is painted at full size and the new
        // one not at all; the swap then runs from there. A change during a running swap starts
        // over from 0.
        m_swap.jump(0);
        m_swap.setTarget(1);
    }
    update();
}

QSize ZNavItemButton::sizeHint() const {
    switch (m_look) {
    case Look::tab: return QSize(72, 66);
    // The pill (32), a gap (4), the label line and 4 px below it, rounded up so that the label is
    // not cut: a 16.5-px line gives 56.5 and so 57. The first two parts must match the label's y
    // of 36 in paintEvent().
    case Look::rail: return QSize(84, int(std::ceil(32 + 4 + ZTheme::text().caption().lineHeight() + 4)));
    case Look::menu: return QSize(200, 44);
    }
    return QSize(72, 66);
}

void ZNavItemButton::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = m_selected;
    state.selected = m_selected;
}

// Reports the press and leaves m_selected alone; the owner selects the button through
// setCurrent(). chosen is also emitted for the item already selected, but a tab gives its haptic
// click just for a new one. Directly connected receivers run before ZControl::activate(), so they
// must leave this button alive.
void ZNavItemButton::activate() {
    if (m_look == Look::tab && !m_selected) Haptics::selectionClick();
    emit chosen(m_item.index);
    ZControl::activate();
}

void ZNavItemButton::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    if (event->key() == Qt::Key_Down || (m_look == Look::tab && event->key() == Qt::Key_Right)) step = 1;
    if (event->key() == Qt::Key_Up || (m_look == Look::tab && event->key() == Qt::Key_Left)) step = -1;
    // Keys that don't move the focus keep the control's usual handling; Left and Right count as
    // such outside the bar.
    if (step == 0 || !parentWidget()) {
        ZControl::keyPressEvent(event);
        return;
    }
    // Direct children come in the order they were added, which is the order of the items, because
    // each of the three forms gives its buttons one common parent. Wrapping a button in a widget
    // of its own would cut it off from its neighbours.
    const auto siblings = parentWidget()->findChildren<ZNavItemButton*>(Qt::FindDirectChildrenOnly);
    const qsizetype at = siblings.indexOf(this) + step;
    // There is no wrap-around: Up on the first item gives -1 and Down on the last gives size(),
    // and the focus stays put. The key is accepted even then, so it does not go on to a parent.
    if (at >= 0 && at < siblings.size()) siblings[at]->setFocus(Qt::TabFocusReason);
    event->accept();
}

// Used where space is tight, in the bar and on the rail; the menu and the accessible text keep the
// full label.
QString ZNavItemButton::shortLabel() const { return m_item.shortLabel.isEmpty() ? m_item.label : m_item.shortLabel; }

QRectF ZNavItemButton::ringRect() const {
    // The focus ring follows the pill behind the icon, not the whole item with its label: in an
    // 84-px item it starts at x = 14. Keep it equal to the pill in paintEvent().
    if (m_look == Look::rail) return QRectF((width() - 56) / 2.0, 0, 56, 32);
    return rect();
}

void ZNavItemButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const double a = m_fill.value();
    // Looks are computed for a given state, not just the current one, because a tab in mid-swap
    // paints its old and new icon together.
    const auto colourOf = [&](bool selected) {
        return selected ? c.brandDeep : (m_look == Look::tab ? c.textFaint : c.textMuted);
    };
    const auto iconOf = [&](bool selected) {
        // An item without a selected icon keeps its plain one; the selected flag still goes to
        // paint().
        return selected && !m_item.selectedIcon.isNull() ? m_item.selectedIcon : m_item.icon;
    };
    const QColor iconColor = colourOf(m_selected);
    const ZIcon icon = iconOf(m_selected);
    switch (m_look) {
    case Look::tab: {
        const double lineHeight = 11;
        // Icon, gap and label are centred as one block: in the 66-px bar top is (66 - 36) / 2 =
        // 15, so the icon spans 15 to 37 and the label starts at 40.
        const double top = (height() - (22 + 3 + lineHeight)) / 2;
        const QRectF iconBox(0, top, width(), 22);
        const double t = m_swap.value();
        const auto scaled = [&](double scale, bool selected) {
            // At either end of the swap one of the two icons has no size and is skipped.
            if (scale <= 0) return;
            const double px = 22 * scale;
            const QRectF box(iconBox.center().x() - px / 2, iconBox.center().y() - px / 2, px, px);
            iconOf(selected).paint(p, box, px, colourOf(selected), selected);
        };
        // The two sizes add up to 22 px and share a centre: at t = 0.25 the old icon is 16.5 px
        // and the new one 5.5 px. The new one is drawn second and lies on top.
        scaled(1 - t, !m_selected);
        scaled(t, m_selected);
        znav::navLabel(10, m_selected ? 700 : 500, iconColor)
            .draw(p, QRectF(2, top + 25, width() - 4, lineHeight), shortLabel(), Qt::AlignCenter);
        paintInk(p, QRectF(4, 4, width() - 8, height() - 8), 16);
        break;
    }
    case Look::rail: {
        const QRectF pill((width() - 56) / 2.0, 0, 56, 32);
        p.setPen(Qt::NoPen);
        // The fade is multiplied by the colour's own alpha, so a translucent brandSoft ends at its
        // own strength and not opaque: with alpha 0.5, halfway through the fade gives 0.25.
        p.setBrush(ZColorMath::withOpacity(c.brandSoft, a * c.brandSoft.alphaF()));
        p.drawRoundedRect(pill, 16, 16);
        paintInk(p, pill, 16);
        icon.paint(p, pill, 22, iconColor, m_selected);
        const ZTextStyle label = ZTheme::text().caption().withWeight(m_selected ? 700 : 500)
                                     .withColor(m_selected ? c.brandDeep : c.textMuted);
        label.draw(p, QRectF(0, 36, width(), label.lineHeight()), shortLabel(), Qt::AlignCenter);
        break;
    }
    case Look::menu: {
        const QRectF box = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(ZColorMath::withOpacity(c.brandSoft, a * c.brandSoft.alphaF()));
        p.drawRoundedRect(box, 16, 16);
        paintInk(p, box, 16);
        icon.paint(p, QRectF(12, (height() - 22) / 2.0, 22, 22), 22, iconColor, m_selected);
        const ZTextStyle label =
            ZTheme::text().body().withWeight(m_selected ? 700 : 500).withColor(m_selected ? c.brandDeep : c.text);
        // The text starts at 46 (12 margin + 22 icon + 12 gap) and stops 12 px before the right
        // edge, hence width() - 58.
        label.draw(p, QRectF(46, 0, width() - 58, height()), m_item.label);
        break;
    }
    }
}

// ---- ZNavBar ----

ZNavBar::ZNavBar(const QList<ZNavItem>& items, int current, ZIcon actionIcon, const QString& actionLabel,
                 QWidget* parent)
    : QWidget(parent),
      m_items(items.mid(0, 4)),
      m_action(new znav::BarAction(actionIcon, actionLabel, this)),
      m_current(current),
      m_pill(this, 220, ZTokens::cubic(0.34, 1.4, 0.64, 1.0), [this] { update(); }) {
    // m_items holds the first four items at most; further ones get no tab, as the fifth slot
    // belongs to the action.
    setProperty(ZMarks::keepClearOfToasts, true);  // toasts rise above it
    for (const ZNavItem& item : m_items) {
        auto* button = new ZNavItemButton(item, ZNavItemButton::Look::tab, this);
        connect(button, &ZNavItemButton::chosen, this, &ZNavBar::selected);
        m_buttons << button;
    }
    connect(m_action, &ZControl::clicked, this, &ZNavBar::actionTriggered);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without an inset this is 20 + 66 + 12 = 98 px.
    setFixedHeight(sizeHint().height());
    m_current = current - 1;  // so that setCurrent() below takes it
    // Nothing has a pill yet, so this first call places it at once instead of gliding it in from
    // slot 0.
    setCurrent(current);
}

// Maps an item's position to one of five slots, stepping over slot 2, where the action sits:
// positions 0, 1, 2, 3 become slots 0, 1, 3, 4. If two items share an index, the first one gets
// the pill.
int ZNavBar::selectedSlot() const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].index == m_current) return int(i < 2 ? i : i + 1);
    return -1;
}

// Moves the pill and the tabs' selection without emitting selected. A value that matches no item
// is kept as the current one: the pill disappears and no tab is selected.
void ZNavBar::setCurrent(int current) {
    if (current == m_current) return;
    m_current = current;
    const int slot = selectedSlot();
    if (slot >= 0) {
        // The pill glides just between two visible places. After a spell without a match m_pill
        // still holds the old slot, and a glide from there would show a move that never happened,
        // so it jumps.
        if (m_hasPill)
            m_pill.setTarget(slot);
        else
            m_pill.jump(slot);
    }
    m_hasPill = slot >= 0;
    for (ZNavItemButton* b : m_buttons) b->setSelected(b->item().index == m_current);
    update();
}

// A negative inset counts as 0. The widget's height is fixed, so it has to be set again whenever
// gap() changes.
void ZNavBar::setBottomInset(double inset) {
    m_inset = std::max(0.0, inset);
    setFixedHeight(sizeHint().height());
    place();
}

// An inset of 34 gives 17 + 8 = 25 px, which makes the widget 20 + 66 + 25 = 111 px high.
double ZNavBar::gap() const { return m_inset > 0 ? m_inset * 0.5 + 8 : 12; }

// A widget narrower than its two side insets gets an empty bar, not one of negative width.
QRectF ZNavBar::barRect() const { return QRectF(sideInset, overhang, std::max(0.0, width() - 2 * sideInset), barHeight); }

QRectF ZNavBar::pillRect() const {
    if (!m_hasPill) return {};
    const double x = barRect().width() / 5;
    // Centres a 48-px pill in its slot: on a 360-px bar a slot is 72 px, so slot 3 gives 216 + 36
    // - 24 = 228. While gliding the value lies between slots. Rows 8 to 40 surround the tab's icon
    // at 15 to 37.
    return QRectF(m_pill.value() * x + x / 2 - 24, 8, 48, 32);
}

QSize ZNavBar::sizeHint() const { return QSize(400, int(std::ceil(overhang + barHeight + gap()))); }

void ZNavBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ZNavBar::place() {
    const QRectF bar = barRect();
    const double x = bar.width() / 5;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        // The same mapping as in selectedSlot(); the two must change together, or the pill would
        // sit under the wrong tab.
        const int slot = int(i < 2 ? i : i + 1);
        // With a 392-px widget the bar is 360 px and a slot 72 px, so the tabs start at 16, 88,
        // 232 and 304 and the action at 160.
        m_buttons[i]->setGeometry(QRectF(bar.left() + slot * x, bar.top(), x, bar.height()).toRect());
    }
    m_action->setGeometry(QRectF(bar.left() + 2 * x, bar.top() - overhang, x, 72).toRect());
    // The action was created before the tabs and so starts out stacked below them.
    m_action->raise();
}

void ZNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const QRectF bar = barRect();
    for (const ZShadow& s : c.e3()) s.paint(p, bar, 24);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    // Half a pixel inwards, so that the 1-px border lies on whole pixels inside the bar.
    p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    if (m_hasPill) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandSoft);
        // pillRect() is in bar coordinates and has to be moved into the widget's. The bar paints
        // the pill itself, so the tabs, being child widgets, draw their icons over it.
        p.drawRoundedRect(pillRect().translated(bar.topLeft()), 16, 16);
    }
}

// ---- ZSideNav ----

bool ZSideNav::wide(double windowWidth) { return windowWidth >= 900; }

bool ZSideNav::fullMenu(double windowWidth) { return windowWidth >= 1200; }

// Measures the top-level window, not the widget itself; a null widget counts as narrow.
bool ZSideNav::wide(const QWidget* widget) { return widget && wide(widget->window()->width()); }

ZSideNav::ZSideNav(const QString& shopName, QWidget* status, const QList<ZNavItem>& items, int current,
                   ZIcon actionIcon, const QString& actionLabel, QWidget* parent)
    : QWidget(parent),
      m_shopName(shopName),
      m_status(status),
      m_items(items),
      m_actionIcon(actionIcon),
      m_actionLabel(actionLabel),
      m_current(current) {
    if (status) {
        // The side navigation becomes the status view's parent and so its owner. It stays hidden
        // until rebuild() gives it a place in a layout.
        status->setParent(this);
        status->hide();
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    // Without a parent there is no surrounding window to measure yet, so it starts as the rail;
    // showEvent() corrects this once it sits in a window.
    rebuild(fullMenu(window() == this ? 0 : window()->width()));
}

QString ZSideNav::shownName() const {
    const QString name = m_shopName.trimmed();
    return name.isEmpty() ? QStringLiteral("zarvel") : name;
}

void ZSideNav::setCurrent(int current) {
    // Stored as well as shown, because rebuild() selects the new buttons from m_current.
    m_current = current;
    for (ZNavItemButton* b : m_buttons) b->setSelected(b->item().index == current);
}

void ZSideNav::setBiller(const QString& name) {
    if (name == m_biller) return;
    m_biller = name;
    // The form stays the same, so without clearing this flag rebuild() would return at once and go
    // on showing the old name.
    m_built = false;
    rebuild(m_full);
}

// The person billing: an avatar over the name on the rail, beside it in the menu.
QWidget* ZSideNav::billerView(bool full) const {
    // Created without a parent: the caller must add it to a layout, which hands it to the widget
    // that layout serves.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("sideNavBiller"));
    view->setToolTip(QStringLiteral("Billing: ") + m_biller);
    view->setAccessibleName(QStringLiteral("Billing: ") + m_biller);
    auto* avatar = new ZAvatar(m_biller, 32);
    auto* name = new ZText(m_biller, full ? ZTextKind::body : ZTextKind::caption);
    name->setMaxLines(1);
    if (full) {
        name->setWeight(600);
        auto* row = new QHBoxLayout(view);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        row->addWidget(name, 1, Qt::AlignVCenter);
    } else {
        name->setAlignment(Qt::AlignHCenter);
        auto* column = new QVBoxLayout(view);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(avatar, 0, Qt::AlignHCenter);
        column->addWidget(name);
    }
    return view;
}

// Replaces the whole content with the rail or the menu. The order matters: rescue the status view,
// delete the old content, then build and connect the new one.
void ZSideNav::rebuild(bool full) {
    // Window resizes come here in quick succession; just those that cross the menu's threshold get
    // past this line.
    if (m_built && full == m_full) return;
    m_built = true;
    m_full = full;
    // The status view is a child of the old content and would be deleted along with it, so it is
    // moved out first. m_status turns null by itself if the view is destroyed elsewhere, and the
    // foot is then left out.
    if (m_status) {
        m_status->setParent(this);
        m_status->hide();
    }
    delete m_content;
    // These pointed into the deleted content. m_avatar stays null on the rail, which has no shop
    // header; m_newSale is set again in both forms.
    m_buttons.clear();
    m_avatar = nullptr;
    setFixedWidth(full ? menuWidth : railWidth);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 1, 0);  // the right border line
    column->setSpacing(0);
    const auto addItem = [this](QLayout* layout, ZNavItemButton::Look look, const ZNavItem& item) {
        auto* button = new ZNavItemButton(item, look);
        button->setSelected(item.index == m_current);
        connect(button, &ZNavItemButton::chosen, this, &ZSideNav::selected);
        layout->addWidget(button);
        m_buttons << button;
    };
    if (!full) {
        column->addSpacing(16);
        auto* action = new znav::SideAction(m_actionIcon, m_actionLabel, false, m_content);
        column->addWidget(action, 0, Qt::AlignHCenter);
        m_newSale = action;
        column->addSpacing(16);
        for (const ZNavItem& item : m_items) {
            column->addSpacing(4);
            addItem(column, ZNavItemButton::Look::rail, item);
            m_buttons.last()->setFixedWidth(84);
            column->setAlignment(m_buttons.last(), Qt::AlignHCenter);
            column->addSpacing(4);
        }
        column->addStretch(1);
        if (!m_biller.isEmpty()) {
            auto* foot = new QVBoxLayout;
            // When the status view follows, its own foot brings 12 px above and 16 px below, so
            // this one adds no bottom margin and the column still ends 16 px from the edge.
            foot->setContentsMargins(8, 12, 8, m_status ? 0 : 16);
            foot->addWidget(billerView(false));
            column->addLayout(foot);
        }
        if (m_status) {
            auto* foot = new QVBoxLayout;
            foot->setContentsMargins(8, 12, 8, 16);
            m_status->setParent(m_content);
            foot->addWidget(m_status, 0, Qt::AlignHCenter);
            // Needed after the hide() and the change of parent above, since setParent() leaves a
            // widget hidden.
            m_status->show();
            column->addLayout(foot);
        }
    } else {
        auto* shop = new znav::ShopHeader(shownName(), m_content);
        connect(shop, &ZControl::clicked, this, &ZSideNav::shopTriggered);
        auto* header = new QHBoxLayout(shop);
        header->setContentsMargins(16, 20, 16, 16);
        header->setSpacing(12);
        // Gets the real name, not shownName(), so that a shop without a name shows the storefront
        // icon and not the initials of the fallback.
        m_avatar = new ZAvatar(m_shopName.trimmed(), 40);
        m_avatar->setSquare(true);
        if (m_shopName.trimmed().isEmpty()) m_avatar->setIcon(ZIcon("storefront"));
        header->addWidget(m_avatar, 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        auto* name = new ZText(shownName(), ZTextKind::body);
        name->setWeight(600);
        name->setMaxLines(2);
        name->setObjectName(QStringLiteral("shopName"));
        names->addWidget(name);
        names->addWidget(new ZText(QStringLiteral("zarvel billing"), ZTextKind::caption));
        header->addLayout(names, 1);
        column->addWidget(shop);
        auto* actionRow = new QHBoxLayout;
        actionRow->setContentsMargins(16, 0, 16, 0);
        auto* action = new znav::SideAction(m_actionIcon, m_actionLabel, true, m_content);
        actionRow->addWidget(action);
        m_newSale = action;
        column->addLayout(actionRow);
        column->addSpacing(16);
        // Just the items scroll; the header, the action and the foot stay in view when the window
        // is low.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the surface colour painted by this widget show through behind the items.
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget;
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(8, 0, 8, 0);
        listLayout->setSpacing(4);  // 2 px above and below each item
        for (const ZNavItem& item : m_items) addItem(listLayout, ZNavItemButton::Look::menu, item);
        listLayout->addStretch(1);
        scroll->setWidget(list);
        list->setAutoFillBackground(false);  // setWidget() turns it on
        column->addWidget(scroll, 1);
        if (!m_biller.isEmpty()) {
            auto* foot = new QVBoxLayout;
            foot->setContentsMargins(16, 16, 16, m_status ? 0 : 16);
            foot->addWidget(billerView(true));
            column->addLayout(foot);
        }
        if (m_status) {
            auto* foot = new QVBoxLayout;
            foot->setContentsMargins(16, 16, 16, 16);
            m_status->setParent(m_content);
            foot->addWidget(m_status);
            m_status->show();
            column->addLayout(foot);
        }
    }
    // The button is new after each rebuild, so this adds one connection per button and a press is
    // not reported twice.
    connect(m_newSale, &ZControl::clicked, this, &ZSideNav::newSaleTriggered);
    m_content->setGeometry(rect());
    m_content->show();
    // The outer layout is made by the first build and reused later; deleting the old content has
    // already taken it out of there. The cast relies on no other kind of layout being set on this
    // widget.
    auto* outer = layout() ? static_cast<QVBoxLayout*>(layout()) : new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
}

// Moves the event filter along when the widget is shown in another window, so that it follows the
// resizes of the window it is in.
void ZSideNav::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != m_window) {
        if (m_window) m_window->removeEventFilter(this);
        m_window = window();
        if (m_window != this) m_window->installEventFilter(this);
    }
    // The width may have changed before the filter was installed, so the form is checked on each
    // showing as well. As a window of its own the widget keeps its form.
    if (m_window != this) rebuild(fullMenu(m_window->width()));
}

bool ZSideNav::eventFilter(QObject* watched, QEvent* event) {
    // The window already has its new width when the resize event arrives. The event is not
    // consumed here, so the window still handles it.
    if (watched == m_window && event->type() == QEvent::Resize) rebuild(fullMenu(m_window->width()));
    return QWidget::eventFilter(watched, event);
}

void ZSideNav::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ZColors& c = ZTheme::colors();
    p.fillRect(rect(), c.surface);
    // The border takes the last column, x = 103 on the rail, which stays uncovered because the
    // content keeps a 1-px right margin.
    p.fillRect(QRect(width() - 1, 0, 1, height()), c.border);
}
