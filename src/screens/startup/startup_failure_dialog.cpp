/*
 * Tells the user in one sentence that the app could not start and why, with the technical detail
 * folded away. The checkable Details button holds the only state: its toggled signal calls
 * setDetailsShown(), which shows or hides the text box and the copy button and changes the
 * button's label.
 */
#include "screens/startup/startup_failure_dialog.h"

#include "theme/z_spacing.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kSentenceMinWidth = 420;
constexpr int kDetailsMinHeight = 120;
constexpr int kDialogMinWidth = 520;

}  // namespace

StartupFailureDialog::StartupFailureDialog(const QString& sentence, const QString& detail, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("zarvel"));
    setObjectName(QStringLiteral("startupFailure"));
    const ZTextStyles text = ZTheme::text();

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(40, 40));
    icon->setAlignment(Qt::AlignTop);

    auto* title = new QLabel(QStringLiteral("zarvel could not start"), this);
    text.h3().applyTo(title);
    auto* message = new QLabel(sentence, this);
    message->setObjectName(QStringLiteral("sentence"));
    message->setWordWrap(true);
    message->setMinimumWidth(kSentenceMinWidth);  // wraps at the dialog's width, not at a guessed narrower one
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text.body().applyTo(message);

    m_toggle = new QPushButton(QStringLiteral("Details"), this);
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setCheckable(true);
    m_toggle->setFlat(true);
    // Without detail there is nothing to unfold. Hiding the toggle also keeps the box and the copy
    // button out of reach, as they are shown only through it.
    m_toggle->setVisible(!detail.isEmpty());
    m_details = new QPlainTextEdit(detail, this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setReadOnly(true);
    m_details->setMinimumHeight(kDetailsMinHeight);
    text.small().applyTo(m_details);
    m_copy = new QPushButton(QStringLiteral("Copy details"), this);
    // Takes the whole text of the box, whatever part of it is selected.
    connect(m_copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_details->toPlainText()); });
    connect(m_toggle, &QPushButton::toggled, this, &StartupFailureDialog::setDetailsShown);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    // Enter closes the dialog through reject(), the same result that Escape gives.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* words = new QVBoxLayout;
    words->setSpacing(ZSpace::s);
    words->addWidget(title);
    words->addWidget(message);
    words->addStretch(1);
    auto* head = new QHBoxLayout;
    head->setSpacing(ZSpace::l);
    head->addWidget(icon);
    head->addLayout(words, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_toggle);
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ZSpace::xxl, ZSpace::xxl, ZSpace::xxl, ZSpace::xl);
    layout->setSpacing(ZSpace::l);
    layout->addLayout(head);
    // Takes the spare height, so a taller dialog gives the unfolded details more room.
    layout->addWidget(m_details, 1);
    layout->addLayout(buttons);
    setMinimumWidth(kDialogMinWidth);
    // Has to come last, since it uses the toggle, the box and the copy button and then fits the
    // dialog to the finished layout. The toggle starts unchecked, so no signal would do this first
    // folding.
    setDetailsShown(false);
}

bool StartupFailureDialog::detailsShown() const { return m_toggle->isChecked(); }

// Follows the toggle without setting it. detailsShown() reads the button, so the two agree as long
// as changes come through the button.
void StartupFailureDialog::setDetailsShown(bool shown) {
    m_toggle->setText(shown ? QStringLiteral("Hide details") : QStringLiteral("Details"));
    m_details->setVisible(shown);
    m_copy->setVisible(shown);
    // Hidden widgets take no room in the layout, so the dialog is fitted again after each switch;
    // the shown box asks for at least 120 pixels of height.
    adjustSize();
}
