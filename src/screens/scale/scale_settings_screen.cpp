/*
 * Lets the user set how labels from a weighing scale are read, by hand or by scanning one, and try
 * a label against the setting. The stored settings hold the truth: a control copies the current
 * format, changes its part and passes it to save(), and sync() then writes the stored format back
 * into the controls. Scanning a label offers the possible readings in a sheet, and the chosen one
 * goes through the same save(). The trial result and the product list follow providers, so they
 * change when new values arrive.
 */
#include "screens/scale/scale_settings_screen.h"

#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "scale/scale_providers.h"
#include "screens/common/scanner_screen.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/settings_save.h"
#include "screens/products/product_editor.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {


ZText* scaleLabel(const QString& text) { return new ZText(text, ZTextKind::label); }

// One candidate reading of the scanned label in the learning sheet: its amount and item
// code; the product that has that code, once known, in its subtitle.
class ReadingRow : public ZListRow {
public:
    // The row closes the sheet with its own format, which learn() then saves. The base class is
    // built first, so m_base can take the subtitle it was given, before any product name is added.
    ReadingRow(ProviderContainer& container, const ScaleFormat& format, const ScaleLabel& label)
        : ZListRow(ScaleSettingsScreen::amountText(label) + QStringLiteral(" · item ") + label.itemCode,
                   QString::number(format.codeDigits) + QStringLiteral("-digit item code")),
          m_base(subtitle()) {
        setIcon(label.kind == ScaleValue::weight ? ZIcon("scale") : ZIcon("currency_rupee"), ZTone::neutral);
        setTappable(true);
        setChevron(true);
        connect(this, &ZControl::clicked, this, [this, format] { ZFeedback::closeSheet(this, format); });
        // The subscription is a member, so the lookup is followed for as long as the row exists.
        m_sub = container.watch(this, productByScaleCodeProvider, label.itemCode,
                                [this](const AsyncValue<std::optional<Product>>& v) {
                                    const auto* p = v.latest();
                                    // Two separate cases: a null pointer means no answer yet, an
                                    // empty optional means that no product has the code. Both
                                    // leave the row neutral; a known product turns it green, which
                                    // helps in picking the right reading.
                                    const bool known = p && p->has_value();
                                    // Built from m_base each time, so a second answer replaces the
                                    // product name instead of adding another.
                                    setSubtitle(known ? m_base + QStringLiteral(" · ") + (*p)->name : m_base);
                                    setIcon(icon(), known ? ZTone::success : ZTone::neutral);
                                });
    }

private:
    QString subtitle() const { return spec().subtitle; }
    ZIcon icon() const { return spec().icon; }

    QString m_base;
    ProviderSubscription m_sub;
};

}  // namespace

// Shared by the reading rows and the trial banner, so one label shows the same amount in both.
QString ScaleSettingsScreen::amountText(const ScaleLabel& label) {
    if (label.kind == ScaleValue::weight) return ZFormat::number(label.value) + QStringLiteral(" kg");
    return ZFormat::money(label.value);
}

ScaleSettingsScreen::ScaleSettingsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_scan(&scanOnce) {
    setObjectName(QStringLiteral("ScaleSettingsScreen"));
    // The headers start the sections, which stand side by side on a desktop.
    QList<QWidget*> blocks{buildFormatCard(), screenGap(20)};
    // The sections are built before sync() runs, because sync() writes to the controls they
    // create.
    blocks << buildHandSection() << screenGap(20);
    blocks << buildTrySection() << screenGap(20);
    blocks << buildProductsSection();
    auto* body = new ZSectionedColumn(blocks);
    body->setObjectName(QStringLiteral("scaleBody"));

    ZPageSpec spec;
    spec.title = QStringLiteral("Weighing scale");
    spec.subtitle = QStringLiteral("Labels from your scale go straight into the bill");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 1000;
    build(body, spec);

    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, [this] {
        // The signal also comes for settings that have nothing to do with the scale. Comparing
        // with the format last shown avoids rebuilding the options and the trial result for those.
        if (!(format() == m_shown)) sync();
    });
    m_productsSub = m_container.watch(this, scaleProductsProvider,
                                      [this](const AsyncValue<QList<Product>>& v) { showProducts(v); });
    // The controls are built without their values; this first call fills them in.
    sync();
}

// Read anew from the settings on each call. The handlers below start from it, so a change to one
// part keeps the others as they are stored now.
ScaleFormat ScaleSettingsScreen::format() const { return m_container.read(settingsProvider).state().scale; }

QWidget* ScaleSettingsScreen::buildFormatCard() {
    auto* card = new ZCard(ZCardTone::brand, 18);
    card->setObjectName(QStringLiteral("scaleFormatCard"));
    auto* heading = new ZText(QStringLiteral("Your scale's labels"), ZTextKind::h3);
    card->add(heading);
    m_summary = new ZText(QString(), ZTextKind::body);
    m_summary->setObjectName(QStringLiteral("scaleSummary"));
    card->add(m_summary);
    auto* learn = new ZButton(QStringLiteral("Scan a label to set this up"), ZButtonVariant::tonal, ZButtonSize::md);
    learn->setObjectName(QStringLiteral("learnScale"));
    learn->setIcon(ZIcon("qr_code_scanner"));
    connect(learn, &ZControl::clicked, this, &ScaleSettingsScreen::learn);
    card->body()->addSpacing(ZSpace::xs);
    card->body()->addWidget(learn, 0, Qt::AlignLeft);
    return card;
}

QList<QWidget*> ScaleSettingsScreen::buildHandSection() {
    QList<QWidget*> section{new ZSectionHeader(QStringLiteral("Or set it by hand"))};
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->body()->setSpacing(ZSpace::sm);

    card->add(scaleLabel(QStringLiteral("Item code length")));
    // The choices 4 to 6 are also the range sync() clamps to; a new length has to be added in both
    // places.
    m_digits = new ZSegmented({{4, QStringLiteral("4 digits"), {}}, {5, QStringLiteral("5 digits"), {}}, {6, QStringLiteral("6 digits"), {}}});
    m_digits->setObjectName(QStringLiteral("codeDigits"));
    connect(m_digits, &ZSegmented::chosen, this, [this](const QVariant& v) {
        ScaleFormat f = format();
        f.codeDigits = v.toInt();
        save(f);
    });
    card->add(m_digits);

    card->add(scaleLabel(QStringLiteral("After the item code")));
    m_value = new ZSegmented({{int(ScaleValue::price), QStringLiteral("Price"), {}}, {int(ScaleValue::weight), QStringLiteral("Weight"), {}}});
    m_value->setObjectName(QStringLiteral("scaleValue"));
    connect(m_value, &ZSegmented::chosen, this, [this](const QVariant& v) {
        ScaleFormat f = format();
        f.value = ScaleValue(v.toInt());
        // The number of decimals means something else for a price than for a weight, so it starts
        // again at the usual one. A price in whole rupees has 0 decimals; switched to weight it
        // becomes 3, which is grams, since 0 is not among the weight choices.
        f.decimals = f.value == ScaleValue::price ? 2 : 3;
        save(f);
    });
    card->add(m_value);

    m_decimalsTitle = scaleLabel(QString());
    card->add(m_decimalsTitle);
    // Made without options: they depend on price or weight, so sync() supplies them along with the
    // title.
    m_decimals = new ZSegmented;
    m_decimals->setObjectName(QStringLiteral("scaleDecimals"));
    connect(m_decimals, &ZSegmented::chosen, this, [this](const QVariant& v) {
        ScaleFormat f = format();
        f.decimals = v.toInt();
        save(f);
    });
    card->add(m_decimals);
    m_example = new ZText(QString(), ZTextKind::caption);
    m_example->setObjectName(QStringLiteral("scaleExample"));
    m_example->setColor(&ZColors::textMuted);
    card->add(m_example);
    card->add(new ZDivider(4));

    m_flag = new ZToggleRow(QString());
    m_flag->setObjectName(QStringLiteral("scaleFlag"));
    m_flag->setIcon(ZIcon("filter_alt"), ZTone::brand);
    connect(m_flag, &ZToggleRow::toggled, this, [this](bool on) {
        ScaleFormat f = format();
        // Two digits fix the whole start of the label, while a single 2 accepts any second digit.
        // sync() tells the two states apart by the length of this text.
        f.flag = on ? QStringLiteral("21") : QStringLiteral("2");
        save(f);
    });
    card->add(m_flag);
    section << card;
    return section;
}

QList<QWidget*> ScaleSettingsScreen::buildTrySection() {
    QList<QWidget*> section{new ZSectionHeader(QStringLiteral("Try a label"))};
    m_try = new ZTextField;
    m_try->setObjectName(QStringLiteral("tryLabel"));
    m_try->setLabel(QStringLiteral("Type or scan a label number"));
    m_try->setNumeric(true);
    m_try->setMaxLength(32);
    auto* scan = new ZIconAffix(ZIcon("qr_code_scanner"), QStringLiteral("Scan a label"));
    scan->setObjectName(QStringLiteral("tryScan"));
    scan->setToolTip(QStringLiteral("Scan a label"));
    connect(scan, &ZControl::clicked, this, [this] {
        whenResult(this, m_scan(this, QStringLiteral("Scan a label")), [this](const std::optional<QString>& code) {
            // A scan that ends without a code leaves the field as it was.
            if (code) m_try->setText(*code);
        });
    });
    m_try->setSuffix(scan);
    connect(m_try, &ZTextField::changed, this, [this] { showTry(); });
    section << m_try;
    // An empty column that keeps the place of the result; showTry() swaps its content as the text
    // changes.
    m_tryHolder = screenColumn(0);
    m_tryHolder->setObjectName(QStringLiteral("tryResultHolder"));
    section << m_tryHolder;
    return section;
}

QList<QWidget*> ScaleSettingsScreen::buildProductsSection() {
    QList<QWidget*> section{
        new ZSectionHeader(QStringLiteral("Products on the scale"),
                           QStringLiteral("Give a product its item code in Products → edit, or scan its label at New sale"))};
    m_productsHolder = screenColumn(0);
    m_productsHolder->setObjectName(QStringLiteral("scaleProductsHolder"));
    section << m_productsHolder;
    return section;
}

// Runs at the start, after each save() and when the stored format changes elsewhere. It goes from
// the settings to the controls only and stores nothing.
void ScaleSettingsScreen::sync() {
    const ScaleFormat f = format();
    // Remembered for the settings handler, which calls sync() again only when the stored format
    // differs from this one.
    m_shown = f;
    m_summary->setText(f.summary());
    // A stored length outside the choices still highlights the nearest one: 3 shows as 4 digits
    // and 8 as 6. The stored format itself is not changed by this.
    m_digits->setSelected(std::clamp(f.codeDigits, 4, 6));
    m_value->setSelected(int(f.value));
    const bool price = f.value == ScaleValue::price;
    m_decimalsTitle->setText(price ? QStringLiteral("Price is in") : QStringLiteral("Weight is in"));
    if (price) {
        // The options are set before the selection, which has to be one of them; the list left
        // from the other kind may not contain it.
        m_decimals->setOptions({{2, QStringLiteral("Paise"), {}}, {0, QStringLiteral("Rupees"), {}}});
        // Anything but 0 decimals is shown as paise. The digits 00450 are then 450 / 100 = 4.50
        // rupees, and with 0 decimals they are 450 rupees.
        m_decimals->setSelected(f.decimals != 0 ? 2 : 0);
        m_example->setText(f.decimals == 0 ? QStringLiteral("00450 on the label = ₹450")
                                           : QStringLiteral("00450 on the label = ₹4.50"));
    } else {
        m_decimals->setOptions({{3, QStringLiteral("Grams"), {}}, {2, QStringLiteral("10 grams"), {}}});
        // Anything but 2 decimals is shown as grams. The digits 00450 are 450 / 1000 = 0.45 kg
        // with three decimals, and 450 / 100 = 4.5 kg with two.
        m_decimals->setSelected(f.decimals == 2 ? 2 : 3);
        m_example->setText(f.decimals == 2 ? QStringLiteral("00450 on the label = 4.5 kg")
                                           : QStringLiteral("00450 on the label = 450 g"));
    }
    // The title repeats the stored two digits when there are two, and otherwise names 21, which is
    // what switching the row on would store.
    const bool twoDigits = f.flag.size() == 2;
    m_flag->setTitle(QStringLiteral("Only labels starting ") + (twoDigits ? f.flag : QStringLiteral("21")));
    m_flag->setSubtitle(twoDigits ? QStringLiteral("Other 2x codes are not read as scale labels")
                                  : QStringLiteral("Off: any code from 20 to 29 that is not a product barcode"));
    m_flag->setValue(twoDigits);
    // The sample number is made from the current format, so the hint changes along with the
    // setting.
    m_try->setHint(QStringLiteral("13 digits, e.g. ") + ScaleBarcode::make(f));
    // The number already typed may read differently, or not at all, in the new format.
    showTry();
}

void ScaleSettingsScreen::showTry() {
    const QString text = m_try->text().trimmed();
    // The watch on the previous item code is let go before anything else, on every path. A late
    // answer for that code would otherwise put its banner over the new result.
    m_trySub = {};
    if (text.isEmpty()) {
        // An empty column clears the result, so an empty field shows neither a banner nor a
        // warning.
        replaceBlock(m_tryHolder, m_tryResult, screenColumn(0));
        return;
    }
    const std::optional<ScaleLabel> label = ScaleBarcode::read(text, format());
    if (!label) {
        auto* banner = new ZBanner(QStringLiteral("Not a scale label in this setting: 13 digits starting with 2, and the "
                                                  "last digit must check out."),
                                   ZTone::warning);
        banner->setObjectName(QStringLiteral("tryNotLabel"));
        banner->setIcon(ZIcon("error_outline"));
        replaceBlock(m_tryHolder, m_tryResult, banner);
        return;
    }
    const ScaleLabel l = *label;
    const QString amount = amountText(l);
    // The label and amount are captured by value, because the watch below calls this long after
    // showTry() has returned.
    auto show = [this, l, amount](const std::optional<Product>& product) {
        ZBanner* banner = nullptr;
        if (product) {
            banner = new ZBanner(QStringLiteral("Goes into the bill as ") + product->name + QStringLiteral(" at ") + amount +
                                     QStringLiteral("."),
                                 ZTone::success, product->name + QStringLiteral(" · ") + amount);
            banner->setObjectName(QStringLiteral("tryKnown"));
            banner->setIcon(ZIcon("check_circle"));
        } else {
            banner = new ZBanner(QStringLiteral("No product has item code ") + l.itemCode + QStringLiteral(" yet."),
                                 ZTone::warning, QStringLiteral("Item ") + l.itemCode + QStringLiteral(" · ") + amount);
            banner->setObjectName(QStringLiteral("tryUnknown"));
            banner->setIcon(ZIcon("help_outline"));
        }
        replaceBlock(m_tryHolder, m_tryResult, banner);
    };
    // Shown at once, so the amount and item code are there while the product is looked up. The
    // lookup replaces the banner if it finds one.
    show(std::nullopt);
    m_trySub = m_container.watch(this, productByScaleCodeProvider, l.itemCode,
                                 [show](const AsyncValue<std::optional<Product>>& v) {
                                     // A product at hand is shown even if the provider is loading
                                     // again. The "no product" banner returns only on a completed
                                     // answer without one; while loading or after an error, the
                                     // present banner stays.
                                     if (const auto* p = v.latest(); p && p->has_value()) show(*p);
                                     else if (v.hasValue()) show(std::nullopt);
                                 });
}

void ScaleSettingsScreen::showProducts(const AsyncValue<QList<Product>>& value) {
    QWidget* next = nullptr;
    // The order of these cases matters. An error is shown even if an earlier list is at hand, and
    // value() is read only after the error and the missing value have been ruled out.
    if (value.hasError()) {
        auto* error = new ZErrorState(value.errorMessage(), true);
        error->setObjectName(QStringLiteral("scaleProductsError"));
        next = error;
    } else if (!value.latest()) {
        auto* rows = screenColumn(8);
        for (int i = 0; i < 3; ++i) rows->layout()->addWidget(new ZSkeletonRow);
        next = rows;
    } else if (value.value().isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("scale"), QStringLiteral("No item codes yet"),
                                      QStringLiteral("Scan a label at New sale: zarvel asks which product it is, once, and "
                                                     "remembers."),
                                      ZTone::brand, true);
        empty->setObjectName(QStringLiteral("scaleProductsEmpty"));
        next = empty;
    } else {
        auto* card = new ZCard(ZCardTone::plain, 6);
        card->setObjectName(QStringLiteral("scaleProducts"));
        const ProductImages& photos = m_container.read(productImagesProvider);
        bool first = true;
        for (const Product& p : value.value()) {
            // The divider goes before each row but the first, so the card has none at its top or
            // bottom edge.
            if (!first) card->add(new ZDivider(0, 64));
            first = false;
            auto* row = new ZListRow(p.name, ZFormat::money(p.price) + QStringLiteral(" per ") + p.unit);
            row->setObjectName(QStringLiteral("scaleProduct-") + QString::number(p.id.value_or(0)));
            auto* photo = new ProductPhoto(p.name, photos.file(p.imagePath), 36);
            photo->setImages(&photos);
            row->setLeading(photo);
            row->setTrailing(new ZPill(QStringLiteral("Code ") + p.scaleCode.value_or(QString()), ZTone::brand));
            row->setTappable(true);
            // The product is copied into the handler, so the click still has it after the list
            // that is being looped over is gone.
            connect(row, &ZControl::clicked, this, [this, p] { openProduct(p); });
            card->add(row);
        }
        next = card;
    }
    replaceBlock(m_productsHolder, m_products, next);
}

void ScaleSettingsScreen::openProduct(const Product& product) {
    // What the editor returns is dropped. The rows here change only when scaleProductsProvider
    // delivers a new list to showProducts().
    ProductEditorArgs args;
    args.product = product;
    (void)showProductEditor(this, m_container, args);
}

void ScaleSettingsScreen::save(const ScaleFormat& format) {
    // The change is given as a function from the present settings to the next ones. It replaces
    // the scale format alone, so the other settings pass through unchanged.
    whenResult(this,
               saveSettings(this, m_container.read(settingsProvider),
                            [format](const AppSettings& s) {
                                AppSettings next = s;
                                next.scale = format;
                                return next;
                            }),
               [this, format](bool stored) {
                   // The message appears only once storing has succeeded; for a failure nothing is
                   // shown from here.
                   if (stored) ZFeedback::success(this, QStringLiteral("Saved: ") + format.summary());
               });
    // Runs without waiting for the result above. The controls then show what the settings hold at
    // this moment, whatever segment was just tapped.
    sync();
}

void ScaleSettingsScreen::learn() {
    whenResult(this, m_scan(this, QStringLiteral("Scan a label from your scale")), [this](const std::optional<QString>& scanned) {
        // The scanner was closed without a code, so the setting stays as it is.
        if (!scanned) return;
        const QString code = scanned->trimmed();
        // One number can fit several formats, since the digits do not say how long the item code
        // is or whether a price or a weight follows. The user settles it by comparing the readings
        // with the printed label.
        const QList<ScaleFormat> candidates = ScaleBarcode::candidates(code);
        if (candidates.isEmpty()) {
            ZFeedback::warn(this, code + QStringLiteral(" is not a scale label. Scale labels have 13 digits starting with 2."));
            return;
        }
        auto* content = screenColumn(4);
        content->setObjectName(QStringLiteral("scaleReadings"));
        // Each candidate is read again to get the amount and item code for its row; one that gives
        // no reading is left out.
        for (const ScaleFormat& f : candidates)
            if (const auto label = ScaleBarcode::read(code, f))
                content->layout()->addWidget(new ReadingRow(m_container, f, *label));
        ZSheetOptions options;
        options.scrollable = true;
        options.subtitle = QStringLiteral("Label ") + code +
                           QStringLiteral(" — click the line that matches the price or weight printed on it");
        // The result type has to be the one ReadingRow closes the sheet with, a ScaleFormat.
        whenResult(this, ZFeedback::sheet<ScaleFormat>(this, content, QStringLiteral("What does the label say?"), options),
                   [this](const std::optional<ScaleFormat>& chosen) {
                       // Closing the sheet without a choice keeps the stored format. A choice goes
                       // through save() like a change by hand, so the controls and the trial
                       // result follow.
                       if (chosen) save(*chosen);
                   });
    });
}
