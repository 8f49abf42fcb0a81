/*
 * Turns a list of field descriptions into inputs inside a sheet and hands the typed values back
 * through a future. The form keeps descriptions and inputs in two lists matched by index; submit
 * reads them into key and text pairs, stops at the first refusal, and otherwise closes the sheet
 * with the values. zPrompt opens that form, zPromptText narrows it to one required text, and
 * zBoundedStepper uses that text to choose a quantity.
 */
#include "ui/feedback/z_prompt.h"

#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_stepper.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

ZPromptForm::ZPromptForm(const QList<ZPromptField>& fields, const ZPromptOptions& options, QWidget* parent)
    : QWidget(parent), m_fields(fields), m_options(options) {
    setObjectName(QStringLiteral("zPromptForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const ZPromptField& f = fields[i];
        auto* input = new ZTextField(1);
        input->setLabel(f.label);
        input->setHint(f.hint);
        input->setIcon(f.icon);
        input->setNumeric(f.numeric);
        input->setText(f.initial);
        QList<ZInputFilter> filters;
        if (f.amount) filters << ZInputFilters::amount();
        if (f.digitsOnly) filters << ZInputFilters::digitsOnly();
        input->setFilters(filters);
        input->setMaxLength(f.maxLength);
        connect(input, &ZTextField::changed, this, &ZPromptForm::clearError);
        // The index is copied and m_inputs is read when the signal arrives, so the list is
        // complete by then. With three fields, index 1 focuses index 2, and index 2 submits
        // because 3 is not below 3.
        connect(input, &ZTextField::submitted, this, [this, i] {
            // Enter moves to the next field, and submits on the last.
            if (i + 1 < m_inputs.size())
                m_inputs[i + 1]->setFocus(Qt::TabFocusReason);
            else
                submit();
        });
        m_inputs << input;
        column->addWidget(input);
    }
    // The layout already puts 12 px between items, so 8 more make the gap above the button 20 px.
    column->addSpacing(20 - 12);
    m_submit = new ZButton(options.submitLabel, ZButtonVariant::primary, ZButtonSize::lg);
    m_submit->setIcon(options.submitIcon);
    m_submit->setExpand(true);
    connect(m_submit, &ZControl::clicked, this, &ZPromptForm::submit);
    column->addWidget(m_submit);
    if (!m_inputs.isEmpty()) {
        m_inputs.first()->setAutofocus(true);
        // The initial text starts selected, so typing replaces it.
        m_inputs.first()->lineEdit()->selectAll();
    }
    if (m_options.fieldsBuilt) m_options.fieldsBuilt(m_inputs);
}

// Clearing first leaves one error at a time. The field must be a valid index into m_inputs.
void ZPromptForm::showError(int field, const QString& message) {
    clearError();
    m_inputs[field]->setError(message);
}

void ZPromptForm::clearError() {
    for (ZTextField* input : m_inputs) input->setError(QString());
}

// All texts are gathered before the checks, so validate sees the whole form. Trimming comes first:
// a required field holding three spaces counts as empty. Keys must differ, because value() returns
// the first match.
void ZPromptForm::submit() {
    ZPromptValues values;
    for (qsizetype i = 0; i < m_fields.size(); ++i) values.append(m_fields[i].key, m_inputs[i]->text().trimmed());
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].required && values.value(m_fields[i].key).isEmpty()) {
            showError(int(i), QStringLiteral("Required"));
            return;
        }
    }
    // The message needs a first field to show under, so a form without fields skips this check.
    if (m_options.validate && !m_inputs.isEmpty()) {
        if (const std::optional<QString> message = m_options.validate(values)) {
            showError(0, *message);
            return;
        }
    }
    // The values have the type that zPrompt names in its sheet call; change both together.
    ZFeedback::closeSheet(this, values);
}

QFuture<std::optional<ZPromptValues>> zPrompt(QWidget* context, const QList<ZPromptField>& fields, const QString& title,
                                              const ZPromptOptions& options) {
    return ZFeedback::sheet<ZPromptValues>(context, new ZPromptForm(fields, options), title,
                                           ZSheetOptions{options.subtitle, true});
}

QFuture<std::optional<QString>> zPromptText(QWidget* context, const QString& title, const ZPromptTextOptions& options) {
    ZPromptField field;
    field.key = QStringLiteral("v");
    field.label = options.label;
    field.hint = options.hint;
    field.initial = options.initial;
    field.capitalization = options.capitalization;
    field.numeric = options.numeric || options.amount;
    field.amount = options.amount;
    // Being required, the text that comes back is trimmed and not empty.
    field.required = true;
    ZPromptOptions prompt;
    prompt.subtitle = options.subtitle;
    prompt.submitLabel = options.submitLabel;
    if (options.fieldBuilt)
        prompt.fieldsBuilt = [built = options.fieldBuilt](const QList<ZTextField*>& inputs) { built(inputs.first()); };
    return thenOn(context, zPrompt(context, {field}, title, prompt),
                  [](const std::optional<ZPromptValues>& values) -> std::optional<QString> {
                      if (!values) return std::nullopt;
                      return values->value(QStringLiteral("v"));
                  });
}

ZStepper* zBoundedStepper(double value, double most, const QString& name, QWidget* parent) {
    ZStepper* stepper = ZStepper::bounded(value, most, parent);
    QObject::connect(stepper, &ZStepper::valueTapped, stepper, [stepper, name] {
        ZPromptTextOptions o;
        // An unlimited stepper has an infinite bound and gets no subtitle.
        if (std::isfinite(stepper->most())) o.subtitle = QStringLiteral("Up to ") + ZFormat::number(stepper->most());
        o.label = QStringLiteral("Quantity");
        // A quantity of 0 opens an empty field, so there is no zero to delete before typing.
        o.initial = stepper->value() > 0 ? ZFormat::input(stepper->value()) : QString();
        o.amount = true;
        o.submitLabel = QStringLiteral("Done");
        whenResult(stepper, zPromptText(stepper, name, o), [stepper](const std::optional<QString>& text) {
            if (!text) return;
            // Text that gives no number emits nothing, and the stepper stays as it was.
            if (const auto v = stepper->typed(*text)) emit stepper->chosen(*v);
        });
    });
    return stepper;
}
