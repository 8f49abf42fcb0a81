/*
 * Shows the printer's state as a small chip and, on a click, as a sheet with actions. Both listen
 * to the same PrinterStatusController and redraw from its state on each change, through follow()
 * in the chip and sync() in the sheet; neither keeps its own copy of the printer's state.
 * printerStatusLook() gives both the same icon and tone for a state. Checks go back to the
 * controller, while test prints and Bluetooth go through the print service and report their
 * outcome with feedback messages.
 */
#include "widgets/printer_status_chip.h"

#include "widgets/tone_chip.h"

#include "constants/brand.h"
#include "output/print_service.h"
#include "platform/app_timers.h"
#include "printing/ble_client.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "settings/settings_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/tone_chip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Pixel sizes used by both sizeHint() and paintEvent(); the gaps between the parts are written out
// in both, so change them together.
constexpr double kPrinterChipHeight = 30;
constexpr double kPrinterChipIcon = 16;
constexpr double kPrinterChipDot = 7;

// The states in which the chip's dot becomes a spinner and the sheet's "Check again" is disabled.
bool printerBusy(PrinterState s) { return s == PrinterState::checking || s == PrinterState::printing; }

// Used to measure the label as well as to draw it, so the reserved width fits the drawn text.
ZTextStyle printerChipLabelStyle(const QColor& color) {
    return ZTheme::text().caption().withWeight(700).withColor(color);
}

// The sheet's content: the status card, the actions and the closing note.
class PrinterStatusSheet : public QWidget {
public:
    // The container and the status controller are kept as references, so both must outlive the
    // sheet.
    PrinterStatusSheet(ProviderContainer& container, QWidget* context, PrinterSettingsOpener open)
        : m_container(container),
          m_status(container.read(printerStatusProvider)),
          m_context(context),
          m_open(std::move(open)) {
        setObjectName(QStringLiteral("printerStatusSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);

        auto* card = new ZCard(ZCardTone::muted, 14);
        card->setObjectName(QStringLiteral("printerStatusCard"));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Icon and tone are placeholders here; sync() sets the real ones before the constructor
        // ends.
        m_tile = new ZIconTile(ZIcon("print"), ZTone::neutral, 44);
        row->addWidget(m_tile, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new ZText(QString(), ZTextKind::body);
        m_title->setObjectName(QStringLiteral("printerStatusTitle"));
        m_title->setWeight(600);
        m_text = new ZText(QString(), ZTextKind::caption);
        m_text->setObjectName(QStringLiteral("printerStatusText"));
        m_last = new ZText(QString(), ZTextKind::caption);
        m_last->setObjectName(QStringLiteral("printerStatusLastPrint"));
        texts->addWidget(m_title);
        texts->addWidget(m_text);
        texts->addWidget(m_last);
        row->addLayout(texts, 1);
        card->body()->addLayout(row);
        column->addWidget(card);

        // All the buttons are made once, whatever the state, and sync() shows the ones that fit
        // it.
        m_setUp = new ZButton(QStringLiteral("Set up printer"), ZButtonVariant::primary, ZButtonSize::lg);
        m_setUp->setIcon(ZIcon("print"));
        m_setUp->setExpand(true);
        connect(m_setUp, &ZControl::clicked, this, [this] { openSettings(); });
        column->addWidget(m_setUp);

        m_bluetooth = new ZButton(QStringLiteral("Turn on Bluetooth"), ZButtonVariant::primary, ZButtonSize::md);
        m_bluetooth->setIcon(ZIcon("bluetooth"));
        m_bluetooth->setExpand(true);
        connect(m_bluetooth, &ZControl::clicked, this, [this] { turnOnBluetooth(); });
        column->addWidget(m_bluetooth);

        // A widget around the two buttons lets sync() hide or show them in one call.
        m_pair = new QWidget;
        auto* pair = new QHBoxLayout(m_pair);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(10);
        m_check = new ZButton(QStringLiteral("Check again"), ZButtonVariant::outline, ZButtonSize::md);
        m_check->setIcon(ZIcon("refresh"));
        m_check->setExpand(true);
        connect(m_check, &ZControl::clicked, this, [this] { m_status.check(true); });
        m_test = new ZButton(QStringLiteral("Test print"), ZButtonVariant::tonal, ZButtonSize::md);
        m_test->setIcon(ZIcon("receipt"));
        m_test->setExpand(true);
        connect(m_test, &ZControl::clicked, this, [this] { testPrint(); });
        pair->addWidget(m_check, 1);
        pair->addWidget(m_test, 1);
        column->addWidget(m_pair);

        m_settings = new ZButton(QStringLiteral("Printer settings"), ZButtonVariant::outline, ZButtonSize::md);
        m_settings->setIcon(ZIcon("settings"));
        m_settings->setExpand(true);
        connect(m_settings, &ZControl::clicked, this, [this] { openSettings(); });
        column->addWidget(m_settings);

        auto* note = new ZText(QString::fromUtf8(Brand::productName) +
                                   QStringLiteral(" connects to the printer only while a bill prints, so other devices in "
                                                  "your shop can use the same printer."),
                               ZTextKind::caption);
        note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);

        // The settings are followed as well as the status, because printerName() can fall back to
        // the saved name.
        connect(&m_status, &PrinterStatusController::changed, this, &PrinterStatusSheet::sync);
        connect(&container.read(printerSettingsProvider), &PrinterSettingsController::changed, this,
                &PrinterStatusSheet::sync);
        // Fills in the texts and the visibility for the first time, so it must come after every
        // widget is created.
        sync();
    }

private:
    // Picks the name to show: the one in the status, then the one in the saved settings, then a
    // general wording. A name of just spaces counts as missing, so the sentences in sync() do not
    // end up with a gap.
    QString printerName() const {
        const PrinterStatus& s = m_status.state();
        if (s.printerName && !s.printerName->trimmed().isEmpty()) return s.printerName->trimmed();
        const auto& saved = m_container.read(printerSettingsProvider).state().printerName;
        if (saved && !saved->trimmed().isEmpty()) return saved->trimmed();
        return QStringLiteral("Your printer");
    }

    // Rebuilds everything that changes in the sheet from the current state. It sets each widget
    // outright and depends on nothing from an earlier run, so it can be called at any time once
    // the constructor has made the widgets.
    void sync() {
        const PrinterStatus& s = m_status.state();
        const PrinterStatusLook look = printerStatusLook(s.state);
        const QString n = printerName();
        const QDateTime now = m_container.read(appTimersProvider).now();  // the status's own clock
        QString title;
        QString text;
        switch (s.state) {
            case PrinterState::notSetUp:
                title = QStringLiteral("No printer set up");
                text = QStringLiteral("Choose your printer once and every bill can print from here.");
                break;
            case PrinterState::unsupported:
                title = QStringLiteral("Printer status not available");
                text = QStringLiteral("Open printer settings to test your printer.");
                break;
            case PrinterState::checking:
                title = QStringLiteral("Looking for ") + n + QStringLiteral("…");
                text = QStringLiteral("This takes a few seconds.");
                break;
            case PrinterState::ready:
                title = QStringLiteral("Ready to print");
                text = n + QStringLiteral(" is on and nearby");
                // The time is added to the sentence when there is one: checked 150 seconds ago
                // gives "… is on and nearby · checked 2 min ago".
                if (s.checkedAt) text += QStringLiteral(" · checked ") + printerAgo(s.checkedAt, now);
                break;
            case PrinterState::notFound:
                title = QStringLiteral("Printer not found");
                text = QStringLiteral("Switch ") + n +
                       QStringLiteral(" on and check its cable or network. If another device is printing on it right "
                                      "now, try again in a moment.");
                break;
            case PrinterState::bluetoothOff:
                title = QStringLiteral("Bluetooth is off");
                text = QStringLiteral("Turn on Bluetooth to print bills.");
                break;
            case PrinterState::printing:
                title = QStringLiteral("Printing…");
                text = QStringLiteral("Sending the bill to ") + n + QStringLiteral(".");
                break;
            case PrinterState::failed:
                title = QStringLiteral("Could not print");
                // The failure's own message is preferred; a missing or empty one gets the general
                // sentence.
                text = s.message && !s.message->isEmpty() ? *s.message
                                                          : QStringLiteral("The last print did not go through.");
                break;
        }
        m_tile->setIcon(look.icon);
        m_tile->setTone(look.tone);
        m_title->setText(title);
        m_text->setText(text);
        // Without a last print the line is hidden and its old text left alone; the next print time
        // replaces the text as it shows the line.
        m_last->setVisible(s.lastPrintAt.has_value());
        if (s.lastPrintAt) m_last->setText(QStringLiteral("Last bill printed ") + printerAgo(s.lastPrintAt, now));

        const bool notSetUp = s.state == PrinterState::notSetUp;
        // With no printer set up, "Set up printer" is the sole button. In the other states the
        // check and test pair and the settings button show, and with Bluetooth off its button
        // appears above them.
        m_setUp->setVisible(notSetUp);
        m_bluetooth->setVisible(s.state == PrinterState::bluetoothOff);
        m_pair->setVisible(!notSetUp);
        m_settings->setVisible(!notSetUp);
        // A new check has to wait for a running check or print, while a test print is held back by
        // printing or by another test, but not by a check.
        m_check->setEnabled(!printerBusy(s.state));
        m_check->setToolTip(printerBusy(s.state) ? QStringLiteral("Wait until the printer is free") : QString());
        m_test->setEnabled(!m_testing && s.state != PrinterState::printing);
        // m_testing covers the whole test from the click to its end, whatever state the controller
        // reports meanwhile.
        m_test->setLoading(m_testing);
        m_test->setToolTip(s.state == PrinterState::printing ? QStringLiteral("A bill is printing") : QString());
    }

    void testPrint() {
        // The same condition that disables the button, tested again here so that two tests from
        // this sheet cannot overlap.
        if (m_testing || m_status.state().state == PrinterState::printing) return;
        // Set before sync(), which reads it to disable the button and show it as loading.
        m_testing = true;
        sync();
        // runTestPrint() catches a failed print and shows the message itself, so this step just
        // resets the button and does not look at the future.
        whenDone(this, runTestPrint(this, m_container), [this](const QFuture<void>&) {
            m_testing = false;
            sync();
        });
    }

    void turnOnBluetooth() {
        whenDone(this, m_container.read(printServiceProvider).bleClient()->turnOn(), [this](const QFuture<void>& done) {
            try {
                // Waiting on a finished future rethrows its stored failure. The copy is needed
                // because `done` is const, and it shares the same result. Success shows no message
                // here.
                QFuture<void>(done).waitForFinished();
            } catch (...) {
                ZFeedback::warn(this, QStringLiteral("Turn on Bluetooth from this computer's settings"));
            }
        });
    }

    // Closes the sheet, then pushes the page over the navigator of the widget that opened it.
    void openSettings() {
        // Both are copied out of the members first, so that nothing after closeSheet() reads from
        // the sheet, which may be on its way out.
        const QPointer<QWidget> from = m_context;
        const PrinterSettingsOpener open = m_open;
        ZFeedback::closeSheet(this);
        // `from` is null if the opening widget was destroyed in the meantime; then the settings
        // are not opened.
        if (open && from) open(from);
    }

    ProviderContainer& m_container;
    PrinterStatusController& m_status;
    // Guarded, because the sheet does not own the widget that opened it and that widget can be
    // destroyed first.
    QPointer<QWidget> m_context;
    PrinterSettingsOpener m_open;
    bool m_testing = false;
    ZIconTile* m_tile = nullptr;
    ZText* m_title = nullptr;
    ZText* m_text = nullptr;
    ZText* m_last = nullptr;
    ZButton* m_setUp = nullptr;
    ZButton* m_bluetooth = nullptr;
    QWidget* m_pair = nullptr;
    ZButton* m_check = nullptr;
    ZButton* m_test = nullptr;
    ZButton* m_settings = nullptr;
};

}  // namespace

// The one table from state to label, tone and icon. The chip uses all three, the sheet takes icon
// and tone and words its own title. A new state needs a case here, one in sync() and, if its label
// can be the longest, an entry in the chip's sizeHint().
PrinterStatusLook printerStatusLook(PrinterState state) {
    switch (state) {
        case PrinterState::notSetUp: return {QStringLiteral("Add printer"), ZTone::neutral, ZIcon("print")};
        case PrinterState::unsupported: return {QStringLiteral("Printer"), ZTone::neutral, ZIcon("print")};
        case PrinterState::checking: return {QStringLiteral("Checking…"), ZTone::brand, ZIcon("print")};
        case PrinterState::ready: return {QStringLiteral("Printer ready"), ZTone::success, ZIcon("print")};
        case PrinterState::notFound: return {QStringLiteral("Printer off"), ZTone::danger, ZIcon("print_disabled")};
        case PrinterState::bluetoothOff: return {QStringLiteral("Bluetooth off"), ZTone::warning, ZIcon("bluetooth")};
        case PrinterState::printing: return {QStringLiteral("Printing…"), ZTone::brand, ZIcon("print")};
        case PrinterState::failed: return {QStringLiteral("Print failed"), ZTone::danger, ZIcon("print_disabled")};
    }
    // Catches a value that no case names, so the function still returns a neutral look.
    return {QStringLiteral("Printer"), ZTone::neutral, ZIcon("print")};
}

// Words a time relative to `now`: 59 seconds give "just now", 60 give "1 min ago", 3599 give "59
// min ago", and from 3600 on the time itself is shown. Minutes are rounded down. A time later than
// `now` gives negative seconds and so also reads "just now"; no time gives an empty text.
QString printerAgo(const std::optional<QDateTime>& at, const QDateTime& now) {
    if (!at) return {};
    const qint64 seconds = at->secsTo(now);
    if (seconds < 60) return QStringLiteral("just now");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral(" min ago");
    return ZFormat::time(*at);
}

PrinterStatusChip::PrinterStatusChip(ProviderContainer& container, bool compact, PrinterSettingsOpener openSettings,
                                     QWidget* parent)
    : ZControl(parent),
      m_container(container),
      m_status(container.read(printerStatusProvider)),
      m_compact(compact),
      m_open(std::move(openSettings)),
      m_spin(this),
      m_fade(this, 200, QEasingCurve::OutCubic, [this] { update(); }) {
    setObjectName(QStringLiteral("printerStatus"));
    // Both tones start equal and the fade at its end, so the chip first appears in its final
    // colours and the follow() below starts no animation.
    m_fromTone = m_tone = look().tone;
    m_fade.jump(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_status, &PrinterStatusController::changed, this, &PrinterStatusChip::follow);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        // The hint is measured with the theme's text style, so a theme change can alter the width
        // as well as the colours.
        updateGeometry();
        update();
    });
    // The chip passes itself as the context, so the settings later open from the chip. m_open is
    // copied for each sheet and stays usable for the next click.
    connect(this, &ZControl::clicked, this, [this] { showPrinterStatusSheet(this, m_container, m_open); });
    // Sets the first tooltip, accessible name and spinner state, as no change signal has come yet.
    follow();
}

PrinterStatusLook PrinterStatusChip::look() const { return printerStatusLook(m_status.state().state); }

// Brings the chip in line with the controller. The colours fade just when the tone differs: ready
// to checking goes from success to brand, while checking to printing stays brand and changes the
// label without a fade.
void PrinterStatusChip::follow() {
    const PrinterStatusLook l = look();
    if (l.tone != m_tone) {
        // The fade starts from the tone set last, even if the fade towards it was still running.
        m_fromTone = m_tone;
        m_tone = l.tone;
        m_fade.jump(0);
        m_fade.setTarget(1);
    }
    // The compact chip draws no label, so the tooltip and the accessible name are what tell its
    // state in words.
    setToolTip(l.label);
    setAccessibleName(l.label);
    // The spinner runs just in the busy states; elsewhere paintEvent() draws a still dot and has
    // no use for its phase.
    m_spin.setRunning(printerBusy(m_status.state().state));
    updateGeometry();
    refreshEffect();
    update();
}

QSize PrinterStatusChip::sizeHint() const {
    // The compact width is 10 + 16 + 6 + 7 + 10 = 49 pixels: margin, icon, gap, dot, margin.
    double w = 10 + kPrinterChipIcon + 6 + kPrinterChipDot + 10;
    if (!m_compact) {
        // As wide as its longest label, so that nothing moves when the state changes.
        double widest = 0;
        // The unsupported state is left out because its label, "Printer", is the beginning of
        // "Printer ready" and so is not the widest. A new longer label has to be added here, or it
        // will not fit.
        for (PrinterState s : {PrinterState::notSetUp, PrinterState::checking, PrinterState::ready, PrinterState::notFound,
                               PrinterState::bluetoothOff, PrinterState::printing, PrinterState::failed})
            widest = std::max(widest, printerChipLabelStyle(ZTheme::colors().text).width(printerStatusLook(s).label));
        // If the widest label measures 80.3, this adds 6 + 81, for a chip 49 + 87 = 136 wide.
        w += 6 + std::ceil(widest);
    }
    return QSize(int(std::ceil(w)), int(kPrinterChipHeight));
}

void PrinterStatusChip::paintEvent(QPaintEvent*) {
    const PrinterStatusLook l = look();
    // Mixes the old and new tone by the fade's progress; icon, dot and label all use the mixed
    // foreground, so they change together.
    const ZToneColors t = ToneChip::colors(m_fromTone, m_tone, m_fade.value());
    QPainter p(this);
    ToneChip::paintStadium(p, rect(), t, hoverAmount());
    double x = 10;
    const double mid = height() / 2.0;
    l.icon.paint(p, QRectF(x, mid - kPrinterChipIcon / 2, kPrinterChipIcon, kPrinterChipIcon), kPrinterChipIcon, t.foreground);
    x += kPrinterChipIcon + 6;
    const QRectF dot(x, mid - kPrinterChipDot / 2, kPrinterChipDot, kPrinterChipDot);
    if (printerBusy(m_status.state().state)) {
        // Growing the box by 1.5 on each side makes the spinner 10 pixels wide around the centre
        // of the 7 pixel dot, so nothing beside it moves.
        zPaintSpinner(p, dot.adjusted(-1.5, -1.5, 1.5, 1.5), t.foreground, 1.6, m_spin.phase());
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t.foreground);
        p.drawEllipse(dot);
    }
    x += kPrinterChipDot + 6;
    // Here x is 10 + 22 + 13 = 45. A chip 136 wide leaves 136 - 45 - 8 = 83 pixels for the label,
    // 2 more than the 81 that sizeHint() reserved.
    if (!m_compact) printerChipLabelStyle(t.foreground).draw(p, QRectF(x, 0, width() - x - 8, height()), l.label);
}

// Prints a test page with the saved printer and the shop's name, and reports the outcome over
// `context`. The returned future ends after the message step, and a failed print is already dealt
// with there, so a caller can use it just to know when the test is over.
QFuture<void> runTestPrint(QWidget* context, ProviderContainer& container) {
    const PrinterSettings printer = container.read(printerSettingsProvider).state();
    const QString shop = container.read(settingsProvider).state().profile.businessName;
    // The print can outlast the widget that asked for it; if that is gone, the outcome is dropped
    // without a message.
    const QPointer<QWidget> where = context;
    return thenHere(container.read(printServiceProvider).printTest(printer, shop), [where](QFuture<bool> done) {
        try {
            // result() rethrows a failed print into the catch below, so it is read before the
            // widget is tested; the success message needs a true result as well.
            if (done.result() && where) ZFeedback::success(where, QStringLiteral("Test print sent"));
        } catch (...) {
            if (where)
                ZFeedback::error(where, QStringLiteral("Test print failed: ") +
                                            PrintService::failureText(std::current_exception()));
        }
    });
}

QFuture<void> showPrinterStatusSheet(QWidget* context, ProviderContainer& container, PrinterSettingsOpener openSettings) {
    PrinterStatusController& status = container.read(printerStatusProvider);
    // Opening the sheet asks for a new check, except during a print. It is asked for before the
    // content is built, so the sheet's first sync() shows the state this call leaves behind.
    if (status.state().state != PrinterState::printing) status.check(true);
    auto* content = new PrinterStatusSheet(container, context, std::move(openSettings));
    // The sheet's own result has no meaning for callers, so it is dropped and the returned future
    // just tells that the sheet has ended.
    return thenHere(ZFeedback::sheet<bool>(context, content, QStringLiteral("Printer")), [](const std::optional<bool>&) {});
}
