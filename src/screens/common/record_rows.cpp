/*
 * Draws a record row (face or icon, two lines of text, amount and pill) and builds the lists and
 * widgets that show it. A delegate asks its look function for each row, then adds the separator,
 * hover state and focus ring around RecordRow::paint. The painted row and the widget version take
 * their right end from the same trailOf, so amount and pill follow the same rules in both.
 */
#include "screens/common/record_rows.h"

#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_amount_trail.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_chip.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QListView>
#include <QPainter>
#include <cmath>

namespace {

constexpr double kLead = 38;
constexpr double kSide = 12;

// The end of `look`'s row: the amount over the pill.
ZAmountTrail::Look trailOf(const RecordRowLook& look) {
    ZAmountTrail::Look out;
    // A ready-made text wins over the formatted amount, but shows only when an amount is set as
    // well.
    if (look.amount) out.amount = look.amountText.isEmpty() ? ZFormat::money(*look.amount) : look.amountText;
    out.color = look.amountColor;
    out.struck = look.struck;
    if (look.pill) out.pill = ZPill::Look{look.pill->text, look.pill->tone, {}, false, true};
    return out;
}

}  // namespace

// ---- RecordRow ----

void RecordRow::paint(QPainter& p, const QRectF& row, const RecordRowLook& look, bool hover, const ZColors& c) {
    const ZTextStyles t(c);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // `selected` has three states: unset outside selection, false for an unticked row, true for a
    // ticked one. Only a ticked row is tinted here, and its tint wins over the hover one.
    if (hover || look.selected.value_or(false)) {
        p.setPen(Qt::NoPen);
        QColor ink = c.brand;
        ink.setAlphaF(look.selected.value_or(false) ? ZTokens::selectionOpacity / 2 : ZTokens::highlightOpacity);
        p.setBrush(ink);
        p.drawRoundedRect(row.adjusted(2, 2, -2, -2), 12, 12);
    }
    // `inner` is the space still free. The lead takes the left, then the mark and the trail or
    // chevron take the right, and the text gets the rest. For a row from 0 to 400 with a trail 80
    // wide: 12 to 388, then 62 to 388 after the lead, then 62 to 296, leaving 234 for the text.
    QRectF inner = row.adjusted(kSide, 0, -kSide, 0);
    const double mid = inner.center().y();
    const QRectF lead(inner.left(), mid - kLead / 2, kLead, kLead);
    if (look.avatar)
        ZAvatar::paintFace(p, lead, *look.avatar, {}, false, c);
    else
        ZIconTile::paint(p, lead, look.icon, look.tone, false, 0, c);
    inner.setLeft(lead.right() + 12);
    // Tests that a value is there, not that it is true, so unticked rows get their empty mark too.
    if (look.selected) {
        const QRectF mark(inner.right() - SelectMark::size, mid - SelectMark::size / 2, SelectMark::size, SelectMark::size);
        SelectMark::paint(p, mark, *look.selected ? 1 : 0, c);
        inner.setRight(mark.left() - 10);
    }
    const ZAmountTrail::Look end = trailOf(look);
    const double trail = ZAmountTrail::widthOf(end, c);
    if (trail > 0) {
        const QRectF box(inner.right() - trail, inner.top(), trail, inner.height());
        // The amount ends 2 above the middle and the pill starts 2 below it; either one alone is
        // centred.
        if (look.amount && look.pill) {
            ZAmountTrail::amountStyle(t, c, end)
                .draw(p, QRectF(box.left(), mid - 24, box.width(), 22), end.amount, Qt::AlignRight | Qt::AlignVCenter);
            const QSizeF size = ZPill::sizeOf(*end.pill);
            ZPill::paint(p, QPointF(box.right() - size.width(), mid + 2), *end.pill, c);
        } else if (look.amount) {
            ZAmountTrail::amountStyle(t, c, end)
                .draw(p, QRectF(box.left(), mid - 11, box.width(), 22), end.amount, Qt::AlignRight | Qt::AlignVCenter);
        } else {
            // The pill is read unchecked here, which relies on widthOf giving 0 when there is
            // neither an amount nor a pill.
            const QSizeF size = ZPill::sizeOf(*end.pill);
            ZPill::paint(p, QPointF(box.right() - size.width(), mid - size.height() / 2), *end.pill, c);
        }
        inner.setRight(box.left() - 12);
    } else if (look.chevron && !look.selected) {
        ZIcon("chevron_right").paint(p, QRectF(inner.right() - 20, mid - 10, 20, 20), 20, c.textFaint);
        // 20 for the icon and 8 of gap before the text.
        inner.setRight(inner.right() - 28);
    }
    // A very narrow row can leave less than nothing, so the width stops at 0.
    const double w = std::max(0.0, inner.width());
    t.bodyStrong().draw(p, QRectF(inner.left(), mid - 22, w, 22), look.title);
    t.caption().draw(p, QRectF(inner.left(), mid + 1, w, 20), look.subtitle);
    p.restore();
}

QWidget* RecordRow::trail(const RecordRowLook& look) { return new ZAmountTrail(trailOf(look)); }

QListView* RecordRow::listView(const QString& objectName, int rows) {
    auto* list = new QListView;
    list->setObjectName(objectName);
    list->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate gives every row the same height; the view can then measure one
    // row for all.
    list->setUniformItemSizes(true);
    // Without tracking, the view gets mouse moves only while a button is down, and rows would not
    // light up on hover.
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Room for `rows` whole rows before the list has to scroll.
    list->setMinimumHeight(int(rows * height));
    return list;
}

ZListRow* RecordRow::widget(const RecordRowLook& l, std::function<void()> onTap) {
    auto* row = new ZListRow(l.title, l.subtitle);
    row->setIcon(l.icon, l.tone);
    row->setTrailing(trail(l));
    row->setTappable(true);
    QObject::connect(row, &ZControl::clicked, row, std::move(onTap));
    return row;
}

PagedPageList* RecordRow::pageList(const QString& objectName, QAbstractItemModel* model, RecordRowDelegate::LookAt look,
                                   PagedPageList::Openable openable) {
    auto* list = new PagedPageList(int(height));
    list->setObjectName(objectName);
    // A model without an owner is deleted with the list; one that has a parent stays with it.
    if (!model->parent()) model->setParent(list);
    list->setModel(model);
    // Copied here before the move on the next line, so the order matters. The same test decides
    // which rows open and which light up under the mouse.
    list->setOpenable(openable);
    list->setItemDelegate(new RecordRowDelegate(std::move(look), list, std::move(openable)));
    return list;
}

// ---- RecordRowDelegate ----

RecordRowDelegate::RecordRowDelegate(LookAt look, QObject* parent, Hoverable hoverable)
    : QStyledItemDelegate(parent), m_look(std::move(look)), m_hoverable(std::move(hoverable)) {}

QSize RecordRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), int(RecordRow::height));
}

void RecordRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const std::optional<RecordRowLook> look = m_look(index.row());
    // A row with no look stays blank, without even its separator.
    if (!look) return;
    const ZColors& c = ZTheme::colors();
    const QRectF r = option.rect;
    if (index.row() > 0) {
        painter->save();
        painter->setPen(QPen(c.border, 1));
        painter->drawLine(QPointF(r.left() + kSide, r.top() + 0.5), QPointF(r.right() - kSide, r.top() + 0.5));
        painter->restore();
    }
    // Without a test of its own, the delegate lets every row light up.
    const bool hover = (option.state & QStyle::State_MouseOver) && (!m_hoverable || m_hoverable(index.row()));
    RecordRow::paint(*painter, r, *look, hover, c);
    if ((option.state & QStyle::State_HasFocus) && ZFocusVisible::keyboard()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(c.brand, ZTokens::focusWidth));
        painter->setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path is inset by half the width plus 1. With a
        // width of 2, the ring lies 1 to 3 inside the row's edge and is not cut off.
        const double h = ZTokens::focusWidth / 2;
        painter->drawRoundedRect(r.adjusted(h + 1, h + 1, -h - 1, -h - 1), 12, 12);
        painter->restore();
    }
}
