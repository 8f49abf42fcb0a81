/*
 * Edits what is printed on a receipt and how a sale behaves, with a sample bill that follows the
 * edits. The text fields and the language choice stay on the page until save() writes them in one
 * settings update, while each switch is written at once through setFlag(). The two paths meet in
 * the sample bill, where edited() lays the page's unsaved values over the stored settings. When
 * the settings change, the switches and the sample are brought up to date but the typed fields are
 * left alone. The sections have to be built before refreshPreview() or syncSwitches() runs,
 * because both use the widgets without a null check.
 */
#include "screens/settings/receipt_settings_screen.h"

#include "printing/receipt_builder.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/bill_view.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Used as the button's wording, as the text it puts in the footer and as the value the footer is
// compared with, so the three stay in step.
const QString kMalayalamFooter = QStringLiteral("നന്ദി, വീണ്ടും വരിക!");

// Each language returns from its own case and there is no default, which lets a compiler's switch
// warning point out a newly added one. A value outside the three, possible because the enum is
// cast from an int, falls through to an empty caption.
QString receiptLanguageCaption(BillLanguage l) {
    switch (l) {
        case BillLanguage::english: return QStringLiteral("Bills print as they do now.");
        case BillLanguage::malayalam:
            return QStringLiteral("Malayalam names where a product has one, English for the rest.");
        case BillLanguage::both: return QStringLiteral("The English name, with the Malayalam name under it.");
    }
    return {};
}

QString receiptLanguageLabel(BillLanguage l) {
    switch (l) {
        case BillLanguage::english: return QStringLiteral("English");
        case BillLanguage::malayalam: return QStringLiteral("Malayalam");
        case BillLanguage::both: return QStringLiteral("Both");
    }
    return {};
}

}  // namespace

// The base starts deferred because the page's spec needs widgets that only exist once the body is
// built; build() then hands both over.
ReceiptSettingsScreen::ReceiptSettingsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_settings(container.read(settingsProvider)) {
    setObjectName(QStringLiteral("ReceiptSettingsScreen"));
    // Set before buildBody(), since malayalamSection() selects the segment for this value.
    m_language = m_settings.state().billLanguage;
    ZPageSpec spec;
    spec.keepsTypedInput = true;
    spec.title = QStringLiteral("Receipt & sale options");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    auto* saveButton = new ZButton(QStringLiteral("Save"), ZButtonVariant::primary, ZButtonSize::lg);
    saveButton->setObjectName(QStringLiteral("saveReceipt"));
    saveButton->setIcon(ZIcon("check"));
    saveButton->setExpand(true);
    saveButton->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(saveButton, &ZControl::clicked, this, &ReceiptSettingsScreen::save);
    spec.bottomBar = saveButton;
    // Has to come before the autofocus line: m_prefix is created in here, and the spec takes a
    // copy of the pointer.
    QWidget* body = buildBody();
    spec.autofocus = m_prefix;
    build(body, spec);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Ctrl+S works while the focus is on this page or on a widget inside it, and leads to the same
    // save() as the button.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ReceiptSettingsScreen::save);
    // Runs after a switch is stored, after Save and after a change made elsewhere. It doesn't
    // reload the text fields or m_language, so flipping a switch halfway through typing keeps the
    // unsaved text.
    connect(&m_settings, &SettingsController::changed, this, [this] {
        syncSwitches();
        refreshPreview();
    });
    // The first fill: until these two calls the switches carry no stored values, and the numbering
    // and language captions are empty.
    syncSwitches();
    refreshPreview();
}

// Creates the widgets section by section, in the order they appear on the page. The stored
// settings give the fields their starting values; the switches get theirs later from
// syncSwitches().
QWidget* ReceiptSettingsScreen::buildBody() {
    const AppSettings& s = m_settings.state();
    QList<QWidget*> blocks;
    blocks << textSection(s) << malayalamSection(s) << saleBehaviourSection() << previewSection();
    auto* view = new ZSectionedColumn(blocks);
    view->setObjectName(QStringLiteral("receiptSettingsBody"));
    return view;
}

// "Receipt text": the bill number prefix, the line under the shop name and the footer,
// with its Malayalam choice.
QList<QWidget*> ReceiptSettingsScreen::textSection(const AppSettings& s) {
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("Receipt text"));
    m_prefix = new ZTextField;
    m_prefix->setObjectName(QStringLiteral("invoicePrefix"));
    m_prefix->setLabel(QStringLiteral("Bill number prefix"));
    m_prefix->setHint(QStringLiteral("INV-"));
    m_prefix->setMaxLength(8);
    // The text is set before the signal is connected, here and for the other fields.
    // refreshPreview() reads every field and the preview, which don't all exist yet, so a signal
    // sent at this point would reach null pointers.
    m_prefix->setText(s.invoicePrefix);
    connect(m_prefix, &ZTextField::changed, this, [this] { refreshPreview(); });
    blocks << m_prefix;
    m_numbering = new ZText(QString(), ZTextKind::caption);
    m_numbering->setObjectName(QStringLiteral("numbering"));
    m_numbering->setColor(&ZColors::textMuted);
    blocks << m_numbering << screenGap(12);

    m_header = new ZTextField;
    m_header->setObjectName(QStringLiteral("receiptHeaderNote"));
    m_header->setLabel(QStringLiteral("Line under the shop name (optional)"));
    m_header->setHint(QStringLiteral("e.g. Open 7am – 9pm"));
    m_header->setMaxLength(200);
    m_header->setText(s.receiptHeaderNote);
    connect(m_header, &ZTextField::changed, this, [this] { refreshPreview(); });
    blocks << m_header << screenGap(12);

    m_footer = new ZTextField(2);
    m_footer->setObjectName(QStringLiteral("receiptFooter"));
    m_footer->setLabel(QStringLiteral("Footer"));
    m_footer->setHint(QStringLiteral("Thank you, visit again!"));
    m_footer->setMaxLength(300);
    m_footer->setText(s.receiptFooter);
    connect(m_footer, &ZTextField::changed, this, [this] { refreshPreview(); });
    blocks << m_footer;
    m_mlFooter = new ZButton(QStringLiteral("Use ") + kMalayalamFooter, ZButtonVariant::tonal, ZButtonSize::sm);
    m_mlFooter->setObjectName(QStringLiteral("mlFooter"));
    m_mlFooter->setIcon(ZIcon("translate"));
    // Wraps the button together with the space above it, so hiding the holder removes both and
    // leaves no gap under the footer.
    auto* mlHolder = new QWidget;
    // Hides the offer and redraws the sample itself, so the click doesn't depend on the field
    // announcing a text that was set from code.
    connect(m_mlFooter, &ZControl::clicked, this, [this, mlHolder] {
        m_footer->setText(kMalayalamFooter);  // stored only by Save
        mlHolder->hide();
        refreshPreview();
    });
    auto* mlLayout = new QVBoxLayout(mlHolder);
    mlLayout->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
    mlLayout->addWidget(m_mlFooter, 0, Qt::AlignLeft);
    blocks << mlHolder << screenGap(20);
    // Offers the button again once the footer differs from the Malayalam line. Both sides of the
    // rule ignore outer spaces: the same line with a space after it still counts as equal and
    // keeps the button hidden. With the holder as context, the connection ends when the holder is
    // destroyed.
    connect(m_footer, &ZTextField::changed, mlHolder, [this, mlHolder] {
        mlHolder->setVisible(m_footer->text().trimmed() != kMalayalamFooter);
    });
    // Hidden only: shown before the page takes it in, it would open as a window of its own.
    if (s.receiptFooter.trimmed() == kMalayalamFooter) mlHolder->hide();
    return blocks;
}

// "Malayalam bills": the language of item names and the shop name in Malayalam.
QList<QWidget*> ReceiptSettingsScreen::malayalamSection(const AppSettings& s) {
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("Malayalam bills"));
    auto* itemNames = new ZText(QStringLiteral("Item names on the bill"), ZTextKind::label);
    blocks << itemNames << screenGap(6);
    QList<ZChoice> languages;
    // The enum's int value is the choice's key. The chosen handler casts the key straight back to
    // BillLanguage, so the two must stay the same number.
    for (BillLanguage l : {BillLanguage::english, BillLanguage::malayalam, BillLanguage::both})
        languages.append({int(l), receiptLanguageLabel(l), ZIcon()});
    m_languages = new ZSegmented(languages);
    m_languages->setObjectName(QStringLiteral("billLanguage"));
    m_languages->setSelected(int(m_language));
    // A choice only changes m_language and the sample bill; it reaches the settings through
    // save().
    connect(m_languages, &ZSegmented::chosen, this, [this](const QVariant& v) {
        m_language = BillLanguage(v.toInt());
        m_languages->setSelected(v);
        refreshPreview();
    });
    blocks << m_languages << screenGap(6);
    m_languageCaption = new ZText(QString(), ZTextKind::caption);
    m_languageCaption->setObjectName(QStringLiteral("languageCaption"));
    m_languageCaption->setColor(&ZColors::textMuted);
    blocks << m_languageCaption << screenGap(12);
    m_shopMl = new ZTextField;
    m_shopMl->setObjectName(QStringLiteral("businessNameMl"));
    m_shopMl->setLabel(QStringLiteral("Shop name in Malayalam (optional)"));
    m_shopMl->setHint(QStringLiteral("Printed under your shop name"));
    m_shopMl->setIcon(ZIcon("storefront"));
    m_shopMl->setMaxLength(100);
    m_shopMl->setText(s.businessNameMl);
    connect(m_shopMl, &ZTextField::changed, this, [this] { refreshPreview(); });
    blocks << m_shopMl << screenGap(6);
    auto* mlNote = new ZText(QStringLiteral("Add Malayalam names in Products → edit a product. The header line and footer "
                                            "can be in Malayalam too."),
                             ZTextKind::caption);
    mlNote->setColor(&ZColors::textMuted);
    blocks << mlNote << screenGap(20);
    return blocks;
}

// "Sale behaviour": the switches, each a flag of the settings.
QList<QWidget*> ReceiptSettingsScreen::saleBehaviourSection() {
    auto* header = new ZSectionHeader(QStringLiteral("Sale behaviour"));
    auto* card = new ZCard(ZCardTone::plain, 6);
    card->setObjectName(QStringLiteral("saleBehaviour"));
    // One switch as data: the pointer to member says which flag it shows and writes, so a further
    // bool setting needs only another entry in the list below.
    struct Row {
        const char* name;
        QString title;
        QString subtitle;
        ZIcon icon;
        ZTone tone;
        bool AppSettings::*field;
    };
    const QList<Row> rows{
        {"quickSaleEnabled", QStringLiteral("Quick sale"), QStringLiteral("Type an amount without a product"),
         ZIcon("tips_and_updates"), ZTone::accent, &AppSettings::quickSaleEnabled},
        {"roundOffTotals", QStringLiteral("Round off totals"), QStringLiteral("₹123.40 becomes ₹123, ₹123.60 becomes ₹124"),
         ZIcon("currency_rupee"), ZTone::brand, &AppSettings::roundOffTotals},
        {"confirmBeforeSave", QStringLiteral("Confirm before saving a bill"),
         QStringLiteral("Show the total and payment once more before the bill is saved"), ZIcon("task_alt"), ZTone::success,
         &AppSettings::confirmBeforeSave},
        {"askCustomerOnSale", QStringLiteral("Ask for customer at checkout"),
         QStringLiteral("Open the customer picker on every bill"), ZIcon("person"), ZTone::warning, &AppSettings::askCustomerOnSale},
        {"showItemUnits", QStringLiteral("Show units on receipt"), QStringLiteral("kg, L, pkt next to quantities"), ZIcon("scale"),
         ZTone::neutral, &AppSettings::showItemUnits},
        {"showKhataOnBill", QStringLiteral("Khata balance on bills"),
         QStringLiteral("A khata customer's old balance and total due, printed on their bill"), ZIcon("account_balance_wallet"),
         ZTone::warning, &AppSettings::showKhataOnBill},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Dividers go between rows only: six rows get five, with none above the first.
        if (i > 0) card->add(new ZDivider(0, 56));
        auto* toggle = new ZToggleRow(r.title, r.subtitle);
        toggle->setObjectName(QString::fromLatin1(r.name));
        toggle->setIcon(r.icon, r.tone);
        // Copied out of the row because the lambda outlives the list, which is gone when this
        // function returns.
        const auto field = r.field;
        connect(toggle, &ZToggleRow::toggled, this, [this, field](bool on) { setFlag(field, on); });
        card->add(toggle);
        m_switches.append({toggle, field});
        // Kept apart because syncSwitches() shows or hides this row. It uses m_khata unchecked, so
        // the list must keep its showKhataOnBill entry.
        if (r.field == &AppSettings::showKhataOnBill) m_khata = toggle;
    }
    return {header, card, screenGap(20)};
}

// "Preview": the sample bill as the settings print it, and the way to the bill design.
QList<QWidget*> ReceiptSettingsScreen::previewSection() {
    auto* header = new ZSectionHeader(QStringLiteral("Preview"));
    const AppSettings stored = m_settings.state();
    // Begins with the stored settings alone; the constructor's closing refreshPreview() replaces
    // it with a receipt built from the page's values.
    m_preview = new ReceiptPreview(m_container, ReceiptBuilder::samplePreview(ReceiptBuilder::sampleSale(stored), stored),
                                   true);
    auto* gap = screenGap(12);
    auto* designCard = new ZCard(ZCardTone::plain, 6);
    auto* design = new ZListRow(QStringLiteral("Bill design"),
                                QStringLiteral("Ready designs, logo, sizes, what shows on the bill"));
    design->setObjectName(QStringLiteral("billDesignRow"));
    design->setIcon(ZIcon("dashboard"), ZTone::brand);
    design->setChevron(true);
    design->setTappable(true);
    // The design page is made only on the click, and nothing happens when this page has no
    // navigator around it.
    connect(design, &ZControl::clicked, this, [this] {
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider)
                          .page(m_container, Route::billDesignScreen, QStringLiteral("Bill design")));
    });
    designCard->add(design);
    return {header, m_preview, gap, designCard};
}

// The stored settings with the page's text and language on top, used for the sample and never
// written. Starting from the stored state brings in the switches' flags and the settings edited on
// other screens. The text is taken as typed, whereas save() trims it.
AppSettings ReceiptSettingsScreen::edited() const {
    AppSettings s = m_settings.state();
    s.invoicePrefix = m_prefix->text();
    s.receiptHeaderNote = m_header->text();
    s.receiptFooter = m_footer->text();
    s.billLanguage = m_language;
    s.businessNameMl = m_shopMl->text();
    return s;
}

void ReceiptSettingsScreen::refreshPreview() {
    // With the prefix "INV-" the caption reads "Bills are numbered INV-0001, INV-0002 …". The
    // digits are fixed example text, not the shop's next number.
    const QString prefix = m_prefix->text();
    m_numbering->setText(QStringLiteral("Bills are numbered ") + prefix + QStringLiteral("0001, ") + prefix +
                         QStringLiteral("0002 …"));
    m_languageCaption->setText(receiptLanguageCaption(m_language));
    // The sample's number follows the stored prefix; everything else the page's values.
    const Sale sample = ReceiptBuilder::sampleSale(m_settings.state());
    m_preview->setReceipt(ReceiptBuilder::samplePreview(sample, edited()));
}

// Sets every switch from the stored settings and shows the khata row only while khata is enabled.
// Hiding the row leaves its flag as stored.
void ReceiptSettingsScreen::syncSwitches() {
    const AppSettings& s = m_settings.state();
    for (const auto& [toggle, field] : m_switches) toggle->setValue(s.*field);
    m_khata->setVisible(s.khataEnabled);
}

// Writes one flag straight away. The change is applied to the settings that update() passes in, so
// the other values are carried over from there and unsaved text on the page isn't stored along
// with it.
void ReceiptSettingsScreen::setFlag(bool AppSettings::*field, bool value) {
    whenDone(this,
             m_settings.update([field, value](const AppSettings& s) {
                 AppSettings next = s;
                 next.*field = value;
                 return next;
             }),
             [this](const QFuture<void>& done) {
                 // The result is ignored on purpose: the switches are set again either way, which
                 // after a failure turns the flipped one back to the stored value.
                 ZFailure::failed(this, done, QStringLiteral("Could not save: "));
                 syncSwitches();  // the stored value, whether or not it was stored
             });
}

// Takes trimmed copies first, so " INV- " is stored as "INV-" and a field holding only spaces as
// an empty text. The update's lambda captures these locals by value and doesn't touch the page or
// its widgets.
void ReceiptSettingsScreen::save() {
    const QString prefix = m_prefix->text().trimmed();
    const QString header = m_header->text().trimmed();
    const QString footer = m_footer->text().trimmed();
    const QString shopMl = m_shopMl->text().trimmed();
    const BillLanguage language = m_language;
    whenDone(this,
             m_settings.update([=](const AppSettings& s) {
                 AppSettings next = s;
                 next.invoicePrefix = prefix;
                 next.receiptHeaderNote = header;
                 next.receiptFooter = footer;
                 next.billLanguage = language;
                 next.businessNameMl = shopMl;
                 return next;
             }),
             [this](const QFuture<void>& done) {
                 // A failure ends here with the typed text still in the fields and not marked as
                 // saved, so Save can be pressed again.
                 if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
                 ZTypedInput::markSaved(this);
                 ZFeedback::success(this, QStringLiteral("Saved"));
             });
}
