/*
 * Draws the expandable question rows, provides the form for a support request and builds the help
 * page that uses both. The page fills its contact rows through applyContacts(), first while
 * building and then when the watched contacts provider reports a value. The WhatsApp, phone and
 * e-mail rows try to open a matching app and fall back to copying the number or address. A request
 * typed in the form comes back as the result of its sheet and goes to the update service; if that
 * reports it as not sent, the text goes to WhatsApp instead.
 */
#include "screens/help/help_support_screen.h"

#include "build_info.h"
#include "net/external_links.h"
#include "net/update_service.h"
#include "net/whatsapp_service.h"
#include "platform/url_opener.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/content/content_links.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/share_providers.h"
#include "screens/help/help_videos_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_palette.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

// ---- FaqRow ----

namespace {
// Measuring in heightForWidth() and drawing in paintEvent() both use these two values, so a change
// here moves both together.
constexpr double kFaqPad = 14;
constexpr double kFaqChevron = 22;
}  // namespace

FaqRow::FaqRow(const FAQItem& item, QWidget* parent)
    : ZControl(parent), m_item(item), m_turn(this, 220, QEasingCurve::OutCubic, [this] { update(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void FaqRow::setOpen(bool open) {
    // toggle() calls this on every row, so rows whose state stays the same leave here without a
    // new animation or layout.
    if (open == m_open) return;
    m_open = open;
    m_turn.setTarget(open ? 1 : 0);
    // The answer changes the height, so the layout has to measure the row again. The height jumps
    // to its final value at once while the chevron and the question's colour are still turning.
    updateGeometry();
    update();
}

void FaqRow::addAccessibleState(QAccessible::State& state) const {
    // Expanded and collapsed are both derived from m_open, so a screen reader is told exactly one
    // of them.
    state.expandable = true;
    state.expanded = m_open;
    state.collapsed = !m_open;
}

// Works out the height that paintEvent() fills. At width 400 the question gets 400 - 28 - 22 - 8 =
// 342 pixels, leaving room for the chevron, and the answer gets 372. A question 20 high makes a
// closed row of 14 + 20 + 14 = 48; an answer 40 high makes it 48 + 40 + 14 = 102 when open. The
// lower limit of 1 keeps the text width positive in very narrow rows, and rounding up keeps a
// fraction of a pixel from being cut off.
int FaqRow::heightForWidth(int width) const {
    const ZTextStyles t = ZTheme::text();
    const double textWidth = std::max(1.0, width - 2 * kFaqPad - kFaqChevron - 8);
    double h = kFaqPad + t.bodyStrong().heightFor(m_item.question, textWidth) + kFaqPad;
    if (m_open) h += t.bodyMuted().heightFor(m_item.answer, std::max(1.0, width - 2 * kFaqPad)) + kFaqPad;
    return int(std::ceil(h));
}

// A size hint has no real width to go by, so the height is worked out for a nominal 400.
QSize FaqRow::sizeHint() const { return {400, heightForWidth(400)}; }

void FaqRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    paintInk(p, rect(), 12);
    const double turn = m_turn.value();
    // Must match the width used in heightForWidth(); a different one could wrap the question into
    // another number of lines than was measured.
    const double textWidth = std::max(1.0, width() - 2 * kFaqPad - kFaqChevron - 8);
    ZTextStyle q = t.bodyStrong();
    // The question's colour blends from its normal shade to the accent in step with the chevron.
    if (turn > 0) q = q.withColor(ZColorMath::lerp(q.color, c.accent, turn));
    // drawLines() returns the height the question took up, which places the answer below it. The
    // rectangle's own height is only an upper bound.
    const double qh = q.drawLines(p, QRectF(kFaqPad, kFaqPad, textWidth, height()), m_item.question);
    // Centred on the first line of the question, not on the whole row. With a line height of 24
    // its top is at 14 + (24 - 22) / 2 = 15.
    const QRectF chevron(width() - kFaqPad - kFaqChevron, kFaqPad + (q.lineHeight() - kFaqChevron) / 2, kFaqChevron,
                         kFaqChevron);
    p.save();
    // The origin moves to the chevron's centre so that it rotates about its own middle; at a full
    // turn of 180 degrees it points up. The restore afterwards keeps the answer from being drawn
    // rotated.
    p.translate(chevron.center());
    p.rotate(180 * turn);
    ZIcon("expand_more").paint(p, QRectF(-kFaqChevron / 2, -kFaqChevron / 2, kFaqChevron, kFaqChevron), kFaqChevron,
                               turn > 0.5 ? c.accent : c.textMuted);
    p.restore();
    // Follows m_open and not the turn, in line with heightForWidth(): the answer appears as soon
    // as the row opens and is gone as soon as it closes, while the chevron is still moving.
    if (m_open) {
        t.bodyMuted().drawLines(p, QRectF(kFaqPad, kFaqPad + qh + kFaqPad, width() - 2 * kFaqPad, height()), m_item.answer);
    }
}

// ---- SupportRequestForm ----

SupportRequestForm::SupportRequestForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::ml);
    // The first text of each choice is the key that travels with the request, the second is the
    // label on the chip. Changing a label leaves the topic sent unchanged.
    m_topics = new ZFilterChips({{QStringLiteral("guide"), QStringLiteral("Need a guide"), {}},
                                 {QStringLiteral("printer"), QStringLiteral("Printer"), {}},
                                 {QStringLiteral("bug"), QStringLiteral("Something broke"), {}},
                                 {QStringLiteral("other"), QStringLiteral("Other"), {}}});
    m_topics->setWrap(true);
    m_topics->setSelected(m_topic);
    // Keeps the key for send() and marks the same chip, so the selection shown and the topic sent
    // agree.
    connect(m_topics, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        m_topic = v.toString();
        m_topics->setSelected(v);
    });
    column->addWidget(m_topics);
    m_message = new ZTextField(4);
    m_message->setLabel(QStringLiteral("Message"));
    m_message->setHint(QStringLiteral("Tell us what you need"));
    m_message->setAutofocus(true);
    // Typing clears the error, so it does not stay beside a text it was not about.
    connect(m_message, &ZTextField::changed, this, [this] { m_message->setError({}); });
    column->addWidget(m_message);
    auto* send = new ZButton(QStringLiteral("Send"), ZButtonVariant::primary, ZButtonSize::lg);
    send->setIcon(ZIcon("send"));
    send->setExpand(true);
    send->setObjectName(QStringLiteral("send"));
    connect(send, &ZControl::clicked, this, &SupportRequestForm::send);
    column->addWidget(send);
}

void SupportRequestForm::send() {
    // Spaces around the text do not count towards the minimum: "  ok  " has a size of 2 and is
    // refused, "bug" has 3 and passes. A refusal keeps the sheet open with the error at the field.
    const QString message = m_message->text().trimmed();
    if (message.size() < 3) {
        m_message->setError(QStringLiteral("Write a short message"));
        return;
    }
    // Closing the sheet hands this value to openRequest(). Its type has to stay the one
    // openRequest() names in its sheet call.
    ZFeedback::closeSheet(this, SupportRequest{message, m_topic});
}

// ---- HelpSupportScreen ----

QList<FAQItem> HelpSupportScreen::questions() {
    // The order here is the order on the page; faqCard() makes one row from each entry.
    return {
        {QStringLiteral("How do I add my products?"),
         QStringLiteral("Products tab → the + button. Name and price are enough. Add a category, unit, GST rate or "
                        "stock count if you want them.")},
        {QStringLiteral("What is Quick sale?"),
         QStringLiteral("A way to bill something that is not in your product list: click Quick sale, type the amount "
                        "(and a name if you like), done.")},
        {QStringLiteral("My printer is not showing up when I scan."),
         QStringLiteral("Make sure it is switched on, has paper, and Bluetooth is on. Allow the Bluetooth/location "
                        "permission when asked. Some printers use Bluetooth Classic — pair them in your computer's "
                        "Bluetooth settings first, then scan again.")},
        {QStringLiteral("How does the UPI QR work without internet?"),
         QStringLiteral("The QR is just your UPI ID and the bill amount encoded as a code. The customer's UPI app "
                        "reads it and pays your bank directly. Nothing is sent from your device. Turn it on in More → "
                        "UPI QR on bills.")},
        {QStringLiteral("How do I use the khata?"),
         QStringLiteral("At checkout choose Khata (or pay part in cash) and pick the customer. Their dues show under "
                        "Customers & khata, where you can collect, add old dues, and send a WhatsApp reminder.")},
        {QStringLiteral("Can I cancel a bill?"),
         QStringLiteral("Open the bill and click the cancel icon. Stock goes back and any khata credit is reversed. The "
                        "bill stays in history marked as cancelled.")},
        {QStringLiteral("Is GST required?"),
         QStringLiteral("No. GST is off by default and bills print as a plain retail bill. Turn it on in More → GST "
                        "invoice only if you are GST-registered.")},
    };
}

HelpSupportScreen::HelpSupportScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    ZPageSpec spec;
    spec.title = QStringLiteral("Help & contact us");
    spec.scrollable = true;
    spec.maxWidth = 720;
    build(buildBody(), spec);
    // The watch starts after build(), because applyContacts() looks for widgets that buildBody()
    // creates.
    m_watch = container.watch(this, supportContactsProvider, [this](const AsyncValue<SupportContacts>& value) {
        // While loading, or when loading fails, the built-in contacts stand.
        applyContacts(value.hasValue() ? value.value() : SupportContacts::builtIn());
    });
}

// Brings three failures down to one answer: no link could be made, the opener returned false, or
// it threw. The callers need only one fallback for all of them.
bool HelpSupportScreen::openContact(const std::optional<QUrl>& url) {
    if (!url) return false;
    try {
        return m_container.read(urlOpenerProvider).open(*url);
    } catch (const std::exception&) {
        return false;
    }
}

// Read from the settings at each call, so a message or a copy carries the ID stored at that
// moment.
QString HelpSupportScreen::shopId() const { return m_container.read(settingsProvider).state().profile.tenantId; }

// Finds a row by its exact title. applyContacts() uses the same texts as contactGroup(), so a
// title changed in only one of them gives null here and that row is no longer updated.
ZListRow* HelpSupportScreen::contactRow(const QString& title) const {
    for (ZListRow* r : m_rows)
        if (r->spec().title == title) return r;
    return nullptr;
}

QWidget* HelpSupportScreen::buildBody() {
    QList<QWidget*> blocks;
    blocks << heroCard() << screenGap(20) << contactGroup() << screenGap(24);
    blocks << new ZSectionHeader(QStringLiteral("Common questions"), QStringLiteral("Click a question to see the answer"))
           << screenGap(10) << faqCard() << screenGap(16);
    // The maker.
    auto* maker = new ZCard(ZCardTone::muted, 16);
    auto* makerName = new ZText(QString::fromUtf8(BuildInfo::makerName), ZTextKind::bodyStrong);
    maker->add(makerName);
    maker->add(new ZText(QString::fromUtf8(BuildInfo::makerAddress), ZTextKind::caption));
    blocks << maker;

    // contactRow() searches m_rows, so this has to come after contactGroup() has filled it. It
    // gives the rows their subtitles and enabled state before the watch reports anything.
    applyContacts(m_contacts);
    return new ZSectionedColumn(blocks);
}

// The brand card: the greeting and the Shop ID with its copy button.
QWidget* HelpSupportScreen::heroCard() {
    auto* hero = new ZCard(ZCardTone::brand, 20);
    hero->setObjectName(QStringLiteral("hero"));
    auto* heading = new ZText(QStringLiteral("We are here to help"), ZTextKind::h2);
    heading->setColor(&ZColors::onBrand);
    hero->add(heading);
    // Created empty; applyContacts() finds it by the object name and writes the text, which
    // includes the support hours. Renaming the object would leave it blank.
    auto* intro = new ZText({}, ZTextKind::body);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setColor(&ZColors::onBrand);
    hero->add(intro);
    auto* idLine = new QHBoxLayout;
    idLine->setSpacing(ZSpace::xs);
    idLine->addWidget(new ZPill(QStringLiteral("Shop ID ") + shopId(), ZTone::neutral));
    m_copy = new ZIconButton(ZIcon("content_copy"), QStringLiteral("Copy Shop ID"));
    m_copy->setEdge(34);
    m_copy->setIconSize(18);
    m_copy->setColor(&ZColors::onBrand);
    connect(m_copy, &ZControl::clicked, this, &HelpSupportScreen::copyShopId);
    idLine->addWidget(m_copy);
    idLine->addStretch(1);
    hero->body()->addSpacing(ZSpace::xs);
    hero->body()->addLayout(idLine);
    return hero;
}

// "Contact us": WhatsApp, a call, e-mail, a request from the app and the videos.
QWidget* HelpSupportScreen::contactGroup() {
    // Makes one tappable row and adds it to m_rows for contactRow(). The action parameter is auto
    // because each lambda passed in has a type of its own.
    auto row = [this](const QString& title, const QString& subtitle, ZIcon icon, ZTone tone, auto action) {
        auto* r = new ZListRow(title, subtitle);
        r->setIcon(icon, tone);
        r->setTappable(true);
        r->setChevron(true);
        connect(r, &ZControl::clicked, this, action);
        m_rows << r;
        return r;
    };
    QList<QWidget*> contactRows;
    // A contact that nothing here can open is copied instead, and the toast shows it.
    contactRows << row(QStringLiteral("WhatsApp"), QStringLiteral("Fastest — send a message with a screenshot"),
                       ZIcon("whatsapp"), ZTone::success, [this] {
                           // The number is copied before the asynchronous call, so the fallback
                           // names the number that was tried even if new contacts arrive in the
                           // meantime.
                           const QString number = m_contacts.whatsapp;
                           whenResult(this,
                                      m_container.read(whatsAppServiceProvider)
                                          .openSupport(number, QStringLiteral("Hello, I need help with zarvel. Shop ID: ") + shopId()),
                                      [this, number](bool opened) {
                                          // The toast and the clipboard put a plus in front of the
                                          // number, so the stored one is expected without it.
                                          if (!opened)
                                              copyInstead(this, QStringLiteral("WhatsApp did not open. The number +") + number +
                                                                    QStringLiteral(" is copied."),
                                                          QStringLiteral("+") + number);
                                      });
                       });
    // The answer is known at once, unlike WhatsApp's, so the fallback runs in the same handler.
    // The subtitle is left empty because applyContacts() fills in the number.
    contactRows << row(QStringLiteral("Call us"), {}, ZIcon("call"), ZTone::brand, [this] {
        if (!openContact(ExternalLinks::tel(m_contacts.phone)))
            copyInstead(this, QStringLiteral("No app here makes calls. The number ") + m_contacts.phone + QStringLiteral(" is copied."),
                        m_contacts.phone);
    });
    // The subject carries the Shop ID, so the message says which shop wrote it even if the text
    // does not.
    contactRows << row(QStringLiteral("Email"), {}, ZIcon("email"), ZTone::accent, [this] {
        if (!openContact(ExternalLinks::mailto(m_contacts.email, QStringLiteral("zarvel support ") + shopId())))
            copyInstead(this, QStringLiteral("No e-mail app opened. The address ") + m_contacts.email + QStringLiteral(" is copied."),
                        m_contacts.email);
    });
    contactRows << row(QStringLiteral("Send a request from the app"), QStringLiteral("Guide, printer, extra device, a bug…"),
                       ZIcon("edit_note"), ZTone::warning, [this] { openRequest(); });
    contactRows << row(QStringLiteral("How-to videos"), QStringLiteral("Short videos in Malayalam and English"),
                       ZIcon("ondemand_video"), ZTone::danger, [this] {
                           if (ZNavigator* nav = ZNavigator::of(this)) nav->push(new HelpVideosScreen(m_container));
                       });
    return new ZListGroup(contactRows, QStringLiteral("Contact us"));
}

// The common questions, each opening its answer.
QWidget* HelpSupportScreen::faqCard() {
    auto* faqCard = new ZCard(ZCardTone::plain, 4);
    faqCard->setObjectName(QStringLiteral("faq"));
    const QList<FAQItem> items = questions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The divider goes before every row but the first, so seven questions get six dividers and
        // none at the edges of the card.
        if (i > 0) faqCard->add(new ZDivider(0, 12));
        auto* faq = new FaqRow(items[i]);
        // A row does not open itself: the click goes to toggle(), which knows the other rows and
        // can close them.
        connect(faq, &ZControl::clicked, this, [this, faq] { toggle(faq); });
        faqCard->add(faq);
        m_faq << faq;
    }
    return faqCard;
}

void HelpSupportScreen::applyContacts(const SupportContacts& contacts) {
    // Stored first because the tap handlers read m_contacts when they run, so a later tap uses the
    // newest contacts without being connected again.
    m_contacts = contacts;
    if (auto* intro = findChild<ZText*>(QStringLiteral("intro"))) {
        intro->setText(QStringLiteral("A guide for your staff, a printer visit, or anything that does not work — reach "
                                      "the zarvel team directly. ") +
                       contacts.hours + QStringLiteral("."));
    }
    // A contact that cannot make a link disables its row.
    if (ZListRow* r = contactRow(QStringLiteral("WhatsApp")))
        r->setEnabled(ExternalLinks::whatsappNumber(contacts.whatsapp).has_value());
    if (ZListRow* r = contactRow(QStringLiteral("Call us"))) {
        r->setSubtitle(contacts.phone);
        r->setEnabled(ExternalLinks::tel(contacts.phone).has_value());
    }
    if (ZListRow* r = contactRow(QStringLiteral("Email"))) {
        r->setSubtitle(contacts.email);
        // The subject is left empty because the link is built only to see whether the address
        // allows one; the real one is made at the tap.
        r->setEnabled(ExternalLinks::mailto(contacts.email, {}).has_value());
    }
}

void HelpSupportScreen::toggle(FaqRow* row) {
    // Worked out before the loop, which changes this very row. With A open, a tap on B closes A
    // and opens B; a second tap on B makes open false, so every row ends up closed. At most one
    // answer is therefore open.
    const bool open = !row->isOpen();
    for (FaqRow* other : m_faq) other->setOpen(other == row && open);
}

void HelpSupportScreen::copyShopId() {
    // Read once, so the toast names exactly the ID that was put on the clipboard.
    const QString id = shopId();
    QGuiApplication::clipboard()->setText(id);
    ZFeedback::toast(this, QStringLiteral("Shop ID %1 copied").arg(id));
}

void HelpSupportScreen::openRequest() {
    // Trimmed so that a number made up only of spaces counts as missing and the subtitle does not
    // end in a blank.
    const QString mobile = m_container.read(settingsProvider).state().profile.mobile.trimmed();
    ZSheetOptions options;
    options.subtitle = mobile.isEmpty() ? QStringLiteral("We reply on WhatsApp") : QStringLiteral("We reply on WhatsApp to ") + mobile;
    options.scrollable = true;
    // The result is optional: without a value nothing is sent. The same holds when the page is no
    // longer visible by the time the sheet ends.
    whenResult(this, ZFeedback::sheet<SupportRequest>(this, new SupportRequestForm, QStringLiteral("Send us a request"), options),
               [this](const std::optional<SupportRequest>& request) {
                   if (request && isVisible()) sendRequest(*request);
               });
}

void HelpSupportScreen::sendRequest(const SupportRequest& request) {
    // A copy of the whole profile, so the request and the later fallback describe the same shop
    // even if the settings change while sending.
    const BusinessProfile profile = m_container.read(settingsProvider).state().profile;
    // Filled by position: shop name, message, mobile, owner, Shop ID, topic. Several of these are
    // text, so a swapped pair could compile unnoticed and arrive under the wrong heading.
    UpdateService::Contact contact{profile.businessName, request.message, profile.mobile,
                                   profile.ownerName,    profile.tenantId, request.topic};
    UpdateService& service = m_container.read(updateServiceProvider);
    // The contact is copied into the lambda, and service refers to the object the container handed
    // out, so neither depends on a local variable of this function.
    const QFuture<bool> sending =
        ZFeedback::withBlocking<bool>(this, QStringLiteral("Sending…"), [&service, contact] { return service.contact(contact); });
    whenResult(this, sending, [this, request, id = profile.tenantId](bool sent) {
            if (sent) {
                ZFeedback::success(this, QStringLiteral("Sent. We will get back to you soon."));
                return;
            }
            // Not delivered: the same text goes to support by WhatsApp, so nothing typed is lost.
            const SupportContacts fresh = m_container.read(settingsServiceProvider).supportContacts();
            // Uses the contacts the settings service holds now, not the ones shown on the page.
            // For Shop ID T1 and the message "No paper feed" the text is "[zarvel T1] No paper
            // feed", so support can still tell which shop it came from.
            m_container.read(whatsAppServiceProvider)
                .openSupport(fresh.whatsapp, QStringLiteral("[zarvel %1] %2").arg(id, request.message));
        });
}
