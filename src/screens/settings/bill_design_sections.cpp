/*
 * Supplies the editing widgets for the bill design: a gallery of ready designs, the list of parts
 * in bill order, a sheet for one part, the lines and items, the logo, and the shop's own lines.
 * Apart from the gallery they share one BillDesignDraft: a handler copies the current design,
 * changes it and hands it to set(), and the changed() signal then makes the listening widgets
 * reread the draft. The gallery never touches the draft; it reports a click through picked() and
 * updates when its refresh() is called. Sections hold the draft by reference, so it must outlive
 * them, while the part sheet checks its pointer before use.
 */
#include "screens/settings/bill_design_sections.h"

#include "constants/brand.h"
#include "platform/file_picker.h"
#include "printing/bill_logo.h"
#include "printing/bill_paper.h"
#include "screens/common/screen_blocks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_reorder_list.h"
#include "ui/components/z_slider.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/bill_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace {

// In pixels. After the half-pixel inset and 10 px of padding above and below, a picture has 75 px
// of height to fill.
constexpr int kLogoHeight = 96;

// Space between two gallery cards, and also the margin left beside a card that is scrolled into
// view on focus.
constexpr int kCardGap = ZSpace::m;

QString partLabel(BillPart part) { return toLabel(part); }

// The key of the reorder list's row for the n-th entry of a part (entries beyond the first
// only occur in a stored list that names a part twice).
QString partKey(BillPart part, int occurrence) {
    // The first entry keeps the bare name, so BillPartsSection::row() can look it up with
    // toName(part). A second entry (occurrence 1) gets the name with "#2" added, and moved() tells
    // repeats apart by that "#".
    return occurrence == 0 ? toName(part) : toName(part) + QStringLiteral("#") + QString::number(occurrence + 1);
}

// Row keys in bill order: keys[i] belongs to d.parts[i], and both refresh() and moved() of the
// parts section rely on that match.
QStringList partKeys(const BillDesign& d) {
    QStringList keys;
    // One counter for each part, indexed by the enum's value, so the values of BillPart must run
    // from 0 to billPartCount - 1.
    std::array<int, billPartCount> seen{};
    // The counter is raised after its old value is used: the parts logo, tax, logo are seen as
    // occurrences 0, 0, 1, so only the last key carries a "#2".
    for (const PartStyle& s : d.parts) keys << partKey(s.part, seen[size_t(s.part)]++);
    return keys;
}

// Each choice carries the enum's integer. The handlers cast it back with PartSize(v.toInt()) and
// the refreshes select by the same integer, so the two must stay in step.
QList<ZChoice> sizeChoices() {
    QList<ZChoice> out;
    for (PartSize s : {PartSize::small, PartSize::normal, PartSize::large, PartSize::huge})
        out.append({int(s), toLabel(s), ZIcon()});
    return out;
}

ZText* fieldCaption(const QString& text) { return new ZText(text, ZTextKind::label); }

// A vertical box of `children` without margins.
QVBoxLayout* stack(QWidget* owner, const QList<QWidget*>& children, int spacing = ZSpace::none) {
    // Giving the layout an owner installs it there, and adding a widget makes it a child of that
    // owner. That is why callers can create the children without a parent and never delete them.
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(ZSpace::noMargins);
    box->setSpacing(spacing);
    for (QWidget* w : children) box->addWidget(w);
    return box;
}

// The logo on a white box 96 px high, fitted.
class LogoPicture : public QWidget {
public:
    LogoPicture() { setFixedHeight(kLogoHeight); }
    // A null image is allowed and leaves just the empty white box.
    void setImage(QImage image) {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a pixel inwards on each side, so that the 1 px outline falls on whole pixels and is
        // not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(ZTheme::colors().border, 1));
        p.setBrush(BillPaper::paper());
        p.drawRoundedRect(box, 12, 12);
        if (m_image.isNull()) return;
        const QRectF room = box.adjusted(12, 10, -12, -10);
        // Keeps the proportions and also enlarges small pictures: 200 x 100 in a room of 300 x 75
        // becomes 150 x 75, which the next line centres.
        const QSizeF fit = QSizeF(m_image.size()).scaled(room.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(room.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), m_image);
    }

private:
    QImage m_image;
};

}  // namespace

// ---- BillDesignDraft ----

BillDesignDraft::BillDesignDraft(BillDesign design, bool units, QObject* parent)
    : QObject(parent), m_design(std::move(design)), m_units(units) {}

// Replaces the whole working design; the units flag stays as it was unless one is passed. The
// design is taken by value, so a caller may pass the draft's own design back in, as the units
// switch does. changed() goes out even when nothing differs, so a listener that writes to its
// widget or to the draft needs its own check against going round in circles.
void BillDesignDraft::set(BillDesign design, std::optional<bool> units) {
    m_design = std::move(design);
    if (units) m_units = *units;
    emit changed();
}

// ---- BillDesignTexts ----

bool BillDesignTexts::written(const QString& text) { return !text.trimmed().isEmpty(); }

// Works on a copy: the given design stays untouched, and the part's size, side and boldness are
// kept while its switch changes.
BillDesign BillDesignTexts::withPartOn(const BillDesign& design, BillPart part, bool on) {
    return design.withPart(part, [on](PartStyle s) {
        s.on = on;
        return s;
    });
}

// Takes the look of a ready design without losing what the shop has added. The logo and its width
// always come from the working design, the own lines only when asked for. The gallery asks without
// them, so its pictures do not depend on that text and need not be redrawn while it is typed.
BillDesign BillDesignTexts::fromReady(const BillDesign& ready, const BillDesign& working, bool ownLines) {
    BillDesign d = ready;
    d.logoPng = working.logoPng;
    d.logoWidth = working.logoWidth;
    // A logo that was carried over is switched on even where the ready design hides it; without a
    // logo the ready design's own switch stands.
    if (!d.logoPng.isEmpty()) d = withPartOn(d, BillPart::logo, true);
    if (ownLines) {
        d.customText = working.customText;
        // Blank text is still copied but does not switch the part on.
        if (written(d.customText)) d = withPartOn(d, BillPart::customText, true);
    }
    return d;
}

// Tells the owner what a part still needs, or on which bills it appears; nullopt means there is
// nothing to point out and the row can show its style instead. The GSTIN and tax hints are given
// whatever the settings hold.
std::optional<QString> BillDesignTexts::partHint(BillPart part, const BillDesign& working, const AppSettings& settings) {
    const QString wordsRow = QStringLiteral("Add it in Shop name, address, header and footer");
    switch (part) {
        case BillPart::logo:
            // The logo and the own lines are looked up in the working design, so their hints go
            // away as soon as they are added, before anything is saved. The other hints read the
            // stored settings.
            if (working.logoPng.isEmpty()) return QStringLiteral("Add a logo below");
            break;
        case BillPart::address:
            if (settings.profile.addressLine().isEmpty()) return QStringLiteral("Add the address in Shop profile");
            break;
        case BillPart::gstin: return QStringLiteral("On GST bills, when the shop has a GSTIN");
        case BillPart::headerNote:
            if (!written(settings.receiptHeaderNote)) return wordsRow;
            break;
        case BillPart::footer:
            if (!written(settings.receiptFooter)) return wordsRow;
            break;
        case BillPart::customText:
            if (!written(working.customText)) return QStringLiteral("Type them below");
            break;
        case BillPart::upiQr:
            // Both are needed, a ready UPI setup and the switch for printing the code, so one of
            // them missing is enough for the hint.
            if (!settings.upiReady() || !settings.printUpiQr) return QStringLiteral("Turn on the UPI QR in Settings → UPI");
            break;
        case BillPart::tax: return QStringLiteral("On GST bills");
        default: break;
    }
    return std::nullopt;
}

QString BillDesignTexts::sideWord(PartAlign align) {
    switch (align) {
        case PartAlign::left: return QStringLiteral("left");
        case PartAlign::center: return QStringLiteral("middle");
        case PartAlign::right: return QStringLiteral("right");
    }
    // Reached only by a value outside the three sides, for instance one cast from a bad number;
    // the word is then empty.
    return {};
}

// The first match wins: a hidden part says so and gives no hint, a hint takes the place of the
// style, and only then come size, side and boldness. A bold, centred part with no hint reads as
// its size label followed by " · middle · bold".
QString BillDesignTexts::partLine(const PartStyle& style, const BillDesign& working, const AppSettings& settings) {
    if (!style.on) return QStringLiteral("Hidden");
    if (auto hint = partHint(style.part, working, settings)) return *hint;
    return toLabel(style.size) + QStringLiteral(" · ") + sideWord(style.align) +
           (style.bold ? QStringLiteral(" · bold") : QString());
}

// ---- BillDesignCard ----

BillDesignCard::BillDesignCard(const BillDesign& design, QWidget* parent)
    : ZControl(parent), m_id(design.id), m_name(design.name) {
    setObjectName(QStringLiteral("design_") + design.id);
    // A fixed size keeps the layout from stretching the card, whose picture and name are painted
    // at fixed places.
    setFixedSize(sizeHint());
}

QString BillDesignCard::accessibleText() const { return m_name + QStringLiteral(" design"); }

// On screen only colour, weight and border mark the chosen card, so the choice is also told to
// screen readers. The selectable flag is set on the other cards too, to say that they can be
// chosen.
void BillDesignCard::addAccessibleState(QAccessible::State& state) const {
    state.selectable = true;
    state.selected = m_selected;
}

// The picture is drawn into a thumbWidth by thumbHeight rectangle whatever its own size, so other
// proportions would come out distorted.
void BillDesignCard::setThumbnail(QImage image) {
    m_thumb = std::move(image);
    update();
}

void BillDesignCard::setSelected(bool selected) {
    // The gallery calls this for each card on every refresh; without the check all of them would
    // repaint each time.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

// Covers the picture only and leaves out the name below it.
QRectF BillDesignCard::ringRect() const { return QRectF(0, 0, thumbWidth, thumbHeight); }

void BillDesignCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ZColors& c = ZTheme::colors();
    const QRectF thumb(0, 0, thumbWidth, thumbHeight);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 12, 12);
    // The rounded clip must end before the name is drawn: the name lies below the picture and
    // would be clipped away.
    p.save();
    p.setClipPath(clip);
    // Paper first, so that a card whose thumbnail has not been set yet looks like a blank bill.
    p.fillRect(thumb, BillPaper::paper());
    if (!m_thumb.isNull()) p.drawImage(thumb, m_thumb);
    p.restore();
    paintInk(p, thumb, 12);
    const double border = m_selected ? 2.5 : 1;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? c.brand : c.border, border));
    // A pen draws half its width to each side of the line. Moving the outline in by that half,
    // 1.25 px for the selected card's 2.5, keeps the outer edge on the picture's edge instead of
    // outside the widget.
    p.drawRoundedRect(thumb.adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
    const ZTextStyles t(c);
    const ZTextStyle name = t.label().withColor(m_selected ? c.brand : c.text).withWeight(m_selected ? 700 : 600);
    name.draw(p, QRectF(0, thumbHeight + 6, thumbWidth, name.lineHeight()), m_name, Qt::AlignHCenter | Qt::AlignVCenter);
}

// ---- BillDesignGallery ----

BillDesignGallery::BillDesignGallery(Sample sample, QWidget* parent) : QWidget(parent), m_sample(std::move(sample)) {
    setObjectName(QStringLiteral("readyDesigns"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The row keeps its own width and scrolls sideways; a resizable one would be fitted to the
    // viewport. It also means that the scroll area does not size the row, hence adjustSize() once
    // the cards are in.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(ZSpace::xxs, ZSpace::xxs, ZSpace::xxs, ZSpace::xxs);
    line->setSpacing(kCardGap);
    for (const BillDesign& d : BillDesigns::all()) {
        auto* card = new BillDesignCard(d);
        // Lets eventFilter() notice when a card gets the focus.
        card->installEventFilter(this);
        // Only the id is captured and the design is looked up at the click. An id that is no
        // longer known emits nothing.
        connect(card, &ZControl::clicked, this, [this, id = d.id] {
            if (auto ready = BillDesigns::byId(id)) emit picked(*ready);
        });
        line->addWidget(card);
        m_cards << card;
    }
    row->adjustSize();
    // The scroll area takes ownership of the row and, through it, of the cards in m_cards.
    m_scroll->setWidget(row);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(ZSpace::noMargins);
    box->addWidget(m_scroll);
    setFixedHeight(rowHeight);
}

// Null when no card has that id, so callers must check.
BillDesignCard* BillDesignGallery::card(const QString& id) const {
    for (BillDesignCard* c : m_cards)
        if (c->designId() == id) return c;
    return nullptr;
}

// Marks the chosen card every time, but draws the thumbnails anew only when the logo, its width or
// the paper's columns changed, because each one means laying out a whole bill. The columns serve
// only as part of the key here: they are not passed to the sample function, which has to know the
// paper itself.
void BillDesignGallery::refresh(const BillDesign& working, int cols) {
    for (BillDesignCard* c : m_cards) c->setSelected(c->designId() == working.id);
    const Key key{working.logoPng, working.logoWidth, cols};
    if (m_key == key) return;
    m_key = key;
    const QList<BillDesign>& ready = BillDesigns::all();
    // Card i was made from ready design i, so one index serves both lists.
    for (qsizetype i = 0; i < ready.size() && i < m_cards.size(); ++i)
        m_cards[i]->setThumbnail(thumbnail(BillDesignTexts::fromReady(ready[i], working, false)));
}

QImage BillDesignGallery::thumbnail(const BillDesign& design) const {
    // Laid out so that the bill's card is 300 px wide, then scaled to the thumbnail's width
    // from the top; the rest is cut off.
    BillView view(m_sample(design), false);
    // Room for the card's shadow on each side: a card 300 px wide needs a view of 312.
    const int shadow = 6;
    const int width = layoutWidth + 2 * shadow;
    // The view is never shown and sits in no layout, so nothing else would size it; cardRect()
    // below depends on this size.
    view.resize(width, view.heightForWidth(width));
    // Rises once per bill laid out, so it stands still when refresh() finds its key unchanged.
    ++m_layouts;
    const double scale = double(BillDesignCard::thumbWidth) / layoutWidth;
    const double dpr = devicePixelRatioF();
    // Holds real pixels: on a screen with a ratio of 2 the image is twice as wide and high.
    // Setting the ratio on it next lets the painter go on in logical pixels.
    QImage image(QSize(BillDesignCard::thumbWidth, BillDesignCard::thumbHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, and a short bill may not reach the bottom of the
    // thumbnail.
    image.fill(BillPaper::paper());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    const QRectF card = view.cardRect();
    // How much of the full-size bill the thumbnail's height covers. At a scale of 0.4, for
    // example, a height of 150 takes 375 px of the bill; rounding up avoids a blank strip at the
    // bottom.
    const int shown = int(std::ceil(BillDesignCard::thumbHeight / scale));
    view.render(&p, QPoint(-int(card.left()), -int(card.top())),
                QRegion(int(card.left()), int(card.top()), layoutWidth, shown), QWidget::DrawChildren);
    return image;
}

// Brings a card reached by keyboard into view, with a gap beside it. The event is only observed:
// it goes on to the base class, so the card still handles its own focus.
bool BillDesignGallery::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        if (auto* w = qobject_cast<QWidget*>(watched)) m_scroll->ensureWidgetVisible(w, kCardGap, 0);
    return QWidget::eventFilter(watched, event);
}

// ---- BillPartRow ----

BillPartRow::BillPartRow(BillPart part, QWidget* parent) : ZControl(parent), m_part(part) {
    setObjectName(QStringLiteral("part_") + toName(part));
    m_switch = new ZSwitch(this);
    // Mouse events pass through the switch to the row, which decides by position whether the
    // switch was meant. The switch itself only displays the value.
    m_switch->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString BillPartRow::accessibleText() const { return partLabel(m_part); }

// Size, side and boldness reach the row only through the line's text, so comparing the switch and
// the line is enough to know whether anything visible changed.
void BillPartRow::setPart(const PartStyle& style, const QString& line) {
    if (style.on == m_on && line == m_line) return;
    m_on = style.on;
    m_line = line;
    m_switch->setValue(m_on);
    update();
}

// A click on the switch asks for the opposite value, and any other activation goes to the base
// class. m_on is not changed here: the new value comes back from the draft through setPart(), so
// the row never shows something the draft does not hold.
void BillPartRow::activate() {
    if (m_onSwitch) {
        emit switched(!m_on);
        return;
    }
    ZControl::activate();
}

void BillPartRow::mouseReleaseEvent(QMouseEvent* event) {
    // The target is 8 px larger on each side, so a switch of 40 x 24 reacts within 56 x 40. The
    // flag is raised only while the base class handles the release, for activate() to read; left
    // standing, it would make a later activation by keyboard flip the switch.
    m_onSwitch = m_switch->geometry().adjusted(-8, -8, 8, 8).contains(event->position().toPoint());
    ZControl::mouseReleaseEvent(event);
    m_onSwitch = false;
}

// Space flips the switch, while other keys are left to the base class. Space held with Ctrl, Alt
// or Shift does not count.
void BillPartRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A held key repeats, and without this check the part would flicker on and off. The event
        // is accepted even when nothing is emitted, so that it does not travel on to a parent
        // widget.
        if (!event->isAutoRepeat() && isActive()) emit switched(!m_on);
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

// The switch is in no layout, so it is placed by hand, 12 px from the right edge and centred in
// height. In a row 400 wide, a switch 50 wide starts at 338.
void BillPartRow::resizeEvent(QResizeEvent* event) {
    ZControl::resizeEvent(event);
    const QSize s = m_switch->sizeHint();
    m_switch->setGeometry(width() - s.width() - 12, (height() - s.height()) / 2, s.width(), s.height());
}

void BillPartRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    paintInk(p, QRectF(rect()).adjusted(0, 2, 0, -2), 12);
    const ZTextStyles t(c);
    const ZTextStyle title = t.body().withWeight(600).withColor(m_on ? c.text : c.textFaint);
    const ZTextStyle sub = t.caption();
    // The text starts at 4 and ends 12 px before the switch: with the switch at 338 that leaves
    // 322. The lower bound of 10 keeps the width positive in a very narrow row.
    const double textWidth = std::max(10.0, m_switch->geometry().left() - 12.0 - 4.0);
    const double total = title.lineHeight() + 2 + sub.lineHeight();
    const double top = (height() - total) / 2;
    title.draw(p, QRectF(4, top, textWidth, title.lineHeight()), partLabel(m_part));
    sub.draw(p, QRectF(4, top + title.lineHeight() + 2, textWidth, sub.lineHeight()), m_line);
}

// ---- BillPartsSection ----

BillPartsSection::BillPartsSection(BillDesignDraft& draft, const SettingsController& settings, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_settings(settings) {
    setObjectName(QStringLiteral("partsSection"));
    auto* header = new ZSectionHeader(QStringLiteral("What shows on the bill"),
                                      QStringLiteral("Drag to change the order. Click a part for its size and side."));
    auto* card = new ZCard(ZCardTone::plain, 6);
    m_list = new ZReorderList;
    m_list->setObjectName(QStringLiteral("parts"));
    card->add(m_list);
    stack(this, {header, card}, 8);
    connect(m_list, &ZReorderList::moved, this, &BillPartsSection::moved);
    connect(&m_draft, &BillDesignDraft::changed, this, &BillPartsSection::refresh);
    // The hints in the rows depend on the shop's address, notes and UPI settings, so a change
    // there must update them even though the draft is the same.
    connect(&m_settings, &SettingsController::changed, this, &BillPartsSection::refresh);
    refresh();
}

// Finds a part's first entry only, since later ones have a "#" in their key; null when the part is
// not listed.
BillPartRow* BillPartsSection::row(BillPart part) const { return qobject_cast<BillPartRow*>(m_list->row(toName(part))); }

// Brings the list in line with the draft by the smallest step that does it: equal keys leave the
// rows alone, the same keys in another order move the existing rows, and a different set of keys
// rebuilds the list. The text and switch of every row are then updated.
void BillPartsSection::refresh() {
    const BillDesign& d = m_draft.design();
    const QStringList keys = partKeys(d);
    // Row moves made from here must not be taken for the owner's dragging: while this is set,
    // moved() returns without editing the draft.
    m_syncing = true;
    if (m_list->keys() != keys) {
        QStringList have = m_list->keys();
        QStringList want = keys;
        // Sorted copies tell whether both lists hold the same keys regardless of order, counting
        // repeats.
        have.sort();
        want.sort();
        if (have == want) {
            // Works from the top down: after step i the rows 0 to i are final, because later steps
            // only take rows from further below. Going from B, C, A to A, B, C, the first step
            // already puts everything right.
            for (qsizetype i = 0; i < keys.size(); ++i) m_list->moveRow(keys[i], int(i));
        } else {
            m_list->clear();
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const BillPart part = d.parts[i].part;
                auto* row = new BillPartRow(part);
                // The handlers capture the part and not its index, which would be wrong after the
                // first reordering.
                connect(row, &ZControl::clicked, this, [this, part] { emit partOpened(part); });
                connect(row, &BillPartRow::switched, this, [this, part](bool on) {
                    m_draft.set(BillDesignTexts::withPartOn(m_draft.design(), part, on));
                });
                m_list->addRow(keys[i], partLabel(part), row);
            }
        }
    }
    m_syncing = false;
    const AppSettings& settings = m_settings.state();
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (auto* row = qobject_cast<BillPartRow*>(m_list->row(keys[i])))
            row->setPart(d.parts[i], BillDesignTexts::partLine(d.parts[i], d, settings));
}

// Carries a drag over into the draft. The draft still has the old order at this point, so the old
// position is read from it and the new one comes from the list.
void BillPartsSection::moved(const QString& key, int to) {
    if (m_syncing) return;
    const BillDesign& d = m_draft.design();
    const int from = int(partKeys(d).indexOf(key));
    if (from < 0 || from == to) return;
    const BillPart part = d.parts[from].part;
    if (!key.contains(QLatin1Char('#'))) {
        // The design moves a part by a distance: from position 4 to position 1 is -3.
        m_draft.set(d.move(part, to - from));
        return;
    }
    BillDesign next = d;  // a second entry of a part: BillDesign::move moves only the first
    // QList::move needs both positions inside the list, so the target is held between 0 and the
    // last index.
    next.parts.move(from, std::clamp(to, 0, int(next.parts.size()) - 1));
    m_draft.set(next);
}

// ---- BillPartSheet ----

BillPartSheet::BillPartSheet(BillDesignDraft& draft, BillPart part, QWidget* parent)
    : QWidget(parent), m_draft(&draft), m_part(part) {
    setObjectName(QStringLiteral("partSheet"));
    m_on = new ZToggleRow(QStringLiteral("Show on the bill"));
    m_on->setObjectName(QStringLiteral("partOn"));
    connect(m_on, &ZToggleRow::toggled, this, [this](bool on) { change([on](PartStyle& s) { s.on = on; }); });
    m_size = new ZSegmented(sizeChoices());
    m_size->setObjectName(QStringLiteral("partSize"));
    connect(m_size, &ZSegmented::chosen, this,
            [this](const QVariant& v) { change([v](PartStyle& s) { s.size = PartSize(v.toInt()); }); });
    m_side = new ZSegmented({{int(PartAlign::left), QStringLiteral("Left"), ZIcon("format_align_left")},
                             {int(PartAlign::center), QStringLiteral("Middle"), ZIcon("format_align_center")},
                             {int(PartAlign::right), QStringLiteral("Right"), ZIcon("format_align_right")}});
    m_side->setObjectName(QStringLiteral("partSide"));
    connect(m_side, &ZSegmented::chosen, this,
            [this](const QVariant& v) { change([v](PartStyle& s) { s.align = PartAlign(v.toInt()); }); });
    m_bold = new ZToggleRow(QStringLiteral("Bold"));
    m_bold->setObjectName(QStringLiteral("partBold"));
    connect(m_bold, &ZToggleRow::toggled, this, [this](bool on) { change([on](PartStyle& s) { s.bold = on; }); });
    m_up = new ZButton(QStringLiteral("Move up"), ZButtonVariant::outline, ZButtonSize::md);
    m_up->setIcon(ZIcon("arrow_upward"));
    m_up->setExpand(true);
    m_down = new ZButton(QStringLiteral("Move down"), ZButtonVariant::outline, ZButtonSize::md);
    m_down->setIcon(ZIcon("arrow_downward"));
    m_down->setExpand(true);
    connect(m_up, &ZControl::clicked, this, [this] {
        // Goes through the draft and not through the list of parts; the changed() that follows
        // updates the buttons here and the order there.
        if (m_draft) m_draft->set(m_draft->design().move(m_part, -1));
    });
    connect(m_down, &ZControl::clicked, this, [this] {
        if (m_draft) m_draft->set(m_draft->design().move(m_part, 1));
    });
    auto* moves = new QWidget;
    auto* moveRow = new QHBoxLayout(moves);
    moveRow->setContentsMargins(ZSpace::noMargins);
    moveRow->setSpacing(ZSpace::m);
    moveRow->addWidget(m_up);
    moveRow->addWidget(m_down);
    stack(this, {m_on, screenGap(12), fieldCaption(QStringLiteral("Size")), screenGap(6), m_size, screenGap(16),
                 fieldCaption(QStringLiteral("Side")), screenGap(6), m_side, screenGap(12), m_bold, screenGap(16), moves});
    // Also catches edits made outside the sheet, such as the same part being switched in its row.
    connect(&draft, &BillDesignDraft::changed, this, &BillPartSheet::refresh);
    refresh();
}

// The shared path for the sheet's switches and choices: each passes a small edit of one field,
// which is applied to a copy of the part's style before the draft is set. The edit is captured by
// reference, so withPart must run it before returning.
void BillPartSheet::change(const std::function<void(PartStyle&)>& edit) {
    if (!m_draft) return;
    m_draft->set(m_draft->design().withPart(m_part, [&edit](PartStyle s) {
        edit(s);
        return s;
    }));
}

void BillPartSheet::refresh() {
    if (!m_draft) return;
    const BillDesign& d = m_draft->design();
    const PartStyle s = d.style(m_part);
    m_on->setValue(s.on);
    m_size->setSelected(int(s.size));
    m_side->setSelected(int(s.align));
    m_bold->setValue(s.bold);
    // Position of the part's first entry, the one BillDesign::move works on, or -1 if there is
    // none. With three parts, 0 allows only down and 2 allows only up; -1 allows neither.
    qsizetype at = -1;
    for (qsizetype i = 0; i < d.parts.size() && at < 0; ++i)
        if (d.parts[i].part == m_part) at = i;
    m_up->setEnabled(at > 0);
    m_down->setEnabled(at >= 0 && at + 1 < d.parts.size());
    m_up->setToolTip(m_up->isEnabled() ? QString() : QStringLiteral("This part is first on the bill"));
    m_down->setToolTip(m_down->isEnabled() ? QString() : QStringLiteral("This part is last on the bill"));
}

// ---- BillLinesSection ----

BillLinesSection::BillLinesSection(BillDesignDraft& draft, QWidget* parent) : QWidget(parent), m_draft(draft) {
    setObjectName(QStringLiteral("linesSection"));
    auto* header = new ZSectionHeader(QStringLiteral("Lines and items"));
    auto* card = new ZCard(ZCardTone::plain, 12);
    card->add(fieldCaption(QStringLiteral("Lines between parts")));
    card->add(screenGap(6));
    QList<ZChoice> rules;
    for (RuleStyle r : {RuleStyle::dashed, RuleStyle::solid, RuleStyle::double_, RuleStyle::none})
        rules.append({int(r), toLabel(r), ZIcon()});
    m_rules = new ZSegmented(rules);
    m_rules->setObjectName(QStringLiteral("rules"));
    connect(m_rules, &ZSegmented::chosen, this, [this](const QVariant& v) {
        // set() takes a whole design, so a single change begins with a copy of the current one.
        BillDesign d = m_draft.design();
        d.rules = RuleStyle(v.toInt());
        m_draft.set(d);
    });
    card->add(m_rules);
    card->add(screenGap(8));

    // One switch of the card: its object name, its texts, how to read its value from a draft and
    // how to write it back. The loop below turns each entry into a toggle, so a further switch
    // needs only another entry in the list.
    struct Row {
        const char* name;
        QString title;
        QString subtitle;
        std::function<bool(const BillDesignDraft&)> value;
        std::function<void(BillDesignDraft&, bool)> set;
    };
    // Makes the reader and the writer for one bool of ItemStyle from a pointer to that member, so
    // the four item switches share the same code.
    auto items = [](bool ItemStyle::*field) {
        return std::pair{[field](const BillDesignDraft& d) { return d.design().items.*field; },
                         [field](BillDesignDraft& d, bool on) {
                             BillDesign next = d.design();
                             next.items.*field = on;
                             d.set(next);
                         }};
    };
    const auto header_ = items(&ItemStyle::header);
    const auto serial = items(&ItemStyle::serial);
    const auto rate = items(&ItemStyle::rate);
    const auto gst = items(&ItemStyle::gstRate);
    // Sets the order of the switches on the card. Units differs from the rest: the flag belongs to
    // the draft and not to the design, so its writer passes the design on unchanged with the flag
    // as second argument.
    const QList<Row> rows{
        {"itemsHeader", QStringLiteral("Column names"), QStringLiteral("Item · Qty · Amount above the items"), header_.first,
         header_.second},
        {"itemsSerial", QStringLiteral("Number the items"), QStringLiteral("1. Sugar  2. Rusk"), serial.first, serial.second},
        {"itemsRate", QStringLiteral("Price of one"),
         QStringLiteral("\"@ ₹46.00 each\" under an item bought more than once"), rate.first, rate.second},
        {"units", QStringLiteral("Units"), QStringLiteral("2kg, 1L rather than 2, 1"),
         [](const BillDesignDraft& d) { return d.units(); },
         [](BillDesignDraft& d, bool on) { d.set(d.design(), on); }},
        {"itemsGst", QStringLiteral("GST % on each item"), QStringLiteral("On GST bills"), gst.first, gst.second},
        {"compact", QStringLiteral("Save paper"), QStringLiteral("No blank lines between parts"),
         [](const BillDesignDraft& d) { return d.design().compact; },
         [](BillDesignDraft& d, bool on) {
             BillDesign next = d.design();
             next.compact = on;
             d.set(next);
         }},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (i > 0) card->add(new ZDivider(0, 0));
        auto* toggle = new ZToggleRow(r.title, r.subtitle);
        toggle->setObjectName(QString::fromLatin1(r.name));
        // The function is copied into the handler, because the list of rows is gone once the
        // constructor returns.
        connect(toggle, &ZToggleRow::toggled, this, [this, set = r.set](bool on) { set(m_draft, on); });
        // Pairs the toggle with its reader, which refresh() calls to bring the toggle back in line
        // with the draft.
        m_switches.append({toggle, [this, value = r.value] { return value(m_draft); }});
        card->add(toggle);
    }
    card->add(screenGap(8));
    card->add(fieldCaption(QStringLiteral("UPI QR size")));
    card->add(screenGap(6));
    m_qr = new ZSegmented(sizeChoices());
    m_qr->setObjectName(QStringLiteral("qrSize"));
    connect(m_qr, &ZSegmented::chosen, this, [this](const QVariant& v) {
        BillDesign d = m_draft.design();
        d.qrSize = PartSize(v.toInt());
        m_draft.set(d);
    });
    card->add(m_qr);
    stack(this, {header, card}, 8);
    connect(&m_draft, &BillDesignDraft::changed, this, &BillLinesSection::refresh);
    refresh();
}

void BillLinesSection::refresh() {
    const BillDesign& d = m_draft.design();
    m_rules->setSelected(int(d.rules));
    m_qr->setSelected(int(d.qrSize));
    for (const auto& [toggle, value] : m_switches) toggle->setValue(value());
}

// ---- BillLogoSection ----

BillLogoSection::BillLogoSection(BillDesignDraft& draft, FilePicker& picker, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_picker(picker) {
    setObjectName(QStringLiteral("logoSection"));
    auto* header = new ZSectionHeader(QStringLiteral("Logo"), QStringLiteral("Black-and-white logos print best"));
    auto* card = new ZCard(ZCardTone::plain, 16);
    // Groups the picture, the width text and the slider, so that refresh() can hide them together
    // when there is no logo.
    m_shown = new QWidget;
    m_picture = new LogoPicture;
    m_picture->setObjectName(QStringLiteral("logoPicture"));
    m_width = new ZText(QString(), ZTextKind::label);
    m_width->setObjectName(QStringLiteral("logoWidthText"));
    m_slider = new ZSlider;
    m_slider->setObjectName(QStringLiteral("logoWidth"));
    // The same limits as the clamp in refresh(); change them together.
    m_slider->setRange(20, 100);
    m_slider->setStep(5);
    m_slider->setSuffix(QStringLiteral("%"));
    connect(m_slider, &ZSlider::valueChanged, this, [this](double v) {
        BillDesign d = m_draft.design();
        // The slider reports a double, while the design keeps whole percents.
        d.logoWidth = int(std::lround(v));
        m_draft.set(d);
    });
    stack(m_shown, {m_picture, screenGap(12), m_width, m_slider, screenGap(8)});

    m_pick = new ZButton(QStringLiteral("Add logo"), ZButtonVariant::tonal, ZButtonSize::md);
    m_pick->setObjectName(QStringLiteral("pickLogo"));
    m_pick->setIcon(ZIcon("image"));
    connect(m_pick, &ZControl::clicked, this, &BillLogoSection::pickLogo);
    m_remove = new ZIconButton(ZIcon("delete"), QStringLiteral("Remove logo"));
    m_remove->setObjectName(QStringLiteral("removeLogo"));
    m_remove->setColor(&ZColors::danger);
    connect(m_remove, &ZControl::clicked, this, [this] {
        BillDesign d = m_draft.design();
        // The picture is removed and its part switched off in one set(), so listeners never see a
        // part that is on without its logo. The width is kept for the next logo.
        d.logoPng.clear();
        m_draft.set(BillDesignTexts::withPartOn(d, BillPart::logo, false));
    });
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(ZSpace::noMargins);
    line->setSpacing(ZSpace::s);
    line->addWidget(m_pick);
    line->addWidget(m_remove);
    line->addStretch(1);
    card->add(m_shown);
    card->add(buttons);
    stack(this, {header, card}, 8);
    connect(&m_draft, &BillDesignDraft::changed, this, &BillLogoSection::refresh);
    refresh();
}

void BillLogoSection::refresh() {
    const BillDesign& d = m_draft.design();
    const bool has = !d.logoPng.isEmpty();
    // m_logo remembers the text last decoded. The draft changes with each step of the slider and
    // each letter typed elsewhere, and decoding the picture every time would be wasted work.
    if (d.logoPng != m_logo) {
        m_logo = d.logoPng;
        // The logo is stored as base64 text. Bytes that cannot be decoded give a null image, which
        // shows as the empty box. The cast holds because the constructor creates m_picture as a
        // LogoPicture.
        static_cast<LogoPicture*>(m_picture)->setImage(has ? QImage::fromData(QByteArray::fromBase64(m_logo.toLatin1()))
                                                           : QImage());
    }
    m_shown->setVisible(has);
    // A stored width outside the slider's range is held to the nearer end: 10 puts the slider at
    // 20.
    const int width = std::clamp(d.logoWidth, 20, 100);
    m_width->setText(QStringLiteral("Width: ") + QString::number(d.logoWidth) + QStringLiteral("% of the paper"));
    m_slider->setValue(width);
    m_pick->setLabel(has ? QStringLiteral("Change logo") : QStringLiteral("Add logo"));
    m_pick->setVariant(has ? ZButtonVariant::outline : ZButtonVariant::tonal);
    m_remove->setVisible(has);
}

// Runs in two steps that do not block the screen: the file is chosen, then prepared in the
// background, and only a usable logo reaches the draft. Cancelling or failing at either step
// leaves the draft as it was.
void BillLogoSection::pickLogo() {
    const QString unreadable = QStringLiteral("That file is not a picture %1 can read").arg(QLatin1String(Brand::productName));
    // Whether a step failed: a file too large is one the logo cannot use, any other failure says why.
    auto failed = [this, unreadable](const auto& done) {
        const std::exception_ptr error = errorOf(done);
        if (ZFailure::sentenceOf<FileTooLarge>(error)) {
            ZFeedback::warn(this, unreadable);
            return true;
        }
        return ZFailure::failed(this, done, QStringLiteral("Could not add the logo: "));
    };
    const QStringList kinds{"png", "jpg", "jpeg", "webp", "bmp", "gif"};
    whenDone(this, m_picker.pick(QStringLiteral("Choose a logo"), kinds, maxFileBytes),
             [this, unreadable, failed](const QFuture<std::optional<PickedFile>>& picked) {
                 if (failed(picked)) return;
                 // Read only after failed() has looked at the future, because result() throws the
                 // stored exception again.
                 const std::optional<PickedFile> file = QFuture<std::optional<PickedFile>>(picked).result();
                 if (!file) return;  // nothing chosen
                 // Decoding a large picture takes a while: off the UI thread.
                 whenDone(this, inBackground([bytes = file->bytes] { return BillLogo::prepare(bytes); }),
                          [this, unreadable, failed](const QFuture<std::optional<QString>>& done) {
                              if (failed(done)) return;
                              const std::optional<QString> logo = QFuture<std::optional<QString>>(done).result();
                              // No value without an exception means that the bytes could not be
                              // turned into a logo.
                              if (!logo) {
                                  ZFeedback::warn(this, unreadable);
                                  return;
                              }
                              // The design is read now and not when the picker opened, so edits
                              // made in the meantime are kept.
                              BillDesign d = m_draft.design();
                              d.logoPng = *logo;
                              m_draft.set(BillDesignTexts::withPartOn(d, BillPart::logo, true));
                          });
             });
}

// ---- BillOwnLinesSection ----

BillOwnLinesSection::BillOwnLinesSection(BillDesignDraft& draft, QWidget* parent) : QWidget(parent), m_draft(draft) {
    setObjectName(QStringLiteral("ownLinesSection"));
    auto* header = new ZSectionHeader(QStringLiteral("Your own lines"),
                                      QStringLiteral("Timings, offers, return policy, a social handle"));
    m_field = new ZTextField(4);
    m_field->setObjectName(QStringLiteral("customText"));
    m_field->setMaxLength(maxChars);
    m_field->setHint(QStringLiteral("Open 7am – 10pm\nFree home delivery above ₹500"));
    // Filled before the signal is connected, so that the first text does not count as an edit.
    m_field->setText(m_draft.design().customText);
    connect(m_field, &ZTextField::changed, this, [this](const QString& text) {
        BillDesign d = m_draft.design();
        // The part is switched on only when the text goes from blank to written. The first letter
        // turns it on; an owner who then hides the part can go on typing without it coming back.
        // Clearing the text does not switch it off.
        const bool wasWritten = BillDesignTexts::written(d.customText);
        d.customText = text;
        if (!wasWritten && BillDesignTexts::written(text))
            d = BillDesignTexts::withPartOn(d, BillPart::customText, true);
        m_draft.set(d);
    });
    stack(this, {header, m_field}, 8);
    connect(&m_draft, &BillDesignDraft::changed, this, &BillOwnLinesSection::refresh);
}

void BillOwnLinesSection::refresh() {
    // Typing sets the draft, whose signal leads straight back here. The texts are equal then and
    // the field is left alone; writing to it at every letter could disturb the cursor. A text that
    // came from elsewhere does replace the field's.
    if (m_field->text() != m_draft.design().customText) m_field->setText(m_draft.design().customText);
}
