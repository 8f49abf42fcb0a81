/*
 * Runs the page where the shop sets up its QR menu, marks dishes and publishes. The saved menu
 * settings are the one source of truth: edits go through save(), and the settings' changed signal
 * then redraws the card and the dishes. The dishes are read once; QrDishGrid paints them by hand
 * and takes their marks from the settings, while QrMenuForm hands its result back through a sheet.
 * Sold-out marks and the two switches are sent by themselves, but other dish edits only set
 * m_dirty until publish() runs. A publish stores its settings only after the service has accepted
 * them.
 */
#include "screens/online/qr_menu_screen.h"

#include "build_info.h"
#include "constants/site_links.h"
#include "data/product_images.h"
#include "net/whatsapp_service.h"
#include "online/online_exception.h"
#include "online/online_providers.h"
#include "output/document_share.h"
#include "output/pdf_service.h"
#include "output/print_service.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/settings_save.h"
#include "screens/common/share_providers.h"
#include "screens/common/shop_details.h"
#include "screens/online/online_blocks.h"
#include "screens/online/online_links.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_switch_look.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_flow.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QFile>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Where customers meet the shop's name and phone number.
const QString kOnTheMenu = QStringLiteral("on the QR menu");

// A null icon, the default, leaves the button with its label only.
ZButton* smallButton(const QString& label, ZButtonVariant variant, ZIcon icon = {}) {
    auto* b = new ZButton(label, variant, ZButtonSize::sm);
    if (!icon.isNull()) b->setIcon(icon);
    return b;
}

QString siteHost() { return QUrl(QString::fromUtf8(BuildInfo::siteUrl)).host(); }

// The link base of the table cards: the menu's address, or a sample before the first
// publish.
QString tableLinkBase(const MenuPageSettings& menu) {
    // Table codes can be made before anything is published. They then carry the sample address, so
    // cards printed at that stage do not lead to this shop's menu.
    const QString url = menu.url();
    if (!url.isEmpty()) return url;
    return SiteLinks::pageUrl(QStringLiteral("m"), QStringLiteral("your-hotel"));
}

}  // namespace

// ---- QrDishGrid

QrDishGrid::QrDishGrid(QWidget* parent) : QWidget(parent) {
    // Strong focus lets the grid take the keyboard by Tab as well as by click. Without it the
    // arrow, Space and Enter keys would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The number of columns depends on the width, and so does the height. This flag makes the
    // layout ask heightForWidth instead of relying on the one-column size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The cards are painted by hand, with no child widgets that could refresh themselves. A new
    // theme or a finished thumbnail therefore repaints the grid from here.
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    connect(ProductThumbs::instance(), &ProductThumbs::finished, this, qOverload<>(&QWidget::update));
}

int QrDishGrid::columnsFor(double width) {
    // n tiles need n widths and n - 1 gaps, so one gap is added to the width before dividing. With
    // tiles of 300 and a gap of 10, a width of 620 gives 630 / 310 = 2 columns with 10 to spare,
    // and 610 still gives 2. The clamp keeps one column on a very narrow page.
    return std::clamp(int((width + gap) / (tileWidth + gap)), 1, maxColumns);
}

int QrDishGrid::columns() const { return columnsFor(width()); }

void QrDishGrid::setDishes(const QList<MenuDish>* all, QList<int> shown) {
    // The list is compared by address, not by content. The grid keeps only the pointer, so the
    // caller's list must stay alive and in place for as long as it is shown.
    if (all == m_all && shown == m_shown) return;  // a change of the menu repaints its own cards
    m_all = all;
    m_shown = std::move(shown);
    // The current card is a position among the cards shown. When a shorter selection no longer has
    // that position, there is no current card until a key or a click sets one.
    if (m_current >= count()) m_current = -1;
    // Another number of cards can mean another number of rows, so the layout has to ask for the
    // height again before the repaint.
    updateGeometry();
    update();
}

void QrDishGrid::setMenu(const MenuPageSettings& menu) {
    // The old settings are kept for the comparison below, and the new ones are stored first so
    // that the repaint draws with them.
    const MenuPageSettings before = m_menu;
    m_menu = menu;
    if (!m_all) return;
    // Only the cards whose look changed are drawn again.
    for (int i = 0; i < count(); ++i) {
        const MenuDish& d = dish(i);
        // These are the settings that change a card's look: sold out, hidden by itself, hidden
        // through its category, and the veg mark. A new setting that paintCard draws from must be
        // added here too, or its cards stay stale until something else repaints them.
        const bool changed = before.soldOut.contains(d.id) != menu.soldOut.contains(d.id) ||
                             before.hidden.contains(d.id) != menu.hidden.contains(d.id) ||
                             before.hiddenCategories.contains(d.category) != menu.hiddenCategories.contains(d.category) ||
                             before.vegOf(d.id) != menu.vegOf(d.id);
        // The card's area is widened by 3 on each side so that the edge of its border is redrawn
        // along with it.
        if (changed) update(itemRect(i).toAlignedRect().adjusted(-3, -3, 3, 3));
    }
}

bool QrDishGrid::hiddenAt(int index) const {
    const MenuDish& d = dish(index);
    // A dish is off the menu by its own mark or through its category. The answer comes from the
    // settings handed to setMenu, not from the flags the dish was read with, which may be older.
    return m_menu.hidden.contains(d.id) || m_menu.hiddenCategories.contains(d.category);
}

bool QrDishGrid::soldOutAt(int index) const { return m_menu.soldOut.contains(dish(index).id); }

QString QrDishGrid::subtitleOf(int index) const {
    const MenuDish& d = dish(index);
    QString out = ZFormat::money(d.product.price);
    const MenuVeg veg = m_menu.vegOf(d.id);
    if (veg != MenuVeg::none) out += QStringLiteral(" · ") + VegMark::labelOf(veg);
    // Being off the menu wins over being sold out, so a dish with both marks reads only "not on
    // the menu". This matches toggle(), which ignores such a dish.
    if (hiddenAt(index))
        out += QStringLiteral(" · not on the menu");
    else if (soldOutAt(index))
        out += QStringLiteral(" · sold out");
    return out;
}

int QrDishGrid::heightForWidth(int width) const {
    const int cols = columnsFor(width);
    // Rounds up to whole rows. Seven dishes in 3 columns give (7 + 2) / 3 = 3 rows, so 3 card
    // heights and 2 gaps. With no dishes the result is 0 rows, and the check below keeps the
    // height from going negative by a gap.
    const int rows = (count() + cols - 1) / cols;
    return rows <= 0 ? 0 : int(std::ceil(rows * cardHeight + (rows - 1) * gap));
}

// The hint is one tile wide and as high as all cards in a single column. The real height follows
// from heightForWidth.
QSize QrDishGrid::sizeHint() const { return {int(tileWidth), heightForWidth(int(tileWidth))}; }

QRectF QrDishGrid::itemRect(int index) const {
    const int cols = columns();
    // What is left after the gaps is shared evenly, so cards grow to fill the row. At 620 wide
    // with 3 columns and a gap of 10, each is (620 - 20) / 3 = 200. Card 7 then sits in row 2,
    // column 1, counted from 0, and starts at x = 210.
    const double w = (width() - (cols - 1) * gap) / cols;
    const int r = index / cols, c = index % cols;
    return QRectF(c * (w + gap), r * (cardHeight + gap), w, cardHeight);
}

QRectF QrDishGrid::switchRect(int index) const {
    const QRectF box = itemRect(index);
    // The switch is 52 by 32 and ends 12 before the card's right edge. Painting and clicking both
    // use this rectangle, so moving it here keeps them in step.
    return QRectF(box.right() - 12 - 52, box.top() + 30, 52, 32);
}

int QrDishGrid::indexAt(const QPointF& pos) const {
    const int cols = columns();
    const double w = (width() - (cols - 1) * gap) / cols;
    // The division treats each card together with the gap after it as one cell. It only finds a
    // candidate: a point in the gap, or slightly left of or above the grid, where the cast rounds
    // towards 0, is turned down by the contains check below.
    const int c = int(pos.x() / (w + gap)), r = int(pos.y() / (cardHeight + gap));
    if (c < 0 || c >= cols || r < 0) return -1;
    const int index = r * cols + c;
    if (index >= count() || !itemRect(index).contains(pos)) return -1;
    return index;
}

void QrDishGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Counts the cards drawn in this one pass, so it starts again at 0 even when there is nothing
    // to draw.
    m_painted = 0;
    if (!m_all || count() == 0) return;
    const QRect exposed = event->rect();
    const int cols = columns();
    // Only the rows touched by the exposed area are visited, so scrolling a long menu does not
    // paint all of it. With cards of 90 and a gap of 10, an area from 250 to 450 covers rows 2 to
    // 4.
    const int firstRow = std::max(0, int(exposed.top() / (cardHeight + gap)));
    const int lastRow = int(exposed.bottom() / (cardHeight + gap));
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 0; c < cols; ++c) {
            const int index = r * cols + c;
            // The last row may be only partly filled. This leaves the inner loop only, and the
            // outer one is bounded by lastRow anyway.
            if (index >= count()) break;
            // Leaves out cards of a visited row that lie beside the exposed area, as when setMenu
            // asks for a single card.
            if (!itemRect(index).intersects(exposed)) continue;
            paintCard(p, index);
            ++m_painted;
        }
    emit framePainted();
}

void QrDishGrid::paintCard(QPainter& p, int index) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const MenuDish& d = dish(index);
    const QRectF box = itemRect(index);
    const bool hidden = hiddenAt(index);
    // Saved and restored around the card, because the fade of a hidden dish would otherwise carry
    // over to the cards painted after it.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (hidden) p.setOpacity(0.45);
    // The brand border needs both the current card and the keyboard focus, so it shows only while
    // the keys act on this grid.
    const bool focused = index == m_current && hasFocus();
    p.setPen(QPen(focused ? c.brand : c.border, focused ? 2 : 1));
    p.setBrush(c.surface);
    // The half-pixel inset puts a border of width 1 on whole pixels and keeps it inside the card.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    const QRectF photo(box.left() + 12, box.top() + (cardHeight - thumb) / 2, thumb, thumb);
    // Without a file lookup set, the photo is painted with no file. The pixel ratio is passed on
    // so that the picture can suit the screen's density.
    ProductPhoto::paint(p, photo, d.product.name, m_file ? m_file(d.product) : std::nullopt, devicePixelRatioF());
    const MenuVeg veg = m_menu.vegOf(d.id);
    // The mark is 14 wide and starts 11 before the photo's corner, so it stands out by 3 to the
    // right and below.
    if (veg != MenuVeg::none) VegMark::paint(p, QRectF(photo.right() - 11, photo.bottom() - 11, 14, 14), veg);
    const QRectF sw = switchRect(index);
    const double textLeft = photo.right() + 12;
    // The texts get the room between photo and switch, with 12 free on both sides. On a very
    // narrow card that would fall below zero, so it stops at 0.
    const double textWidth = std::max(0.0, sw.left() - 12 - textLeft);
    const ZTextStyle title = t.bodyStrong();
    const ZTextStyle sub = t.caption();
    // Title and subtitle are centred as one block. With a card of 92 and lines of 24 and 18, the
    // title starts (92 - 42) / 2 = 25 below the card's top.
    const double textTop = box.top() + (cardHeight - title.lineHeight() - sub.lineHeight()) / 2;
    title.draw(p, QRectF(textLeft, textTop, textWidth, title.lineHeight()), d.product.name);
    sub.draw(p, QRectF(textLeft, textTop + title.lineHeight(), textWidth, sub.lineHeight()), subtitleOf(index));
    const ZTextStyle caption = t.caption();
    // The caption spans 8 to 28 below the card's top, just over the switch, which starts at 30. It
    // reaches 20 further left than the switch because the words may need more than the switch's
    // 52.
    caption.draw(p, QRectF(sw.left() - 20, box.top() + 8, sw.width() + 20, 20), QStringLiteral("Sold out"),
                 Qt::AlignRight | Qt::AlignVCenter);
    zPaintSwitch(p, sw.topLeft(), soldOutAt(index) ? 1.0 : 0.0, !hidden, c);
    p.restore();
}

void QrDishGrid::setCurrent(int index) {
    if (count() == 0) return;
    // Keys may ask for a place before the first or after the last card, and the clamp turns that
    // into the nearest end. Callers can thus add or subtract without checking.
    const int next = std::clamp(index, 0, count() - 1);
    // The card left behind has to lose its focus border, so its area is repainted before m_current
    // moves on.
    if (m_current >= 0 && m_current < count()) update(itemRect(m_current).toAlignedRect().adjusted(-3, -3, 3, 3));
    m_current = next;
    const QRect r = itemRect(next).toAlignedRect();
    update(r.adjusted(-3, -3, 3, 3));
    // The page scrolls to the card.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (QWidget* inner = area->widget()) {
                const QPoint at = mapTo(inner, r.center());
                area->ensureVisible(at.x(), at.y(), r.width() / 2 + 8, r.height() / 2 + 8);
            }
            break;
        }
}

void QrDishGrid::toggle(int index) {
    // Space passes -1 when no card is current, and that is turned down here. A dish off the menu
    // cannot be marked sold out from the grid.
    if (index < 0 || index >= count() || hiddenAt(index)) return;
    // The grid only asks for the opposite state. The switch moves once the settings have changed
    // and come back through setMenu.
    emit soldOutToggled(dish(index).id, !soldOutAt(index));
}

void QrDishGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const int index = indexAt(event->position());
    if (index < 0) return;
    setFocus(Qt::MouseFocusReason);
    m_current = index;
    // The switch answers to clicks up to 6 outside its edges, which makes the target 64 by 44. A
    // near miss would otherwise open the dish's sheet.
    if (switchRect(index).adjusted(-6, -6, 6, 6).contains(event->position()))
        toggle(index);
    else
        emit dishTapped(dish(index).id);
}

void QrDishGrid::keyPressEvent(QKeyEvent* event) {
    const int cols = columns();
    const int at = m_current < 0 ? 0 : m_current;
    switch (event->key()) {
    // With no current card, the first press of Right or Down lands on card 0 rather than skipping
    // it.
    case Qt::Key_Right: setCurrent(m_current < 0 ? 0 : at + 1); return;
    case Qt::Key_Left: setCurrent(at - 1); return;
    // Moves by one row's worth of cards. With 7 dishes in 3 columns, Down from card 5 asks for 8
    // and ends on 6, the last one.
    case Qt::Key_Down: setCurrent(m_current < 0 ? 0 : at + cols); return;
    case Qt::Key_Up: setCurrent(at - cols); return;
    case Qt::Key_Space: toggle(m_current); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0 && m_current < count()) emit dishTapped(dish(m_current).id);
        return;
    // Other keys go on to the base class, so that Tab and the page's own keys keep working while
    // the grid has the focus.
    default: QWidget::keyPressEvent(event);
    }
}

// ---- QrMenuForm

QrMenuForm::QrMenuForm(const MenuPageSettings& menu, QWidget* parent)
    : QWidget(parent), m_menu(menu), m_tables(std::clamp(menu.tables, MenuPageSettings::minTables, MenuPageSettings::maxTables)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    // The fields start with the values of the settings passed in, so opening the form for a
    // published menu and publishing at once keeps its texts.
    m_slug = onlineField(QStringLiteral("Menu address"), QStringLiteral("green-leaf-meals"), menu.slug);
    m_slug->setAutofocus(true);
    m_link = new ZText(QString(), ZTextKind::caption);
    m_link->setObjectName(QStringLiteral("menuFormLink"));
    m_tagline = onlineField(QStringLiteral("One line about the place"), QStringLiteral("Kerala meals since 1998"), menu.tagline);
    m_address = onlineField(QStringLiteral("Address (optional)"), QStringLiteral("MG Road, Ernakulam"), menu.address);
    m_tableOrders = new ZToggleRow(QStringLiteral("Guests order from the table"), QStringLiteral("Off: the menu is only to look at"));
    m_tableOrders->setIcon(ZIcon("table_restaurant"), ZTone::brand);
    m_tableOrders->setValue(menu.tableOrders);
    m_fewer = new ZIconButton(ZIcon("remove"), QStringLiteral("Fewer"));
    m_more = new ZIconButton(ZIcon("add"), QStringLiteral("More"));
    m_count = new ZText(QString(), ZTextKind::h3);
    m_count->setObjectName(QStringLiteral("menuFormTables"));
    auto* label = new ZText(QStringLiteral("Tables"), ZTextKind::body);
    QWidget* tables = onlineRow({label, m_fewer, m_count, m_more}, 8);
    // The label takes the spare width and pushes the count and its buttons to the right. The cast
    // relies on onlineRow laying out its widgets with a QHBoxLayout.
    static_cast<QHBoxLayout*>(tables->layout())->setStretch(0, 1);
    m_publish = new ZButton(QStringLiteral("Publish"), ZButtonVariant::primary, ZButtonSize::lg);
    m_publish->setIcon(ZIcon("upload"));
    m_publish->setExpand(true);
    m_publish->setObjectName(QStringLiteral("menuFormPublish"));
    for (QWidget* w : QList<QWidget*>{m_slug, m_link, m_tagline, m_address, m_tableOrders, tables, m_publish}) l->addWidget(w);

    // Keeps the link under the address field in step with the typing.
    connect(m_slug, &ZTextField::changed, this, [this] { m_link->setText(linkLine()); });
    connect(m_fewer, &ZControl::clicked, this, [this] {
        // The count lives in m_tables and the label only shows it, so each step changes the number
        // first and then calls showTables().
        m_tables = std::max(MenuPageSettings::minTables, m_tables - 1);
        showTables();
    });
    connect(m_more, &ZControl::clicked, this, [this] {
        m_tables = std::min(MenuPageSettings::maxTables, m_tables + 1);
        showTables();
    });
    // Closing the sheet with the edited settings is the form's only output. It saves and sends
    // nothing itself, which is left to whoever opened the sheet.
    connect(m_publish, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, edited()); });
    // Enter in one of the text fields does the same as the Publish button.
    for (ZTextField* f : {m_slug, m_tagline, m_address})
        connect(f, &ZTextField::submitted, this, [this] { ZFeedback::closeSheet(this, edited()); });
    // The link and the count were created empty, so they are filled once here, when the fields
    // they read from exist.
    m_link->setText(linkLine());
    showTables();
}

void QrMenuForm::showTables() {
    m_count->setText(QString::number(m_tables));
    // Each button goes off at its own limit, so a click that could not change the number is not
    // offered.
    m_fewer->setEnabled(m_tables > MenuPageSettings::minTables);
    m_more->setEnabled(m_tables < MenuPageSettings::maxTables);
}

QString QrMenuForm::linkLine() const {
    const QString typed = m_slug->text();
    // Shows the address as typed, while edited() trims it and makes it lower case: "Green-Leaf "
    // shows with its capitals here but is handed over as "green-leaf".
    return siteHost() + QStringLiteral("/m/") + (typed.isEmpty() ? QStringLiteral("your-hotel") : typed);
}

MenuPageSettings QrMenuForm::edited() const {
    // Starts from the settings the form was opened with, so what it has no field for, such as
    // sold-out and hidden dishes, is carried along. An empty struct here would wipe those marks on
    // publish.
    MenuPageSettings next = m_menu;
    next.slug = m_slug->text().trimmed().toLower();
    next.tagline = m_tagline->text().trimmed();
    next.address = m_address->text().trimmed();
    next.tables = m_tables;
    next.tableOrders = m_tableOrders->value();
    return next;
}

// ---- QrMenuScreen

QString QrMenuScreen::countLine(const QList<MenuDish>& dishes, const MenuPageSettings& menu) {
    int shown = 0;
    // A dish hidden both by itself and through its category is left out once. With 10 dishes, a
    // hidden category of 3 and one of those 3 also hidden by itself, the line says 7 of 10.
    // Sold-out dishes still count as on the menu.
    for (const MenuDish& d : dishes)
        if (!menu.hidden.contains(d.id) && !menu.hiddenCategories.contains(d.category)) ++shown;
    return QStringLiteral("%1 of %2 on the menu · click one for veg / sold out / hide").arg(shown).arg(dishes.size());
}

QStringList QrMenuScreen::chipCategories(const QList<MenuDish>& dishes) {
    QStringList named;
    bool unnamed = false;
    // The set only makes the lookup quick. The list beside it keeps the categories in the order in
    // which they first appear.
    QSet<QString> seen;
    for (const MenuDish& d : dishes) {
        if (d.category.isEmpty()) {
            unnamed = true;
        } else if (!seen.contains(d.category)) {
            seen.insert(d.category);
            named << d.category;
        }
    }
    // Chips are worth showing only with at least two groups to choose between. Dishes all in
    // "Meals" give no chips; "Meals" plus dishes without a category give "All" and "Meals".
    // Unnamed dishes get no chip of their own and are found under "All", the empty string at the
    // front.
    if (named.size() + (unnamed ? 1 : 0) < 2) return {};
    return QStringList{QString()} + named;
}

QrMenuScreen::QrMenuScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("QrMenuScreen"));
    QWidget* column = screenColumn(12);
    m_cardHolder = screenColumn(0);
    m_header = new ZSectionHeader(QStringLiteral("Dishes"));
    m_header->setObjectName(QStringLiteral("dishesHeader"));
    m_chipsHolder = screenColumn(0);
    m_dishHolder = screenColumn(0);
    for (QWidget* w : {m_cardHolder, static_cast<QWidget*>(m_header), m_chipsHolder, m_dishHolder})
        column->layout()->addWidget(w);

    ZPageSpec spec;
    spec.title = QStringLiteral("QR menu");
    spec.scrollable = true;
    spec.maxWidth = 1040;
    // The base class was constructed as Deferred, so the column and its settings are handed over
    // here, before the holders are filled below.
    build(column, spec);

    // Stored changes come back to the page through this signal, also when they were made
    // elsewhere. The card and the dishes are then drawn from the same settings.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, [this] {
        showCard();
        showDishes();
    });
    showCard();
    showDishes();
    // The dishes are read once while the screen is open.
    whenResult(this, m_container.read(menuServiceProvider).dishes(menu()), [this](const QList<MenuDish>& dishes) {
        m_dishes = dishes;
        showDishes();
    });
}

MenuPageSettings QrMenuScreen::menu() const { return m_container.read(settingsProvider).state().menuPage; }

void QrMenuScreen::showCard() {
    const MenuPageSettings m = menu();
    const QString url = m.url();
    setSubtitle(url.isEmpty() ? QStringLiteral("Your menu on the web, a QR on every table") : OnlineLinks::withoutScheme(url));
    // The card is rebuilt whole from the settings and from m_busy, m_dirty and m_progress. Code
    // that changes one of the three calls showCard() afterwards, or the card keeps showing the old
    // state.
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->setObjectName(QStringLiteral("menuCard"));
    if (ZBanner* details = ShopDetails::banner(this, m_container, kOnTheMenu)) {
        card->add(details);
        card->body()->addSpacing(ZSpace::m);
    }
    // Without a link the menu counts as not set up, and the card offers only that. The photo
    // progress belongs to the other branch, so during a first publish the button's loading state
    // is the only sign of work.
    if (url.isEmpty()) {
        addSetUp(card);
    } else {
        addLinkRow(card, url);
        addMenuSwitches(card, m);
        if (m_progress) {
            auto* progress = new ZText(*m_progress, ZTextKind::caption);
            progress->setObjectName(QStringLiteral("menuProgress"));
            card->add(progress);
        }
        addMenuActions(card);
    }
    replaceBlock(m_cardHolder, m_card, card);
}

// A menu not yet set up: what it is, and "Set up and publish".
void QrMenuScreen::addSetUp(ZCard* card) {
    card->add(new ZText(QStringLiteral("Set up your menu"), ZTextKind::h3));
    card->body()->addSpacing(ZSpace::xxs);
    card->add(new ZText(QStringLiteral("Your dishes and prices go up on your own menu page. Print a QR for every table: "
                                       "guests scan it, see the menu and order — the order comes to zarvel here with the "
                                       "table number."),
                        ZTextKind::bodyMuted));
    card->body()->addSpacing(ZSpace::m);
    auto* setUpButton = new ZButton(QStringLiteral("Set up and publish"), ZButtonVariant::primary, ZButtonSize::md);
    setUpButton->setObjectName(QStringLiteral("menuSetUp"));
    setUpButton->setIcon(ZIcon("menu"));
    setUpButton->setExpand(true);
    setUpButton->setLoading(m_busy);
    // Switched off during a publish, so that a second one cannot be started on top of it.
    setUpButton->setEnabled(!m_busy);
    connect(setUpButton, &ZControl::clicked, this, &QrMenuScreen::setUp);
    card->add(setUpButton);
}

// The menu's link with Copy, Share and Open.
void QrMenuScreen::addLinkRow(ZCard* card, const QString& url) {
    auto* link = new ZText(OnlineLinks::withoutScheme(url), ZTextKind::bodyStrong);
    link->setObjectName(QStringLiteral("menuLink"));
    link->setMaxLines(1);
    auto* copy = new ZIconButton(ZIcon("content_copy"), QStringLiteral("Copy link"));
    auto* share = new ZIconButton(ZIcon("share"), QStringLiteral("Share"));
    auto* open = new ZIconButton(ZIcon("open_in_new"), QStringLiteral("Open the menu"));
    // The link is copied into the handlers. A new link arrives with a settings change, which
    // rebuilds the card and with it these handlers.
    connect(copy, &ZControl::clicked, this, [this, url] { OnlineLinks::copy(this, url); });
    connect(share, &ZControl::clicked, this, [this, url] {
        // The outcome of sharing is not used, so the handler is empty.
        whenDone(this, m_container.read(whatsAppServiceProvider).share(QStringLiteral("Our menu: ") + url, QStringLiteral("Menu")),
                 [](const QFuture<bool>&) {});
    });
    connect(open, &ZControl::clicked, this, [this, url] { OnlineLinks::open(this, m_container, url); });
    QWidget* linkRow = onlineRow({link, copy, share, open}, 4);
    static_cast<QHBoxLayout*>(linkRow->layout())->setStretch(0, 1);
    card->add(linkRow);
}

// The kitchen taking orders, and orders from the table.
void QrMenuScreen::addMenuSwitches(ZCard* card, const MenuPageSettings& m) {
    auto* kitchen = new ZToggleRow(m.open ? QStringLiteral("Kitchen taking orders") : QStringLiteral("Kitchen closed"),
                                   m.open ? QStringLiteral("Guests can order from the tables")
                                          : QStringLiteral("The menu shows; no one can order"));
    kitchen->setObjectName(QStringLiteral("menuOpen"));
    kitchen->setIcon(ZIcon("kitchen"), m.open ? ZTone::success : ZTone::neutral);
    kitchen->setValue(m.open);
    // The title and icon were chosen from the settings when the card was built, so the row reads
    // right again only after the next showCard().
    connect(kitchen, &ZToggleRow::toggled, this, [this](bool on) { setState(QStringLiteral("open"), on); });
    card->add(kitchen);
    auto* tableOrders = new ZToggleRow(QStringLiteral("Orders from the table"),
                                       m.tableOrders ? ZFormat::count(m.tables, QStringLiteral("table")) + QStringLiteral(" · orders come to Online orders")
                                                     : QStringLiteral("Off: a menu to look at; order with the waiter"));
    tableOrders->setObjectName(QStringLiteral("menuTableOrders"));
    tableOrders->setIcon(ZIcon("table_restaurant"), ZTone::brand);
    tableOrders->setValue(m.tableOrders);
    connect(tableOrders, &ZToggleRow::toggled, this, [this](bool on) { setState(QStringLiteral("tableOrders"), on); });
    card->add(tableOrders);
}

// Update menu (marked while changes wait), Table QR codes, Menu settings, See it as a
// guest and Orders.
void QrMenuScreen::addMenuActions(ZCard* card) {
    auto* update = smallButton(m_dirty ? QStringLiteral("Update menu · changes waiting") : QStringLiteral("Update menu"),
                               m_dirty ? ZButtonVariant::primary : ZButtonVariant::outline, ZIcon("sync"));
    update->setObjectName(QStringLiteral("menuUpdate"));
    update->setLoading(m_busy);
    update->setEnabled(!m_busy);
    // Called without settings, so publish() takes the saved ones. The Menu settings form passes
    // its own instead.
    connect(update, &ZControl::clicked, this, [this] { publish(); });
    auto* qrs = smallButton(QStringLiteral("Table QR codes"), ZButtonVariant::outline, ZIcon("qr_code_2"));
    qrs->setObjectName(QStringLiteral("menuTableQrs"));
    connect(qrs, &ZControl::clicked, this, &QrMenuScreen::tableQrs);
    auto* settings = smallButton(QStringLiteral("Menu settings"), ZButtonVariant::outline, ZIcon("tune"));
    settings->setObjectName(QStringLiteral("menuSettings"));
    // The form ends in a publish, so it is shut while one is running. The QR codes, the guest view
    // and the orders stay usable meanwhile.
    settings->setEnabled(!m_busy);
    connect(settings, &ZControl::clicked, this, &QrMenuScreen::setUp);
    auto* guest = smallButton(QStringLiteral("See it as a guest"), ZButtonVariant::outline, ZIcon("visibility"));
    guest->setObjectName(QStringLiteral("menuGuest"));
    connect(guest, &ZControl::clicked, this, [this] {
        // The navigator is looked up at the click, and without one around this page the button
        // does nothing.
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider).page(m_container, Route::qrMenuPreview, QStringLiteral("Your menu")));
    });
    auto* orders = smallButton(QStringLiteral("Orders"), ZButtonVariant::ghost, ZIcon("receipt_long"));
    orders->setObjectName(QStringLiteral("menuOrders"));
    connect(orders, &ZControl::clicked, this, [this] {
        if (ZNavigator* nav = ZNavigator::of(this))
            nav->push(m_container.read(screenRoutesProvider)
                          .page(m_container, Route::onlineOrdersScreen, QStringLiteral("Online orders")));
    });
    card->add(new ZFlow({update, qrs, settings, guest, orders}, 8));
}

void QrMenuScreen::showDishes() {
    const MenuPageSettings m = menu();
    m_header->setSubtitle(m_dishes ? countLine(*m_dishes, m) : QString());
    if (!m_dishes) {
        // Settings may change before the dishes arrive. The placeholder is put up only once, so
        // that such a change does not start it anew.
        if (!m_dishBlock) replaceBlock(m_dishHolder, m_dishBlock, new ZSkeletonRow);
        return;
    }
    const QStringList categories = chipCategories(*m_dishes);
    // A chosen category that is no longer offered falls back to "All", as the page would otherwise
    // filter by a name without a chip.
    if (!categories.contains(m_category)) m_category.clear();
    // The chips and the category switch are rebuilt only when the categories differ. A plain
    // settings change keeps the widgets, so the click that caused it does not destroy the switch
    // it came from.
    if (categories != m_chipsShown || !m_chipsBlock) {
        m_chipsShown = categories;
        QWidget* block = screenColumn(8);
        // Cleared before the new block is made, because with no categories no chips follow and
        // showCategory() must not touch the old ones.
        m_chips = nullptr;
        if (!categories.isEmpty()) {
            QList<ZChoice> options;
            for (const QString& name : categories) options.append({name, name.isEmpty() ? QStringLiteral("All") : name, {}});
            m_chips = new ZFilterChips(options);
            m_chips->setObjectName(QStringLiteral("menuChips"));
            m_chips->setSelected(m_category);
            connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) { chooseCategory(v.toString()); });
            block->layout()->addWidget(m_chips);
        }
        m_categoryToggle = new ZToggleRow(QString(), QStringLiteral("Off: the whole category is left off (groceries in a hotel)"));
        m_categoryToggle->setObjectName(QStringLiteral("menuCategoryToggle"));
        m_categoryToggle->setIcon(ZIcon("category"), ZTone::brand);
        connect(m_categoryToggle, &ZToggleRow::toggled, this, [this](bool on) {
            // The name is read at the click and copied into the change, so the save stays tied to
            // that category even if another chip is chosen before it is applied.
            const QString name = m_category;
            // Hiding a category keeps the marks of its single dishes. Switching it on again brings
            // back the earlier choice, with dishes hidden by themselves still hidden.
            save([name, on](MenuPageSettings& s) {
                if (on)
                    s.hiddenCategories.erase(name);
                else
                    s.hiddenCategories.insert(name);
            }, true);
        });
        block->layout()->addWidget(m_categoryToggle);
        // With no chips there is no category to switch off either, so the block is squeezed to
        // nothing and leaves no empty strip.
        if (categories.isEmpty()) block->setFixedHeight(ZSpace::none);
        replaceBlock(m_chipsHolder, m_chipsBlock, block);
    }
    showCategory();
}

void QrMenuScreen::showCategory() {
    const MenuPageSettings m = menu();
    if (m_chips) m_chips->setSelected(m_category);
    if (m_categoryToggle) {
        // The switch belongs to one named category, so it disappears under "All".
        m_categoryToggle->setVisible(!m_category.isEmpty());
        m_categoryToggle->setTitle(m_category + QStringLiteral(" on the menu"));
        m_categoryToggle->setValue(!m.hiddenCategories.contains(m_category));
    }
    QList<int> shown;
    // Collects positions in m_dishes and not copies, which is what the grid expects. The list must
    // have been read by now; both callers check that before they come here.
    for (qsizetype i = 0; i < m_dishes->size(); ++i)
        if (m_category.isEmpty() || (*m_dishes)[i].category == m_category) shown << int(i);
    if (shown.isEmpty()) {
        // The empty state takes the grid's place in the holder, so the pointer is dropped first
        // and the next non-empty selection makes a new grid.
        m_grid = nullptr;
        m_gridShown = false;
        replaceBlock(m_dishHolder, m_dishBlock,
                     new ZEmptyState(ZIcon("menu"), QStringLiteral("No dishes yet"),
                                     QStringLiteral("Add your dishes in Products with a price; they show here."), ZTone::brand));
        return;
    }
    if (!m_grid) {
        m_grid = new QrDishGrid;
        m_grid->setObjectName(QStringLiteral("dishGrid"));
        const ProductImages& images = m_container.read(productImagesProvider);
        // The image store is held by reference and must outlive the grid. A product without an
        // image gives no file, and the photo is then painted without one.
        m_grid->setImageFile([&images](const MenuProduct& p) -> std::optional<QString> {
            if (!p.hasImage()) return std::nullopt;
            return images.file(p.imagePath);
        });
        connect(m_grid, &QrDishGrid::dishTapped, this, &QrMenuScreen::openDish);
        connect(m_grid, &QrDishGrid::soldOutToggled, this, &QrMenuScreen::setSoldOut);
        replaceBlock(m_dishHolder, m_dishBlock, m_grid);
    }
    // The grid is kept between calls. For the same dishes setDishes() does nothing, and setMenu()
    // repaints just the cards whose marks changed, so one click does not redraw the whole menu.
    m_grid->setMenu(m);
    m_grid->setDishes(&*m_dishes, shown);
}

void QrMenuScreen::chooseCategory(const QString& category) {
    m_category = category;
    if (m_dishes) showCategory();
}

void QrMenuScreen::save(std::function<void(MenuPageSettings&)> change, bool dirty) {
    // The change is a function applied to the settings handed over at saving time, not a finished
    // copy. Two quick edits to different dishes thus both survive, as each alters only its own
    // entry.
    whenResult(this, saveSettings(this, m_container.read(settingsProvider), [change](const AppSettings& s) {
                   AppSettings next = s;
                   change(next.menuPage);
                   return next;
               }),
               [this, dirty](bool stored) {
                   // The menu counts as changed only when the settings were really stored. The
                   // card is rebuilt just for the step from unmarked to marked, since later edits
                   // would not alter the button.
                   if (stored && dirty && !m_dirty) {
                       m_dirty = true;
                       showCard();
                   }
               });
}

void QrMenuScreen::setSoldOut(const QString& key, bool soldOut) {
    save([key, soldOut](MenuPageSettings& s) {
        if (soldOut)
            s.soldOut.insert(key);
        else
            s.soldOut.erase(key);
    }, false);
    // Sold-out marks have to reach guests quickly, so they are sent without a click on "Update
    // menu". That is why the save above does not mark the menu as waiting.
    sendSoldOutSoon();
}

void QrMenuScreen::sendSoldOutSoon() {
    // No address means the menu was never published, so there is nothing online to bring up to
    // date.
    if (menu().slug.isEmpty()) return;
    delete m_soldOutTimer.data();  // a run of changes goes out once, after the last
    // The delay hangs on an object of its own, so that it can be dropped without touching the
    // screen. Being a child of the screen, it also goes when the screen does. Three quick toggles
    // start the wait three times and send once.
    m_soldOutTimer = new QObject(this);
    m_container.read(appTimersProvider).after(m_soldOutTimer, std::chrono::milliseconds(soldOutDelayMs), [this] {
        // This code runs on behalf of that object, so it is removed later and not in the middle of
        // its own call.
        m_soldOutTimer->deleteLater();
        // The settings are read when the delay is over, so the send carries all marks made up to
        // then.
        const AppSettings s = m_container.read(settingsProvider).state();
        // Without the shop's name and phone the menu waits for the publish by hand, which says why.
        if (!ShopDetails::missing(s.profile).isEmpty()) {
            m_dirty = true;
            showCard();
            return;
        }
        whenDone(this, m_container.read(menuServiceProvider).publish(s.menuPage, s.profile.businessName, s.profile.mobile),
                 [this](const QFuture<MenuService::Published>& done) {
                     if (errorOf(done)) {
                         m_dirty = true;  // "changes waiting" offers the publish by hand
                         showCard();
                     }
                 });
    });
}

void QrMenuScreen::setState(const QString& field, bool value) {
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("change the menu")),
               [this, field, value](bool ok) {
                   // The switch has already moved under the click. Rebuilding the card puts it
                   // back to the saved state when the check is refused.
                   if (!ok) return showCard();
                   // Read after the check, which may have taken a while, so that changes stored in
                   // the meantime are not overwritten.
                   MenuPageSettings next = menu();
                   // The field is matched by name, and anything other than "open" is taken as the
                   // table orders. A third switch would need its own case here.
                   if (field == QLatin1String("open"))
                       next.open = value;
                   else
                       next.tableOrders = value;
                   // Not marked as waiting, because the new state is sent just below. With no
                   // address yet, saving is all there is to do.
                   save([next](MenuPageSettings& s) { s = next; }, false);
                   if (next.slug.isEmpty()) return;
                   const QString name = m_container.read(settingsProvider).state().profile.businessName;
                   whenDone(this, m_container.read(menuServiceProvider).setState(next, name),
                            [this](const QFuture<nlohmann::ordered_json>& done) {
                                // Called for the message it shows on an error. The setting stays
                                // saved either way.
                                ZFailure::failed(this, done, {});
                            });
               });
}

void QrMenuScreen::publish(const std::optional<MenuPageSettings>& next) {
    whenResult(this, ShopDetails::readyToPublish(this, m_container, kOnTheMenu, QStringLiteral("publish the menu")),
               [this, next](bool ok) {
                   if (!ok) return;
                   // Fixed here for the whole run: what is sent is also what gets stored at the
                   // end.
                   const MenuPageSettings settings = next.value_or(menu());
                   const BusinessProfile profile = m_container.read(settingsProvider).state().profile;
                   // Set only after the check has passed, so a refusal leaves the buttons usable.
                   // The card is redrawn at once to show the loading state.
                   m_busy = true;
                   m_progress.reset();
                   showCard();
                   // The progress function is held by the service and may be called after the page
                   // was closed. The guarded pointer turns such a call into nothing.
                   QPointer<QrMenuScreen> self(this);
                   QFuture<MenuService::Published> published = m_container.read(menuServiceProvider)
                       .publish(settings, profile.businessName, profile.mobile, [self](int done, int total) {
                           if (!self) return;
                           self->m_progress = QStringLiteral("Photos %1 of %2").arg(done).arg(total);
                           self->showCard();
                       });
                   whenDone(this, published, [this, settings](const QFuture<MenuService::Published>& done) {
                       // Cleared first, before success and failure part ways, so that the buttons
                       // come back in both cases.
                       m_busy = false;
                       m_progress.reset();
                       if (const std::exception_ptr error = errorOf(done)) {
                           showCard();
                           // An error from the online service may bring its own sentence, which is
                           // shown alone. Other errors get the "Could not publish" text in front.
                           if (const std::optional<QString> refused = ZFailure::sentenceOf<OnlineException>(error))
                               ZFeedback::error(this, *refused);
                           else
                               ZFailure::show(this, QStringLiteral("Could not publish: "), error);
                           return;
                       }
                       const MenuService::Published result = done.result();
                       MenuPageSettings stored = settings;
                       // The address the service answers with is the one to keep, even where it
                       // differs from the one typed.
                       stored.slug = result.slug;
                       const int items = result.items;
                       // Saved only now, so a failed publish leaves the earlier settings as they
                       // were, and the form's new values are not kept.
                       whenResult(this, saveSettings(this, m_container.read(settingsProvider), [stored](const AppSettings& s) {
                                      AppSettings n = s;
                                      n.menuPage = stored;
                                      return n;
                                  }),
                                  [this, items](bool stored) {
                                      // The mark for waiting changes goes only if the result was
                                      // also stored. When saving fails, neither the mark is
                                      // cleared nor success reported.
                                      if (stored) m_dirty = false;
                                      showCard();
                                      if (stored) ZFeedback::success(this, QStringLiteral("Menu published · ") + ZFormat::count(items, QStringLiteral("dish"), QStringLiteral("dishes")));
                                  });
                   });
               });
}

void QrMenuScreen::setUp() {
    // The shop's name and phone go up with the menu: they are there before the form opens,
    // so that nothing typed in it is lost to a refusal.
    whenResult(this, ShopDetails::ready(this, m_container, kOnTheMenu), [this](bool complete) {
        if (!complete) return;
        auto* form = new QrMenuForm(menu());
        ZSheetOptions options;
        options.subtitle = ShopDetails::line(m_container.read(settingsProvider).state().profile);
        options.scrollable = true;
        whenResult(this, ZFeedback::sheet<MenuPageSettings>(this, form, QStringLiteral("Your QR menu"), options),
                   [this](const std::optional<MenuPageSettings>& next) {
                       // Closing the sheet in another way gives no settings, and then nothing is
                       // saved or sent.
                       if (next) publish(*next);
                   });
    });
}

void QrMenuScreen::tableQrs() {
    const AppSettings settings = m_container.read(settingsProvider).state();
    const MenuPageSettings m = settings.menuPage;
    const QString base = tableLinkBase(m);
    const DocumentShare docs = shopDocuments(m_container);
    // Everything the work needs is copied in beforehand, since it runs in the background, where
    // the page and the container must not be touched.
    const std::function<QFuture<SharedFile>()> make = [settings, m, base, docs] {
        return inBackground([settings, m, base, docs] {
            const QByteArray bytes =
                PdfService().tableQrs(settings, m.tables, m.tableOrders, [base](int t) { return SiteLinks::withTable(base, t); });
            return docs.write(QStringLiteral("Table-QR-codes.pdf"), bytes);
        });
    };
    whenDone(this, ZFeedback::withBlocking<SharedFile>(this, QStringLiteral("Making the QR codes…"), make),
             [this, docs, tables = m.tables](const QFuture<SharedFile>& done) {
                 if (ZFailure::failed(this, done, QStringLiteral("Could not make the QR codes: "))) return;
                 const SharedFile file = done.result();
                 auto* content = screenColumn(8);
                 auto* print = new ZListRow(QStringLiteral("Print"), QStringLiteral("On an A4 printer (or save as PDF)"));
                 print->setObjectName(QStringLiteral("qrPrint"));
                 print->setIcon(ZIcon("print"), ZTone::brand);
                 print->setTappable(true);
                 auto* share = new ZListRow(QStringLiteral("Share the PDF"), QStringLiteral("To a print shop on WhatsApp, or save it"));
                 share->setObjectName(QStringLiteral("qrShare"));
                 share->setIcon(ZIcon("share"), ZTone::accent);
                 share->setTappable(true);
                 content->layout()->addWidget(print);
                 content->layout()->addWidget(share);
                 // The rows only close the sheet with a word for the choice. The work starts in
                 // the answer below, after the sheet has closed.
                 connect(print, &ZControl::clicked, content, [content] { ZFeedback::closeSheet(content, QStringLiteral("print")); });
                 connect(share, &ZControl::clicked, content, [content] { ZFeedback::closeSheet(content, QStringLiteral("share")); });
                 ZSheetOptions options;
                 options.subtitle = ZFormat::count(tables, QStringLiteral("table")) + QStringLiteral(" · six to an A4 page");
                 whenResult(this, ZFeedback::sheet<QString>(this, content, QStringLiteral("Table QR codes"), options),
                            [this, docs, file](const std::optional<QString>& choice) {
                                // Dismissed without a choice: the PDF has been written, but it is
                                // neither printed nor shared.
                                if (!choice) return;
                                if (*choice == QLatin1String("share")) {
                                    whenDone(this, docs.share(file, QStringLiteral("Table QR codes"), std::nullopt,
                                                              QStringLiteral("Table QR codes")),
                                             [](const QFuture<void>&) {});
                                    return;
                                }
                                // Printing reads back the file made above, so paper and shared PDF
                                // come from the same document.
                                QFile f(file.path);
                                if (!f.open(QIODevice::ReadOnly)) {
                                    ZFeedback::error(this, QStringLiteral("Could not make the QR codes: ") + f.errorString());
                                    return;
                                }
                                whenDone(this, m_container.read(printServiceProvider).printPdf(f.readAll(), QStringLiteral("Table QR codes")),
                                         [this](const QFuture<bool>& printed) {
                                             ZFailure::failed(this, printed, {});
                                         });
                            });
             });
}

void QrMenuScreen::openDish(const QString& key) {
    // The key is looked up again in the list, and an unknown one opens nothing.
    if (!m_dishes) return;
    const auto it = std::find_if(m_dishes->begin(), m_dishes->end(), [&](const MenuDish& d) { return d.id == key; });
    if (it == m_dishes->end()) return;
    const MenuDish dish = *it;
    auto* content = screenColumn(10);
    content->setObjectName(QStringLiteral("dishSheet"));
    auto* markLabel = new ZText(QStringLiteral("Mark"), ZTextKind::label);
    // Each chip carries the number of its mark, which the handler below turns back into the enum.
    auto* marks = new ZFilterChips({{int(MenuVeg::none), VegMark::labelOf(MenuVeg::none), {}},
                                    {int(MenuVeg::veg), VegMark::labelOf(MenuVeg::veg), {}},
                                    {int(MenuVeg::nonveg), VegMark::labelOf(MenuVeg::nonveg), {}},
                                    {int(MenuVeg::egg), VegMark::labelOf(MenuVeg::egg), {}}});
    marks->setObjectName(QStringLiteral("dishMarks"));
    marks->setWrap(true);
    auto* soldOut = new ZToggleRow(QStringLiteral("Sold out"), QStringLiteral("Guests see it greyed out and cannot order it"));
    soldOut->setObjectName(QStringLiteral("dishSoldOut"));
    soldOut->setIcon(ZIcon("block"), ZTone::danger);
    auto* onMenu = new ZToggleRow(QStringLiteral("On the menu"), QStringLiteral("Off: guests do not see it"));
    onMenu->setObjectName(QStringLiteral("dishOnMenu"));
    onMenu->setIcon(ZIcon("visibility"), ZTone::brand);
    for (QWidget* w : QList<QWidget*>{markLabel, marks, soldOut, onMenu}) content->layout()->addWidget(w);
    // The sheet's rows are filled from the settings and not from the dish as read. It runs once
    // now and again on each change, so a mark set elsewhere shows here too.
    const auto show = [this, marks, soldOut, onMenu, key] {
        const MenuPageSettings m = menu();
        marks->setSelected(int(m.vegOf(key)));
        soldOut->setValue(m.soldOut.contains(key));
        // Shows the dish's own mark only. A dish can be on here and still be off the menu through
        // its category.
        onMenu->setValue(!m.hidden.contains(key));
    };
    show();
    // Tied to the sheet's content, so the connection ends together with the widgets it fills.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, content, show);
    connect(marks, &ZFilterChips::chosen, content, [this, key](const QVariant& v) {
        const MenuVeg mark = MenuVeg(v.toInt());
        // The veg mark and the visibility below wait for the next publish, so both mark the menu
        // as changed. Sold out goes its own way through setSoldOut().
        save([key, mark](MenuPageSettings& s) { s = s.withVeg(key, mark); }, true);
    });
    connect(soldOut, &ZToggleRow::toggled, content, [this, key](bool on) { setSoldOut(key, on); });
    connect(onMenu, &ZToggleRow::toggled, content, [this, key](bool on) {
        save([key, on](MenuPageSettings& s) {
            if (on)
                s.hidden.erase(key);
            else
                s.hidden.insert(key);
        }, true);
    });
    ZSheetOptions options;
    options.subtitle = ZFormat::money(dish.product.price);
    // Each row saves as soon as it is used, so the sheet has no result to wait for.
    whenDone(this, ZFeedback::sheet<bool>(this, content, dish.product.name, options), [](const QFuture<std::optional<bool>>&) {});
}
