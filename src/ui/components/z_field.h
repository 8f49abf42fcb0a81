#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

#include <QValidator>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class ZShadowLayer;

// One input filter: true when the whole proposed text may stand. An edit (a key or a
// paste) that any filter refuses is refused whole and the text stays as it was.
using ZInputFilter = std::function<bool(const QString&)>;

namespace ZInputFilters {
// At most 7 ASCII digits, then optionally a point and at most 3 digits.
ZInputFilter amount();
// ASCII digits only.
ZInputFilter digitsOnly();
// At most `count` characters (a letter with its marks counts once).
ZInputFilter maxLength(int count);
// At most `count` characters once the blanks around the text are cut, so that a code
// pasted with a space before it still goes in whole (the text itself at most 4 × count).
ZInputFilter maxLengthTrimmed(int count);
// The whole text matches the regular expression.
ZInputFilter matching(const QString& pattern);
bool acceptAll(const QList<ZInputFilter>& filters, const QString& text);
}  // namespace ZInputFilters

// A number typed into a field or a prompt: the trimmed text as a finite number; none for
// anything else.
std::optional<double> zTypedNumber(const QString& text);

// A validator that accepts exactly what every filter accepts.
class ZFilterValidator : public QValidator {
    Q_OBJECT
public:
    explicit ZFilterValidator(QList<ZInputFilter> filters, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    QList<ZInputFilter> m_filters;
};

// The small tappable icon at the end of a field (19 px, 12 px of space around it).
class ZIconAffix : public ZControl {
    Q_OBJECT
public:
    explicit ZIconAffix(ZIcon icon, const QString& name = {}, QWidget* parent = nullptr);
    void setColor(const ZColorRef& color);  // default textFaint
    ZIcon icon() const { return m_icon; }
    QSize sizeHint() const override { return {43, 43}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return m_name; }

protected:
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;

private:
    ZIcon m_icon;
    QString m_name;
    ZColorRef m_color;
};

// The text input: label above, the box (leading icon, the input, a trailing affix),
// and a note or an error line below. One line, or several when made with maxLines > 1.
// On a desktop window a field offered more than 720 px uses 640 px at the left.
class ZTextField : public QWidget {
    Q_OBJECT
public:
    explicit ZTextField(int maxLines = 1, QWidget* parent = nullptr);
    ~ZTextField() override;

    QString text() const;
    void setText(const QString& text);
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    // A one-line field's hint for when the whole hint does not fit its box.
    void setShortHint(const QString& hint);
    void setNote(const QString& note);
    // A non-empty error puts the field in its error state and shows under the box.
    void setError(const QString& error);
    void setIcon(ZIcon icon);
    // The field takes ownership; null removes (and later deletes) the current one.
    void setSuffix(ZIconAffix* suffix);
    void setFilters(const QList<ZInputFilter>& filters);
    void setMaxLength(int count);     // 0: no limit
    void setNumeric(bool numeric);    // large figures
    void setFontSize(double px);      // 0: the style's size
    void setAutofocus(bool autofocus);
    // A one-line field's key ("Ctrl+F"), shown faintly at its end while it is empty.
    void setKeyHint(const QString& key);

    QString label() const { return m_label; }
    QString keyHint() const { return m_keyHint; }
    QString hint() const { return m_hint; }
    // The hint the empty field draws: the whole one, or the short one where it does not fit.
    QString shownHint() const;
    QString error() const { return m_error; }
    QString note() const { return m_note; }
    bool hasError() const { return !m_error.isEmpty(); }
    bool isNumeric() const { return m_numeric; }
    int maxLines() const { return m_maxLines; }
    ZIconAffix* suffix() const { return m_suffix; }
    // The input widget (a QLineEdit, or a QPlainTextEdit for several lines).
    QWidget* input() const { return m_input; }
    QLineEdit* lineEdit() const { return m_line; }
    bool isInputFocused() const;
    // Galleries: draw the focused look (with the keyboard ring) without focus.
    void setPreviewFocused(bool focused);

    // Where the parts are drawn, in widget coordinates.
    QRectF fieldRect() const;
    QRectF boxRect() const;
    // The text style of the input and of its hint.
    ZTextStyle inputStyle() const;
    ZTextStyle hintStyle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text (typing, pasting, clearing); not sent for setText().
    void changed(const QString& text);
    // Enter in a one-line field.
    void submitted(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double fieldWidth(double width) const;
    double boxHeight() const;
    double belowHeight(double width) const;
    double labelHeight() const;
    void relayout();
    void restyle();
    void refreshEffect();
    void applyFilters();

    int m_maxLines;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QWidget* m_input = nullptr;
    ZIconAffix* m_suffix = nullptr;
    ZShadowLayer* m_effect = nullptr;
    QString m_label, m_hint, m_shortHint, m_note, m_error, m_keyHint;
    ZIcon m_icon;
    QList<ZInputFilter> m_filters;
    int m_maxLength = 0;
    bool m_numeric = false;
    double m_fontSize = 0;
    bool m_autofocus = false;
    bool m_shownOnce = false;
    bool m_previewFocused = false;
    QString m_lastGood;  // several lines: the last text every filter accepted
};

// The search box: a one-line field with a search icon and, while it has text, a clear
// (x) affix that empties it, sends changed("") and then cleared().
class ZSearchField : public ZTextField {
    Q_OBJECT
public:
    explicit ZSearchField(const QString& hint = {}, QWidget* parent = nullptr);
    void clear();

signals:
    void cleared();

private:
    void syncClear();
};

// Text a person typed into the fields under a form that nothing has saved yet: a line or text
// edit changed by keys or a paste since its text was set or marked saved, whose text now
// differs (blanks around it aside) from the text it was given, and is not blank. A prefilled
// value left alone, or typed back to what it was, is not typed input; nor is a field emptied.
// What is typed into a search box is a query, not input to keep, and does not count.
namespace ZTypedInput {
bool anyIn(const QWidget* root);
// After a save that keeps the form open: what the fields hold now is saved.
void markSaved(const QWidget* root);
}  // namespace ZTypedInput
