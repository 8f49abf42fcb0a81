/*
 * Turns a typed or scanned code into one product by chaining futures: products are read by
 * barcode, narrowed to one, then narrowed again to a variant where variants apply. Each step runs
 * in a callback of the one before and either settles the shared promise, which ends the chain, or
 * starts the next step. The sheets hand their choice back through ZFeedback::closeSheet, which
 * completes the future that the chain is waiting on. The option and chip widgets used in those
 * sheets paint themselves and keep their own copy of the product. Scanning wraps the same lookup
 * and turns its outcome into messages for the user.
 */
#include "screens/billing/code_match_sheets.h"

#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "screens/common/scanner_screen.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace code_sheets {

constexpr double optionHeight = 64;
constexpr double chipMinWidth = 96;
constexpr double chipPadX = 12;
constexpr double chipPadY = 8;


// Runs fn with the future's value on the container's thread, or fails `promise` with its error.
template <class T, class R, class F>
void onValue(ProviderContainer& container, QFuture<T> future, const std::shared_ptr<QPromise<R>>& promise, F&& fn) {
    // The callback holds a share of the promise, which keeps it alive after the function that
    // handed out its future has returned. The lambda is mutable because fn may change its own
    // state when called.
    whenDone(&container, future, [promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        // The error is taken out before result() is called, since result() would throw it inside
        // the callback and leave the promise unsettled. On success nothing is settled here: fn
        // must settle the promise itself or pass it to a further step.
        if (const std::exception_ptr error = errorOf(done))
            return settle(promise, [&]() -> R { std::rethrow_exception(error); });  // the failure passes on
        fn(done.result());
    });
}

// A missing quantity counts as 0 and a negative one is out as well. Whether stock is tracked at
// all is for the caller to check first.
bool stockOut(const Product& p) { return p.stockQty.value_or(0) <= 0; }

// The rounded box of an option or chip with its hairline; gives the box.
QRectF paintTileBox(QPainter& p, const QRect& area, const QColor& fill, double radius) {
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on the outline, so insetting by half a pixel keeps the whole stroke
    // inside the area. For an area 100 wide the box runs from 0.5 to 99.5 and the stroke covers 0
    // to 1 and 99 to 100.
    const QRectF box = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ZTheme::colors().border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    return box;
}

}  // namespace code_sheets

// ---- matchBarcode ----

QFuture<CodeMatch> matchBarcode(QWidget* context, ProviderContainer& container, const QString& code, bool sizes) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) return readyFuture(CodeMatch{});
    auto promise = startedPromise<CodeMatch>();
    QFuture<CodeMatch> out = promise->future();
    // The reads and sheets take time and the widget may be deleted meanwhile; the QPointer then
    // turns null, and each later step tests it before showing anything.
    QPointer<QWidget> screen(context);
    // The lambdas capture by value, and capturing the reference would copy the container itself.
    // The pointer avoids that, but the container has to outlive the chain.
    ProviderContainer* c = &container;
    QFuture<QList<Product>> found = container.read(productServiceProvider).allByBarcode(trimmed);
    code_sheets::onValue(container, found, promise, [=](QList<Product> products) {
        const int count = int(products.size());
        // The count travels with every answer, so a caller can tell an unknown code (count 0) from
        // a choice that was not made (count above 0, no product).
        if (count == 0 || !screen) return settle(promise, [&] { return CodeMatch{count, std::nullopt}; });
        const CodeChoice choice = CodeMatching::choose(products, sizes);
        // Both cases yield the same future type, so one continuation serves a product picked in
        // the sheet and one already decided.
        QFuture<std::optional<Product>> chosen = choice.kind == CodeChoice::Kind::pickSame
                                                     ? pickSameBarcode(screen, trimmed, products)
                                                     : readyFuture(choice.product);
        code_sheets::onValue(*c, chosen, promise, [=](std::optional<Product> product) {
            // Without variants to offer, or without an id to look their number up by, the product
            // found so far is the answer, which may be none.
            if (!product || !CodeMatching::offersVariants(*product, sizes) || !product->id || !screen)
                return settle(promise, [&] { return CodeMatch{count, product}; });
            code_sheets::onValue(*c, c->read(variantCountsProvider), promise, [=](QHash<qint64, int> counts) {
                // A product absent from the hash gives 0, so it is answered as it is, with no
                // variant sheet.
                if (counts.value(*product->id) <= 0 || !screen)
                    return settle(promise, [&] { return CodeMatch{count, product}; });
                // From here the variant replaces the base product. Closing the sheet therefore
                // answers no product, not the base: with one match that is count 1 and an empty
                // product.
                code_sheets::onValue(*c, pickVariant(screen, *c, *product), promise,
                                     [=](std::optional<Product> variant) {
                                         settle(promise, [&] { return CodeMatch{count, variant}; });
                                     });
            });
        });
    });
    return out;
}

// ---- "Which one?" ----

SameCodeOption::SameCodeOption(const Product& product, QWidget* parent) : ZControl(parent), m_product(product) {
    // The text is built once, so later changes to price or stock do not reach an open option. A
    // tracked product with no quantity reads as 0 left.
    m_subtitle = ZFormat::money(product.price);
    if (product.trackStock)
        m_subtitle += QStringLiteral(" · ") + ZFormat::number(product.stockQty.value_or(0)) + QLatin1Char(' ') +
                      product.unit + QStringLiteral(" left");
    setMinimumHeight(int(code_sheets::optionHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SameCodeOption::sizeHint() const { return {320, int(code_sheets::optionHeight)}; }

void SameCodeOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    paintInk(p, code_sheets::paintTileBox(p, rect(), c.surface, 14), 14);
    ZIconTile::paint(p, QRectF(12, (height() - 38) / 2.0, 38, 38), ZIcon("inventory"), ZTone::brand, false, 0, c);
    // The icon ends at 12 + 38 = 50, and a gap of 12 puts the text at 62; taking 74 off the width
    // leaves 12 free on the right. At height 64 the text box is 44 high, so name and subtitle get
    // 22 each.
    const QRectF text(62, 10, width() - 74, height() - 20);
    t.bodyStrong().draw(p, QRectF(text.left(), text.top(), text.width(), text.height() / 2), m_product.name);
    t.small().withColor(c.textMuted).draw(
        p, QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), m_subtitle);
}

QFuture<std::optional<Product>> pickSameBarcode(QWidget* context, const QString& code, const QList<Product>& products) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    for (const Product& product : products) {
        auto* option = new SameCodeOption(product, content);
        // The option is also the connection's context, so the captured pointer is not used after
        // the option is destroyed.
        QObject::connect(option, &ZControl::clicked, option,
                         [option] { ZFeedback::closeSheet(option, option->product()); });
        column->addWidget(option);
    }
    const QString subtitle = code + QStringLiteral(" is on ") + QString::number(products.size()) +
                             QStringLiteral(" products");
    return ZFeedback::sheet<Product>(context, content, QStringLiteral("Which one?"),
                                     {.subtitle = subtitle, .scrollable = true});
}

// ---- Sizes and colours ----

VariantChip::VariantChip(const Product& variant, std::function<void(const Product&)> onTap, QWidget* parent)
    : ZControl(parent), m_variant(variant) {
    // An empty onTap makes the tap do nothing; calling an empty std::function would throw.
    connect(this, &ZControl::clicked, this, [this, onTap = std::move(onTap)] {
        if (onTap) onTap(m_variant);
    });
}

bool VariantChip::outOfStock() const { return m_variant.trackStock && code_sheets::stockOut(m_variant); }

// Gives two entries, or three when stock is tracked; sizeHint() and paintEvent() rely on this
// order and test for the third. A blank variant label falls back to the product name.
QStringList VariantChip::lines() const {
    const QString label = m_variant.variant && !m_variant.variant->trimmed().isEmpty() ? *m_variant.variant
                                                                                        : m_variant.name;
    QStringList out{label, ZFormat::money(m_variant.price)};
    if (m_variant.trackStock)
        out.append(outOfStock() ? QStringLiteral("Out of stock")
                                : ZFormat::number(m_variant.stockQty.value_or(0)) + QStringLiteral(" left"));
    return out;
}

// Measures with the same fonts and weights that paintEvent() draws with, so the two must change
// together. Text 60 wide needs 60 + 24 = 84 and is raised to the minimum of 96; text 100 wide
// gives 124. Rounding up keeps fractions from cutting the text.
QSize VariantChip::sizeHint() const {
    const ZTextStyles t = ZTheme::text();
    const QStringList l = lines();
    const ZTextStyle name = t.body().withWeight(600), price = t.numeric(13), stock = t.caption();
    double w = std::max(name.width(l[0]), price.width(l[1]));
    double h = name.lineHeight() + price.lineHeight();
    if (l.size() > 2) {
        w = std::max(w, stock.width(l[2]));
        h += stock.lineHeight();
    }
    return {int(std::ceil(std::max(code_sheets::chipMinWidth, w + 2 * code_sheets::chipPadX))),
            int(std::ceil(h + 2 * code_sheets::chipPadY))};
}

void VariantChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    paintInk(p, code_sheets::paintTileBox(p, rect(), outOfStock() ? c.sunken : c.surface, 12), 12);
    const QStringList l = lines();
    const double w = width() - 2 * code_sheets::chipPadX;
    // y runs down the chip by each line's height, so the stock line needs no fixed position and
    // can be left out.
    double y = code_sheets::chipPadY;
    const ZTextStyle name = t.body().withWeight(600);
    name.draw(p, QRectF(code_sheets::chipPadX, y, w, name.lineHeight()), l[0]);
    y += name.lineHeight();
    const ZTextStyle price = t.numeric(13, std::nullopt, c.brandDeep);
    price.draw(p, QRectF(code_sheets::chipPadX, y, w, price.lineHeight()), l[1]);
    y += price.lineHeight();
    if (l.size() > 2) {
        const ZTextStyle stock = outOfStock() ? t.caption().withColor(c.danger) : t.caption();
        stock.draw(p, QRectF(code_sheets::chipPadX, y, w, stock.lineHeight()), l[2]);
    }
}

QFuture<std::optional<Product>> pickVariant(QWidget* context, ProviderContainer& container, const Product& base) {
    // Variants are looked up by the base product's id, so a product without one has none to offer.
    if (!base.id) return readyFuture(std::optional<Product>());
    auto promise = startedPromise<std::optional<Product>>();
    QFuture<std::optional<Product>> out = promise->future();
    QPointer<QWidget> screen(context);
    ProviderContainer* c = &container;
    code_sheets::onValue(container, container.read(variantsProvider, *base.id), promise,
                         [=](QList<Product> variants) {
                             if (!screen || variants.isEmpty())
                                 return settle(promise, [] { return std::optional<Product>(); });
                             auto* content = new QWidget;
                             auto* column = new QVBoxLayout(content);
                             column->setContentsMargins(ZSpace::noMargins);
                             QList<QWidget*> chips;
                             for (const Product& variant : variants) {
                                 // The callback closes the sheet through content, which exists
                                 // before the chips do. The chips start without a parent and are
                                 // handed to the ChipFlow below.
                                 chips.append(new VariantChip(variant, [content](const Product& v) {
                                     ZFeedback::closeSheet(content, v);
                                 }));
                             }
                             column->addWidget(new ChipFlow(chips, 8, content));
                             // The sheet's title uses the lambda's own copy of base, as the
                             // caller's product may be gone once the read completes. A closed
                             // sheet passes on as an empty result.
                             code_sheets::onValue(*c,
                                                  ZFeedback::sheet<Product>(
                                                      screen, content, base.name,
                                                      {.subtitle = QStringLiteral("Which size or colour?"),
                                                       .scrollable = true}),
                                                  promise, [=](std::optional<Product> picked) {
                                                      settle(promise, [&] { return picked; });
                                                  });
                         });
    return out;
}

// ---- Serial numbers ----

QFuture<std::optional<QString>> askSerial(QWidget* context, const Product& product) {
    ZPromptTextOptions options;
    options.label = QStringLiteral("Serial number");
    options.submitLabel = QStringLiteral("Add to bill");
    options.subtitle = product.name;
    return zPromptText(context, QStringLiteral("Serial / IMEI number"), options);
}

QFuture<std::optional<Product>> scanProduct(QWidget* context, ProviderContainer& container, const QString& title) {
    auto promise = startedPromise<std::optional<Product>>();
    QFuture<std::optional<Product>> out = promise->future();
    whenDone(context, scanOnce(context, title), [context, &container, promise](const QFuture<std::optional<QString>>& f) {
        // The first value_or covers a future that gave no value, the second a scan that gave no
        // code. Both end as an empty string, as does a code of spaces, and are answered with no
        // product.
        const QString code = valueOf(f).value_or(std::nullopt).value_or(QString()).trimmed();
        if (code.isEmpty()) {
            settle(promise, [] { return std::optional<Product>(); });
            return;
        }
        whenDone(context, matchBarcode(context, container, code), [context, code, promise](const QFuture<CodeMatch>& m) {
            settle(promise, [&]() -> std::optional<Product> {
                // The failure is handled before result(), which would throw it again. It becomes
                // an empty answer, so this function's future completes normally where
                // matchBarcode's fails.
                if (ZFailure::failed(context, m, {})) return std::nullopt;
                const CodeMatch match = m.result();
                // Only a count of 0 warns; a closed choice sheet also gives no product, but its
                // count is above 0.
                if (match.count == 0) ZFeedback::warn(context, QStringLiteral("No product has the barcode ") + code);
                return match.product;
            });
        });
    });
    return out;
}

QWidget* addAndScanButtons(QObject* context, std::function<void()> add, std::function<void()> scan) {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    auto* addButton = new ZButton(QStringLiteral("Add item"), ZButtonVariant::tonal);
    addButton->setObjectName(QStringLiteral("addItem"));
    addButton->setIcon(ZIcon("add"));
    addButton->setExpand(true);
    // With context as the receiver, the callback is dropped once context is destroyed, even if the
    // buttons live longer.
    QObject::connect(addButton, &ZControl::clicked, context, std::move(add));
    auto* scanButton = new ZButton(QStringLiteral("Scan"), ZButtonVariant::outline);
    scanButton->setObjectName(QStringLiteral("scanItem"));
    scanButton->setIcon(ZIcon("qr_code_scanner"));
    scanButton->setExpand(true);
    QObject::connect(scanButton, &ZControl::clicked, context, std::move(scan));
    // Adding the buttons to the layout makes them children of the row widget, which the caller
    // receives without a parent and has to place. Equal stretch shares the width evenly.
    row->addWidget(addButton, 1);
    row->addWidget(scanButton, 1);
    return buttons;
}
