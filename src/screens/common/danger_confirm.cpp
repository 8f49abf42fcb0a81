/*
 * Puts two gates in front of a shop-wide destructive action and offers a safety copy to make
 * before it. confirmDanger() shows the form in a sheet, and only a true answer from it leads on to
 * the owner PIN, whose answer is the final one. saveCopyFirst() runs the backup under a blocking
 * dialog. Both settle a promise of their own and report refusal and failure alike as false, so a
 * caller goes ahead only on true.
 */
#include "screens/common/danger_confirm.h"

#include "backup/backup_service.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "screens/common/pin_prompts.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Calls fn with the future's value once it finished on this thread, whatever happened to
// the caller: a failed or cancelled future counts as false.
void whenAnswered(QFuture<bool> future, std::function<void(bool)> fn) {
    // The thread's context stands in for a widget, so the promise waiting on fn is still settled
    // when the page has gone; otherwise the caller's future could stay unfinished.
    whenDone(threadContext(), std::move(future),
             [fn = std::move(fn)](const QFuture<bool>& done) { fn(valueOf(done).value_or(false)); });
}

}  // namespace

DangerForm::DangerForm(const DangerAsk& ask, QWidget* parent) : QWidget(parent), m_word(ask.word) {
    setObjectName(QStringLiteral("dangerForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);

    if (!ask.lines.isEmpty()) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(ZSpace::s);
        for (const QString& line : ask.lines) {
            auto* row = new QHBoxLayout;
            row->setSpacing(ZSpace::sm);
            // A filled 6-px dot: the set's circle fills 20 of its 24 units.
            auto* bullet = new ZIconView(ZIcon("circle"), 6 * 24 / 20.0, &ZColors::textMuted);
            // The icon is 7.2 px in size (6 * 24 / 20), which brings its filled circle to 6 px.
            bullet->setFilled(true);
            bullet->setFixedSize(bullet->sizeHint());
            // The dot sits on the middle of the first line of text.
            auto* dotBox = new QVBoxLayout;
            dotBox->setContentsMargins(ZSpace::none, ZSpace::xs, ZSpace::none, ZSpace::none);
            dotBox->addWidget(bullet);
            // Takes up the rest of the row's height, so a line that wraps does not pull the dot
            // down to its middle.
            dotBox->addStretch(1);
            row->addLayout(dotBox);
            auto* text = new ZText(line, ZTextKind::small);
            text->setObjectName(QStringLiteral("dangerLine"));
            row->addWidget(text, 1);
            lines->addLayout(row);
        }
        column->addLayout(lines);
    }

    // Without a value there is no extra choice, and optionRow() returns null.
    if (ask.option.value) {
        m_option = new ZToggleRow(ask.option.label, ask.option.subtitle);
        m_option->setObjectName(QStringLiteral("dangerOption"));
        m_option->setIcon(ZIcon("category"), ZTone::danger);
        m_option->setValue(*ask.option.value);
        // Writes to the caller's shared bool at each toggle, even if the sheet is cancelled later,
        // so the value means something only after a true answer. The lambda holds its own share,
        // which keeps the bool alive as long as the switch can write to it.
        connect(m_option, &ZToggleRow::toggled, this, [value = ask.option.value](bool on) { *value = on; });
        column->addWidget(m_option);
    }

    auto* note = new ZBanner(ask.note, ZTone::neutral);
    note->setIcon(ZIcon("save"));
    note->setObjectName(QStringLiteral("dangerNote"));
    column->addWidget(note);

    m_field = new ZTextField(1);
    m_field->setObjectName(QStringLiteral("dangerWord"));
    m_field->setLabel(QStringLiteral("Type ") + m_word + QStringLiteral(" to confirm"));
    m_field->setHint(m_word);
    // These are only hints to the input method; small letters can still arrive, and matches()
    // accepts them.
    m_field->lineEdit()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    m_field->setAutofocus(true);
    connect(m_field, &ZTextField::changed, this, &DangerForm::refresh);
    connect(m_field, &ZTextField::submitted, this, &DangerForm::confirm);
    column->addWidget(m_field);

    m_confirm = new ZButton(ask.confirmLabel, ZButtonVariant::danger, ZButtonSize::lg);
    m_confirm->setObjectName(QStringLiteral("dangerConfirm"));
    m_confirm->setIcon(ZIcon("delete_forever"));
    m_confirm->setExpand(true);
    connect(m_confirm, &ZControl::clicked, this, &DangerForm::confirm);
    m_cancel = new ZButton(QStringLiteral("Cancel"), ZButtonVariant::outline, ZButtonSize::lg);
    m_cancel->setExpand(true);
    connect(m_cancel, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, false); });
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(ZSpace::sm);
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    column->addSpacing(ZSpace::xxs);
    column->addLayout(buttons);
    // The field is still empty, so this starts the danger button off disabled, with its tooltip.
    refresh();
}

// Only the typed side is normalised: " delete " becomes DELETE and matches. The word itself must
// be given in capitals without outer spaces, since "Delete" could not be matched by any typing.
bool DangerForm::matches(const QString& typed, const QString& word) { return typed.trimmed().toUpper() == word; }

bool DangerForm::isReady() const { return matches(m_field->text(), m_word); }

void DangerForm::refresh() {
    const bool ready = isReady();
    m_confirm->setEnabled(ready);
    m_confirm->setToolTip(ready ? QString() : QStringLiteral("Type ") + m_word + QStringLiteral(" first"));
}

void DangerForm::confirm() {
    // Enter in the field comes here without passing through the button, so its disabled state is
    // no guard; without this check, Enter on a half-typed word would confirm.
    if (isReady()) ZFeedback::closeSheet(this, true);
}

QFuture<bool> confirmDanger(QWidget* context, ProviderContainer& container, const DangerAsk& ask) {
    auto answer = startedPromise<bool>();
    // Typing the word can take any length of time, so the page and the container are held by
    // pointers that turn null if either is destroyed meanwhile.
    QPointer<QWidget> page(context);
    QPointer<ProviderContainer> shop(&container);
    ZSheetOptions options;
    options.scrollable = true;
    // A sheet dismissed without a button carries no value and counts as false, like Cancel.
    QFuture<bool> typed = thenHere(ZFeedback::sheet<bool>(context, new DangerForm(ask), ask.title, options),
                                  [](const std::optional<bool>& closed) { return closed.value_or(false); });
    whenAnswered(typed, [answer, page, shop, reason = ask.reason](bool confirmed) {
        // The PIN step needs both the page and the container. The promise is settled on this path
        // too, or the caller would wait without end.
        if (!confirmed || !page || !shop) {
            settle(answer, [] { return false; });
            return;
        }
        whenAnswered(ownerPinAlways(page, *shop, reason), [answer](bool ok) { settle(answer, [ok] { return ok; }); });
    });
    return answer->future();
}

QFuture<bool> saveCopyFirst(QWidget* context, ProviderContainer& container, const QString& tag) {
    auto answer = startedPromise<bool>();
    QPointer<QWidget> page(context);
    BackupService& backups = container.read(backupServiceProvider);
    QFuture<QString> copy = ZFeedback::withBlocking<QString>(context, QStringLiteral("Saving a copy of your shop…"),
                                                             [&backups, tag] { return backups.keepLocalCopy(tag); });
    whenDone(threadContext(), copy, [answer, page](QFuture<QString> done) {
        const bool failed = ZFailure::failed(page, done, QStringLiteral("Could not save a copy first, so nothing was deleted. "));
        // A copy that was cancelled may not be reported as a failure but has no result either, so
        // true needs both: no failure and a path returned.
        settle(answer, [&] { return !failed && done.resultCount() > 0; });
    });
    return answer->future();
}
