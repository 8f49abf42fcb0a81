#include "screens/help/about_screen.h"

#include "build_info.h"
#include "net/external_links.h"
#include "providers/shell_providers.h"
#include "screens/common/screen_blocks.h"
#include "theme/z_spacing.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "utils/futures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The rings are as wide as the logo is high, so a width of 180 leaves 15 pixels free on each side
// of them.
constexpr int kLogoWidth = 180;
constexpr int kLogoHeight = 150;

// The logo: a raised rounded tile with the product's mark, over pulsing rings.
class AboutLogo : public QWidget {
public:
    explicit AboutLogo(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(kLogoWidth, kLogoHeight);
        auto* ripple = new ZRipple(kLogoHeight, 4, 0.16, this);
        // setFixedSize() has already resized the widget, so width() is 180 here and the rings
        // start at x = 15.
        ripple->setGeometry((width() - 150) / 2, 0, 150, 150);
        // The colours are read afresh in paintEvent(), so a theme change needs no more than a
        // repaint.
        connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZColors& c = ZTheme::colors();
        // The tile is centred: (180 - 88) / 2 puts its left edge at 46 and (150 - 88) / 2 its top
        // at 31.
        const QRectF tile((width() - 88) / 2.0, (height() - 88) / 2.0, 88, 88);
        // A soft shadow made of three stacked shapes, the largest first. For i = 3 the shape
        // reaches 3 pixels past the sides and 6 below the tile; for i = 1 it is 1 pixel and 4.
        // Where all three overlap, their 5% layers add up to about 14%, so the shadow fades
        // towards its edge. The radius grows with i to keep the corners parallel.
        for (int i = 3; i >= 1; --i) {
            QColor shadow = c.shadow;
            shadow.setAlphaF(0.05);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow);
            p.drawRoundedRect(tile.adjusted(-i, -i + 3, i, i + 3), 24 + i, 24 + i);
        }
        p.setBrush(c.surface);
        p.setPen(QPen(c.border, 1));
        p.drawRoundedRect(tile, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(c.brand);
        // Insetting by 18 on each side leaves a mark of 52 by 52 pixels, and the letter is centred
        // in that same rectangle.
        const QRectF mark = tile.adjusted(18, 18, -18, -18);
        p.drawRoundedRect(mark, 14, 14);
        ZTextStyle letter = ZTheme::text().display().withColor(c.onBrand).withSize(34);
        letter.draw(p, mark, QStringLiteral("z"), Qt::AlignCenter);
    }
};

}  // namespace

AboutScreen::AboutScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    ZPageSpec spec;
    spec.title = QStringLiteral("About");
    spec.scrollable = true;
    spec.maxWidth = 720;
    build(buildBody(), spec);
    whenResult(this, container.read(packageInfoProvider), [this](const PackageInfo& info) {
        // An empty version is shown as a dash, while the build number is passed on as it is. An
        // empty version with build 37 reads "Version — · build 37".
        m_version->setText(versionLine(info.version.isEmpty() ? QStringLiteral("—") : info.version, info.buildNumber));
    });
}

QString AboutScreen::versionLine(const QString& version, const QString& build) {
    QString text = QStringLiteral("Version ") + version;
    if (!build.isEmpty()) text += QStringLiteral(" · build ") + build;
    return text;
}

QString AboutScreen::copyrightLine(int year) {
    // The year fills %1 first and the maker's name goes in last, so a percent sign in the name
    // cannot be taken for a marker. %1 also leaves the year without digit grouping: 2025, not
    // 2,025.
    return QStringLiteral("© %1 %2").arg(year).arg(QString::fromUtf8(BuildInfo::makerName));
}

// The maker card is built only once, so a page kept from December into January gets its new year
// here.
void AboutScreen::showEvent(QShowEvent* event) {
    // The year is the clock's each time the page shows.
    m_copyright->setText(copyrightLine(m_container.now().date().year()));
    ZPage::showEvent(event);
}

QString AboutScreen::versionText() const { return m_version->accessibleText(); }
QString AboutScreen::copyrightText() const { return m_copyright->text(); }

// Compares the whole title, case included. A title that matches no row gives null, so callers have
// to check the result.
ZListRow* AboutScreen::legalRow(const QString& title) const {
    for (ZListRow* r : m_legal)
        if (r->spec().title == title) return r;
    return nullptr;
}

void AboutScreen::openLink(const QString& link) { ExternalLinks::openWeb(m_container.read(urlOpenerProvider), link); }

// Runs once, from the constructor. heroBlock() sets m_version, legalGroup() fills m_legal and
// buildMakerCard() sets m_maker and m_copyright. Leaving one of these blocks out leaves its
// members unset, and showEvent() writes to m_copyright without a null check.
QWidget* AboutScreen::buildBody() {
    QList<QWidget*> blocks;
    blocks << heroBlock() << screenGap(16);
    auto* what = new ZCard(ZCardTone::plain, 18);
    what->add(new ZSectionHeader(QStringLiteral("What zarvel does")));
    what->add(new ZText(QStringLiteral("zarvel bills your customers at the counter in seconds — by search, barcode "
                                       "scanner or weighing-scale label — and keeps your stock, purchases, customer "
                                       "khata, expenses and GST returns in order. Everything at the counter works "
                                       "without internet; backups and sync use it when it is there."),
                        ZTextKind::body));
    blocks << what << screenGap(20);
    blocks << featuresGroup() << screenGap(20) << legalGroup() << screenGap(16) << buildMakerCard();
    return new ZSectionedColumn(blocks);
}

// The logo, the name, the tagline and the version.
QWidget* AboutScreen::heroBlock() {
    auto* hero = new QWidget;
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::s);
    heroColumn->setSpacing(ZSpace::xs);
    heroColumn->addWidget(new AboutLogo, 0, Qt::AlignHCenter);
    auto* name = new ZText(QStringLiteral("zarvel"), ZTextKind::display);
    name->setAlignment(Qt::AlignHCenter);
    heroColumn->addWidget(name);
    auto* tagline = new ZText(QStringLiteral("Billing for small shops. Works offline."), ZTextKind::bodyMuted);
    tagline->setAlignment(Qt::AlignHCenter);
    heroColumn->addWidget(tagline);
    // The empty build number keeps the build part out of the placeholder text.
    m_version = new ZPill(versionLine(QStringLiteral("—"), {}), ZTone::brand);
    heroColumn->addWidget(m_version, 0, Qt::AlignHCenter);
    return hero;
}

// What the app offers, one row each.
QWidget* AboutScreen::featuresGroup() {
    struct Feature {
        ZIcon icon;
        const char* title;
        const char* subtitle;
        ZTone tone;
    };
    // The list order is the display order, and a new entry here is all a new row needs. The texts
    // are UTF-8 literals that the loop converts.
    const Feature features[] = {
        {ZIcon("print"), "Bluetooth receipts", "58mm and 80mm thermal printers, with test print and auto-print.",
         ZTone::accent},
        {ZIcon("qr_code"), "UPI QR on bills", "Exact-amount scan-to-pay, generated on the device.", ZTone::success},
        {ZIcon("account_balance_wallet"), "Customer khata", "Credit book with reminders on WhatsApp.", ZTone::warning},
        {ZIcon("receipt"), "GST when you need it", "Off by default. Tax invoice with CGST/SGST when on.", ZTone::neutral},
        {ZIcon("cloud_upload"), "Your own backup", "Google Drive in your account, daily or weekly.", ZTone::brand},
    };
    QList<QWidget*> featureRows;
    for (const Feature& f : features) {
        auto* row = new ZListRow(QString::fromUtf8(f.title), QString::fromUtf8(f.subtitle));
        row->setIcon(f.icon, f.tone);
        // These rows only inform; no click is connected to them.
        row->setTappable(false);
        featureRows << row;
    }
    return new ZListGroup(featureRows, QStringLiteral("Features"));
}

// The terms and the privacy policy, opened in the browser.
QWidget* AboutScreen::legalGroup() {
    // The paths added below begin with a slash, so the base address is expected to end without
    // one; otherwise the links would contain two.
    const QString site = QString::fromUtf8(BuildInfo::siteUrl);
    auto legal = [this](const QString& title, ZIcon icon, const QString& link) {
        auto* row = new ZListRow(title);
        row->setIcon(icon, ZTone::neutral);
        row->setTappable(true);
        row->setTrailing(new ZIconView(ZIcon("open_in_new"), 18, &ZColors::textFaint));
        // The link is captured by value, because the parameter it comes from is a reference that
        // does not outlive this call.
        connect(row, &ZControl::clicked, this, [this, link] { openLink(link); });
        m_legal << row;
        return row;
    };
    // Braced lists are evaluated from left to right, so m_legal holds the terms first and the
    // privacy policy second, the same order as on screen.
    return new ZListGroup({legal(QStringLiteral("Terms & conditions"), ZIcon("description"), site + QStringLiteral("/legal/terms")),
                           legal(QStringLiteral("Privacy policy"), ZIcon("shield"), site + QStringLiteral("/legal/privacy"))},
                          QStringLiteral("Legal"));
}

// Who built it, their site and the copyright.
QWidget* AboutScreen::buildMakerCard() {
    auto* maker = new ZCard(ZCardTone::muted, 18);
    maker->setObjectName(QStringLiteral("maker"));
    maker->add(new ZText(QStringLiteral("Built by"), ZTextKind::caption));
    maker->add(new ZText(QString::fromUtf8(BuildInfo::makerName), ZTextKind::h3));
    maker->add(new ZText(QString::fromUtf8(BuildInfo::makerAddress), ZTextKind::caption));
    auto* linkLine = new QHBoxLayout;
    linkLine->setSpacing(ZSpace::xxs);
    // Only the host is shown, without scheme or path. QUrl finds a host only when the address has
    // a scheme; without one the text would be read as a path and this label would be empty.
    auto* siteName = new ZText(QUrl(QString::fromUtf8(BuildInfo::makerSite)).host(), ZTextKind::label);
    siteName->setColor(&ZColors::brand);
    linkLine->addWidget(siteName);
    linkLine->addWidget(new ZIconView(ZIcon("open_in_new"), 16, &ZColors::brand));
    linkLine->addStretch(1);
    maker->body()->addSpacing(ZSpace::xxs);
    maker->body()->addLayout(linkLine);
    // The year comes from the container's clock, the same source showEvent() uses, so the two
    // cannot disagree about the date.
    m_copyright = new ZText(copyrightLine(m_container.now().date().year()), ZTextKind::caption);
    maker->body()->addSpacing(ZSpace::xs);
    maker->add(m_copyright);
    // The whole card is the click target; the site name and its icon only show where the click
    // leads.
    maker->setTappable(true);
    connect(maker, &ZControl::clicked, this, [this] { openLink(QString::fromUtf8(BuildInfo::makerSite)); });
    m_maker = maker;
    return maker;
}
