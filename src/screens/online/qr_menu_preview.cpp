/*
 * Shows the shop's own menu in the look a guest gets, from the saved settings and one read of the
 * dishes. The header and the dish list sit in two holders whose content is replaced whole. The
 * header is rebuilt on each settings change. The list goes from placeholder rows to the dishes, or
 * to an empty state, once the read answers, and keeps the marks the dishes had then.
 */
#include "screens/online/qr_menu_preview.h"

#include "data/product_images.h"
#include "online/online_providers.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/shop_details.h"
#include "screens/online/qr_menu_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The brand block at the top: rounded, text in the on-brand colour.
class BrandBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up at every paint and not stored, so a repaint after a theme change
    // already uses the new brand colour.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ZTheme::colors().brand);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

}  // namespace

QrMenuPreview::QrMenuPreview(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("QrMenuPreview"));
    QWidget* column = screenColumn(16);
    auto* banner = new ZBanner(QStringLiteral("This is what guests see when they scan a table's QR. They order there; it "
                                              "comes to Online orders."),
                               ZTone::brand, QStringLiteral("Preview"));
    banner->setIcon(ZIcon("visibility"));
    m_headerHolder = screenColumn(0);
    m_listHolder = screenColumn(0);
    column->layout()->addWidget(banner);
    column->layout()->addWidget(m_headerHolder);
    column->layout()->addWidget(m_listHolder);

    ZPageSpec spec;
    spec.title = QStringLiteral("Your menu");
    spec.subtitle = QStringLiteral("As guests see it");
    spec.scrollable = true;
    spec.maxWidth = 720;
    build(column, spec);

    // Only the header follows later settings changes. The dish list stays as it was read,
    // including its sold-out and veg marks.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &QrMenuPreview::showHeader);
    showHeader();
    // The dishes are not read yet, so this first call puts up the placeholder rows. The answer
    // below calls it again with the list.
    showDishes();
    const MenuPageSettings menu = container.read(settingsProvider).state().menuPage;
    whenResult(this, container.read(menuServiceProvider).dishes(menu), [this](const QList<MenuDish>& all) {
        QList<MenuDish> shown;
        // Hidden dishes are dropped once here, so groups() and showDishes() need no check of their
        // own, and a category with only hidden dishes gets no heading.
        for (const MenuDish& d : all)
            if (!d.hidden) shown << d;
        m_dishes = shown;
        showDishes();
    });
}

void QrMenuPreview::showHeader() {
    const AppSettings s = m_container.read(settingsProvider).state();
    auto* block = new BrandBlock;
    block->setObjectName(QStringLiteral("previewHeader"));
    auto* l = new QVBoxLayout(block);
    l->setContentsMargins(ZSpace::xl, ZSpace::xl, ZSpace::xl, ZSpace::xl);
    l->setSpacing(ZSpace::xs);
    auto* name = new ZText(s.profile.businessName, ZTextKind::h2);
    name->setColor(&ZColors::onBrand);
    l->addWidget(name);
    if (!s.menuPage.tagline.isEmpty()) {
        auto* tagline = new ZText(s.menuPage.tagline, ZTextKind::body);
        tagline->setColor(&ZColors::onBrand);
        l->addWidget(tagline);
    }
    auto* state = new ZText(s.menuPage.open ? QStringLiteral("Open") : QStringLiteral("Kitchen closed"), ZTextKind::small);
    state->setObjectName(QStringLiteral("previewState"));
    state->setWeight(700);
    state->setColor(&ZColors::onBrand);
    l->addWidget(state);
    // Guests see the shop's name here: a gap in Shop details is said above the header.
    QWidget* shown = block;
    // The banner pointer may be null, and then the brand block goes in alone. Otherwise both go
    // into a new column, so that replaceBlock still has a single widget to swap.
    if (ZBanner* details = ShopDetails::banner(this, m_container, QStringLiteral("on the QR menu"))) {
        shown = screenColumn(ZSpace::m);
        shown->layout()->addWidget(details);
        shown->layout()->addWidget(block);
    }
    replaceBlock(m_headerHolder, m_header, shown);
}

QStringList QrMenuPreview::groups() const {
    QStringList out;
    if (!m_dishes) return out;
    // Categories come in the order of their first dish, without sorting. Dishes in A, B, A give
    // the groups A and B.
    for (const MenuDish& d : *m_dishes)
        if (!out.contains(d.category)) out << d.category;
    return out;
}

void QrMenuPreview::showDishes() {
    // An unset list means the read has not answered, while an empty one means there is nothing to
    // show. The two must stay apart, or the page would call the menu empty while it is still
    // loading.
    if (!m_dishes) {
        auto* loading = screenColumn(8);
        loading->layout()->addWidget(new ZSkeletonRow);
        loading->layout()->addWidget(new ZSkeletonRow);
        replaceBlock(m_listHolder, m_list, loading);
        return;
    }
    if (m_dishes->isEmpty()) {
        replaceBlock(m_listHolder, m_list, new ZEmptyState(ZIcon("menu"), QStringLiteral("The menu is empty"), QString(), ZTone::brand));
        return;
    }
    const ProductImages& images = m_container.read(productImagesProvider);
    auto* list = screenColumn(12);
    list->setObjectName(QStringLiteral("previewDishes"));
    // The whole list is gone through again for each group, so dishes of one category land in one
    // card even when they are apart in the list. For A, B, A the first card holds two dishes and
    // the second one.
    for (const QString& group : groups()) {
        // Dishes without a category still get their card, just with no heading above it.
        if (!group.isEmpty()) {
            auto* heading = new ZText(group, ZTextKind::h3);
            heading->setSize(17);
            heading->setWeight(700);
            heading->setObjectName(QStringLiteral("previewGroup"));
            list->layout()->addWidget(heading);
        }
        auto* card = new ZCard(ZCardTone::plain, 12);
        for (const MenuDish& d : *m_dishes) {
            if (d.category != group) continue;
            auto* dishRow = new QWidget;
            dishRow->setObjectName(QStringLiteral("previewDish"));
            auto* rl = new QHBoxLayout(dishRow);
            rl->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::xxs);
            rl->setSpacing(ZSpace::m);
            auto* photo = new ProductPhoto(d.product.name, d.product.imagePath, 56);
            // The photo gets a pointer to the container's image store, so the store must outlive
            // the row.
            photo->setImages(&images);
            rl->addWidget(photo);
            if (d.veg != MenuVeg::none) rl->addWidget(new VegMark(d.veg, 14), 0, Qt::AlignTop);
            auto* texts = screenColumn(2);
            auto* name = new ZText(d.product.name, ZTextKind::bodyStrong);
            name->setMaxLines(2);
            QString price = ZFormat::money(d.product.price);
            if (d.soldOut) price += QStringLiteral(" · Sold out");
            auto* priceText = new ZText(price, ZTextKind::bodyMuted);
            texts->layout()->addWidget(name);
            texts->layout()->addWidget(priceText);
            rl->addWidget(texts, 1);
            if (d.soldOut) {
                // The effect covers the whole row, so photo, mark and texts fade together. The row
                // is its parent and takes it along when the list is replaced.
                auto* dim = new QGraphicsOpacityEffect(dishRow);
                dim->setOpacity(0.5);
                dishRow->setGraphicsEffect(dim);
            }
            card->add(dishRow);
        }
        list->layout()->addWidget(card);
    }
    replaceBlock(m_listHolder, m_list, list);
}
