/*
 * Collects a PIN digit by digit, from the drawn keys or the keyboard, and submits it once it is
 * full. Both inputs end in pressDigit() and pressDelete(), which change m_digits and then call
 * refresh() to update the dots and the error line. A full PIN sets m_busy and goes to
 * m_onComplete; finish() takes the answer or the failure, empties the digits and opens the pad
 * again.
 */
#include "widgets/pin_pad.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_text.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QEasingCurve>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <array>

// The row of four dots: filled for each digit typed, red while an error shows.
class PinDots : public QWidget, public ZAccessibleInfo {
public:
    static constexpr double dot = 16;
    static constexpr double ring = 2;
    static constexpr double space = 9;

    explicit PinDots(QWidget* parent) : QWidget(parent) {
        for (int i = 0; i < PinPad::length; ++i)
            m_fill[i] = std::make_unique<ZTween>(this, 120, QEasingCurve::OutCubic, [this] { update(); });
        m_error = std::make_unique<ZTween>(this, 120, QEasingCurve::OutCubic, [this] { update(); });
        // Each dot takes 16 + 2 * 9 = 34 pixels, so four make a row 136 wide and 24 high.
        setFixedSize(int(PinPad::length * (dot + 2 * space)), int(dot + 8));
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }

    void setState(int typed, bool error) {
        // Dots below the count fill and the others empty: with 2 typed, dots 0 and 1 go to 1, and
        // 2 and 3 to 0. After an answer all four fade out together.
        for (int i = 0; i < PinPad::length; ++i) m_fill[i]->setTarget(i < typed ? 1 : 0);
        m_error->setTarget(error ? 1 : 0);
        setAccessibleName(QStringLiteral("%1 of %2 digits").arg(typed).arg(PinPad::length));
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZColors& c = ZTheme::colors();
        const double e = m_error->value();
        const QColor fill = ZColorMath::lerp(c.brand, c.danger, e);
        const QColor outline = ZColorMath::lerp(c.control, c.danger, e);
        for (int i = 0; i < PinPad::length; ++i) {
            // Dot 1 starts at 9 + 34 = 43, and (24 - 16) / 2 = 4 centres it vertically.
            const QRectF box(space + i * (dot + 2 * space), (height() - dot) / 2, dot, dot);
            const double f = m_fill[i]->value();
            p.setPen(QPen(outline, ring));
            p.setBrush(Qt::NoBrush);
            // The pen is centred on the path, so moving in by half its width keeps the ring inside
            // the 16 pixel box.
            p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
            p.setPen(Qt::NoPen);
            p.setBrush(ZColorMath::withOpacity(fill, f));
            p.drawEllipse(box);
        }
    }

private:
    std::array<std::unique_ptr<ZTween>, PinPad::length> m_fill;
    std::unique_ptr<ZTween> m_error;
};

// ---- PinKey

PinKey::PinKey(const QString& digit, QWidget* parent) : ZControl(parent), m_digit(digit) {
    setFixedSize(edge, edge);
    setFocusPolicy(Qt::NoFocus);  // the pad takes the keyboard
    // PinPad::key() finds the keys by these names, so they must stay in step with the ones its
    // callers pass.
    setObjectName(digit.isEmpty() ? QStringLiteral("pin-del") : QStringLiteral("pin-") + digit);
    // The tooltip is also what accessibleText() returns for this key, as it has no digit to read
    // out.
    if (digit.isEmpty()) setToolTip(QStringLiteral("Delete"));
    setPressScale(0.94);
}

QRectF PinKey::hitBox() const { return QRectF(rect()); }

void PinKey::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const ZColors& c = ZTheme::colors();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The delete key has no sunken disc, just the press ink and the icon.
    if (m_digit.isEmpty()) {
        paintInk(p, box, edge / 2.0);
        ZIcon("backspace").paint(p, box, 24, c.textMuted);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawEllipse(box);
    paintInk(p, box, edge / 2.0);
    ZTheme::text().h2().withColor(c.text).draw(p, box, m_digit, Qt::AlignCenter);
}

// ---- PinPad

PinPad::PinPad(Complete onComplete, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)) {
    // The keys refuse focus, so the pad itself must accept it by click and Tab to receive
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_dots = new PinDots(this);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    m_errorText = new ZText({}, ZTextKind::small, this);
    m_errorText->setColor(&ZColors::danger);
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setMaxLines(2);
    // A fixed height keeps the keys in place when an error text comes or goes.
    m_errorText->setFixedHeight(34);
    column->addWidget(m_errorText);

    auto* keys = new QGridLayout();
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setHorizontalSpacing(0);
    keys->setVerticalSpacing(8);  // 4 above and 4 below each key
    // Read three to a row. The empty entry leaves the cell left of 0 blank: "0" is index 10, so
    // row 3, column 1, and "del" is index 11, column 2.
    const QStringList order = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "del"};
    for (int i = 0; i < order.size(); ++i) {
        if (order[i].isEmpty()) continue;
        const bool del = order[i] == QLatin1String("del");
        auto* key = new PinKey(del ? QString() : order[i], this);
        if (del)
            connect(key, &ZControl::clicked, this, &PinPad::pressDelete);
        else
            connect(key, &ZControl::clicked, this, [this, d = order[i].front()] { pressDigit(d); });
        keys->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
    }
    for (int col = 0; col < 3; ++col) keys->setColumnStretch(col, 1);
    auto* keyBox = new QWidget(this);
    keyBox->setLayout(keys);
    // The box may be 3 * 66 + 2 * 40 = 278 pixels wide at most, and 3 * 66 + 2 * 16 = 230 at
    // least.
    keyBox->setMaximumWidth(3 * PinKey::edge + 2 * 40);
    column->addWidget(keyBox, 0, Qt::AlignHCenter);
    keyBox->setMinimumWidth(3 * PinKey::edge + 2 * 16);

    if (footer) {
        column->addSpacing(8);
        column->addWidget(footer, 0, Qt::AlignHCenter);
    }
    // Needs m_dots and m_errorText, so it comes after both are made.
    refresh();
}

// Gives null when no key has that name.
PinKey* PinPad::key(const QString& name) const { return findChild<PinKey*>(name); }

void PinPad::pressDigit(QChar digit) {
    if (m_busy || m_digits.size() >= length || !digit.isDigit()) return;
    Haptics::selectionClick();
    m_digits += digit;
    m_error.clear();
    refresh();
    if (m_digits.size() < length) return;
    // Set before the callback runs, so that presses arriving during the call are dropped too.
    // Every way out from here has to reach finish(), as nothing else clears the flag.
    m_busy = true;
    QFuture<std::optional<QString>> result;
    try {
        result = m_onComplete(m_digits);
    } catch (...) {
        // A callback that throws at once is shown the same way as a future that fails later.
        finish(describeError(std::current_exception()));
        return;
    }
    whenDone(this, result, [this](QFuture<std::optional<QString>> done) {
        try {
            done.waitForFinished();  // rethrows a failure
            // A future that ends without a result, such as a cancelled one, counts as an answer
            // with no error.
            finish(done.resultCount() > 0 ? done.result() : std::nullopt);
        } catch (...) {
            finish(describeError(std::current_exception()));
        }
    });
}

void PinPad::pressDelete() {
    if (m_busy || m_digits.isEmpty()) return;
    m_digits.chop(1);
    refresh();
}

// Ends a submission. An error text gives a heavy haptic and stays in m_error; no value leaves
// m_error empty, so the dots and the line show no error. The digits are cleared in both cases, so
// a new try starts from the first digit.
void PinPad::finish(const std::optional<QString>& result) {
    if (result) Haptics::heavyImpact();
    m_busy = false;
    m_digits.clear();
    m_error = result.value_or(QString());
    refresh();
}

// Copies m_digits and m_error into the widgets; call it after changing either.
void PinPad::refresh() {
    m_dots->setState(int(m_digits.size()), !m_error.isEmpty());
    m_errorText->setText(m_error);
}

void PinPad::keyPressEvent(QKeyEvent* event) {
    const int k = event->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        // The key codes of the digits are consecutive: Key_7 - Key_0 is 7, which gives the
        // character '7'.
        pressDigit(QChar(u'0' + (k - Qt::Key_0)));
    } else if (k == Qt::Key_Backspace || k == Qt::Key_Delete) {
        pressDelete();
    } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // Four digits submit themselves; Enter must not reach a button behind the pad.
    } else {
        // The base class ignores keys it has no use for, so they go on to the parent; the return
        // skips the accept() below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
