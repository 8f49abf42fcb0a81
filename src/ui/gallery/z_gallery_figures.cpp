/*
 * Builds the gallery's cards for figures, states, a chart, selection, photos and tiles, all from
 * made-up data. A section function fills a body widget and returns it wrapped by
 * ZGallery::titled(). Most only lay out components with chosen values, but two do more. The
 * selection card connects a paged model to a selection bar and an action bar, and its connections
 * must exist before the first rows are picked. The photo card draws a picture into a temporary
 * folder, which it removes when the body is destroyed.
 */
#include "ui/gallery/z_gallery_figures.h"

#include "data/product_images.h"
#include "ui/components/z_amount_trail.h"
#include "ui/components/z_chart.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_spinner.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/components/z_tiles.h"
#include "ui/gallery/z_gallery.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"
#include "widgets/selection.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

QWidget* zGalleryFiguresSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    ZHeroMetric::Spec hero;
    hero.label = QStringLiteral("Today's sales");
    hero.icon = ZIcon("payments");
    // The number travels with its formatter, so the text is made from the value and not stored
    // next to it. Cash 30120 and UPI 18130.5 in the strip below add up to this 48250.5, so change
    // the three together.
    hero.counted = ZCounted{48250.5, [](double v) { return ZFormat::money(v); }};
    hero.caption = QStringLiteral("+12% on last Monday");
    hero.pill = new ZPill(QStringLiteral("Live"), ZTone::success);
    // Each entry has its text and then the plain number behind it. Nothing here ties the two, so
    // they must be kept equal by hand.
    hero.strip = new ZMetricStrip({{QStringLiteral("Bills"), QStringLiteral("142"), 142},
                                   {QStringLiteral("Cash"), ZFormat::money(30120), 30120},
                                   {QStringLiteral("UPI"), ZFormat::money(18130.5), 18130.5}},
                                  true);
    column->addWidget(new ZHeroMetric(hero));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // This tile gets a callback that does nothing and the next one gets none, so both forms stand
    // side by side.
    tiles->addWidget(new ZStatTile(QStringLiteral("Khata due"), ZFormat::money(12840), ZIcon("account_balance_wallet"),
                                   ZTone::warning, QStringLiteral("18 customers"), [] {}));
    tiles->addWidget(new ZStatTile(QStringLiteral("Low on stock"), QStringLiteral("23"), ZIcon("inventory_2"),
                                   ZTone::danger, QStringLiteral("Reorder soon")));
    column->addLayout(tiles);
    // The average follows from the hero figures: 48250.5 over 142 bills is about 339.8.
    column->addWidget(new ZMetricStrip({{QStringLiteral("Items"), QStringLiteral("1,204"), 1204},
                                        {QStringLiteral("Average bill"), ZFormat::money(339.8), 339.8}}));
    // A strip with a single entry, the smallest case.
    column->addWidget(new ZMetricStrip({{QStringLiteral("One figure"), QStringLiteral("7"), 7}}));
    column->addWidget(new ZBarLine({QStringLiteral("Rent"), 110, 1, 8, &ZColors::brand, ZFormat::money(12000), 84}));
    // The bar's length is a share of the largest expense, worked out by hand: 4200 of 12000 is
    // 0.35, and Rent above has the full 1.
    column->addWidget(new ZBarLine({QStringLiteral("Tea & food"), 110, 0.35, 8, &ZColors::brand, ZFormat::money(4200), 84}));
    // The amount is negative but the share stays positive; the loss is told by the sign in the
    // text and by the danger colour.
    column->addWidget(new ZBarLine({QStringLiteral("Mar"), 46, 0.6, 12, &ZColors::danger, ZFormat::money(-2500), 92,
                                    &ZColors::danger, true}));
    return ZGallery::titled(QStringLiteral("Figures"), body);
}

QWidget* zGalleryStatesSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No bills yet"),
                                  QStringLiteral("Bills you save show up here."), ZTone::brand, true);
    empty->setAction(QStringLiteral("New sale"));
    // A set height gives the state a known box to centre in; the column would otherwise decide its
    // height.
    empty->setFixedHeight(240);
    column->addWidget(empty);
    auto* error = new ZErrorState({}, true);
    error->setFixedHeight(200);
    column->addWidget(error);
    column->addWidget(new ZSkeletonRow);
    column->addWidget(new ZSkeletonRow);
    auto* short_ = new ZEmptyState(ZIcon("search"), QStringLiteral("No matches"),
                                   QStringLiteral("Try another name or scan the barcode."));
    short_->setFixedHeight(120);
    column->addWidget(short_);
    auto* spinner = new ZSpinner(28, 3);
    spinner->setFixedHeight(64);
    column->addWidget(spinner);
    // Takes up spare height, so that the samples stay at the top if the card is made taller than
    // its content.
    column->addStretch(1);
    return ZGallery::titled(QStringLiteral("States"), body);
}

QWidget* zGalleryChartSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    QList<ZBarDatum> days;
    // Holds the awkward cases among normal days: the highest value comes twice in a row, on days 6
    // and 7, and day 12 has no sales at all.
    const double sales[] = {8200, 9400, 7100, 12850, 11020, 15900, 15900, 6400, 9900, 10250, 13300, 0, 4200, 8800};
    // The bound must equal the number of values in sales, since nothing else guards the index. The
    // bill counts are made up from the index: the fourth day, i = 3, reads "4 Dec · 29 bills".
    for (int i = 0; i < 14; ++i)
        days << ZBarDatum{QString::number(i + 1), sales[i], QStringLiteral("%1 Dec · %2 bills").arg(i + 1).arg(20 + i * 3)};
    auto* chart = new ZBarChart;
    chart->setData(days);
    chart->select(3);
    column->addWidget(chart);
    auto* empty = new ZBarChart;
    empty->setPlotHeight(60);
    // A chart without data, to show what it draws when there are no bars.
    empty->setData({});
    column->addWidget(empty);
    column->addStretch(1);
    return ZGallery::titled(QStringLiteral("Chart"), body);
}

// Shows selecting rows in a paged list. The two loaders stand in for a data source, the model
// keeps the selection, and sync() copies its state to the bar and the actions whenever it changes.
QWidget* zGallerySelectionSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body, 8);
    // Static, so the loaders below can use it without capturing it, even where std::min() takes it
    // by reference.
    static constexpr int total = 240;
    auto* bar = new SelectionBar;
    column->addWidget(bar);
    // A list of made-up rows read in pages, as the product list is.
    auto count = [](QObject*, std::function<void(const AsyncValue<int>&)> onChange) {
        // The answer is delivered inside the call, before the function returns. The count never
        // changes afterwards, so an empty subscription is enough.
        AsyncValue<int> v;
        v.setData(total);
        onChange(v);
        return ProviderSubscription();
    };
    auto page = [](QObject*, int page, std::function<void(const AsyncValue<QList<QString>>&)> onChange) {
        QList<QString> names;
        // Pages count from 0 and the last one is cut off at total. With a page size of 100, for
        // example, page 2 would hold indexes 200 to 239, named Product 201 to Product 240.
        for (int i = page * PagedListModel::pageSize; i < std::min(total, (page + 1) * PagedListModel::pageSize); ++i)
            names << QStringLiteral("Product %1").arg(i + 1, 3, 10, QLatin1Char('0'));
        AsyncValue<QList<QString>> v;
        v.setData(names);
        onChange(v);
        return ProviderSubscription();
    };
    auto roles = [](const QString& name, int role) -> QVariant {
        if (role == Qt::DisplayRole) return name;
        if (role == ZListRowDelegate::SubtitleRole) return QStringLiteral("₹40.00 / pc");
        if (role == Qt::DecorationRole) return QVariant::fromValue(ZIcon("inventory_2"));
        // An invalid QVariant is Qt's way of saying that there is no data for a role.
        return {};
    };
    auto* view = new PagedListView;
    // The view is passed as the parent of the model and of the delegate, so both go when the view
    // goes.
    auto* model = new PagedRowModel<QString>(count, page, roles, view);
    view->setItemDelegate(new PagedRowDelegate(new ZListRowDelegate, 64, view));
    view->setModel(model);
    // Room for four rows of the 64 given to the delegate above; change both numbers together.
    view->setFixedHeight(4 * 64);
    column->addWidget(new ZText(countLabel(total, QStringLiteral("product"), QStringLiteral("products")), ZTextKind::caption));
    column->addWidget(view);
    auto* actions = new SelectionActions({{ZIcon("local_offer"), QStringLiteral("Labels"), {}},
                                          {ZIcon("category"), QStringLiteral("Category"), {}},
                                          {ZIcon("delete"), QStringLiteral("Delete"), {}, true}},
                                         false);
    column->addWidget(actions);
    column->addWidget(new SelectionActions({{ZIcon("print"), QStringLiteral("Print labels"), {}}}, false));
    // Reads everything from the model each time and keeps no count of its own. With two rows
    // picked the bar gets 2 and the row count, and the actions are enabled; with none picked they
    // are disabled.
    const auto sync = [bar, model, actions] {
        bar->setCounts(int(model->selectedRows().size()), model->rowCount());
        actions->setActionsEnabled(!model->selectedRows().isEmpty());
    };
    QObject::connect(model, &PagedListModel::selectionChanged, bar, sync);
    QObject::connect(bar, &SelectionBar::selectAllRequested, model, [model] {
        // The same request works both ways: with all rows selected it clears them, otherwise it
        // selects the rest. Using >= means that an empty list takes the clearing branch.
        if (model->selectedRows().size() >= model->rowCount())
            model->clearSelection();
        else
            model->selectAll();
    });
    QObject::connect(bar, &SelectionBar::closeRequested, view, [view] { view->setSelecting(false); });
    // Selection starts only now because sync() is never called directly. The changes made here
    // reach the bar and the actions through the connections above; made earlier, they would leave
    // both without their first state.
    model->setSelecting(true);
    model->toggle(0);
    model->toggle(2);
    column->addWidget(new PickMoreHint);
    return ZGallery::titled(QStringLiteral("Selection"), body);
}

QWidget* zGalleryPhotosSection() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // A photo made for the gallery, in a folder that lives as long as the section.
    auto* dir = new QTemporaryDir;
    auto* images = new ProductImages(dir->path());
    QObject::connect(body, &QObject::destroyed, [dir, images] {
        // The image store goes first, since it was given a path inside the folder that the next
        // line removes.
        delete images;
        delete dir;
    });
    // Without a folder from init() no picture is drawn, yet the photo widgets below are still
    // made.
    if (const auto folder = images->init()) {
        QImage photo(640, 480, QImage::Format_RGB32);
        QPainter p(&photo);
        QLinearGradient g(0, 0, 640, 480);
        g.setColorAt(0, QColor(0xF4, 0xA2, 0x61));
        g.setColorAt(1, QColor(0xE7, 0x6F, 0x51));
        // A new QImage starts with undefined pixels, so the gradient must cover the whole picture
        // before the circle goes on top.
        p.fillRect(photo.rect(), g);
        p.setBrush(QColor(0xFF, 0xF3, 0xE0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(320, 240), 150, 150);
        // Painting must be finished before the image is written out.
        p.end();
        photo.save(QDir(*folder).filePath(QStringLiteral("mango.jpg")));
    }
    // One file at three sizes, to compare how it scales and crops.
    for (const double size : {40.0, 56.0, 72.0}) {
        auto* photo = new ProductPhoto(QStringLiteral("Alphonso Mango"), QStringLiteral("mango.jpg"), size);
        photo->setImages(images);
        row->addWidget(photo, 0, Qt::AlignVCenter);
    }
    // No file name at all, so only the product's name is there to draw from.
    row->addWidget(new ProductPhoto(QStringLiteral("Basmati Rice 5kg"), std::nullopt, 56), 0, Qt::AlignVCenter);
    // Names a file that this section never writes, to show a photo whose file is missing.
    auto* missing = new ProductPhoto(QStringLiteral("Toor Dal"), QStringLiteral("gone.jpg"), 56);
    missing->setImages(images);
    row->addWidget(missing, 0, Qt::AlignVCenter);
    // Neither a name nor a file, the barest case.
    row->addWidget(new ProductPhoto(QString(), std::nullopt, 56), 0, Qt::AlignVCenter);
    row->addStretch(1);
    return ZGallery::titled(QStringLiteral("Photos"), body);
}

QWidget* zGalleryTilesSection() {
    auto* body = new QWidget;
    auto* column = ZGallery::column(body);
    column->addWidget(new ZText(QStringLiteral("Floor tiles: free, busy, a KOT to send"), ZTextKind::caption));
    auto* floor = new QHBoxLayout;
    floor->setSpacing(8);
    // A local table of looks, read by position, so the order of its fields must match the rows
    // below.
    const struct {
        ZIcon icon;
        QString number;
        QString amount;
        QString caption;
        bool busy;
        bool marked;
    } places[] = {
        {ZIcon("table_restaurant"), QStringLiteral("4"), {}, QStringLiteral("Free"), false, false},
        {ZIcon("table_restaurant"), QStringLiteral("7"), ZFormat::money(640), QStringLiteral("3 items · 12 min"), true, false},
        {ZIcon("takeout_dining"), QStringLiteral("P2"), ZFormat::money(180), QStringLiteral("KOT to send"), true, true},
    };
    for (const auto& place : places) {
        auto* tile = new ZFloorTile;
        // The marked value fills the last two fields of the look, so the KOT tile sets both and
        // the other two tiles set neither.
        tile->setLook({place.icon, place.number, place.amount, place.caption, place.busy, place.marked, place.marked});
        floor->addWidget(tile, 1);
    }
    column->addLayout(floor);
    column->addWidget(new ZText(QStringLiteral("Tool tiles: plain, with a badge, busy"), ZTextKind::caption));
    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    tools->addWidget(new ZToolTile(ZTool(QStringLiteral("Bills"), ZIcon("receipt_long"), ZTone::brand, [] {}), false));
    tools->addWidget(new ZToolTile(ZTool(QStringLiteral("Online orders"), ZIcon("shopping_bag"), ZTone::accent, [] {},
                                         QStringLiteral("3")),
                                   false));
    // This tool has no callback, and the empty badge is there only to reach the last argument,
    // which makes the tile busy.
    tools->addWidget(new ZToolTile(ZTool(QStringLiteral("Expenses & profit"), ZIcon("savings"), ZTone::success, {},
                                         {}, true),
                                   false));
    tools->addStretch(1);
    column->addLayout(tools);
    column->addWidget(new ZText(QStringLiteral("Amount trails: with a pill, cancelled, in a colour"), ZTextKind::caption));
    auto* trails = new QHBoxLayout;
    trails->setSpacing(24);
    trails->addWidget(new ZAmountTrail({ZFormat::money(4350), nullptr, false,
                                        ZPill::Look{QStringLiteral("Owe ₹3,350"), ZTone::warning, {}, false, true}}));
    // The third field is what marks an amount as cancelled; the pill only says so in words.
    trails->addWidget(new ZAmountTrail({ZFormat::money(190), nullptr, true,
                                        ZPill::Look{QStringLiteral("Cancelled"), ZTone::neutral, {}, false, true}}));
    // This trail has no pill and so is shorter than its neighbours. Aligning it to the top keeps
    // its amount level with theirs instead of centred in the row.
    trails->addWidget(new ZAmountTrail({u'+' + ZFormat::money(4350), &ZColors::danger, false, std::nullopt}), 0, Qt::AlignTop);
    trails->addStretch(1);
    column->addLayout(trails);
    return ZGallery::titled(QStringLiteral("Tiles"), body);
}
