/*
 * Draws a labelled box with the chosen item and opens a scrolling list of the items as a child of
 * the surrounding overlay or window. The box keeps the choice in m_current; the list has only its
 * own current row, which reaches the box through pick() and choose() and is dropped when the list
 * closes in another way. dismiss() is the common way out: it clears the box's m_popup and hands
 * back the focus. The list reads the box's items in place, so close() has to come before a change
 * of items. Letters typed in either state gather in the box, where typeAhead() turns them into a
 * row.
 */
#include "ui/components/z_dropdown.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kDropdownRadius = ZTokens::radiusInput;
constexpr int kDropdownPad = 6;        // above and below the rows of the list
constexpr int kDropdownRows = 7;   // rows shown before the list scrolls
constexpr int kDropdownGap = 4;        // between the box and the list
constexpr int kDropdownMargin = 8;     // the list keeps this far from the holder's edges

// A flat, read-only view of the items: the label is what is shown and read aloud, the value sits
// under Qt::UserRole. It sends no change signals, so the items must stay as they are while a view
// shows them.
class ZDropdownModel : public QAbstractListModel {
public:
    explicit ZDropdownModel(const QList<ZChoice>& items, QObject* parent) : QAbstractListModel(parent), m_items(items) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_items.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return m_items[index.row()].label;
        if (role == Qt::UserRole) return m_items[index.row()].value;
        return {};
    }

private:
    // A reference to the drop-down's own list, not a copy; the list has to outlive every read
    // through this model.
    const QList<ZChoice>& m_items;
};

// A row of the open list: the label cut with an ellipsis; the row under the keyboard in
// brand tint, the chosen one with a tick.
class ZDropdownDelegate : public QStyledItemDelegate {
public:
    ZDropdownDelegate(const ZDropdown* dropdown, QObject* parent) : QStyledItemDelegate(parent), m_dropdown(dropdown) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // place() multiplies the same truncated height by the row count, so the popup fits whole
        // rows. Change both together.
        return {100, int(ZDropdown::rowHeight)};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ZColors& c = ZTheme::colors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset leaves 2 px between the highlights of neighbouring rows.
        const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
        const bool current = option.state & QStyle::State_HasFocus || (option.state & QStyle::State_Selected);
        const bool hovered = option.state & QStyle::State_MouseOver;
        // Read from the drop-down, not from the view: arrow keys move the highlight, but the tick
        // stays put until a row is picked.
        const bool chosen = index.row() == m_dropdown->currentIndex();
        if (current || hovered) {
            p->setPen(Qt::NoPen);
            // The keyboard row wins over hover, so a row that is both gets the solid tint and not
            // the translucent one.
            QColor fill = current ? c.brandSoft : c.brand;
            if (!current) fill.setAlphaF(ZTokens::highlightOpacity);
            p->setBrush(fill);
            p->drawRoundedRect(row, 10, 10);
        }
        const ZTextStyles t = ZTheme::text();
        ZTextStyle style = chosen ? t.bodyStrong() : t.body();
        if (chosen || current) style = style.withColor(c.brandDeep);
        // Space kept free for the tick: the label then ends 40 px before the row's right edge and
        // the tick's box starts at 34 px, which leaves a gap of 6 px.
        const double tick = chosen ? 28 : 0;
        style.draw(*p, row.adjusted(12, 0, -12 - tick, 0), index.data().toString());
        if (chosen) ZIcon("check").paint(*p, QRectF(row.right() - 34, row.top(), 24, row.height()), 18, c.brandDeep);
        p->restore();
    }

private:
    const ZDropdown* m_dropdown;
};

// The holder of an open list: the sheet or dialog the drop-down sits in (so that the
// overlay keeps the keyboard inside itself and the list with it), else its window.
QWidget* popupHolder(QWidget* dropdown) {
    for (QWidget* w = dropdown->parentWidget(); w; w = w->parentWidget()) {
        // Matched by class name, which spares an include but ties this string to the name of the
        // overlay class. The nearest match wins, and the walk stops at the first window.
        if (w->inherits("ZModalOverlay")) return w;
        if (w->isWindow()) return w;
    }
    return dropdown->window();
}

bool isDropdownText(const QKeyEvent* key) {
    // Shift and the number pad still give text, so capitals and pad digits count; with Ctrl, Alt
    // or Meta the key is left for shortcuts. Space is printable too, so callers that give it
    // another meaning must test for it first.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return mods == Qt::NoModifier && !key->text().isEmpty() && key->text().at(0).isPrint();
}

}  // namespace

// ---- the open list ----

class ZDropdownPopup : public QWidget {
public:
    // Builds, places, shows and focuses the list in one go. The popup is a child of the holder and
    // not of the drop-down, so it can reach beyond the box, but it also does not hide or die with
    // the drop-down by itself.
    ZDropdownPopup(ZDropdown* dropdown, QWidget* holder)
        : QWidget(holder), m_dropdown(dropdown), m_effect(new ZShadowLayer(this)) {
        setObjectName(QStringLiteral("zDropdownPopup"));
        m_view = new QListView(this);
        m_view->setObjectName(QStringLiteral("zDropdownList"));
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setUniformItemSizes(true);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setMouseTracking(true);
        m_view->setAutoFillBackground(false);
        m_view->viewport()->setAutoFillBackground(false);
        m_view->setAccessibleName(dropdown->label());
        m_view->setModel(new ZDropdownModel(dropdown->m_items, m_view));
        m_view->setItemDelegate(new ZDropdownDelegate(dropdown, m_view));
        m_view->installEventFilter(this);
        m_view->viewport()->installEventFilter(this);
        connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
        holder->installEventFilter(this);
        // Presses and wheel turns outside the list go to other widgets, so only a filter on the
        // application sees them.
        qApp->installEventFilter(this);
        connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
            refreshShadow();
            update();
        });
        place();
        // With nothing chosen (-1) the first row becomes the view's current one, so the keys have
        // a place to start. The drop-down's own choice stays empty until a pick.
        const int current = std::max(0, dropdown->currentIndex());
        if (m_view->model()->rowCount() > 0) {
            m_view->setCurrentIndex(m_view->model()->index(current, 0));
            m_view->scrollTo(m_view->currentIndex(), QAbstractItemView::PositionAtCenter);
        }
        raise();
        show();
        m_view->setFocus(Qt::PopupFocusReason);
    }
    ~ZDropdownPopup() override { qApp->removeEventFilter(this); }

    QListView* view() const { return m_view; }
    bool above() const { return m_above; }

    void dismiss() {
        // hide() takes the focus from the view, and that event comes back through eventFilter();
        // the flag makes it, and a second call, do nothing.
        if (m_closing) return;
        m_closing = true;
        qApp->removeEventFilter(this);
        // Has to be read before hide(), which moves the focus away. The box gets the focus back
        // only if the list had it, so a click into another field keeps its effect.
        const bool hadFocus = m_view->hasFocus();
        hide();
        // Deferred, because dismiss() often runs inside an event or signal of the popup's own
        // view, which must still exist when the call returns.
        deleteLater();
        if (!m_dropdown) return;
        if (m_dropdown->m_popup == this) m_dropdown->m_popup = nullptr;
        if (hadFocus) m_dropdown->setFocus(Qt::PopupFocusReason);
        m_dropdown->update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, ZTokens::borderWidth));
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDropdownRadius, kDropdownRadius);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_view->setGeometry(rect().adjusted(0, kDropdownPad, 0, -kDropdownPad));
        refreshShadow();
    }
    // Serves the application, the holder, the view and its viewport at once. An event for the view
    // that gets false on the application's pass comes here again through the view's own filter, so
    // whatever returns false must bear being run twice.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_closing) return false;
        // The popup is placed once, in the constructor; a holder of a new size would leave it away
        // from its box, so it closes instead.
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            dismiss();
            return false;
        }
        if (watched == m_view && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
            return viewKey(static_cast<QKeyEvent*>(event));
        if (watched == m_view && event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus lost to a popup or to another window leaves the list open; any other loss,
            // such as a click into another field, closes it.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) dismiss();
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) {
            auto* w = qobject_cast<QWidget*>(watched);
            // The application's filter also sees objects that are not widgets, such as the native
            // window that gets a press first. Those, and widgets inside the list, are left alone.
            if (!w || !w->isWidgetType() || this == w || isAncestorOf(w)) return false;
            if (event->type() == QEvent::Wheel && w->window() != window()) return false;
            // A tap outside closes the list; a tap on the box itself only closes it.
            const bool onBox = m_dropdown && (w == m_dropdown || m_dropdown->isAncestorOf(w));
            dismiss();
            // The press on the box is swallowed; passed on, it would reach the box with the list
            // already closed and the click would open it again. Presses elsewhere and wheel turns
            // go on to their target.
            return onBox && event->type() == QEvent::MouseButtonPress;
        }
        return false;
    }

private:
    // Each key comes first as a ShortcutOverride, where accepting it keeps shortcuts of the window
    // from taking it, and then as a KeyPress, which does the work. Returning true ends the event
    // here, false lets the view have it.
    bool viewKey(QKeyEvent* key) {
        const bool override = key->type() == QEvent::ShortcutOverride;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        switch (key->key()) {
        case Qt::Key_Escape:
            if (override) return key->accept(), true;
            dismiss();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (override) return key->accept(), true;
            // Space picks the row, except soon after a letter, when it belongs to the name being
            // typed: "new", Space, "y" can reach "New York".
            if (key->key() == Qt::Key_Space && m_dropdown && m_dropdown->isTyping()) return typed(key->text());
            pick(m_view->currentIndex().row());
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Closes the list without consuming the key, so Tab still gets its usual handling.
            if (!override) dismiss();
            return false;
        case Qt::Key_Up:
            if (mods == Qt::AltModifier) {
                if (override) return key->accept(), true;
                dismiss();
                return true;
            }
            [[fallthrough]];
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (override) key->accept();
            return override;  // the view moves
        default:
            // Text is handled here, so the view's own keyboard search does not run beside
            // typeAhead().
            if (!isDropdownText(key)) return false;
            if (override) return key->accept(), true;
            return typed(key->text());
        }
    }
    bool typed(const QString& text) {
        // Only the view's current row moves; the drop-down's choice changes when the row is
        // picked. Text without a match is consumed as well and leaves the row where it is.
        const int found = m_dropdown ? m_dropdown->typeAhead(text, m_view->currentIndex().row()) : -1;
        if (found >= 0) {
            m_view->setCurrentIndex(m_view->model()->index(found, 0));
            m_view->scrollTo(m_view->currentIndex());
        }
        return true;
    }
    void pick(int row) {
        QPointer<ZDropdown> dropdown = m_dropdown;
        // Closes before choosing, so slots of currentChanged() find the list gone and the focus
        // back. A row of -1, from an invalid index, just closes.
        dismiss();
        if (dropdown && row >= 0) dropdown->choose(row);
    }
    // Sets the popup's geometry in the holder's coordinates. It reads the row count, so the model
    // must be set before, and it decides m_above once for the popup's life.
    void place() {
        QWidget* holder = parentWidget();
        const QRectF box = m_dropdown->boxRect();
        const QPoint topLeft = m_dropdown->mapTo(holder, box.topLeft().toPoint());
        const int count = m_view->model()->rowCount();
        const int want = std::min(count, kDropdownRows) * int(ZDropdown::rowHeight) + 2 * kDropdownPad;
        const int top = topLeft.y();
        const int bottom = top + int(box.height());
        const int below = holder->height() - kDropdownMargin - (bottom + kDropdownGap);
        const int aboveRoom = top - kDropdownGap - kDropdownMargin;
        int h = want;
        int y = bottom + kDropdownGap;
        // Goes above only when the full list does not fit below and there is more room above. With
        // 200 px wanted, 120 below and 300 above it opens upwards at full height; with 90 above it
        // stays below, cut to 120, and scrolls.
        if (want > below && aboveRoom > below) {
            m_above = true;
            h = std::min(want, aboveRoom);
            y = top - kDropdownGap - h;
        } else {
            // At least one row high, however little room is left below.
            h = std::max(int(ZDropdown::rowHeight) + 2 * kDropdownPad, std::min(want, below));
        }
        const int w = int(box.width());
        // The inner max() keeps the upper bound from falling under the lower one, which std::clamp
        // requires, when the list is wider than the holder.
        const int x = std::clamp(topLeft.x(), kDropdownMargin, std::max(kDropdownMargin, holder->width() - kDropdownMargin - w));
        setGeometry(x, y, w, h);
    }
    void refreshShadow() { m_effect->setBoxes({{QRectF(rect()), kDropdownRadius, ZTheme::colors().e2()}}); }

    QPointer<ZDropdown> m_dropdown;
    QListView* m_view;
    ZShadowLayer* m_effect;
    bool m_above = false;
    bool m_closing = false;
};

// ---- ZDropdown ----

ZDropdown::ZDropdown(const QList<ZChoice>& items, QWidget* parent) : ZControl(parent), m_items(items) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setPressScale(1);
}

ZDropdown::~ZDropdown() {
    // The popup belongs to the holder and its model reads m_items, so it has to go here, while the
    // items still exist.
    delete m_popup.data();  // takes its event filter with it
}

void ZDropdown::setItems(const QList<ZChoice>& items) {
    close();
    // Taken before the swap, since current() looks up m_current in the old list. The choice then
    // follows its value to its new position, or becomes empty if the value is gone; no signal is
    // sent.
    const QVariant keep = current();
    m_items = items;
    m_current = -1;
    setCurrent(keep);
}

void ZDropdown::setLabel(const QString& label) {
    m_label = label;
    // A label that appears or vanishes changes the height and moves the box, so layout and effect
    // must follow.
    updateGeometry();
    refreshEffect();
    update();
}

void ZDropdown::setHint(const QString& hint) {
    m_hint = hint;
    update();
}

// Picks the first item with this value, or none if there is no match. Unlike choose() it gives no
// haptic and emits nothing, so code can set the value without hearing its own change.
void ZDropdown::setCurrent(const QVariant& value) {
    m_current = -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].value == value) {
            m_current = int(i);
            break;
        }
    }
    update();
}

QVariant ZDropdown::current() const { return m_current >= 0 ? m_items[m_current].value : QVariant(); }

QString ZDropdown::currentLabel() const { return m_current >= 0 ? m_items[m_current].label : QString(); }

QString ZDropdown::accessibleText() const {
    const QString shown = m_current >= 0 ? currentLabel() : m_hint;
    // A label "Unit" with "kg" chosen reads "Unit: kg"; with nothing chosen the hint takes the
    // place of the item.
    return m_label.isEmpty() ? shown : m_label + QStringLiteral(": ") + shown;
}

QWidget* ZDropdown::popup() const { return m_popup; }

// The cast relies on m_popup holding nothing but the ZDropdownPopup that open() makes.
ZDropdownPopup* ZDropdown::openPopup() const { return static_cast<ZDropdownPopup*>(m_popup.data()); }

QListView* ZDropdown::popupList() const { return m_popup ? openPopup()->view() : nullptr; }

double ZDropdown::labelHeight() const { return m_label.isEmpty() ? 0 : ZTheme::text().label().lineHeight() + 8; }

QRectF ZDropdown::boxRect() const { return {0, labelHeight(), double(width()), boxHeight}; }

int ZDropdown::heightForWidth(int) const { return int(std::ceil(labelHeight() + boxHeight)); }

QSize ZDropdown::sizeHint() const { return {240, heightForWidth(240)}; }

QSize ZDropdown::minimumSizeHint() const { return {96, heightForWidth(96)}; }

void ZDropdown::open() {
    if (m_popup || m_items.isEmpty() || !isVisible() || !isActive()) return;
    // Letters typed on the closed box must not run on into the search of the open list.
    m_typed.clear();
    m_popup = new ZDropdownPopup(this, popupHolder(this));
    update();
}

void ZDropdown::close() {
    if (m_popup) openPopup()->dismiss();
    m_popup = nullptr;
    update();
}

void ZDropdown::choose(int index) {
    if (index < 0 || index >= m_items.size()) return;
    // The common end of a pick, an arrow step and a typed match. Choosing the same item again
    // stays silent, and m_current is set before the signal, so slots read the new value from
    // current().
    const bool change = index != m_current;
    m_current = index;
    update();
    if (!change) return;
    Haptics::selectionClick();
    emit currentChanged(m_items[index].value);
}

int ZDropdown::search(const QString& text, int from) const {
    const int n = int(m_items.size());
    if (n == 0 || text.isEmpty()) return -1;
    // Typing one letter again and again steps through the items with that letter.
    const bool same = std::all_of(text.begin(), text.end(), [&](QChar ch) { return ch.toCaseFolded() == text.at(0).toCaseFolded(); });
    // The whole text goes first, so "aa" still finds "Aachen"; only when that fails does a
    // repeated letter step on. At row 1 of Bari, Berlin, Bonn, "bb" matches nothing, then "b" is
    // tried from row 2 and finds Bonn.
    for (const QString& prefix : same && text.size() > 1 ? QStringList{text, text.left(1)} : QStringList{text}) {
        const int start = prefix.size() < text.size() ? from + 1 : from;
        for (int k = 0; k < n; ++k) {
            // Wraps past the end and also copes with a negative start, where % alone would give a
            // negative index: with n = 5, a start of 5 gives 0 and a start of -1 gives 4.
            const int i = ((start + k) % n + n) % n;
            if (m_items[i].label.startsWith(prefix, Qt::CaseInsensitive)) return i;
        }
    }
    return -1;
}

bool ZDropdown::isTyping() const {
    return !m_typed.isEmpty() && m_typedAt.isValid() && m_typedAt.elapsed() < QApplication::keyboardInputInterval();
}

int ZDropdown::typeAhead(const QString& text, int from) {
    // The pause is checked before the timer restarts, so it counts from the last letter. After a
    // longer pause the text begins anew.
    if (!isTyping()) m_typed.clear();
    m_typedAt.start();
    m_typed += text;
    // A first letter looks from the next item on; more letters may keep the one found.
    return search(m_typed, m_typed.size() == 1 ? from + 1 : std::max(0, from));
}

void ZDropdown::activate() {
    if (m_popup)
        close();
    else
        open();
    ZControl::activate();
}

bool ZDropdown::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isActive()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Claims the keys that keyPressEvent() uses on the closed box, so a shortcut on a plain
        // letter or arrow does not take them first.
        if ((mods == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) || isDropdownText(key)) {
            event->accept();
            return true;
        }
    }
    return ZControl::event(event);
}

void ZDropdown::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (isActive() && !m_items.isEmpty()) {
        if ((mods == Qt::AltModifier && event->key() == Qt::Key_Down) || (mods == Qt::NoModifier && event->key() == Qt::Key_F4)) {
            open();
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            const int step = event->key() == Qt::Key_Up ? -1 : 1;
            // Steps without opening the list and without wrapping: in 5 items, Down at row 4 stays
            // there and choose() emits nothing. With no choice yet, Down takes the first item and
            // Up the last.
            const int to = m_current < 0 ? (step > 0 ? 0 : int(m_items.size()) - 1)
                                         : std::clamp(m_current + step, 0, int(m_items.size()) - 1);
            choose(to);
            event->accept();
            return;
        }
        // Space is left to ZControl, which activates the box with it. Other text is consumed even
        // without a match, so it does not travel on to the parent.
        if (isDropdownText(event) && event->key() != Qt::Key_Space) {
            const int found = typeAhead(event->text(), m_current);
            if (found >= 0) choose(found);
            event->accept();
            return;
        }
    }
    ZControl::keyPressEvent(event);
}

void ZDropdown::hideEvent(QHideEvent* event) {
    // The list is a child of the holder and would stay on screen when only the drop-down is
    // hidden, as on a page change.
    close();
    ZControl::hideEvent(event);
}

void ZDropdown::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t(c);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_label.isEmpty()) t.label().draw(p, QRectF(0, 0, width(), t.label().lineHeight()), m_label);
    const QRectF box = boxRect();
    const bool on = isEnabled();
    const bool open = m_popup != nullptr;
    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawRoundedRect(box, kDropdownRadius, kDropdownRadius);
    paintInk(p, box, kDropdownRadius);
    const double bw = open ? ZTokens::focusWidth : ZTokens::borderWidth;
    p.setPen(QPen(open ? c.brand : c.control, bw));
    p.setBrush(Qt::NoBrush);
    // A pen paints half its width to each side of the line, so the outline moves in by half and
    // its radius shrinks as much; the wider border of the open state then grows inwards and
    // nothing is cut at the widget's edge.
    p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kDropdownRadius - bw / 2, kDropdownRadius - bw / 2);
    const QRectF text = box.adjusted(ZTokens::inputPadding, 0, -ZTokens::inputPadding - 28, 0);
    if (m_current >= 0)
        t.body().withColor(on ? c.text : c.textFaint).draw(p, text, currentLabel());
    else if (!m_hint.isEmpty())
        t.body().withColor(c.textFaint).draw(p, text, m_hint);
    (open ? ZIcon("expand_less") : ZIcon("expand_more"))
        .paint(p, QRectF(box.right() - 12 - 24, box.top(), 24, box.height()), 22, on ? c.textMuted : c.textFaint);
}
