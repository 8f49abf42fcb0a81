#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

#include <QStyledItemDelegate>
#include <array>

// The tinted icon square that leads list rows and tiles.
class ZIconTile : public QWidget {
    Q_OBJECT
public:
    ZIconTile(ZIcon icon, ZTone tone = ZTone::brand, double size = 38, QWidget* parent = nullptr);
    void setIcon(ZIcon icon);
    void setTone(ZTone tone);
    ZIcon icon() const { return m_icon; }
    ZTone tone() const { return m_tone; }
    void setSolid(bool solid);
    void setIconSize(double px);  // 0: 0.48 x size
    QSize sizeHint() const override;

    // Paints a tile of `box` (a square).
    static void paint(QPainter& p, const QRectF& box, ZIcon icon, ZTone tone, bool solid, double iconSize,
                      const ZColors& c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZIcon m_icon;
    ZTone m_tone;
    double m_size;
    double m_iconSize = 0;
    bool m_solid = false;
};

// What a list row shows, shared by the ZListRow widget and ZListRowDelegate.
struct ZListRowSpec {
    QString title;
    QString subtitle;
    ZIcon icon;
    ZTone tone = ZTone::brand;
    bool danger = false;
    bool compact = false;
    bool chevron = false;
    bool tappable = false;
    QSizeF leading;    // a leading widget's size; empty: the icon tile, if any
    QSizeF trailing;   // the trailing part's size; empty: none
};

// Where the parts of a row of `width` go, and its height.
struct ZListRowLayout {
    QRectF lead;
    QRectF text;
    QRectF trail;
    QRectF chevron;
    QStringList title;
    QStringList subtitle;
    double height = 0;

    static ZListRowLayout of(const ZListRowSpec& spec, double width, const ZTextStyles& t);
};

// Paints a row's icon tile (when it has no leading widget), texts and chevron.
void zPaintListRow(QPainter& p, const ZListRowSpec& spec, const ZListRowLayout& layout, const ZColors& c);
// Paints a view row's state behind it: the selection and hover ink, and the keyboard focus
// ring (rows drawn by a delegate).
void zPaintRowState(QPainter& p, const QStyleOptionViewItem& option, const ZColors& c);

// A list row: a leading widget or icon tile, the title (2 lines) over the subtitle
// (3 lines), and a trailing widget or a chevron. A tappable row takes clicks, Enter and
// Space without a haptic.
class ZListRow : public ZControl {
    Q_OBJECT
public:
    explicit ZListRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(ZIcon icon, ZTone tone = ZTone::brand);
    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);
    void setChevron(bool chevron);
    void setDanger(bool danger);
    void setCompact(bool compact);
    void setTappable(bool tappable);
    void setLongPressable(bool longPressable);

    const ZListRowSpec& spec() const { return m_spec; }
    QWidget* trailing() const { return m_trailing; }
    ZListRowLayout currentLayout() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override {
        return isInteractive() ? QAccessible::Button : QAccessible::ListItem;
    }
    QString accessibleText() const override { return m_spec.title; }

protected:
    double ringRadius() const override { return 16; }
    double ringGap() const override { return 0; }
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

    // The spec with the sizes of the leading and trailing widgets.
    ZListRowSpec specWithWidgets() const;

private:
    void changed();
    // The layout at `width`, kept for the last few widths asked: text shaping is the
    // costly part of laying out a list of rows, and the layout system asks repeatedly.
    ZListRowLayout layoutAt(int width) const;

    ZListRowSpec m_spec;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
    bool m_longPressable = false;
    struct KeptLayout {
        int width = -1;
        QSizeF leading;
        QSizeF trailing;
        ZListRowLayout layout;
    };
    mutable std::array<KeptLayout, 3> m_kept;
    mutable int m_keptNext = 0;
};

// An on/off switch, drawn in the theme; the row that holds it takes the taps.
class ZSwitch : public QWidget {
    Q_OBJECT
public:
    explicit ZSwitch(QWidget* parent = nullptr);
    void setValue(bool on);
    bool value() const { return m_on; }
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_on = false;
    ZTween m_knob;
};

// A list row with a switch at its end. A tap on the row or the switch flips it; a
// disabled row ignores both and shows at half opacity.
class ZToggleRow : public ZListRow {
    Q_OBJECT
public:
    ZToggleRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return m_switch->value(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;

signals:
    void toggled(bool value);

protected:
    void activate() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZSwitch* m_switch;
};

// A titled group of rows in a plain card, with dividers between the rows and an
// optional footer.
class ZListGroup : public QWidget {
    Q_OBJECT
public:
    explicit ZListGroup(const QList<QWidget*>& rows, const QString& title = {}, const QString& footer = {},
                        double padding = 8, QWidget* parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

// Paints model rows as list rows, so one view shows any number of them.
// Roles: DisplayRole the title, DecorationRole a ZIcon, and those below.
class ZListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 40,
        ToneRole,       // int of ZTone
        DangerRole,     // bool
        TrailingRole,   // text shown at the end (an amount)
    };

    explicit ZListRowDelegate(QObject* parent = nullptr);
    void setCompact(bool compact) { m_compact = compact; }
    void setChevron(bool chevron) { m_chevron = chevron; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ZListRowSpec specOf(const QModelIndex& index, const ZTextStyles& t) const;

    bool m_compact = false;
    bool m_chevron = true;
};

