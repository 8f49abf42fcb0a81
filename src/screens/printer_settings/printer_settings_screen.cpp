/*
 * Builds the printer settings page and keeps its controls in step with the stored PrinterSettings.
 * The controls are created once, without values; sync() then fills them from the controller's
 * state and runs again on each change signal. Edits go the other way through store(), which writes
 * a changed copy and puts the controls back if the write throws. The chip in view, m_link, is
 * separate from the saved link, so looking at another kind of printer stores nothing. Listing, the
 * network check, the test print and the reachability check are asynchronous; each sets or clears a
 * member and then rebuilds just the part that shows it.
 */
#include "screens/printer_settings/printer_settings_screen.h"

#include "output/print_service.h"
#include "printing/printer_kinds.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_spinner.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/printer_status_chip.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kSpinnerHeight = 64;
constexpr double kSpinnerSize = 28;
constexpr double kSpinnerStroke = 3;

// Used both as the stepper's upper limit and as the clamp in sync(), so the two have to stay the
// same number.
constexpr int kPrinterMaxFeed = 8;

// There is no default label, so a compiler that checks enum switches can point out a link added
// later. The return after the switch covers a value outside the listed ones.
ZIcon printerLinkIcon(PrinterLink link) {
    switch (link) {
        case PrinterLink::spooler: return ZIcon("local_printshop");
        case PrinterLink::network: return ZIcon("wifi");
        case PrinterLink::system: return ZIcon("print");
        case PrinterLink::ble:
        case PrinterLink::classic: return ZIcon("bluetooth");
        case PrinterLink::usb: return ZIcon("usb");
    }
    return ZIcon("print");
}

ZIcon printModeIcon(PrintMode mode) {
    switch (mode) {
        case PrintMode::auto_: return ZIcon("task_alt");
        case PrintMode::ask: return ZIcon("help_outline");
        case PrintMode::manual: return ZIcon("touch_app");
    }
    return ZIcon("print");
}

QString savedPrinterCaption(const PrinterSettings& s) {
    switch (s.link) {
        case PrinterLink::system: return QStringLiteral("Opens the computer's print dialog");
        case PrinterLink::usb: return QStringLiteral("USB cable");
        case PrinterLink::spooler: return QStringLiteral("Installed on this computer");
        default: return toLabel(s.link) + QStringLiteral(" · ") + s.printerAddress.value_or(QString());
    }
}

// Has no margins, so nested columns line up with their surroundings. The layout is always a
// QVBoxLayout, which buildOptionsCard() relies on when it casts. Without a parent, the widget gets
// one when it is added to a layout.
QWidget* printerColumn(QWidget* parent = nullptr, int spacing = ZSpace::sm) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    return w;
}

ZText* printerCaption(const QString& text) {
    auto* t = new ZText(text, ZTextKind::caption);
    t->setColor(&ZColors::textMuted);
    return t;
}

// A centred spinner while the installed printers are listed.
ZSpinner* listingSpinner() {
    auto* spinner = new ZSpinner(kSpinnerSize, kSpinnerStroke);
    spinner->setObjectName(QStringLiteral("listingSpinner"));
    spinner->setFixedHeight(kSpinnerHeight);
    spinner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return spinner;
}

}  // namespace

// The base is constructed as Deferred because the page spec needs m_chips for its autofocus, and
// that exists only after buildBody(). build() then joins body and spec.
PrinterSettingsScreen::PrinterSettingsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_printer(container.read(printerSettingsProvider)) {
    setObjectName(QStringLiteral("PrinterSettingsScreen"));
    const PrinterSettings& s = m_printer.state();
    // m_link is the chip in view, not the saved link. A saved link that here() does not offer has
    // no chip to select, so the page starts on the spooler.
    m_link = PrinterLinks::here().contains(s.link) ? s.link : PrinterLink::spooler;
    ZPageSpec spec;
    spec.keepsTypedInput = true;  // the typed IP is kept by "Check and save"
    spec.title = QStringLiteral("Printer");
    spec.subtitle = QStringLiteral("Any bill printer: USB, Wi-Fi or this computer's print dialog");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    // Must come before the autofocus line, since buildBody() creates m_chips.
    QWidget* body = buildBody();
    spec.autofocus = m_chips;
    build(body, spec);
    // Only a network printer's address belongs in the IP field; for a spooler printer the same
    // setting holds the printer's id. Filled in before sync(), so the button can already read
    // "Saved".
    if (s.link == PrinterLink::network) m_address->setText(s.printerAddress.value_or(QString()));
    connect(&m_printer, &PrinterSettingsController::changed, this, &PrinterSettingsScreen::sync);
    // The owner checks decide whether the bill design card is visible, so a change there needs a
    // sync too.
    connect(&container.read(ownerChecksProvider), &OwnerChecks::changed, this, &PrinterSettingsScreen::sync);
    // The signals report later changes only, so the first fill is done by hand.
    sync();
    // pickLink() does nothing for the chip already in view, so the first listing has to be started
    // here.
    if (m_link == PrinterLink::spooler) list();
}

// Creates the controls and keeps pointers to those that sync() fills later, so it must finish
// before the first sync. The three finders all sit in the column; syncFinder() shows the one for
// the chosen chip.
QWidget* PrinterSettingsScreen::buildBody() {
    QList<QWidget*> blocks;

    // The holder stays for the page's life while syncTop() swaps the block inside it.
    m_topHolder = printerColumn(nullptr, 0);
    m_topHolder->setObjectName(QStringLiteral("printerTop"));
    blocks << m_topHolder;

    QList<ZChoice> links;
    // The link travels as an int inside a QVariant. The chosen handler casts it back and
    // syncFinder() selects with int(m_link), so all three places must use the same form.
    for (PrinterLink l : PrinterLinks::here()) links.append({QVariant::fromValue(int(l)), shownLabel(l), printerLinkIcon(l)});
    m_chips = new ZFilterChips(links);
    m_chips->setObjectName(QStringLiteral("printerLinks"));
    m_chips->setWrap(true);
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) { pickLink(PrinterLink(v.toInt())); });
    blocks << m_chips << screenGap(6);
    m_hint = printerCaption(QString());
    m_hint->setObjectName(QStringLiteral("printerLinkHint"));
    blocks << m_hint << screenGap(12);

    m_spoolerFinder = buildSpoolerFinder();
    m_networkFinder = buildNetworkFinder();
    m_systemFinder = buildSystemFinder();
    blocks << m_spoolerFinder << m_networkFinder << m_systemFinder << screenGap(24);

    blocks << new ZSectionHeader(QStringLiteral("Paper"), QStringLiteral("The roll width your printer takes"))
           << buildPaperCard() << screenGap(24);
    blocks << new ZSectionHeader(QStringLiteral("Printing options")) << buildOptionsCard() << screenGap(16)
           << buildDesignCard();
    auto* view = new ZSectionedColumn(blocks);
    view->setObjectName(QStringLiteral("printerSettingsBody"));
    return view;
}

// m_listHolder stays in place while syncList() swaps its content, which keeps the "Look again"
// button below the list.
QWidget* PrinterSettingsScreen::buildSpoolerFinder() {
    QWidget* finder = printerColumn();
    finder->setObjectName(QStringLiteral("spoolerFinder"));
    m_listHolder = printerColumn();
    finder->layout()->addWidget(m_listHolder);
    m_lookAgain = new ZButton(QStringLiteral("Look again"), ZButtonVariant::outline, ZButtonSize::md);
    m_lookAgain->setObjectName(QStringLiteral("lookAgain"));
    m_lookAgain->setIcon(ZIcon("refresh"));
    m_lookAgain->setExpand(true);
    connect(m_lookAgain, &ZControl::clicked, this, [this] { list(); });
    finder->layout()->addWidget(m_lookAgain);
    return finder;
}

QWidget* PrinterSettingsScreen::buildNetworkFinder() {
    QWidget* finder = printerColumn(nullptr, 12);
    finder->setObjectName(QStringLiteral("networkFinder"));
    m_address = new ZTextField;
    m_address->setObjectName(QStringLiteral("printerAddress"));
    m_address->setLabel(QStringLiteral("Printer IP address"));
    m_address->setHint(QStringLiteral("192.168.1.50"));
    m_address->setNote(QStringLiteral("Print the printer's self-test page (hold FEED while switching it on) to see its IP. "
                                      "Add :port if it is not 9100."));
    m_address->setIcon(ZIcon("wifi"));
    m_address->setMaxLength(255);
    // The button's label depends on the typed text, so each edit refreshes it: "Saved" turns into
    // "Check and save" as soon as the text differs from the stored address.
    connect(m_address, &ZTextField::changed, this, [this] { syncFinder(); });
    // Enter takes the same path as the button. Disabling the button does not stop Enter, which is
    // why saveIp() tests m_checking itself.
    connect(m_address, &ZTextField::submitted, this, [this] { saveIp(); });
    finder->layout()->addWidget(m_address);
    m_checkSave = new ZButton(QStringLiteral("Check and save"), ZButtonVariant::primary, ZButtonSize::md);
    m_checkSave->setObjectName(QStringLiteral("checkAndSave"));
    m_checkSave->setIcon(ZIcon("wifi"));
    m_checkSave->setExpand(true);
    connect(m_checkSave, &ZControl::clicked, this, [this] { saveIp(); });
    finder->layout()->addWidget(m_checkSave);
    return finder;
}

// There is nothing to search for or check with the print dialog, so one click saves it at once.
QWidget* PrinterSettingsScreen::buildSystemFinder() {
    QWidget* finder = printerColumn(nullptr, 12);
    finder->setObjectName(QStringLiteral("systemFinder"));
    auto* banner = new ZBanner(QStringLiteral("Bills open in this computer's print dialog, where you pick any printer it "
                                              "knows, or save the bill as a PDF. Each print asks once more, so a bill "
                                              "printer above is faster at the counter."),
                               ZTone::brand, QStringLiteral("Office and A4 printers"));
    banner->setIcon(ZIcon("print"));
    finder->layout()->addWidget(banner);
    m_useDialog = new ZButton(QStringLiteral("Use the print dialog"), ZButtonVariant::primary, ZButtonSize::md);
    m_useDialog->setObjectName(QStringLiteral("useDialog"));
    m_useDialog->setExpand(true);
    connect(m_useDialog, &ZControl::clicked, this, [this] {
        // save() expects an address for any link; the dialog has none, so the fixed word "system"
        // is stored.
        save(QStringLiteral("system"), PrinterLink::system, QStringLiteral("Print dialog"));
    });
    finder->layout()->addWidget(m_useDialog);
    return finder;
}

// The width chips choose the roll, and the two steppers override its letters and dots. An override
// is an optional value, and one that is unset leaves the count to PrinterSettings::paper().
QWidget* PrinterSettingsScreen::buildPaperCard() {
    auto* card = new ZCard(ZCardTone::plain, 14);
    card->setObjectName(QStringLiteral("paperCard"));
    QList<ZChoice> widths;
    for (int mm : PaperWidths::all) widths.append({mm, PaperWidths::label(mm), ZIcon("receipt")});
    m_paper = new ZFilterChips(widths);
    m_paper->setObjectName(QStringLiteral("paperWidths"));
    m_paper->setWrap(true);
    connect(m_paper, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        const int mm = v.toInt();
        // Overrides were tuned for the previous roll, so a new width drops them in the same write.
        // Otherwise a count set for a narrow roll would still apply to a wide one.
        store([mm](PrinterSettings& s) {
            s.paperWidth = mm;
            s.cols.reset();
            s.dots.reset();
        });
    });
    card->add(m_paper);
    m_paperCaption = printerCaption(QString());
    m_paperCaption->setObjectName(QStringLiteral("paperCaption"));
    card->add(m_paperCaption);
    card->add(new ZDivider(8));

    auto stepperRow = [card](const QString& title, const QString& subtitle, ZIcon icon, ZStepper* stepper) {
        auto* row = new ZListRow(title, subtitle);
        row->setIcon(icon, ZTone::brand);
        row->setTrailing(stepper);
        card->add(row);
        return row;
    };
    m_cols = new ZStepper;
    m_cols->setObjectName(QStringLiteral("colsStepper"));
    m_cols->setRange(PrinterSettings::minCols, PrinterSettings::maxCols);
    m_cols->setStep(1);
    m_cols->setTooltips(QStringLiteral("Fewer letters"), QStringLiteral("More letters"));
    connect(m_cols, &ZStepper::valueChanged, this, [this](double v) {
        // The stepper reports a double; with a step of 1 the cast to int loses nothing.
        store([v](PrinterSettings& s) { s.cols = int(v); });
    });
    stepperRow(QStringLiteral("Letters a line"), QStringLiteral("If the test print's ruler line breaks or stops short"),
               ZIcon("text_fields"), m_cols);
    m_dots = new ZStepper;
    m_dots->setObjectName(QStringLiteral("dotsStepper"));
    m_dots->setRange(PrinterSettings::minDots, PrinterSettings::maxDots);
    m_dots->setStep(8);
    m_dots->setTooltips(QStringLiteral("Fewer dots"), QStringLiteral("More dots"));
    connect(m_dots, &ZStepper::valueChanged, this, [this](double v) {
        store([v](PrinterSettings& s) { s.dots = int(v); });
    });
    stepperRow(QStringLiteral("Dots across"),
               QStringLiteral("For pictures and picture mode: wider than the paper cuts the right edge"),
               ZIcon("straighten"), m_dots);
    m_backToUsual = new ZButton(QString(), ZButtonVariant::ghost, ZButtonSize::sm);
    m_backToUsual->setObjectName(QStringLiteral("backToUsual"));
    m_backToUsual->setIcon(ZIcon("restore"));
    connect(m_backToUsual, &ZControl::clicked, this, [this] {
        // Clears the overrides instead of writing the usual numbers. The button's visibility
        // depends on has_value(), so stored numbers would keep it on screen, and they would no
        // longer follow the paper width.
        store([](PrinterSettings& s) {
            s.cols.reset();
            s.dots.reset();
        });
    });
    card->body()->addWidget(m_backToUsual, 0, Qt::AlignLeft);
    return card;
}

// Holds the print mode tiles, which are always shown, and below them a column of options that
// sync() hides as a whole when bills go to the print dialog.
QWidget* PrinterSettingsScreen::buildOptionsCard() {
    auto* card = new ZCard(ZCardTone::plain, 14);
    card->setObjectName(QStringLiteral("optionsCard"));
    auto* when = new ZText(QStringLiteral("When a bill is saved"), ZTextKind::body);
    when->setWeight(600);
    card->add(when);
    card->add(printerCaption(QStringLiteral("The bill-saved screen always has a Print button too")));
    for (PrintMode mode : {PrintMode::auto_, PrintMode::ask, PrintMode::manual}) {
        auto* tile = new ZSheetOption(toLabel(mode), hint(mode), printModeIcon(mode), ZTone::brand);
        // The object name doubles as the tile's identity: sync() rebuilds "printMode-" plus the
        // mode's name and compares. If the prefix changes in one place only, no tile is shown as
        // selected.
        tile->setObjectName(QStringLiteral("printMode-") + toName(mode));
        connect(tile, &ZControl::clicked, this, [this, mode] {
            store([mode](PrinterSettings& s) { s.printMode = mode; });
        });
        m_modes << tile;
        card->add(tile);
    }

    // These options share one column so that a single setVisible() in sync() hides or shows them
    // together.
    m_moreOptions = printerColumn(nullptr, 6);
    m_moreOptions->setObjectName(QStringLiteral("moreOptions"));
    auto* more = static_cast<QVBoxLayout*>(m_moreOptions->layout());
    more->addWidget(new ZDivider(8));
    // One helper serves several bool settings through a pointer to member. The handler copies that
    // pointer, because it runs long after this function has returned.
    auto toggle = [this, more](const QString& name, const QString& title, const QString& subtitle, ZIcon icon,
                               bool PrinterSettings::*field) {
        auto* row = new ZToggleRow(title, subtitle);
        row->setObjectName(name);
        row->setIcon(icon, ZTone::brand);
        connect(row, &ZToggleRow::toggled, this, [this, field](bool on) {
            store([field, on](PrinterSettings& s) { s.*field = on; });
        });
        more->addWidget(row);
        return row;
    };
    m_picture = toggle(QStringLiteral("pictureMode"), QStringLiteral("Print as a picture"),
                       QStringLiteral("Exactly your design, with ₹, Malayalam and logo. A bit slower on Bluetooth."),
                       ZIcon("image"), &PrinterSettings::pictureMode);
    m_qrImage = toggle(QStringLiteral("qrAsImage"), QStringLiteral("Print QR as picture"),
                       QStringLiteral("Turn on if the UPI QR comes out blank on your printer"), ZIcon("qr_code"),
                       &PrinterSettings::qrAsImage);
    // Built by hand because codePage is a number, not a bool, and the toggle helper takes only
    // bool fields. sync() shows the switch as on for a value of 0 or more. Switching it on writes
    // the default page, whichever page was stored before.
    m_codePage = new ZToggleRow(QStringLiteral("Western letters (é, ü, ñ)"),
                                QStringLiteral("Sets the printer's Western code page before each bill. Turn off if odd "
                                               "characters print at the top."));
    m_codePage->setObjectName(QStringLiteral("codePage"));
    m_codePage->setIcon(ZIcon("translate"), ZTone::brand);
    connect(m_codePage, &ZToggleRow::toggled, this, [this](bool on) {
        store([on](PrinterSettings& s) {
            s.codePage = on ? PrinterSettings::defaultCodePage : PrinterSettings::noCodePage;
        });
    });
    more->addWidget(m_codePage);
    addCutChoice(more);
    m_drawer = toggle(QStringLiteral("drawer"), QStringLiteral("Open cash drawer"),
                      QStringLiteral("For a drawer plugged into the printer (RJ11). Opens after each bill."),
                      ZIcon("point_of_sale"), &PrinterSettings::drawer);
    m_feed = new ZStepper;
    m_feed->setObjectName(QStringLiteral("feedStepper"));
    m_feed->setRange(0, kPrinterMaxFeed);
    m_feed->setStep(1);
    m_feed->setTooltips(QStringLiteral("Fewer lines"), QStringLiteral("More lines"));
    connect(m_feed, &ZStepper::valueChanged, this, [this](double v) {
        store([v](PrinterSettings& s) { s.feedLines = int(v); });
    });
    auto* feed = new ZListRow(QStringLiteral("Feed after print"), QStringLiteral("Blank lines so the bill clears the tear bar"));
    feed->setIcon(ZIcon("arrow_downward"), ZTone::brand);
    feed->setTrailing(m_feed);
    more->addWidget(feed);
    card->add(m_moreOptions);
    return card;
}

// "Paper cut": none, partial or full.
void PrinterSettingsScreen::addCutChoice(QVBoxLayout* more) {
    more->addWidget(new ZDivider(8));
    auto* cutTitle = new ZText(QStringLiteral("Paper cut"), ZTextKind::body);
    cutTitle->setWeight(600);
    more->addWidget(cutTitle);
    more->addWidget(printerCaption(QStringLiteral("Printers without a cutter ignore this")));
    // The cut is carried as an int, as sync() selects it with int(s.cut) and the handler casts it
    // back.
    QList<ZChoice> cuts;
    for (CutMode c : {CutMode::none, CutMode::partial, CutMode::full}) cuts.append({int(c), toLabel(c), ZIcon()});
    m_cut = new ZSegmented(cuts);
    m_cut->setObjectName(QStringLiteral("paperCut"));
    connect(m_cut, &ZSegmented::chosen, this, [this](const QVariant& v) {
        const CutMode cut = CutMode(v.toInt());
        store([cut](PrinterSettings& s) { s.cut = cut; });
    });
    more->addWidget(m_cut);
}

QWidget* PrinterSettingsScreen::buildDesignCard() {
    auto* card = new ZCard(ZCardTone::plain, 6);
    card->setObjectName(QStringLiteral("billDesignCard"));
    auto* row = new ZListRow(QStringLiteral("Bill design"),
                             QStringLiteral("Choose a ready design or make your own: logo, sizes, what shows"));
    row->setObjectName(QStringLiteral("billDesignRow"));
    row->setIcon(ZIcon("dashboard"), ZTone::brand);
    row->setChevron(true);
    row->setTappable(true);
    connect(row, &ZControl::clicked, this, &PrinterSettingsScreen::openDesign);
    card->add(row);
    // Kept so that sync() can hide the card from staff; openDesign() still asks for the owner's
    // approval on a click.
    m_design = card;
    return card;
}

// Made anew at each syncTop() and never updated in place, so anything that must outlast a rebuild,
// such as a running test or the last reachability answer, lives in the page's members. A BLE
// printer gets a found pill and a Connect button; other links show the paper width, such as "80
// mm".
QWidget* PrinterSettingsScreen::savedCard(const PrinterSettings& s) {
    auto* card = new ZCard(ZCardTone::plain, 14);
    card->setObjectName(QStringLiteral("savedPrinter"));
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::m);
    const bool ble = s.link == PrinterLink::ble;
    line->addWidget(new ZIconTile(printerLinkIcon(s.link), ble ? ZTone::neutral : ZTone::success, 42), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxxs);
    // Trimmed so that a name of spaces alone also falls back to "Saved printer".
    const QString name = s.printerName.value_or(QString()).trimmed();
    auto* title = new ZText(name.isEmpty() ? QStringLiteral("Saved printer") : name, ZTextKind::bodyStrong);
    title->setObjectName(QStringLiteral("savedName"));
    title->setMaxLines(1);
    texts->addWidget(title);
    ZText* sub = printerCaption(savedPrinterCaption(s));
    sub->setObjectName(QStringLiteral("savedCaption"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    ZPill* pill = nullptr;
    if (ble) {
        // Stays unset until connectBle() has an answer, and unset reads as "Not found".
        const bool seen = m_bleSeen.value_or(false);
        pill = new ZPill(seen ? QStringLiteral("Found") : QStringLiteral("Not found"),
                         seen ? ZTone::success : ZTone::neutral);
        pill->setDot(true);
    } else {
        pill = new ZPill(QString::number(s.paperWidth) + QStringLiteral(" mm"), ZTone::neutral);
    }
    pill->setObjectName(QStringLiteral("savedPill"));
    line->addWidget(pill, 0, Qt::AlignTop);
    card->body()->addLayout(line);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::s);
    if (ble) {
        auto* connectButton = new ZButton(QStringLiteral("Connect"), ZButtonVariant::outline, ZButtonSize::sm);
        connectButton->setObjectName(QStringLiteral("connectPrinter"));
        connectButton->setIcon(ZIcon("link"));
        connect(connectButton, &ZControl::clicked, this, &PrinterSettingsScreen::connectBle);
        buttons->addWidget(connectButton);
    }
    auto* test = new ZButton(QStringLiteral("Test print"), ZButtonVariant::tonal, ZButtonSize::sm);
    test->setObjectName(QStringLiteral("testPrint"));
    test->setIcon(ZIcon("receipt"));
    // The card can be rebuilt while a test is running, so a new button has to start out busy if
    // m_testing is set.
    test->setLoading(m_testing);
    test->setEnabled(!m_testing);
    connect(test, &ZControl::clicked, this, &PrinterSettingsScreen::testPrint);
    buttons->addWidget(test);
    buttons->addStretch(1);
    auto* remove = new ZIconButton(ZIcon("delete"), QStringLiteral("Remove printer"));
    remove->setObjectName(QStringLiteral("removePrinter"));
    remove->setColor(&ZColors::danger);
    remove->setToolTip(QStringLiteral("Remove printer"));
    connect(remove, &ZControl::clicked, this, &PrinterSettingsScreen::forgetPrinter);
    buttons->addWidget(remove);
    card->body()->addLayout(buttons);
    return card;
}

// Copies the stored settings into the controls, never the other way. It runs on the change signals
// and after a refused write, when a control may show a value that was not stored.
void PrinterSettingsScreen::sync() {
    const PrinterSettings& s = m_printer.state();
    syncTop();
    syncFinder();

    m_paper->setSelected(s.paperWidth);
    // paper() gives the counts in effect, so the steppers show real numbers even with no override
    // stored.
    const PaperSize paper = s.paper();
    m_paperCaption->setText(QString::number(paper.cols) + QStringLiteral(" letters a line · ") +
                            QString::number(paper.dots) + QStringLiteral(" dots across"));
    m_cols->setValue(paper.cols);
    m_dots->setValue(paper.dots);
    m_backToUsual->setLabel(QStringLiteral("Back to usual for ") + QString::number(s.paperWidth) + QStringLiteral(" mm"));
    // Offered only when there is an override to clear; either one is enough.
    m_backToUsual->setVisible(s.cols.has_value() || s.dots.has_value());

    for (ZSheetOption* tile : m_modes)
        tile->setSelected(tile->objectName() == QStringLiteral("printMode-") + toName(s.printMode));
    m_moreOptions->setVisible(s.link != PrinterLink::system);
    m_picture->setValue(s.pictureMode);
    m_qrImage->setValue(s.qrAsImage);
    // The QR and code page switches are offered only while picture mode is off. Hiding them writes
    // nothing, so their stored values are back when picture mode is switched off.
    m_qrImage->setVisible(!s.pictureMode);
    m_codePage->setValue(s.codePage >= 0);
    m_codePage->setVisible(!s.pictureMode);
    m_cut->setSelected(int(s.cut));
    m_drawer->setValue(s.drawer);
    // A stored count above the stepper's range is shown as its limit: 12 gives min(12, 8) = 8.
    m_feed->setValue(std::min(s.feedLines, kPrinterMaxFeed));
    m_design->setVisible(!m_container.read(ownerChecksProvider).staffOnly());
}

// Rebuilds the saved printer's card and the header under it. testPrint() and connectBle() call it
// alone, because m_testing and m_bleSeen are not part of the settings and raise no change signal.
void PrinterSettingsScreen::syncTop() {
    const PrinterSettings& s = m_printer.state();
    QWidget* top = printerColumn(nullptr, 0);
    if (s.hasPrinter()) {
        top->layout()->addWidget(savedCard(s));
        top->layout()->addWidget(screenGap(24));
    }
    auto* header = new ZSectionHeader(s.hasPrinter() ? QStringLiteral("Change printer")
                                                     : QStringLiteral("How is your printer connected?"));
    header->setObjectName(QStringLiteral("printerHeader"));
    top->layout()->addWidget(header);
    // The swap can take place during a click on a button inside the old block: "Test print" calls
    // testPrint(), which comes straight here.
    replaceBlock(m_topHolder, m_top, top);
}

// Separate from sync() because the chip, the typed address and the running check change without
// any change to the settings.
void PrinterSettingsScreen::syncFinder() {
    const PrinterSettings& s = m_printer.state();
    m_chips->setSelected(int(m_link));
    m_hint->setText(shownHint(m_link));
    m_spoolerFinder->setVisible(m_link == PrinterLink::spooler);
    m_networkFinder->setVisible(m_link == PrinterLink::network);
    m_systemFinder->setVisible(m_link == PrinterLink::system);

    const bool savedHere = s.link == PrinterLink::network && s.printerAddress.value_or(QString()) == m_address->text().trimmed() &&
                           !m_address->text().trimmed().isEmpty();
    m_checkSave->setLabel(savedHere ? QStringLiteral("Saved") : QStringLiteral("Check and save"));
    m_checkSave->setLoading(m_checking);
    m_checkSave->setEnabled(!m_checking);

    const bool usingDialog = s.link == PrinterLink::system;
    m_useDialog->setLabel(usingDialog ? QStringLiteral("Using the print dialog") : QStringLiteral("Use the print dialog"));
    m_useDialog->setVariant(usingDialog ? ZButtonVariant::tonal : ZButtonVariant::primary);
    m_useDialog->setIcon(usingDialog ? ZIcon("check") : ZIcon("print"));
    m_useDialog->setEnabled(!usingDialog);
    m_useDialog->setToolTip(usingDialog ? QStringLiteral("Bills already open in the print dialog") : QString());
    syncList();
}

// Shows one of three states: a spinner, the empty banner or a card per printer. m_listing is
// tested first because list() clears m_found before it starts, and the banner would otherwise
// appear while the search is still running.
void PrinterSettingsScreen::syncList() {
    const PrinterSettings& s = m_printer.state();
    QWidget* list = printerColumn(nullptr, 8);
    if (m_listing) {
        list->layout()->addWidget(listingSpinner());
    } else if (!m_found || m_found->isEmpty()) {
        auto* banner = new ZBanner(QStringLiteral("Install the bill printer's driver from its CD or maker's site (or add it "
                                                  "as a plain text printer), switch it on, then click Look again."),
                                   ZTone::brand, QStringLiteral("No printers installed"));
        banner->setObjectName(QStringLiteral("noPrinters"));
        list->layout()->addWidget(banner);
    } else {
        for (const FoundPrinter& p : *m_found) {
            // Both link and id must match, since an address saved under another link does not
            // refer to an installed printer.
            const bool saved = s.link == PrinterLink::spooler && s.printerAddress.value_or(QString()) == p.id;
            auto* row = new ZListRow(p.name, p.detail);
            row->setObjectName(QStringLiteral("found-") + p.id);
            row->setLeading(new ZIconTile(printerLinkIcon(PrinterLink::spooler), saved ? ZTone::success : ZTone::neutral, 38));
            if (saved) {
                row->setTrailing(new ZPill(QStringLiteral("Saved"), ZTone::success));
            } else {
                auto* use = new ZButton(QStringLiteral("Use"), ZButtonVariant::tonal, ZButtonSize::sm);
                use->setObjectName(QStringLiteral("use-") + p.id);
                // p refers into *m_found, which a later listing or another chip resets, so the
                // click handlers keep their own copy.
                const FoundPrinter chosen = p;
                connect(use, &ZControl::clicked, this,
                        [this, chosen] { save(chosen.id, PrinterLink::spooler, chosen.name); });
                row->setTrailing(use);
                // A click anywhere on the row saves the printer, just as its button does. A saved
                // row has neither.
                row->setTappable(true);
                connect(row, &ZControl::clicked, this,
                        [this, chosen] { save(chosen.id, PrinterLink::spooler, chosen.name); });
            }
            auto* card = new ZCard(ZCardTone::plain, 4);
            card->add(row);
            list->layout()->addWidget(card);
        }
    }
    replaceBlock(m_listHolder, m_list, list);
    m_lookAgain->setLoading(m_listing);
    m_lookAgain->setEnabled(!m_listing);
}

// Changes only which finder is in view; the saved printer stays until something is saved. Raising
// m_listRun makes a listing under way stale. Its callback will then return early, so m_listing has
// to be cleared here or the spinner would remain.
void PrinterSettingsScreen::pickLink(PrinterLink link) {
    if (link == m_link) return;
    m_link = link;
    m_found.reset();
    m_listing = false;
    ++m_listRun;
    syncFinder();
    if (link == PrinterLink::spooler) list();
}

// Starts a numbered listing, and only the newest may fill m_found. If run 3 is under way when the
// user leaves the spooler chip and comes back, pickLink() counts to 4 and then 5, and this call
// makes 6, so the answer to run 3 is dropped.
void PrinterSettingsScreen::list() {
    m_listing = true;
    m_found.reset();
    const int run = ++m_listRun;
    syncList();
    whenDone(this, PrinterLinks::installed(m_container.read(spoolerProvider).spooler),
             [this, run](const QFuture<QList<FoundPrinter>>& done) {
                 if (run != m_listRun || m_link != PrinterLink::spooler) return;  // a later listing or another chip
                 if (const std::exception_ptr error = errorOf(done)) {
                     // An empty list, so that a failed listing ends in the banner with its advice
                     // as well as the error message.
                     m_found = QList<FoundPrinter>();
                     ZFeedback::error(this, QStringLiteral("Could not list printers: ") + PrintService::failureText(error));
                 } else {
                     // Read only after errorOf() found nothing, since result() throws again an
                     // exception held by the future.
                     m_found = done.result();
                 }
                 // Cleared before syncList(), which would otherwise draw the spinner again.
                 m_listing = false;
                 syncList();
             });
}

// The one way the page writes settings. The change is applied to a copy of the current state, so
// fields it does not touch keep their values. Returns false if the update throws; only an error
// raised during the call itself is caught here.
bool PrinterSettingsScreen::store(const std::function<void(PrinterSettings&)>& change) {
    try {
        m_printer.update([&change](const PrinterSettings& s) {
            PrinterSettings next = s;
            change(next);
            return next;
        });
        return true;
    } catch (...) {  // a settings write refused on the spot: said, and the page undoes it
        ZFailure::showCurrent(this, QStringLiteral("Could not save: "));
        sync();  // every control shows the stored value again
        return false;
    }
}

// Name, address and link go in one write, so no new link is ever stored with the old address.
// Paper and print options are left as they were.
void PrinterSettingsScreen::save(const QString& address, PrinterLink link, const QString& name) {
    const bool stored = store([&](PrinterSettings& s) {
        s.printerName = name;
        s.printerAddress = address;
        s.link = link;
    });
    if (!stored) return;
    // Reached only after a successful write; after a refused one the typed address still counts as
    // unsaved.
    ZTypedInput::markSaved(this);
    ZFeedback::success(this, QStringLiteral("Printer saved"));
}

// Checks the typed address, asks whether something answers there, and saves at once if so. With no
// answer the user may still save it, for instance while the printer is switched off.
void PrinterSettingsScreen::saveIp() {
    if (m_checking) return;
    const QString text = m_address->text().trimmed();
    if (!PrinterLinks::validAddress(text)) {
        ZFeedback::warn(this, QStringLiteral("Type the printer's IP, like 192.168.1.50"));
        return;
    }
    // Set before syncFinder(), which reads it to show the button as busy, and it also turns away a
    // second Enter.
    m_checking = true;
    syncFinder();
    // The page is the context: closed meanwhile, nothing is stored.
    whenDone(this, PrinterLinks::networkReachable(text), [this, text](const QFuture<bool>& done) {
        // Cleared before the question below, so the button is not left loading while the dialog
        // waits for an answer.
        m_checking = false;
        syncFinder();
        const bool answered = valueOf(done).value_or(false);  // a check that fails reads as no answer, shown below
        const QString name = QStringLiteral("Wi-Fi printer ") + PrinterLinks::hostPort(text).first;
        if (answered) {
            save(text, PrinterLink::network, name);
            return;
        }
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Printer not answering"),
                                      QStringLiteral("Nothing answered at ") + text +
                                          QStringLiteral(". Check that the printer is on and on the same Wi-Fi as this "
                                                         "computer. Save it anyway?"),
                                      QStringLiteral("Save anyway")),
                   [this, text, name](bool yes) {
                       if (yes) save(text, PrinterLink::network, name);
                   });
    });
}

// Allows one test at a time. m_testing is set before syncTop(), so the rebuilt card shows the
// button as busy.
void PrinterSettingsScreen::testPrint() {
    const PrinterSettings printer = m_printer.state();
    if (!printer.hasPrinter()) {
        ZFeedback::warn(this, QStringLiteral("Choose a printer first"));
        return;
    }
    if (m_testing) return;
    m_testing = true;
    syncTop();
    // The callback looks at neither result nor error; it only ends the busy state, so the button
    // comes back after a failed test too.
    whenDone(this, runTestPrint(this, m_container), [this](const QFuture<void>&) {
        m_testing = false;
        syncTop();
    });
}

void PrinterSettingsScreen::forgetPrinter() {
    ZConfirmOptions options;
    options.destructive = true;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Remove printer?"), QStringLiteral("You can choose it again any time."),
                                  QStringLiteral("Remove"), options),
               [this](bool yes) {
                   if (!yes) return;
                   // Clears the printer but keeps paper width and print options for the next one.
                   // The link moves to ble, so after removing the print dialog the options hidden
                   // for it are shown again. m_link is not touched, so the same finder stays in
                   // view.
                   store([](PrinterSettings& s) {
                       s.printerName.reset();
                       s.printerAddress.reset();
                       s.link = PrinterLink::ble;
                   });
               });
}

// Asks whether the saved printer can be reached and keeps the answer for the pill. An error counts
// as not found and is also reported. syncTop() comes last because it reads m_bleSeen.
void PrinterSettingsScreen::connectBle() {
    const PrinterSettings printer = m_printer.state();
    whenDone(this, m_container.read(printServiceProvider).isReachable(printer), [this](const QFuture<bool>& done) {
        if (const std::exception_ptr error = errorOf(done)) {
            m_bleSeen = false;
            ZFeedback::error(this, PrintService::failureText(error));
        } else {
            m_bleSeen = done.result();
        }
        syncTop();
    });
}

// The design page opens only after the owner check says yes. The navigator is looked up after that
// answer, and without one nothing is opened.
void PrinterSettingsScreen::openDesign() {
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change settings")), [this](bool ok) {
        if (!ok) return;
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider)
                          .page(m_container, Route::billDesignScreen, QStringLiteral("Bill design")));
    });
}
