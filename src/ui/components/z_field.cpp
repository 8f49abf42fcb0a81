/*
 * Builds the app's text inputs: a field that paints its own box, label, hint and messages around a
 * transparent Qt editor. One line uses a QLineEdit guarded by a validator, while several lines use
 * a QPlainTextEdit whose refused edits are rolled back to the last accepted text. Setters that
 * change measurements run relayout(), which places the editor and suffix and refreshes the focus
 * effect. Two dynamic properties on the editors record the text given and whether typing happened,
 * and the unsaved-typing check reads them. The search field adds a clear button that comes and
 * goes with its text.
 */
#include "ui/components/z_field.h"

#include "theme/z_breakpoints.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cmath>

// ---- filters ----

std::optional<double> zTypedNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace ZInputFilters {

// The pattern must cover the whole text, not a part of it. Filters see the text after every edit,
// so a pattern must also accept the half-typed states on the way to a finished value.
ZInputFilter matching(const QString& pattern) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return [re](const QString& text) { return re.match(text).hasMatch(); };
}

// Both parts are optional, so a field can be emptied and "12." can stand while the decimals are
// typed. "1234567.125" passes; "12345678" and "1.2345" do not. A lone "." passes too, so parse the
// result before using it as a number.
ZInputFilter amount() { return matching(QStringLiteral("[0-9]{0,7}(\\.[0-9]{0,3})?")); }

ZInputFilter digitsOnly() { return matching(QStringLiteral("[0-9]*")); }

// Counts characters as the user sees them, not UTF-16 units. With a count of 2, two letters each
// followed by a combining accent are 4 units but 2 characters, and pass.
ZInputFilter maxLength(int count) {
    return [count](const QString& text) {
        // A visible character takes at least one unit, so a text of no more than `count` units
        // cannot be too long, and the slower boundary walk is skipped.
        if (text.size() <= count) return true;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int n = 0;
        // The finder starts at 0, so its first step lands on the end of the first character; it
        // returns -1 once past the end. The walk stops at the first character over the limit.
        while (finder.toNextBoundary() >= 0)
            if (++n > count) return false;
        return true;
    };
}

// Blanks around the text are not counted, but the raw text is still bounded: with a count of 10,
// at most 40 units including the blanks, of which 10 characters may remain after trimming.
ZInputFilter maxLengthTrimmed(int count) {
    const ZInputFilter whole = maxLength(count);
    return [whole, count](const QString& text) { return text.size() <= 4 * count && whole(text.trimmed()); };
}

// An empty list accepts everything. Filters run in list order and stop at the first refusal.
bool acceptAll(const QList<ZInputFilter>& filters, const QString& text) {
    return std::all_of(filters.begin(), filters.end(), [&](const ZInputFilter& f) { return f(text); });
}

}  // namespace ZInputFilters

ZFilterValidator::ZFilterValidator(QList<ZInputFilter> filters, QObject* parent)
    : QValidator(parent), m_filters(std::move(filters)) {}

// There is no Intermediate state: an edit is either taken or refused at once by QLineEdit. Enter
// is also held back by QLineEdit unless the text is Acceptable, so submitted() depends on this
// answer.
QValidator::State ZFilterValidator::validate(QString& input, int&) const {
    return ZInputFilters::acceptAll(m_filters, input) ? Acceptable : Invalid;
}

// ---- inputs with the brand cursor ----

namespace {

// Hides the stock text cursor; the inputs below draw their own in the brand colour.
class ZNoCursorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// QWidget::setStyle takes no ownership, so one shared style is parented to the application. The
// QPointer turns null when the application deletes it, and a later call then makes a new one.
QStyle* noCursorStyle() {
    static QPointer<ZNoCursorStyle> style;
    if (!style) {
        style = new ZNoCursorStyle();
        style->setParent(qApp);
    }
    return style;
}

// Blinks a 2-px brand cursor with rounded ends on `canvas` while `focus` has focus.
class ZCaret {
public:
    // The timer is a child of the focus widget and its callback uses this object, so a caret must
    // live inside that widget as a member. `canvas` is the widget repainted, which for a scrolling
    // editor is its viewport.
    ZCaret(QWidget* focus, QWidget* canvas) : m_focus(focus), m_canvas(canvas), m_timer(new QTimer(focus)) {
        QObject::connect(m_timer, &QTimer::timeout, focus, [this] {
            m_on = !m_on;
            m_canvas->update();
        });
    }
    // Called on each cursor move, so the cursor stays solid while typing and starts a full visible
    // phase afterwards.
    void restart() {
        m_on = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        // cursorFlashTime covers on and off together: 1000 ms gives 500 ms for each. Zero or less
        // means no blinking, and the cursor then stays lit because m_on was set above.
        if (flash > 0 && m_focus->hasFocus())
            m_timer->start(flash / 2);
        else
            m_timer->stop();
        m_canvas->update();
    }
    void stop() {
        m_timer->stop();
        m_on = false;
        m_canvas->update();
    }
    // Centres the bar on the cursor rectangle but keeps it no taller than a text line. The focus
    // test matters because restart() also lights the cursor when text changes in an unfocused
    // input.
    void paint(QPainter& p, const QRect& cursor, double lineHeight) const {
        if (!m_on || !m_focus->hasFocus()) return;
        const double x = cursor.center().x();
        const double h = std::min(double(cursor.height()), lineHeight);
        const QRectF bar(x - 1, cursor.center().y() - h / 2, 2, h);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ZTheme::colors().brand);
        p.drawRoundedRect(bar, 1, 1);
        p.restore();
    }

private:
    QWidget* m_focus;
    QWidget* m_canvas;
    QTimer* m_timer;
    bool m_on = false;
};

// Set on a field's several-line input while it holds text typed since it was set or saved.
constexpr const char* kTypedProperty = "zTyped";
// The text a field's input was last given (or saved with): typing that ends where it began
// is nothing to lose.
constexpr const char* kGivenProperty = "zGiven";

class ZLineInput : public QLineEdit {
public:
    explicit ZLineInput(QWidget* parent) : QLineEdit(parent), m_caret(this, this) {
        setStyle(noCursorStyle());
        setFrame(false);
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { m_caret.restart(); });
        connect(this, &QLineEdit::textChanged, this, [this] { m_caret.restart(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class draws the text first, so the cursor lands on top of it.
        QLineEdit::paintEvent(event);
        QPainter p(this);
        m_caret.paint(p, cursorRect(), QFontMetricsF(font()).height());
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        m_caret.restart();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        m_caret.stop();
    }

private:
    ZCaret m_caret;
};

class ZPlainInput : public QPlainTextEdit {
public:
    // The editor reports its own focus but paints on its viewport, so the caret gets the two
    // separately.
    explicit ZPlainInput(QWidget* parent) : QPlainTextEdit(parent), m_caret(this, viewport()) {
        setFrameShape(QFrame::NoFrame);
        setCursorWidth(0);
        // Tab moves on to the next control instead of putting a tab character into the text.
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With no margin the text starts exactly at the input's edge, where ZTextField also draws
        // the hint for several lines.
        document()->setDocumentMargin(0);
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { m_caret.restart(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        QPainter p(viewport());
        m_caret.paint(p, cursorRect(), QFontMetricsF(font()).height());
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        m_caret.restart();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        m_caret.stop();
    }

private:
    ZCaret m_caret;
};

constexpr double kFieldBoxRadius = 16;
constexpr double kFieldIconLead = 43;   // 12 px, the 19-px icon, 12 px
constexpr double kFieldPadding = 16;
constexpr double kFieldWidthCap = 640;
constexpr double kFieldCapAbove = 720;

}  // namespace

// ---- ZIconAffix ----

ZIconAffix::ZIconAffix(ZIcon icon, const QString& name, QWidget* parent)
    : ZControl(parent), m_icon(icon), m_name(name), m_color(&ZColors::textFaint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!name.isEmpty()) setToolTip(name);
}

void ZIconAffix::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZIconAffix::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p, rect(), 12);
    m_icon.paint(p, rect(), 19, m_color.orElse(ZTheme::colors(), &ZColors::textFaint));
}

// ---- ZTextField ----

ZTextField::ZTextField(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(std::max(1, maxLines)) {
    ZControl::registerAccessibility();
    if (m_maxLines == 1) {
        m_line = new ZLineInput(this);
        m_input = m_line;
        // textEdited fires for the user's edits only, so setText() does not emit changed(). The
        // textChanged connection below repaints in both cases, since the hint depends on the text
        // being empty.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString& t) {
            update();
            emit changed(t);
        });
        connect(m_line, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
        connect(m_line, &QLineEdit::returnPressed, this, [this] { emit submitted(m_line->text()); });
    } else {
        m_plain = new ZPlainInput(this);
        m_input = m_plain;
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] {
            const QString t = m_plain->toPlainText();
            // The editor can signal without a change of text; such a signal must neither mark
            // typing nor emit changed().
            if (t == m_lastGood) return;
            if (!ZInputFilters::acceptAll(m_filters, t)) {
                // Refused whole: put the last accepted text back.
                QSignalBlocker block(m_plain);

                // The cursor moved with the refused edit and may lie past the end of the restored
                // text. With 10 accepted characters and the cursor at 14 after a paste, it goes
                // back to 10. The blocker keeps the restoring setPlainText from running this
                // handler again.
                const int pos = std::min<int>(m_plain->textCursor().position(), int(m_lastGood.size()));
                m_plain->setPlainText(m_lastGood);
                QTextCursor c = m_plain->textCursor();
                c.setPosition(pos);
                m_plain->setTextCursor(c);
                update();
                return;
            }
            // Only accepted text gets this far, so m_lastGood is what the next refused edit falls
            // back to.
            m_lastGood = t;
            m_plain->setProperty(kTypedProperty, true);
            update();
            emit changed(t);
        });
    }
    // Gives the property a valid value from the start; markSaved() refreshes it only on inputs
    // that already carry it.
    m_input->setProperty(kGivenProperty, QString());
    // Focus given to the field goes on to the editor, and the event filter lets the field redraw
    // its border when that happens.
    setFocusProxy(m_input);
    m_input->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        restyle();
        refreshEffect();
        update();
    });
    // The keyboard ring can appear or go while focus stays put, so a change of that mode has to
    // refresh the focused field.
    connect(ZFocusVisible::instance(), &ZFocusVisible::changed, this, [this] {
        if (isInputFocused()) refreshEffect();
    });
    restyle();
}

ZTextField::~ZTextField() = default;

QString ZTextField::text() const { return m_line ? m_line->text() : m_plain->toPlainText(); }

// Puts a text in without passing it through the filters and without emitting changed(). It becomes
// the text that later typing is compared with; for one line, QLineEdit::setText also clears the
// modified flag.
void ZTextField::setText(const QString& text) {
    m_input->setProperty(kGivenProperty, text);
    if (m_line) {
        m_line->setText(text);
    } else {
        // Set along with the editor's text, or the next refused edit would bring back the text
        // from before this call.
        m_lastGood = text;
        QSignalBlocker block(m_plain);
        m_plain->setPlainText(text);
        m_plain->setProperty(kTypedProperty, false);  // a text put in is no typing
    }
    update();
}

void ZTextField::setLabel(const QString& label) {
    m_label = label;
    // Screen readers get the label as the input's name, or the hint while there is no label.
    m_input->setAccessibleName(label.isEmpty() ? m_hint : label);
    relayout();
}

void ZTextField::setHint(const QString& hint) {
    m_hint = hint;
    if (m_label.isEmpty()) m_input->setAccessibleName(hint);
    update();
}

void ZTextField::setShortHint(const QString& hint) {
    m_shortHint = hint;
    update();
}

// The short hint stands in only on one line, and only when the full hint does not fit. In an input
// 200 px wide, a hint of up to 196 px is shown in full.
QString ZTextField::shownHint() const {
    if (m_shortHint.isEmpty() || !m_line) return m_hint;
    const double room = m_input->geometry().width() - 4;  // QLineEdit's own text margins
    return hintStyle().width(m_hint) <= room ? m_hint : m_shortHint;
}

void ZTextField::setNote(const QString& note) {
    m_note = note;
    relayout();
}

// An error takes the place of the note, both in the space below the box and in the accessible
// description. It can change the field's height, hence the relayout.
void ZTextField::setError(const QString& error) {
    if (error == m_error) return;
    m_error = error;
    m_input->setAccessibleDescription(error.isEmpty() ? m_note : error);
    refreshEffect();
    relayout();
}

void ZTextField::setIcon(ZIcon icon) {
    m_icon = icon;
    relayout();
}

// The field takes ownership: the new suffix becomes its child and the one it replaces is deleted.
// Null removes the suffix and gives its room back to the input.
void ZTextField::setSuffix(ZIconAffix* suffix) {
    if (m_suffix == suffix) return;
    if (m_suffix) {
        // Later: the tap that removes it may still be on its way through it.
        m_suffix->hide();
        m_suffix->deleteLater();
    }
    m_suffix = suffix;
    if (m_suffix) {
        m_suffix->setParent(this);
        m_suffix->show();
    }
    relayout();
}

void ZTextField::setFilters(const QList<ZInputFilter>& filters) {
    m_filters = filters;
    applyFilters();
}

void ZTextField::setMaxLength(int count) {
    // At zero, which also stands for negative counts, applyFilters() adds no length filter.
    m_maxLength = std::max(0, count);
    applyFilters();
}

void ZTextField::applyFilters() {
    QList<ZInputFilter> all = m_filters;
    if (m_maxLength > 0) all << ZInputFilters::maxLength(m_maxLength);
    if (m_line) {
        // QLineEdit does not own its validator, so the one being replaced is deleted here. The new
        // one is a child of the line edit and goes with it.
        delete m_line->validator();
        m_line->setValidator(all.isEmpty() ? nullptr : new ZFilterValidator(all, m_line));
    } else {
        m_filters = all;
    }
}

void ZTextField::setNumeric(bool numeric) {
    m_numeric = numeric;
    // The font must be set before relayout(), which measures it to size the input.
    restyle();
    relayout();
}

void ZTextField::setFontSize(double px) {
    m_fontSize = px;
    restyle();
    relayout();
}

void ZTextField::setAutofocus(bool autofocus) { m_autofocus = autofocus; }

// A preview shows the focused look without holding focus, so painting asks this rather than
// hasFocus().
bool ZTextField::isInputFocused() const { return m_previewFocused || m_input->hasFocus(); }

void ZTextField::setPreviewFocused(bool focused) {
    m_previewFocused = focused;
    refreshEffect();
    update();
}

ZTextStyle ZTextField::inputStyle() const {
    const ZTextStyles t = ZTheme::text();
    if (m_numeric) return t.figure(m_fontSize > 0 ? m_fontSize : 22, 700);
    ZTextStyle s = t.body();
    return m_fontSize > 0 ? s.withSize(m_fontSize) : s;
}

ZTextStyle ZTextField::hintStyle() const {
    const ZTextStyles t = ZTheme::text();
    const QColor faint = ZTheme::colors().textFaint;
    if (m_numeric) return t.figure(m_fontSize > 0 ? m_fontSize : 22, 600, faint);
    ZTextStyle s = t.body().withColor(faint);
    return m_fontSize > 0 ? s.withSize(m_fontSize) : s;
}

void ZTextField::restyle() {
    const ZColors& c = ZTheme::colors();
    const ZTextStyle s = inputStyle();
    m_input->setFont(s.font);
    QPalette pal = m_input->palette();
    // All three groups get the same colours, so the text and selection look the same in an
    // inactive window. Base and Window are transparent because the field paints the box behind the
    // editor.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Text, s.color);
        pal.setColor(g, QPalette::Base, Qt::transparent);
        pal.setColor(g, QPalette::Window, Qt::transparent);
        pal.setColor(g, QPalette::Highlight, ZColorMath::withOpacity(c.brand, ZTokens::selectionOpacity));
        pal.setColor(g, QPalette::HighlightedText, s.color);
        pal.setColor(g, QPalette::PlaceholderText, c.textFaint);
    }
    m_input->setPalette(pal);
    if (m_plain) m_plain->viewport()->setPalette(pal);
}

double ZTextField::fieldWidth(double width) const {
    // The cap starts only above 720 px, and only on desktop: a field given 700 px keeps 700, while
    // one given 800 px is drawn 640 wide.
    if (ZLayout::desktop(this) && width > kFieldCapAbove) return std::min(width, kFieldWidthCap);
    return width;
}

double ZTextField::labelHeight() const {
    return m_label.isEmpty() ? 0 : ZTheme::text().label().lineHeight() + 8;
}

// One line is its text plus 30 px, at least 52: a 20-px line gives 52 and a 24-px line gives 54.
// Several lines add 32 px, the 16 above and below that relayout() leaves, so three 20-px lines
// give 92.
double ZTextField::boxHeight() const {
    const double line = inputStyle().lineHeight();
    if (m_maxLines == 1) return std::ceil(std::max(line + 30, 52.0));
    return std::ceil(m_maxLines * line + 32);
}

double ZTextField::belowHeight(double width) const {
    const ZTextStyle caption = ZTheme::text().caption();
    // The 19 px are the 14-px error icon and a 5-px gap; paintEvent() wraps the message at the
    // same width. Both must change together, or the last lines get cut off.
    if (hasError()) return 6 + std::max(14.0, caption.heightFor(m_error, std::max(1.0, width - 19)));
    if (!m_note.isEmpty()) return 6 + caption.heightFor(m_note, width);
    return 0;
}

QRectF ZTextField::fieldRect() const {
    const double w = fieldWidth(width());
    return QRectF(0, 0, w, labelHeight() + boxHeight() + belowHeight(w));
}

QRectF ZTextField::boxRect() const { return QRectF(0, labelHeight(), fieldWidth(width()), boxHeight()); }

// Must add up the same parts as fieldRect(), because the layout reserves this height and painting
// fills it.
int ZTextField::heightForWidth(int width) const {
    const double w = fieldWidth(width);
    return int(std::ceil(labelHeight() + boxHeight() + belowHeight(w)));
}

QSize ZTextField::sizeHint() const { return QSize(320, heightForWidth(320)); }

QSize ZTextField::minimumSizeHint() const { return QSize(120, heightForWidth(120)); }

// Needed after any change to the width, label, messages, icon, suffix or font, since the children
// are placed by hand. With no icon or suffix, a 320-px box gives an input from 16 to 304.
void ZTextField::relayout() {
    updateGeometry();
    const QRectF box = boxRect();
    const double left = box.left() + (m_icon.isNull() ? kFieldPadding : kFieldIconLead);
    double right = box.right() - kFieldPadding;
    if (m_suffix) {
        const QSize s = m_suffix->sizeHint();
        const double top = m_maxLines == 1 ? box.center().y() - s.height() / 2.0 : box.top() + 4;
        m_suffix->setGeometry(QRect(int(box.right() - 8 - s.width()), int(top), s.width(), s.height()));
        // The input ends where the suffix begins: in a 320-px box, a 40-px suffix starts at 272.
        right = box.right() - 8 - s.width();
    }
    const double line = inputStyle().lineHeight();
    if (m_maxLines == 1) {
        // The input is at least 4 px taller than its font, and is centred in the box. The minimum
        // width of 1 keeps the rectangle valid in a very narrow field.
        const double h = std::max(line, QFontMetricsF(m_input->font()).height() + 4);
        m_input->setGeometry(QRectF(left, box.center().y() - h / 2, std::max(1.0, right - left), h).toRect());
    } else {
        m_input->setGeometry(QRectF(left, box.top() + 16, std::max(1.0, right - left), box.height() - 32).toRect());
    }
    refreshEffect();
    update();
}

void ZTextField::refreshEffect() {
    const QRectF box = boxRect();
    const ZColors& c = ZTheme::colors();
    QList<ZShadowLayer::Box> boxes;
    // An error drops the brand glow even with focus, so that it does not compete with the red
    // border.
    if (isInputFocused() && !hasError())
        boxes.append({box, kFieldBoxRadius, {ZShadow{ZColorMath::withOpacity(c.brand, 0.12), {0, 0}, 0, 3}}});
    // The ring needs keyboard use as well as focus, so a click gives the glow alone. A preview
    // shows both.
    const bool ring = m_previewFocused || (isInputFocused() && ZFocusVisible::keyboard());
    ZShadowLayer::apply(this, m_effect, boxes, ring ? box : QRectF(), kFieldBoxRadius, 3);
}

bool ZTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        if (event->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Set before refreshEffect(), which reads this mode to decide on the ring.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) ZFocusVisible::setKeyboard(true);
        }
        refreshEffect();
        update();
    }
    // The event is only observed: it still reaches the input, which starts or stops its cursor on
    // it.
    return QWidget::eventFilter(watched, event);
}

void ZTextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ZTextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshEffect();
    // Autofocus belongs to the first showing only; a field hidden and shown again does not take
    // focus back.
    if (!m_shownOnce) {
        m_shownOnce = true;
        relayout();
        // Not into a field already hidden again (a sheet closed by a key before this ran).
        if (m_autofocus)
            QTimer::singleShot(0, m_input, [input = m_input] {
                if (input->isVisible()) input->setFocus(Qt::OtherFocusReason);
            });
    }
}

void ZTextField::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t(c);
    const QRectF field = fieldRect();
    const QRectF box = boxRect();
    const bool focused = isInputFocused();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    if (!m_label.isEmpty()) t.label().draw(p, QRectF(0, 0, field.width(), t.label().lineHeight()), m_label);

    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawRoundedRect(box, kFieldBoxRadius, kFieldBoxRadius);
    // An error outranks focus in the border colour, while either one thickens the border.
    const QColor border = hasError() ? c.danger : focused ? c.brand : c.control;
    const double bw = (focused || hasError()) ? 1.6 : 1.0;
    p.setPen(QPen(border, bw));
    p.setBrush(Qt::NoBrush);
    // Moved in by half the pen width so the stroke stays inside the box: at 1.6 px the inset is
    // 0.8 and the radius 15.2.
    p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kFieldBoxRadius - bw / 2, kFieldBoxRadius - bw / 2);

    if (!m_icon.isNull()) {
        const double top = m_maxLines == 1 ? box.center().y() - 9.5 : box.top() + 14;
        m_icon.paint(p, QRectF(box.left() + 12, top, 19, 19), 19, focused ? c.brand : c.textFaint);
    }
    // The key shows only where the hint keeps its whole text beside it.
    double keyWidth = 0;
    const QString hint = shownHint();
    if (text().isEmpty() && m_line && !m_keyHint.isEmpty()) {
        const ZTextStyle key = t.caption().withColor(c.textFaint);
        const QRect in = m_input->geometry();
        const double width = key.width(m_keyHint) + 8;
        // Takes the hint's 2-px inset and an 8-px gap into account. A 20-px key needs 28 px, so
        // beside a 150-px hint it shows from an input width of 180.
        if (hintStyle().width(hint) + 2 + width <= in.width()) {
            keyWidth = width;
            key.draw(p, QRectF(in.right() - keyWidth + 8, in.top(), keyWidth, in.height()), m_keyHint,
                     Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    // The hint is painted by the field and seen through the transparent editor, which lies above
    // it as a child widget.
    if (text().isEmpty() && !hint.isEmpty()) {
        const QRect in = m_input->geometry();
        const ZTextStyle hs = hintStyle();
        const double inset = m_line ? 2 : 0;  // QLineEdit's own text margin
        if (m_maxLines == 1)
            hs.draw(p, QRectF(in).adjusted(inset, 0, -keyWidth, 0), hint);
        else
            hs.drawLines(p, QRectF(in), hint, m_maxLines);
    }

    const double below = box.bottom() + 6;
    if (hasError()) {
        ZIcon("error").paint(p, QRectF(0, below + 1, 14, 14), 14, c.danger);
        // The 1000 px only leave room for wrapping; the real height was reserved by belowHeight().
        t.caption().withColor(c.danger).drawLines(p, QRectF(19, below, field.width() - 19, 1000), m_error);
    } else if (!m_note.isEmpty()) {
        t.caption().drawLines(p, QRectF(0, below, field.width(), 1000), m_note);
    }
}

void ZTextField::setKeyHint(const QString& key) {
    m_keyHint = key;
    update();
}

// ---- ZSearchField ----

ZSearchField::ZSearchField(const QString& hint, QWidget* parent) : ZTextField(1, parent) {
    setHint(hint);
    setIcon(ZIcon("search"));
    // Follows textChanged rather than changed(), so the clear button also keeps up with text set
    // by code.
    connect(lineEdit(), &QLineEdit::textChanged, this, &ZSearchField::syncClear);
}

void ZSearchField::clear() {
    setText(QString());
    // setText() does not count as an edit, so listeners waiting for changed() have to be told
    // here.
    emit changed(QString());
    emit cleared();
}

// Runs on every text change but acts only when the text turns empty or stops being empty, so
// typing on keeps the same button.
void ZSearchField::syncClear() {
    const bool want = !text().isEmpty();
    if (want == (suffix() != nullptr)) return;
    if (!want) {
        setSuffix(nullptr);
        return;
    }
    auto* x = new ZIconAffix(ZIcon("close"), QStringLiteral("Clear"));
    connect(x, &ZControl::clicked, this, [this] {
        // Clearing empties the text, which makes syncClear() remove this very button while its
        // click is still being handled. setSuffix() deletes it later for that reason.
        clear();
        lineEdit()->setFocus(Qt::OtherFocusReason);
    });
    setSuffix(x);
}

// ---- ZTypedInput ----

namespace {

// Search text is not work to lose. The walk stops before `root`, so a search field passed as the
// root itself is not recognised.
bool inSearchBox(const QWidget* edit, const QWidget* root) {
    for (const QWidget* w = edit->parentWidget(); w && w != root; w = w->parentWidget())
        if (qobject_cast<const ZSearchField*>(w)) return true;
    return false;
}

// Text worth keeping: not blank, and not what the input was given (blanks around it aside).
bool typedText(const QWidget* input, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QVariant given = input->property(kGivenProperty);
    // An input given "5" does not count with " 5 " or after going to "7" and back. An input
    // without the property counts with any text that is not blank.
    return !given.isValid() || t != given.toString().trimmed();
}

}  // namespace

// Tells whether closing `root` would lose typing. Every QLineEdit below it is looked at, including
// ones not made by ZTextField; a QPlainTextEdit counts only if its typed property was set.
bool ZTypedInput::anyIn(const QWidget* root) {
    if (!root) return false;
    for (const QLineEdit* e : root->findChildren<QLineEdit*>())
        if (e->isModified() && !e->isReadOnly() && !inSearchBox(e, root) && typedText(e, e->text()))
            return true;
    // Several lines: typing is marked by the field (its document counts restyling as a change).
    for (const QPlainTextEdit* e : root->findChildren<QPlainTextEdit*>())
        if (e->property(kTypedProperty).toBool() && !e->isReadOnly() && typedText(e, e->toPlainText()))
            return true;
    return false;
}

void ZTypedInput::markSaved(const QWidget* root) {
    if (!root) return;
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        // Resetting the flag is not enough, as the next keystroke sets it again. The saved text
        // also becomes the given one, so typing that returns to it counts as unchanged.
        e->setModified(false);
        if (e->property(kGivenProperty).isValid()) e->setProperty(kGivenProperty, e->text());
    }
    for (QPlainTextEdit* e : root->findChildren<QPlainTextEdit*>()) {
        e->setProperty(kTypedProperty, false);
        if (e->property(kGivenProperty).isValid()) e->setProperty(kGivenProperty, e->toPlainText());
    }
}
