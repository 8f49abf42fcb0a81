/*
 * Shows and changes the settings of the shop's automatic WhatsApp messages, with the month's count
 * and a painted list of the messages on this computer. The constructor builds the page section by
 * section, then watches the settings, the usage, the messages and the WhatsApp controller and
 * redraws the part that changed. A changed control stores nothing itself: it goes through set(),
 * which asks the owner check and saves, while showSettings() puts the toggles and chips back to
 * what is stored. The message rows are drawn by one widget from specs worked out afresh for
 * measuring, hit testing and painting, so the three agree. A failed row can be clicked or reached
 * with the arrow keys, and its id goes through the retry signal to the controller.
 */
#include "screens/whatsapp/wa_screen.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_providers.h"
#include "whatsapp/wa_service.h"

#include <QKeyEvent>
#include <cmath>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Used twice for the same row: rowSpec() takes its size to keep room at the end of the row, and
// paintEvent() draws it there. A change made here reaches both, so the pill keeps fitting its
// space.
ZPill::Look pillOf(WaStatus status) {
    ZPill::Look look;
    look.text = WaMessageRows::stateText(status);
    look.tone = status == WaStatus::sent ? ZTone::success : status == WaStatus::failed ? ZTone::danger : ZTone::warning;
    look.compact = true;
    return look;
}

// Describes one row for both heightsAt() and paintEvent(). Whatever affects the row's height must
// be set here and not while painting, or the rows would be drawn at other places than the ones
// clicks are matched against.
ZListRowSpec rowSpec(const WaMessage& m, const QDateTime& now) {
    ZListRowSpec spec;
    spec.title = WaMessageRows::titleOf(m);
    spec.subtitle = WaMessageRows::subtitleOf(m, now);
    switch (m.kind) {
    case WaKind::bill: spec.icon = ZIcon("receipt"); break;
    case WaKind::paid: spec.icon = ZIcon("payments"); break;
    case WaKind::due: spec.icon = ZIcon("notifications"); break;
    case WaKind::sum: spec.icon = ZIcon("summarize"); break;
    }
    spec.tone = m.status == WaStatus::failed ? ZTone::danger : ZTone::success;
    // Matches the rules in mousePressEvent() and activate(), which also accept failed rows alone.
    spec.tappable = m.status == WaStatus::failed;
    // The layout is given just the pill's size and leaves a gap of that size; the pill itself is
    // painted afterwards by paintEvent().
    spec.trailing = ZPill::sizeOf(pillOf(m.status));
    return spec;
}

// A missing or null entry gives an empty string. A JSON string is returned without its quotes and
// any other type as its JSON text, so a bill number stored as the number 42 reads "42", the same
// as one stored as the string "42".
QString payloadText(const WaMessage& m, const char* key) {
    const auto it = m.payload.find(key);
    if (it == m.payload.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// A missing entry, or one that is not a JSON number, counts as 0. A number stored as a string is
// therefore read as 0 too, not parsed.
double payloadNumber(const WaMessage& m, const char* key) {
    const auto it = m.payload.find(key);
    return it != m.payload.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The box becomes the parent of the widgets through its layout, so they are deleted with it.
QWidget* stacked(const QList<QWidget*>& children, int spacing = ZSpace::none) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(spacing);
    for (QWidget* w : children) layout->addWidget(w);
    return box;
}

ZToggleRow* toggleRow(const QString& title, ZIcon icon, ZTone tone) {
    auto* row = new ZToggleRow(title);
    row->setIcon(icon, tone);
    return row;
}

}  // namespace

// ---- WaMessageRows

WaMessageRows::WaMessageRows(QWidget* parent) : ZControl(parent) {
    // Stays off until setMessages() finds a failed row, because the other rows have nothing to
    // activate.
    setInteractive(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Subtitles may wrap, so the height follows from the width; without this flag a layout would
    // not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A new theme can bring other text styles, and heightsAt() measures with them, so the size is
    // announced again before the repaint.
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString WaMessageRows::titleOf(const WaMessage& m) { return m.name.isEmpty() ? m.toPhone : m.name; }

// Joins what the message is about with its age, as in "Bill 42 · <amount> · <age>". The age is
// counted from the given time and not from the clock, so it moves on when setMessages() brings a
// new one.
QString WaMessageRows::subtitleOf(const WaMessage& m, const QDateTime& now) {
    QString what;
    switch (m.kind) {
    case WaKind::bill:
        what = QStringLiteral("Bill ") + payloadText(m, "billNo") + QStringLiteral(" · ") +
               ZFormat::money(payloadNumber(m, "amount"));
        break;
    case WaKind::paid: what = QStringLiteral("Payment ") + ZFormat::money(payloadNumber(m, "amount")); break;
    case WaKind::due: what = QStringLiteral("Reminder · owes ") + ZFormat::money(payloadNumber(m, "amount")); break;
    case WaKind::sum:
        what = QStringLiteral("Day summary ") + payloadText(m, "date") + QStringLiteral(" · sales ") +
               ZFormat::money(payloadNumber(m, "sales"));
        break;
    }
    QString out = what + QStringLiteral(" · ") + ZFormat::timeAgo(m.createdAt, now);
    // The reason of a failure goes on a line of its own. It is part of the subtitle, so
    // heightsAt() measures it with the rest of the row.
    if (m.status == WaStatus::failed && m.error && !m.error->isEmpty()) out += QStringLiteral("\n") + *m.error;
    return out;
}

QString WaMessageRows::stateText(WaStatus status) {
    switch (status) {
    case WaStatus::waiting: return QStringLiteral("Waiting");
    case WaStatus::sent: return QStringLiteral("Sent");
    case WaStatus::failed: return QStringLiteral("Not sent");
    }
    // Reached for a value outside the three states; the text is then a null string.
    return {};
}

// Replaces the rows and keeps the keyboard's place by index, not by message. The place is dropped
// when that index is past the end or its row is not failed now, so m_current is either -1 or a
// failed row once this is done.
void WaMessageRows::setMessages(const QList<WaMessage>& messages, const QDateTime& now) {
    m_messages = messages;
    m_now = now;
    bool anyFailed = false;
    for (const WaMessage& m : m_messages) anyFailed = anyFailed || m.status == WaStatus::failed;
    if (m_current >= m_messages.size() || (m_current >= 0 && m_messages[m_current].status != WaStatus::failed))
        m_current = -1;
    // From -1 the search begins at row 0: with the rows sent, failed, failed it stops at row 1.
    // This gives the keyboard a row to act on before an arrow key is pressed.
    if (anyFailed && m_current < 0) moveTo(1);
    setInteractive(anyFailed);
    updateGeometry();
    refreshEffect();
    update();
}

// Lays out each row again on every call and keeps nothing, so there is no cache to clear when the
// messages, the theme or the width change. The cost grows with the number of messages for each
// size question and each click.
QList<double> WaMessageRows::heightsAt(int width) const {
    QList<double> out;
    out.reserve(m_messages.size());
    const ZTextStyles& t = ZTheme::text();
    for (const WaMessage& m : m_messages) out << ZListRowLayout::of(rowSpec(m, m_now), width, t).height;
    return out;
}

int WaMessageRows::heightForWidth(int width) const {
    double h = 0;
    for (double row : heightsAt(width)) h += row + 1;  // a divider under every row but the last
    // Rows of 60 and 72 add up to 134 with a divider each, and 133 once the last divider is taken
    // off. An empty list gives -1, which is raised to 0. Rounding up keeps the last row from
    // losing part of a pixel.
    return int(std::ceil(std::max(0.0, h - 1)));
}

// 360 is just a width to start from; the real height comes from heightForWidth() once the layout
// has set the width.
QSize WaMessageRows::sizeHint() const { return {360, heightForWidth(360)}; }

// Walks down the rows with the same step as paintEvent(), height plus 1 for the divider. An index
// outside the list gives a null rectangle.
QRectF WaMessageRows::rowRect(int index) const {
    const QList<double> heights = heightsAt(width());
    double y = 0;
    for (int i = 0; i < heights.size(); ++i) {
        if (i == index) return QRectF(0, y, width(), heights[i]);
        y += heights[i] + 1;
    }
    return {};
}

// Gives -1 below the last row and also on a divider. With rows of 60 and 72, row 0 covers 0 up to
// but not including 60, the divider takes 60 to 61, and row 1 starts at 61.
int WaMessageRows::rowAt(const QPointF& pos) const {
    const QList<double> heights = heightsAt(width());
    double y = 0;
    for (int i = 0; i < heights.size(); ++i) {
        if (pos.y() >= y && pos.y() < y + heights[i]) return i;
        y += heights[i] + 1;
    }
    return -1;
}

// Moves the keyboard to the next (1) or previous (-1) failed row; stays at the end.
void WaMessageRows::moveTo(int step) {
    // The index is stored when a failed row is found and at no other time, so a search that runs
    // off either end leaves the keyboard where it was. From -1, a step of -1 begins at -2 and the
    // loop ends at once.
    for (int i = m_current + step; i >= 0 && i < m_messages.size(); i += step)
        if (m_messages[i].status == WaStatus::failed) {
            m_current = i;
            refreshEffect();
            update();
            return;
        }
}

// Without a current row the focus ring goes around the whole widget.
QRectF WaMessageRows::ringRect() const { return m_current >= 0 ? rowRect(m_current) : QRectF(rect()); }

// Retries the row in m_current, which both the arrow keys and a mouse release set. The state is
// checked again here, and a message without an id is passed over because the signal has nothing to
// name it by.
void WaMessageRows::activate() {
    if (m_current < 0 || m_current >= m_messages.size()) return;
    const WaMessage& m = m_messages[m_current];
    if (m.status != WaStatus::failed || !m.id) return;
    ZControl::activate();
    emit retry(*m.id);
}

void WaMessageRows::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        moveTo(event->key() == Qt::Key_Down ? 1 : -1);
        // Accepted even when moveTo() found no further row, so at the ends of the list the arrow
        // key does not travel on to the parent widget.
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

// Remembers the failed row under the mouse for the release to compare with. A press on another row
// or on a divider is ignored and so passes to the parent, and m_pressed goes back to -1 to keep
// that row from being painted as pressed.
void WaMessageRows::mousePressEvent(QMouseEvent* event) {
    m_pressed = rowAt(event->position());
    if (m_pressed < 0 || m_messages[m_pressed].status != WaStatus::failed) {
        m_pressed = -1;
        event->ignore();
        return;
    }
    ZControl::mousePressEvent(event);
}

// The press counts for a row when the mouse is let go over that same row. If it has moved to
// another row, the press is forgotten and m_current keeps its old value.
void WaMessageRows::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    if (m_pressed < 0 || row != m_pressed) {
        m_pressed = -1;
        ZControl::mouseReleaseEvent(event);
        return;
    }
    // Must be set before the base class handles the release, since activate() reads m_current to
    // know which message to retry.
    m_current = row;
    m_pressed = -1;
    refreshEffect();
    ZControl::mouseReleaseEvent(event);
}

void WaMessageRows::resizeEvent(QResizeEvent* event) {
    ZControl::resizeEvent(event);
    // Another width can wrap the subtitles differently and move the current row, so the ring is
    // placed again.
    refreshEffect();
}

// Goes through the rows with the same spec, layout and step as heightsAt() and rowRect(). If the
// step changes here, it must change in those, in rowAt() and in heightForWidth() as well.
void WaMessageRows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles& t = ZTheme::text();
    double y = 0;
    for (int i = 0; i < m_messages.size(); ++i) {
        const ZListRowSpec spec = rowSpec(m_messages[i], m_now);
        const ZListRowLayout layout = ZListRowLayout::of(spec, width(), t);
        // The divider fills the one pixel that the step of the row above left free, so the first
        // row has none.
        if (i > 0) {
            p.fillRect(QRectF(0, y - 1, width(), 1), c.border);
        }
        if (i == m_pressed) p.fillRect(QRectF(0, y, width(), layout.height), c.sunken);
        // The layout's rectangles count from the row's own top left corner, so the painter is
        // moved there for the row and its pill and put back after them.
        p.save();
        p.translate(0, y);
        zPaintListRow(p, spec, layout, c);
        ZPill::paint(p, layout.trail.topLeft(), pillOf(m_messages[i].status), c);
        p.restore();
        y += layout.height + 1;
    }
}

namespace {

// Hours as choices, each with its text ("8 am").
QList<std::pair<int, QString>> hourChoices(std::initializer_list<int> list) {
    QList<std::pair<int, QString>> out;
    for (int h : list) out.append({h, WaSettings::hourText(h)});
    return out;
}

}  // namespace

// ---- WaScreen

WaScreen::WaScreen(ProviderContainer& container, QWidget* parent) : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("WaScreen"));
    QList<QWidget*> blocks;
    // The order is the page's order from top to bottom, and it also matters for building:
    // sendSection() makes the "quiet" toggle that quietSection() puts into its card, so it has to
    // run first.
    for (auto section : {&WaScreen::usageSection, &WaScreen::sendSection, &WaScreen::reminderSection,
                         &WaScreen::dayEndSection, &WaScreen::quietSection, &WaScreen::languageSection,
                         &WaScreen::messagesSection})
        blocks << (this->*section)();

    ZPageSpec spec;
    spec.title = QStringLiteral("WhatsApp messages");
    spec.subtitle = QStringLiteral("Sent for you, with your shop's name");
    spec.scrollable = true;
    spec.maxWidth = 1100;
    spec.onRefresh = [this] { return refreshPage(); };
    // The base class was started with Deferred, so the page receives its content here, after the
    // sections have made their widgets.
    build(new ZSectionedColumn(blocks), spec);

    connect(&container.read(settingsProvider), &SettingsController::changed, this, &WaScreen::showSettings);
    WaController& controller = container.read(waControllerProvider);
    connect(&controller, &WaController::changed, this, &WaScreen::showHeader);
    // The callbacks leave the new value aside and call the show methods, which read the provider
    // again with peek(). The first fill below and the later updates thus take the same path.
    m_usageWatch = container.watch(this, waUsageProvider, [this](const auto&) { showUsage(); });
    m_messagesWatch = container.watch(this, waMessagesProvider, [this](const auto&) { showMessages(); });
    // The sections made the controls without their stored values, so they are filled here.
    // showMessages() ends with showHeader(), which therefore needs no call of its own.
    showSettings();
    showUsage();
    showMessages();
}

// This month's automatic messages: the count, its bar and what they are.
QList<QWidget*> WaScreen::usageSection() {
    QList<QWidget*> blocks;
    auto* usageCard = new ZCard(ZCardTone::plain, 16);
    usageCard->setObjectName(QStringLiteral("waUsage"));
    usageCard->add(new ZText(QStringLiteral("Automatic messages this month"), ZTextKind::caption));
    usageCard->body()->addSpacing(ZSpace::xxs);
    // Empty until showUsage() writes the count; the bar below gets its value and colour there too.
    m_usage = new ZText(QString(), ZTextKind::h1);
    m_usage->setObjectName(QStringLiteral("waUsageText"));
    usageCard->add(m_usage);
    usageCard->body()->addSpacing(ZSpace::sm);
    m_bar = new ZProgressBar(0);
    m_bar->setBarHeight(6);
    usageCard->add(m_bar);
    usageCard->body()->addSpacing(ZSpace::sm);
    auto* about = new ZText(QStringLiteral("They go from zarvel's WhatsApp number with your shop's name and phone, so "
                                           "customers reply to you. A new 300 every month; broadcasts use "
                                           "credits of their own."),
                            ZTextKind::caption);
    usageCard->add(about);
    blocks << usageCard;
    return blocks;
}

// "Send by itself": the four automatic messages.
QList<QWidget*> WaScreen::sendSection() {
    QList<QWidget*> blocks;
    // The keys are the names by which showSettings() finds the toggles, so a key changed here must
    // change there as well. The "quiet" toggle is made with the others but shown in the quiet
    // hours card, not in this group.
    m_toggles["bill"] = toggleRow(QStringLiteral("Bill after each sale"), ZIcon("receipt"), ZTone::brand);
    m_toggles["paid"] = toggleRow(QStringLiteral("Thank you for a payment"), ZIcon("payments"), ZTone::success);
    m_toggles["due"] = toggleRow(QStringLiteral("Khata reminders by themselves"), ZIcon("notifications"), ZTone::warning);
    m_toggles["end"] = toggleRow(QStringLiteral("Day-end summary to you"), ZIcon("summarize"), ZTone::brand);
    m_toggles["quiet"] = toggleRow(QStringLiteral("Quiet at night"), ZIcon("nightlight"), ZTone::brand);
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) it.value()->setObjectName(QStringLiteral("wa-") + it.key());
    connect(m_toggles["bill"], &ZToggleRow::toggled, this, [this](bool on) { set([on](WaSettings& w) { w.billAfterSale = on; }); });
    connect(m_toggles["paid"], &ZToggleRow::toggled, this, [this](bool on) { set([on](WaSettings& w) { w.paymentThanks = on; }); });
    connect(m_toggles["due"], &ZToggleRow::toggled, this, [this](bool on) { set([on](WaSettings& w) { w.dueReminders = on; }); });
    connect(m_toggles["quiet"], &ZToggleRow::toggled, this, [this](bool on) { set([on](WaSettings& w) { w.quiet = on; }); });
    connect(m_toggles["end"], &ZToggleRow::toggled, this, [this](bool on) {
        if (on) {
            // The summaries start from the next day end, also when the change is refused.
            try {
                // Runs before the setting is saved. When it throws, the failure is shown, the
                // setting stays as it was, and showSettings() turns the toggle back off.
                m_container.read(waControllerProvider).summaryStartsNow();
            } catch (const std::exception&) {
                ZFailure::showCurrent(this, {});
                showSettings();
                return;
            }
        }
        set([on](WaSettings& w) { w.dayEnd = on; });
    });
    auto* group = new ZListGroup({m_toggles["bill"], m_toggles["paid"], m_toggles["due"], m_toggles["end"]},
                                 QStringLiteral("Send by itself"));
    group->setObjectName(QStringLiteral("waSendByItself"));
    blocks << screenGap(16) << group;
    return blocks;
}

// The khata reminders' schedule and whom they go to.
QList<QWidget*> WaScreen::reminderSection() {
    QList<QWidget*> blocks;
    const QStringList days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    QList<std::pair<int, QString>> weekdays;
    // Weekdays are stored as 1 for Monday to 7 for Sunday, one more than their place in the list
    // of names.
    for (int d = 1; d <= 7; ++d) weekdays.append({d, days[d - 1]});
    QList<std::pair<int, QString>> everyDays;
    for (int n : {3, 5, 7, 10, 15, 20, 30}) everyDays.append({n, QString::number(n) + QStringLiteral(" days")});
    QList<std::pair<int, QString>> monthDays;
    // The last choice is 28, a day that every month has.
    for (int n : {1, 5, 10, 15, 20, 25, 28}) monthDays.append({n, QString::number(n)});
    QList<std::pair<int, QString>> minDue;
    // 0 stands for no minimum, and showSettings() leaves the "owing ... or more" part out for it.
    for (int n : {0, 100, 200, 500, 1000, 2000, 5000})
        minDue.append({n, n == 0 ? QStringLiteral("Any amount") : ZFormat::moneyShort(n)});
    QList<std::pair<int, QString>> skip;
    for (int n : {0, 2, 3, 5, 7, 15})
        skip.append({n, n == 0 ? QStringLiteral("Remind anyway") : QString::number(n) + QStringLiteral(" days")});
    m_dueHeader = new ZSectionHeader(QStringLiteral("Khata reminders"), QStringLiteral("When they go, and to whom"));
    auto* dueCard = new ZCard(ZCardTone::plain, 16);
    dueCard->setObjectName(QStringLiteral("waReminders"));
    // A repeat goes through the chips as an int and is cast back when it is chosen, so the values
    // offered must be those of WaRepeat.
    dueCard->add(choices(QStringLiteral("rep"), QStringLiteral("How often"),
                         {{int(WaRepeat::week), QStringLiteral("Every week")},
                          {int(WaRepeat::days), QStringLiteral("Every few days")},
                          {int(WaRepeat::month), QStringLiteral("Every month")}},
                         [](WaSettings& w, int v) { w.repeat = WaRepeat(v); }));
    // This row and the next two belong to one way of repeating each. showSettings() shows the one
    // that fits the chosen repeat and hides the other two.
    dueCard->add(choices(QStringLiteral("day"), QStringLiteral("On"), weekdays,
                         [](WaSettings& w, int v) { w.dueWeekday = v; }));
    dueCard->add(choices(QStringLiteral("every"), QStringLiteral("Every"), everyDays,
                         [](WaSettings& w, int v) { w.everyDays = v; }));
    dueCard->add(choices(QStringLiteral("mday"), QStringLiteral("On the"), monthDays,
                         [](WaSettings& w, int v) { w.monthDay = v; }));
    dueCard->add(choices(QStringLiteral("rhour"), QStringLiteral("From"), hourChoices({8, 9, 10, 11, 12, 15, 17, 19}),
                         [](WaSettings& w, int v) { w.reminderHour = v; }));
    dueCard->add(choices(QStringLiteral("min"), QStringLiteral("Only if they owe at least"), minDue,
                         [](WaSettings& w, int v) { w.minDue = v; }));
    dueCard->add(choices(QStringLiteral("skip"), QStringLiteral("Skip who paid in the last"), skip,
                         [](WaSettings& w, int v) { w.skipPaidDays = v; }));
    // Kept with the header so that showSettings() can hide both while the reminders are off.
    m_dueCard = dueCard;
    // Goes with the section when it hides.
    m_dueHeader->setContentsMargins(ZSpace::none, ZSpace::l, ZSpace::none, ZSpace::none);
    blocks << m_dueHeader << m_dueCard;
    return blocks;
}

// The day-end summary's hour and number.
QList<QWidget*> WaScreen::dayEndSection() {
    QList<QWidget*> blocks;
    m_endHeader = new ZSectionHeader(QStringLiteral("Day-end summary"),
                                     QStringLiteral("If the app is closed at that hour, it goes when it next opens"));
    auto* endCard = new ZCard(ZCardTone::plain, 16);
    endCard->setObjectName(QStringLiteral("waDayEnd"));
    endCard->add(choices(QStringLiteral("endHour"), QStringLiteral("At"), hourChoices({18, 19, 20, 21, 22, 23}),
                         [](WaSettings& w, int v) { w.dayEndHour = v; }));
    endCard->body()->addSpacing(ZSpace::m);
    m_number = new ZTextField(1);
    m_number->setObjectName(QStringLiteral("waDayEndTo"));
    m_number->setLabel(QStringLiteral("To this WhatsApp number"));
    m_number->setIcon(ZIcon("phone"));
    m_number->setNote(QStringLiteral("Empty: the shop phone"));
    m_number->setFilters({ZInputFilters::matching(QStringLiteral("[0-9+ ()-]*")), ZInputFilters::maxLength(20)});
    // Filled before changed is connected, so this first text cannot start an owner check and a
    // save.
    m_number->setText(m_container.read(settingsProvider).state().wa.dayEndTo);
    connect(m_number, &ZTextField::changed, this, [this](const QString& text) {
        // What is stored is the digits alone: "12 (34)-56" becomes "123456". An empty field gives
        // an empty string, which stands for the shop phone.
        QString digits;
        for (QChar ch : text)
            if (ch >= u'0' && ch <= u'9') digits += ch;
        // Typing a space, a bracket or a dash leaves the digits as they are, and then the owner is
        // not asked for nothing.
        if (digits == m_container.read(settingsProvider).state().wa.dayEndTo) return;
        set([digits](WaSettings& w) { w.dayEndTo = digits; });
    });
    endCard->add(m_number);
    m_endCard = endCard;
    m_endHeader->setContentsMargins(ZSpace::none, ZSpace::l, ZSpace::none, ZSpace::none);
    blocks << m_endHeader << m_endCard;
    return blocks;
}

// Quiet hours: nothing goes to customers at night.
QList<QWidget*> WaScreen::quietSection() {
    QList<QWidget*> blocks;
    auto* quietCard = new ZCard(ZCardTone::plain, 8);
    quietCard->setObjectName(QStringLiteral("waQuiet"));
    // Made and connected in sendSection(); here it only gets its place on the page.
    quietCard->add(m_toggles["quiet"]);
    auto* quietFrom = choices(QStringLiteral("qFrom"), QStringLiteral("From"), hourChoices({19, 20, 21, 22, 23}),
                              [](WaSettings& w, int v) { w.quietFrom = v; });
    auto* quietTo = choices(QStringLiteral("qTo"), QStringLiteral("Until"), hourChoices({6, 7, 8, 9, 10}),
                            [](WaSettings& w, int v) { w.quietTo = v; });
    quietFrom->setContentsMargins(ZSpace::s, ZSpace::none, ZSpace::s, ZSpace::none);
    quietTo->setContentsMargins(ZSpace::s, ZSpace::none, ZSpace::s, ZSpace::s);
    quietCard->add(quietFrom);
    quietCard->add(quietTo);
    blocks << screenGap(16) << new ZSectionHeader(QStringLiteral("Quiet hours"),
                                 QStringLiteral("Nothing goes to customers at night; it waits for the morning"))
           << quietCard;
    return blocks;
}

// The messages' language, and "Remind all who owe".
QList<QWidget*> WaScreen::languageSection() {
    QList<QWidget*> blocks;
    auto* languageLabel = new ZText(QStringLiteral("Language"), ZTextKind::label);
    // The choices carry a bool, true for Malayalam, which is the form WaSettings keeps it in and
    // showSettings() selects by.
    m_language = new ZSegmented({{false, QStringLiteral("English"), {}}, {true, QStringLiteral("മലയാളം"), {}}});
    m_language->setObjectName(QStringLiteral("waLanguage"));
    connect(m_language, &ZSegmented::chosen, this, [this](const QVariant& v) {
        const bool ml = v.toBool();
        set([ml](WaSettings& w) { w.malayalam = ml; });
    });
    m_remindAll = new ZButton(QStringLiteral("Remind all who owe"), ZButtonVariant::tonal, ZButtonSize::lg);
    m_remindAll->setObjectName(QStringLiteral("waRemindAll"));
    m_remindAll->setIcon(ZIcon("campaign"));
    m_remindAll->setExpand(true);
    connect(m_remindAll, &ZControl::clicked, this, &WaScreen::remindAll);
    blocks << stacked({languageLabel, m_language, m_remindAll}, 8);
    return blocks;
}

// The messages of this computer, with "Try again".
QList<QWidget*> WaScreen::messagesSection() {
    QList<QWidget*> blocks;
    m_messagesHeader = new ZSectionHeader(QStringLiteral("Messages on this computer"));
    m_messagesHeader->setObjectName(QStringLiteral("waMessagesHeader"));
    m_messagesHeader->setAction(QStringLiteral("Try again"));
    // Without an id the retry is not tied to one message, unlike the one from a row below. Nothing
    // is done here when it ends: the rows change when the messages watch calls showMessages().
    connect(m_messagesHeader, &ZSectionHeader::actionTriggered, this, [this] {
        whenDone(this, m_container.read(waControllerProvider).retry(), [](const QFuture<void>&) {});
    });
    auto* card = new ZCard(ZCardTone::plain, 8);
    card->setObjectName(QStringLiteral("waMessages"));
    m_rows = new WaMessageRows;
    m_rows->setObjectName(QStringLiteral("waMessageRows"));
    connect(m_rows, &WaMessageRows::retry, this, [this](qint64 id) {
        whenDone(this, m_container.read(waControllerProvider).retry(id), [](const QFuture<void>&) {});
    });
    card->add(m_rows);
    // The view wraps the card, and showMessages() tells it whether the list is empty, so that the
    // empty state can stand in its place.
    m_messagesView = new ZAsyncView(card);
    m_messagesView->setSkeletonRows(1);
    m_messagesView->setEmptyState(new ZEmptyState(ZIcon("chat"), QStringLiteral("No messages yet"),
                                                  QStringLiteral("Bills, payment thank-yous and reminders show here as they go."),
                                                  ZTone::brand, true));
    blocks << screenGap(16) << m_messagesHeader << m_messagesView;
    return blocks;
}

QString WaScreen::usageText() const { return m_usage->text(); }

// Builds a label with chips under it and returns the row that holds both. The chips are kept in
// m_chips by key for showSettings(), which selects the stored value and hides the row through the
// chips' parent, so the chips must stay direct children of the row.
QWidget* WaScreen::choices(const QString& key, const QString& label, const QList<std::pair<int, QString>>& options,
                           std::function<void(WaSettings&, int)> apply) {
    QList<ZChoice> list;
    for (const auto& [value, text] : options) list.append({value, text, {}});
    auto* chips = new ZFilterChips(list);
    chips->setObjectName(QStringLiteral("wa-") + key);
    chips->setWrap(true);
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(ZSpace::none);
    layout->addSpacing(ZSpace::s);
    layout->addWidget(new ZText(label, ZTextKind::label));
    layout->addSpacing(ZSpace::xxs);
    layout->addWidget(chips);
    // The lambda holds a copy of apply, because the parameter is gone by the time a chip is
    // chosen. Choosing 500 under "min" calls set() with a change that writes 500 to minDue.
    connect(chips, &ZFilterChips::chosen, this, [this, apply](const QVariant& v) {
        const int value = v.toInt();
        set([apply, value](WaSettings& w) { apply(w, value); });
    });
    m_chips[key] = chips;
    return row;
}

// The way by which the toggles, the chips, the language and the number are saved. It returns
// before anything is stored: the owner check runs first, then the update, and a refusal or a
// failure leaves the settings as they were.
void WaScreen::set(std::function<void(WaSettings&)> change) {
    whenDone(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change settings")),
             [this, change](const QFuture<bool>& asked) {
                 // An unanswered owner check reads as a refusal.
                 if (!valueOf(asked).value_or(false)) return showSettings();
                 // The change is applied to the settings that update() hands over at saving time,
                 // not to a copy from the moment of the click. Since it writes its own field and
                 // keeps the rest, another setting saved while the owner was being asked is not
                 // undone.
                 const QFuture<void> saved = m_container.read(settingsProvider).update([change](const AppSettings& s) {
                     AppSettings next = s;
                     change(next.wa);
                     return next;
                 });
                 whenDone(this, saved, [this](const QFuture<void>& done) {
                     // A failed save is reported, and the controls are then read back in either
                     // case.
                     ZFailure::failed(this, done, {});
                     showSettings();
                 });
             });
    // Until the answer, the controls show what is stored.
    showSettings();
}

// Brings the controls in line with the stored settings. It runs at the start, whenever the
// settings change, and from set() both before and after the answer, so it must not depend on what
// the user has just clicked.
void WaScreen::showSettings() {
    const AppSettings& s = m_container.read(settingsProvider).state();
    const WaSettings& w = s.wa;
    const auto show = [this](const char* key, bool on, const QString& subtitle = {}) {
        // A key that no section made gives a null pointer here, so each key used below needs its
        // toggle in sendSection().
        ZToggleRow* row = m_toggles.value(QString::fromLatin1(key));
        row->setValue(on);
        // A null string means that no subtitle was given and the old one stays; an empty but not
        // null one would clear it.
        if (!subtitle.isNull()) row->setSubtitle(subtitle);
    };
    show("bill", w.billAfterSale, QStringLiteral("To the customer picked at checkout, if they have a number"));
    show("paid", w.paymentThanks, QStringLiteral("When khata is paid: what came in and what is left"));
    QString due = QStringLiteral("Off · or click Remind all below");
    if (w.dueReminders) {
        due = w.scheduleText();
        if (w.minDue > 0) due += QStringLiteral(" · owing ") + ZFormat::moneyShort(w.minDue) + QStringLiteral(" or more");
    }
    show("due", w.dueReminders, due);
    QString end = QStringLiteral("The day's sales and khata on your WhatsApp");
    if (w.dayEnd) {
        // The number typed for the summary comes first, then the shop's mobile, and with neither
        // the text just says "the shop phone".
        const QString to = !w.dayEndTo.isEmpty() ? w.dayEndTo
                           : !s.profile.mobile.isEmpty() ? s.profile.mobile
                                                          : QStringLiteral("the shop phone");
        end = QStringLiteral("At ") + WaSettings::hourText(w.dayEndHour) + QStringLiteral(" to ") + to +
              QStringLiteral(": sales, cash/UPI, khata");
    }
    show("end", w.dayEnd, end);
    show("quiet", w.quiet,
         w.quiet ? QStringLiteral("From ") + WaSettings::hourText(w.quietFrom) + QStringLiteral(" to ") +
                       WaSettings::hourText(w.quietTo)
                 : QStringLiteral("Off · messages go at any hour"));

    const auto chip = [this](const char* key, int value, bool shown = true) {
        // As with the toggles, the key must be one that choices() was called with before this
        // runs.
        ZFilterChips* chips = m_chips.value(QString::fromLatin1(key));
        chips->setSelected(value);
        // Hides the whole row with its label, not the chips alone.
        chips->parentWidget()->setVisible(shown);
    };
    chip("rep", int(w.repeat));
    chip("day", w.dueWeekday, w.repeat == WaRepeat::week);
    chip("every", w.everyDays, w.repeat == WaRepeat::days);
    chip("mday", w.monthDay, w.repeat == WaRepeat::month);
    chip("rhour", w.reminderHour);
    // A minimum that is not a whole number of rupees selects no chip.
    chip("min", w.minDue == std::floor(w.minDue) ? int(w.minDue) : -1);
    chip("skip", w.skipPaidDays);
    chip("endHour", w.dayEndHour);
    chip("qFrom", w.quietFrom, w.quiet);
    chip("qTo", w.quietTo, w.quiet);
    // The schedule and its header are of use while the reminders are on, so both go away with
    // them; the day-end section below follows its own toggle in the same way.
    m_dueHeader->setVisible(w.dueReminders);
    m_dueCard->setVisible(w.dueReminders);
    m_endHeader->setVisible(w.dayEnd);
    m_endCard->setVisible(w.dayEnd);
    m_number->setHint(s.profile.mobile.isEmpty() ? QStringLiteral("10-digit mobile")
                                                  : s.profile.mobile + QStringLiteral(" (the shop phone)"));
    m_language->setSelected(w.malayalam);
}

// There are two ways to have no numbers: no value has been read yet, which leaves the pointer
// null, or a value was read that holds no usage. Both end in the placeholder text and an empty
// bar.
void WaScreen::showUsage() {
    const AsyncValue<std::optional<WaUsage>> value = m_container.peek(waUsageProvider);
    const std::optional<WaUsage>* usage = value.latest();
    if (usage && *usage) {
        const WaUsage& u = **usage;
        m_usage->setText(QStringLiteral("%1 of %2 sent").arg(u.sent).arg(u.limit));
        // A limit of 0 would divide by zero, so it gives an empty bar. Otherwise 75 of 300 gives
        // 0.25, and a count above the limit stops at 1.
        m_bar->setValue(u.limit > 0 ? std::clamp(double(u.sent) / u.limit, 0.0, 1.0) : 0.0);
        // With 29 messages left the bar takes the warning colour; with 30 it is still the success
        // colour.
        m_bar->setColor(u.left() < 30 ? &ZColors::warning : &ZColors::success);
    } else {
        m_usage->setText(QStringLiteral("— of 300 sent"));
        m_bar->setValue(0);
        m_bar->setColor(&ZColors::success);
    }
}

void WaScreen::showMessages() {
    const AsyncValue<QList<WaMessage>> value = m_container.peek(waMessagesProvider);
    // The rows are replaced when there is a value to show. Until then they keep the last messages,
    // and the view is left to deal with the state through follow().
    if (value.hasValue()) m_rows->setMessages(value.value(), m_container.now());
    m_messagesView->follow(value, [](const QList<WaMessage>& list) { return list.isEmpty(); });
    showHeader();
}

// Runs when the count of waiting messages changes and at the end of showMessages(). It has to come
// after setMessages() there, since it looks for failed messages in the rows as they are shown, so
// "Try again" is offered when a failed row is in the list.
void WaScreen::showHeader() {
    const int waiting = m_container.read(waControllerProvider).state();
    m_messagesHeader->setSubtitle(waiting >= 1 ? QString::number(waiting) +
                                                     QStringLiteral(" waiting · they go when this computer is online")
                                               : QString());
    bool failed = false;
    for (const WaMessage& m : m_rows->messages()) failed = failed || m.status == WaStatus::failed;
    if (ZTextAction* action = m_messagesHeader->actionButton()) action->setVisible(failed);
}

QFuture<void> WaScreen::refreshPage() {
    // Makes the usage be read again; the messages are handled by the flush that follows.
    m_container.invalidate(waUsageProvider);
    const QFuture<std::optional<WaFlushResult>> flushed = m_container.read(waControllerProvider).flush();
    // Drops the flush's result to give the plain future that the page's refresh expects.
    return thenHere(flushed, [](QFuture<std::optional<WaFlushResult>>) {});
}

// Goes through three steps that each wait for the one before: read who owes, ask for confirmation,
// then queue the reminders. m_reminding is set from the first click to the end, so a second click
// meanwhile does nothing, and each way out has to clear it or the button would stay dead.
void WaScreen::remindAll() {
    if (m_reminding) return;
    m_reminding = true;
    const QFuture<QList<CustomerWithBalance>> read = m_container.read(customerServiceProvider).list(true);
    whenDone(this, read, [this](const QFuture<QList<CustomerWithBalance>>& done) {
        if (ZFailure::failed(this, done, {})) {
            m_reminding = false;
            return;
        }
        const QList<CustomerWithBalance> owing = done.result();
        if (owing.isEmpty()) {
            m_reminding = false;
            return ZFeedback::toast(this, QStringLiteral("Nobody owes anything right now"));
        }
        // Counts the customers whose phone cleanMobile() accepts. The number is for the question
        // alone: the controller's remindAll() is given no list from here.
        int reachable = 0;
        for (const CustomerWithBalance& c : owing)
            if (cleanMobile(c.customer.phone)) ++reachable;
        ZConfirmOptions options;
        options.icon = ZIcon("notifications");
        const QFuture<bool> asked = ZFeedback::confirm(
            this, QStringLiteral("Remind all who owe?"),
            QStringLiteral("A WhatsApp reminder to %1 with dues and a number, with what they owe and your shop's "
                           "phone number. Once a day at most for each.")
                .arg(reachable == 1 ? QStringLiteral("the 1 customer")
                                    : QStringLiteral("each of the ") + ZFormat::count(reachable, QStringLiteral("customer"))),
            QStringLiteral("Send reminders"), options);
        whenDone(this, asked, [this](const QFuture<bool>& answer) {
            // A question that ended without an answer has no result to read, so the count is
            // checked before result() and its absence is taken as a no.
            if (answer.resultCount() == 0 || !answer.result()) {
                m_reminding = false;
                return;
            }
            whenDone(this, m_container.read(waControllerProvider).remindAll(), [this](const QFuture<int>& queued) {
                // Cleared before the outcome is looked at, which covers the failure, the "already
                // reminded" case and the success alike.
                m_reminding = false;
                if (ZFailure::failed(this, queued, {})) return;
                const int n = queued.result();
                // Nothing queued is not a failure, so it gets a plain toast instead of a success
                // message with a 0 in it.
                if (n == 0) return ZFeedback::toast(this, QStringLiteral("Already reminded today"));
                ZFeedback::success(this, QString::number(n) + (n == 1 ? QStringLiteral(" reminder") : QStringLiteral(" reminders")) +
                                             QStringLiteral(" on the way"));
            });
        });
    });
}
