/*
 * Keeps, per window, the action that ends the selection in progress, and builds the widgets shown
 * around a selection. A list hands its stop action to the scope with hold and takes it back with
 * release; Back runs that action through handleBack. The scope signals only when it changes
 * between empty and held. The bar and the action row do not track which rows are selected: they
 * are told counts or an enabled state, and report clicks through signals and callbacks.
 */
#include "widgets/selection.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

QString selectionTitle(int count) {
    if (count == 0) return QStringLiteral("Click to select");
    return QString::number(count) + QStringLiteral(" selected");
}

// ---- SelectionScope ----

SelectionScope* SelectionScope::of(QWidget* widget) {
    // A widget not yet placed under a parent is its own window and would get a scope of its own,
    // so ask only once the widget sits in its main window.
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) return nullptr;
    if (auto* scope = window->findChild<SelectionScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
    // The window is the parent, so it deletes the scope, and the search among its direct children
    // finds this one next time.
    return new SelectionScope(window);
}

// A second owner simply replaces the first: the earlier stop action is dropped without being run,
// and no signal is sent because the scope was active before and after. A null owner or an empty
// action changes nothing.
void SelectionScope::hold(QObject* owner, std::function<void()> stop) {
    if (!owner || !stop) return;
    const bool was = isActive();
    // The previous owner's connection must go first, or its later destruction could act on a scope
    // that another list now holds.
    QObject::disconnect(m_ownerGone);
    m_owner = owner;
    m_stop = std::move(stop);
    m_ownerGone = connect(owner, &QObject::destroyed, this, [this, owner] {
        // The pointer is already null here; compare against the owner that held it.
        if (!m_owner || m_owner == owner) {
            m_owner = nullptr;
            m_stop = {};
            emit activeChanged(false);
        }
    });
    if (!was) emit activeChanged(true);
}

// A list that lost the scope to another may still call this; the owner check keeps it from ending
// the newer selection.
void SelectionScope::release(QObject* owner) {
    if (!isActive() || m_owner != owner) return;
    QObject::disconnect(m_ownerGone);
    // State is emptied before the signal, so a slot that asks isActive gets false.
    m_owner = nullptr;
    m_stop = {};
    emit activeChanged(false);
}

bool SelectionScope::handleBack() {
    if (!isActive()) return false;
    // Releasing assigns to m_stop, which would destroy the function while it is still running; the
    // local copy stays alive until the call returns.
    const auto stop = m_stop;  // the action usually releases the scope
    stop();
    return true;
}

// ---- SelectAllButton ----

SelectAllButton::SelectAllButton(bool allSelected, QWidget* parent) : QWidget(parent) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // Made with no label, since setAllSelected at the end of the constructor sets both label and
    // icon. Adding it to the layout gives it this widget as parent.
    m_button = new ZButton(QString(), ZButtonVariant::tonal, ZButtonSize::sm);
    l->addWidget(m_button);
    connect(m_button, &ZControl::clicked, this, &SelectAllButton::pressed);
    setAllSelected(allSelected);
}

void SelectAllButton::setAllSelected(bool allSelected) {
    m_button->setLabel(allSelected ? QStringLiteral("Clear") : QStringLiteral("Select all"));
    m_button->setIcon(allSelected ? ZIcon("close") : ZIcon("select_all"));
}

// ---- SelectionBar ----

QWidget* boxedSelectionBar(QObject* context, std::function<void()> close, std::function<void()> selectAll,
                           SelectionBar*& bar, int side) {
    // The bar is stored in the caller's pointer before the box exists; the layout then makes it a
    // child of the box. The box itself is returned without a parent, so the caller has to place or
    // delete it.
    bar = new SelectionBar;
    bar->setObjectName(QStringLiteral("selectionBar"));
    QObject::connect(bar, &SelectionBar::closeRequested, context, std::move(close));
    QObject::connect(bar, &SelectionBar::selectAllRequested, context, std::move(selectAll));
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(side, 9, side, 9);
    l->addWidget(bar);
    return box;
}

SelectionBar::SelectionBar(QWidget* parent) : QWidget(parent) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 12);
    l->setSpacing(0);
    m_close = new ZIconButton(ZIcon("close"), QStringLiteral("Stop selecting"));
    m_close->setFilled(true);
    m_close->setEdge(40);
    m_close->setIconSize(20);
    connect(m_close, &ZControl::clicked, this, &SelectionBar::closeRequested);
    l->addWidget(m_close);
    l->addSpacing(12);
    m_title = new ZText(selectionTitle(0), ZTextKind::h2);
    m_title->setMaxLines(1);
    // The stretch of 1 gives the title all the spare width, which keeps the select-all button at
    // the far edge.
    l->addWidget(m_title, 1, Qt::AlignVCenter);
    l->addSpacing(8);
    m_selectAll = new SelectAllButton;
    connect(m_selectAll, &SelectAllButton::pressed, this, &SelectionBar::selectAllRequested);
    l->addWidget(m_selectAll, 0, Qt::AlignVCenter);
    // Brings title, button and counts into the empty state; with a total of 0 the select-all
    // button starts hidden.
    setCounts(0, 0);
}

// With 3 of 5 the title is "3 selected" and the button offers "Select all"; with 5 of 5 it offers
// "Clear". At 0 of 0 the comparison also holds, but the button is hidden then.
void SelectionBar::setCounts(int count, int total) {
    m_count = count;
    m_total = total;
    m_title->setText(selectionTitle(count));
    m_selectAll->setVisible(total > 0);
    m_selectAll->setAllSelected(count >= total);
}

SelectAllButton* SelectionBar::selectAllButton() const { return m_total > 0 ? m_selectAll : nullptr; }

QString SelectionBar::title() const { return m_title->text(); }

// ---- SelectionActions ----

namespace {

// One cell of several actions: the icon over the label.
class SelectionActionCell : public ZControl {
public:
    explicit SelectionActionCell(const SelectionAction& action, QWidget* parent = nullptr)
        : ZControl(parent), m_action(action) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Top margin, icon, gap, label line and bottom margin, rounded up so that a fractional
        // line height is not cut: a line of 16.5 gives 58.5, so 59 px. paintEvent repeats the same
        // offsets, so change both together.
        setFixedHeight(int(std::ceil(8 + 22 + 4 + style().lineHeight() + 8)));
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_action.label; }
    QSize sizeHint() const override { return QSize(80, height()); }

protected:
    // Cells run their action from this override, whereas the single large button runs it from its
    // clicked signal.
    void activate() override {
        Haptics::selectionClick();
        if (m_action.onTap) m_action.onTap();
        ZControl::activate();
    }
    double ringRadius() const override { return 16; }
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isActive()) paintInk(p, QRectF(rect()), 16);
        // Being inactive wins over danger, so a destructive action is greyed like the others.
        const QColor color = !isActive() ? c.textFaint : m_action.danger ? c.danger : c.text;
        // Centred across the cell: at a width of 80 the icon starts at x = 29, and the label below
        // gets 72 px from x = 4.
        m_action.icon.paint(p, QRectF((width() - 22) / 2.0, 8, 22, 22), 22, color);
        const ZTextStyle s = style().withColor(color);
        s.drawFitted(p, QRectF(4, 8 + 22 + 4, width() - 8, s.lineHeight()), m_action.label, Qt::AlignCenter);
    }

private:
    // Used for both the fixed height and the drawing, so the label fits the space measured for it.
    // Inside this class the name hides QWidget::style().
    static ZTextStyle style() { return ZTheme::text().small().withWeight(600); }
    SelectionAction m_action;
};

}  // namespace

SelectionActions::SelectionActions(const QList<SelectionAction>& actions, bool enabled, QWidget* parent)
    : QWidget(parent), m_actions(actions), m_enabled(enabled) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (actions.size() == 1) {
        const SelectionAction& a = actions.first();
        auto* button = new ZButton(a.label, a.danger ? ZButtonVariant::danger : ZButtonVariant::primary, ZButtonSize::lg);
        button->setIcon(a.icon);
        button->setExpand(true);
        // Captures a copy of the callback, because the list passed in may be gone by the time of a
        // click.
        connect(button, &ZControl::clicked, this, [onTap = a.onTap] {
            if (onTap) onTap();
        });
        l->addWidget(button);
        m_controls << button;
    } else {
        // An empty list also comes here and leaves the row without controls.
        for (const SelectionAction& a : actions) {
            auto* cell = new SelectionActionCell(a);
            l->addWidget(cell, 1);
            m_controls << cell;
        }
    }
    setActionsEnabled(enabled);
}

// The number of controls tells which kind the constructor built: one is the large button, more are
// cells. The repaint is needed since a cell picks its colours by whether it is active.
void SelectionActions::setActionsEnabled(bool enabled) {
    m_enabled = enabled;
    for (ZControl* control : m_controls) {
        if (m_controls.size() == 1)
            control->setEnabled(enabled);
        else
            control->setInteractive(enabled);
        control->update();
    }
}

// ---- SelectMark ----

SelectMark::SelectMark(bool selected, QWidget* parent)
    : QWidget(parent), m_selected(selected), m_amount(this, 150, ZTokens::cubic(0.4, 0.0, 0.2, 1.0), [this] { update(); }) {
    ZControl::registerAccessibility();
    setFixedSize(int(size), int(size));
    // The first state appears at once; only later changes through setSelected are animated.
    m_amount.jump(selected ? 1 : 0);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void SelectMark::setSelected(bool selected) {
    // Setting the same state again leaves a running animation alone.
    if (m_selected == selected) return;
    m_selected = selected;
    m_amount.setTarget(selected ? 1 : 0);
}

void SelectMark::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = m_selected;
}

// Static, so code without a SelectMark widget can draw the same mark; the painter's state is saved
// and restored because it belongs to the caller.
void SelectMark::paint(QPainter& p, const QRectF& box, double amount, const ZColors& c) {
    const double t = std::clamp(amount, 0.0, 1.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = 1.8;
    // A pen is drawn half on each side of its path, so the circle is inset by half the pen width:
    // in a 24 px box it runs from 0.9 to 23.1 and the stroke's outer edge just meets the box.
    const QRectF circle = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(QPen(ZColorMath::lerp(c.borderStrong, c.brand, t), w));
    QColor fill = c.brand;
    // Scales the colour's own alpha instead of replacing it: an opaque brand colour at t = 0.5 is
    // painted half transparent. The check below fades the same way.
    fill.setAlphaF(fill.alphaF() * t);
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (t > 0) {
        QColor check = c.onBrand;
        check.setAlphaF(check.alphaF() * t);
        ZIcon("check").paint(p, QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), 16, check);
    }
    p.restore();
}

void SelectMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, size, size), m_amount.value(), ZTheme::colors());
}
