/*
 * Shows the opening page while the shop file opens, then gives its place to the main screen. The
 * first show event queues boot(), which asks for the version and calls openShop(). A good open
 * goes on to opened(), the hold and handOver(); a bad one ends in showFailure(), whose Retry
 * button enters openShop() again. The progress and the failure panel share one column, and each
 * path hides one before showing the other.
 */
#include "screens/shell/splash_screen.h"

#include "data/db/app_database.h"
#include "data/db/open_failure.h"
#include "providers/shell_providers.h"
#include "screens/shell/main_screen.h"
#include "screens/shell/shell_platform.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kLogoSize = 240;
constexpr int kBarWidth = 180;
constexpr int kBarHeight = 4;
constexpr int kFailureMaxWidth = 520;

// The logo: the receipt mark in the brand colour on a rounded card over five rings.
QWidget* splashLogo() {
    auto* box = new QWidget;
    box->setFixedSize(kLogoSize, kLogoSize);
    auto* rings = new ZRipple(kLogoSize, 5, 0.16, box);
    rings->setGeometry(0, 0, 240, 240);
    // Made after the rings because a later sibling is stacked on top; in the other order the rings
    // would be drawn over the card.
    auto* card = new ZCard(ZCardTone::plain, 0, box);
    // Centred by hand: (240 - 108) / 2 = 66 px on each side. These numbers do not follow
    // kLogoSize, so a new logo size needs them worked out again.
    card->setGeometry(66, 66, 108, 108);
    auto* mark = new ZIconView(ZIcon("receipt_long"), 48, &ZColors::brand);
    card->body()->addWidget(mark, 0, Qt::AlignCenter);
    return box;
}

}  // namespace

SplashScreen::SplashScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("splash"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::xxl, ZSpace::xxl, ZSpace::xxl, ZSpace::xl);
    column->setSpacing(ZSpace::none);
    // This stretch and the one of 4 further down share the spare height 3 to 4: with 70 px to
    // spare, 30 go above the logo and 40 below the progress. The version and maker lines come
    // after both and so stay at the bottom.
    column->addStretch(3);
    column->addWidget(splashLogo(), 0, Qt::AlignHCenter);
    column->addSpacing(ZSpace::s);

    auto* name = new ZText(QStringLiteral("zarvel"), ZTextKind::display);
    name->setObjectName(QStringLiteral("splashName"));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addSpacing(ZSpace::xs);
    auto* tagline = new ZText(QStringLiteral("Bills, stock and khata for your shop."), ZTextKind::small);
    tagline->setAlignment(Qt::AlignHCenter);
    column->addWidget(tagline);
    column->addSpacing(ZSpace::x5l);

    m_step = new ZText(QStringLiteral("Starting up"), ZTextKind::caption);
    m_step->setObjectName(QStringLiteral("splashStep"));
    m_step->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_step);
    column->addSpacing(ZSpace::m);
    m_bar = new ZProgressBar(0.1);
    m_bar->setBarHeight(kBarHeight);
    m_bar->setFixedSize(kBarWidth, kBarHeight);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);

    // Must come before the failure row below, which adds the m_failure made here.
    buildFailure();
    column->addSpacing(ZSpace::s);
    // Centred between stretches rather than by alignment: the column then asks the failure for
    // its height at the width it is given (at most kFailureMaxWidth), so wrapped words keep
    // their lines clear of the buttons under them.
    auto* failureRow = new QHBoxLayout;
    failureRow->setSpacing(ZSpace::none);
    failureRow->addStretch(1);
    failureRow->addWidget(m_failure);
    failureRow->addStretch(1);
    column->addLayout(failureRow);

    column->addStretch(4);
    // This text stays until boot() learns the package's version, and for good if that version is
    // blank.
    m_version = new ZText(QStringLiteral("Version 1.0.0"), ZTextKind::caption);
    m_version->setObjectName(QStringLiteral("splashVersion"));
    m_version->setSize(10.5);
    m_version->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_version);
    auto* maker = new ZText(QStringLiteral("Made in India for the shops of India"), ZTextKind::caption);
    maker->setSize(10.5);
    maker->setAlignment(Qt::AlignHCenter);
    column->addWidget(maker);
    // paintEvent() takes its colours from the theme as it draws, so a theme change needs a
    // repaint. qOverload<> picks the update() without arguments among QWidget's overloads.
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

// What went wrong, in place of the progress, when the shop file cannot be opened:
// the sentence, its details, and Details, Quit and Retry.
void SplashScreen::buildFailure() {
    // Has no parent yet: the page adopts it when the constructor's row joins the column. It is
    // hidden at the end of this method, so the first start shows only the progress.
    m_failure = new QWidget;
    m_failure->setObjectName(QStringLiteral("splashFailure"));
    m_failure->setMaximumWidth(kFailureMaxWidth);
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(ZSpace::noMargins);
    failure->setSpacing(ZSpace::m);
    m_sentence = new ZText({}, ZTextKind::bodyStrong);
    m_sentence->setObjectName(QStringLiteral("splashSentence"));
    m_sentence->setAlignment(Qt::AlignHCenter);
    m_sentence->setColor(&ZColors::danger);
    failure->addWidget(m_sentence);
    m_detail = new ZText({}, ZTextKind::small);
    m_detail->setObjectName(QStringLiteral("splashDetail"));
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->hide();
    failure->addWidget(m_detail);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::sm);
    // As wide as its longer label, so that it does not jump when toggled.
    m_detailsToggle = new ZButton(QStringLiteral("Hide details"), ZButtonVariant::ghost, ZButtonSize::md);
    m_detailsToggle->setMinimumWidth(m_detailsToggle->sizeHint().width());
    m_detailsToggle->setLabel(QStringLiteral("Details"));
    m_retry = new ZButton(QStringLiteral("Retry"), ZButtonVariant::primary, ZButtonSize::md);
    m_retry->setIcon(ZIcon("refresh"));
    m_quit = new ZButton(QStringLiteral("Quit"), ZButtonVariant::tonal, ZButtonSize::md);
    buttons->addStretch(1);
    buttons->addWidget(m_detailsToggle);
    buttons->addWidget(m_quit);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    failure->addLayout(buttons);
    m_failure->hide();
    connect(m_detailsToggle, &ZButton::clicked, this, [this] {
        // isVisible() is also false while a parent is hidden, but a user can click this button
        // only with the panel on screen, so here it tells the detail's own state.
        const bool shown = !m_detail->isVisible();
        m_detail->setVisible(shown);
        m_detailsToggle->setLabel(shown ? QStringLiteral("Hide details") : QStringLiteral("Details"));
    });
    connect(m_retry, &ZButton::clicked, this, [this] { openShop(); });
    connect(m_quit, &ZButton::clicked, this, [this] { m_container.read(shellPlatformProvider).quit(); });
}

// These accessors read the widgets themselves, so what they return is what the page holds, with no
// second copy to keep in step.
QString SplashScreen::stepText() const { return m_step->text(); }
double SplashScreen::progress() const { return m_bar->value(); }
QString SplashScreen::versionText() const { return m_version->text(); }
QString SplashScreen::failureText() const { return m_sentence->text(); }

void SplashScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the page is shown again; without this flag every one would
    // open the shop and hand over once more.
    if (m_started) return;
    m_started = true;
    // After the first frame: the splash is on screen before any work starts.
    QTimer::singleShot(0, this, [this] { boot(); });
}

void SplashScreen::boot() {
    // The version is not waited for. openShop() starts right away, and the answer only changes the
    // label whenever it comes.
    whenResult(this, m_container.read(packageInfoProvider), [this](const PackageInfo& info) {
        if (!info.version.trimmed().isEmpty()) m_version->setText(QStringLiteral("Version ") + info.version.trimmed());
    });
    openShop();
}

void SplashScreen::openShop() {
    // Retry comes through here as well, so the marks of an earlier failure are undone first: the
    // flag, the panel and the hidden progress.
    m_failed = false;
    m_failure->hide();
    m_step->show();
    m_bar->show();
    step(QStringLiteral("Opening your shop"), 0.45);
    AppDatabase& db = m_container.database();
    // The file opens (created or upgraded) on the database thread.
    whenDone(this, db.run([](Executor&) {}), [this, &db](QFuture<void> done) {
        try {
            done.waitForFinished();  // rethrows the failure
        } catch (const std::exception& e) {
            const OpenFailure failure = describeOpenFailure(db.path(), e);
            showFailure(failure.sentence, failure.detail);
            // Both failure branches must leave here, or the steps below would announce an open
            // shop after a failure.
            return;
        } catch (...) {  // a failure of no std::exception type has no detail: the general sentence
            showFailure(QStringLiteral("zarvel could not open the shop file. Try again."), {});
            return;
        }
        step(QStringLiteral("Ready"), 1.0);
        emit opened();
        // opened() has already gone out by now, so its listeners need not wait for the hold. The
        // delay goes through the platform object, which can be replaced to control time, and it
        // lapses if this page is destroyed first.
        m_container.read(shellPlatformProvider).after(this, readyHold, [this] { handOver(); });
    });
}

void SplashScreen::step(const QString& text, double value) {
    m_step->setText(text);
    m_bar->setValue(value);
}

void SplashScreen::showFailure(const QString& sentence, const QString& detail) {
    m_failed = true;
    m_step->hide();
    m_bar->hide();
    m_sentence->setText(sentence);
    m_detail->setText(detail);
    // Each failure starts with its detail folded, even if the user had unfolded the one before.
    // The label is reset to match, and an empty detail takes the toggle away, since there would be
    // nothing to unfold.
    m_detail->hide();
    m_detailsToggle->setLabel(QStringLiteral("Details"));
    m_detailsToggle->setVisible(!detail.isEmpty());
    m_failure->show();
    // Comes after show(), since Qt does not move the focus to a hidden widget at once.
    m_retry->setFocus(Qt::OtherFocusReason);
    emit openFailed(sentence, detail);
}

void SplashScreen::handOver() {
    ZNavigator* nav = ZNavigator::of(this);
    // The root may have changed during the hold. Only a splash that is still the root is replaced,
    // so a late timer cannot push out another page.
    if (!nav || nav->root() != this) return;
    // Sent while this page is still the root and before the main screen is built, so listeners can
    // act ahead of both.
    emit handingOver();
    nav->setRoot(new MainScreen(m_container, 0));
}

void SplashScreen::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.fillRect(rect(), c.background);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Two soft brand glows, top right and bottom left.
    const double size = 420;
    // The centres lie on the corners, so only a quarter of each circle falls inside the page. The
    // gradient fades from 0.16 opacity to nothing at 420 / 2 = 210 px, which is also the radius
    // drawn, so the glow ends without a visible rim.
    for (const QPointF& centre : {QPointF(width(), 0), QPointF(0, height())}) {
        QRadialGradient glow(centre, size / 2);
        QColor inner = c.brand;
        inner.setAlphaF(0.16f);
        QColor outer = c.brand;
        outer.setAlphaF(0.0f);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        p.setBrush(glow);
        p.drawEllipse(centre, size / 2, size / 2);
    }
}
