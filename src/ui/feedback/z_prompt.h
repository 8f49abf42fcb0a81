#pragma once

#include "theme/z_icon.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class ZStepper;
class ZButton;
class ZTextField;

// Automatic capitals of an on-screen keyboard; a desktop keyboard types as it is.
enum class ZCapitalization { none, words, sentences, characters };

// One field of a prompt form.
struct ZPromptField {
    QString key;
    QString label;
    QString hint;
    QString initial;
    bool numeric = false;      // large figures
    bool amount = false;       // at most 7 digits, a point and 3 decimals
    bool digitsOnly = false;
    int maxLength = 0;         // 0: no limit
    ZIcon icon;
    ZCapitalization capitalization = ZCapitalization::none;
    bool required = false;
};

// The values a prompt was submitted with: each field's key and trimmed text, in field
// order.
class ZPromptValues {
public:
    void append(const QString& key, const QString& value) {
        m_keys << key;
        m_values << value;
    }
    QString value(const QString& key) const {
        const qsizetype i = m_keys.indexOf(key);
        return i < 0 ? QString() : m_values[i];
    }
    const QStringList& keys() const { return m_keys; }
    bool operator==(const ZPromptValues&) const = default;

private:
    QStringList m_keys;
    QStringList m_values;
};

struct ZPromptOptions {
    QString subtitle;
    QString submitLabel = QStringLiteral("Save");
    ZIcon submitIcon = ZIcon("check");
    // A message refuses the values; it shows under the first field.
    std::function<std::optional<QString>(const ZPromptValues&)> validate;
    // Called with the fields once the form is built, before it shows.
    std::function<void(const QList<ZTextField*>&)> fieldsBuilt;
};

// The form inside a prompt sheet: the fields 12 px apart and a full-width submit
// button. Enter moves to the next field, and submits on the last.
class ZPromptForm : public QWidget {
    Q_OBJECT
public:
    ZPromptForm(const QList<ZPromptField>& fields, const ZPromptOptions& options, QWidget* parent = nullptr);
    // Reads, checks and, when all is well, closes the sheet with the values.
    void submit();
    QList<ZTextField*> inputs() const { return m_inputs; }
    ZButton* submitButton() const { return m_submit; }

private:
    void showError(int field, const QString& message);
    void clearError();

    QList<ZPromptField> m_fields;
    ZPromptOptions m_options;
    QList<ZTextField*> m_inputs;
    ZButton* m_submit;
};

// Asks for one or more short texts in a bottom sheet; none when the sheet is closed
// without submitting.
QFuture<std::optional<ZPromptValues>> zPrompt(QWidget* context, const QList<ZPromptField>& fields,
                                              const QString& title, const ZPromptOptions& options = {});

struct ZPromptTextOptions {
    QString label;
    QString hint;
    QString initial;
    ZCapitalization capitalization = ZCapitalization::none;
    bool numeric = false;
    bool amount = false;
    QString submitLabel = QStringLiteral("Save");
    QString subtitle;
    // Called with the field once the form is built, before it shows.
    std::function<void(ZTextField*)> fieldBuilt;
};

// One required text; none when the sheet is closed without submitting.
QFuture<std::optional<QString>> zPromptText(QWidget* context, const QString& title,
                                            const ZPromptTextOptions& options = {});

// A bounded stepper (ZStepper::bounded) for a quantity from 0 to `most` (ZStepper::unlimited:
// no upper bound) whose value tapped (or Enter) asks for one in a prompt titled `name`
// ("Up to 2.50" under it), which also takes fractions (weights); what is typed, clamped to
// the bounds, is chosen.
ZStepper* zBoundedStepper(double value, double most, const QString& name, QWidget* parent = nullptr);
