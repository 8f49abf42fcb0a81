#pragma once

#include "data/models/app_settings.h"
#include "data/models/settings/bill_design.h"
#include "printing/bill_elements.h"
#include "ui/components/z_control.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class FilePicker;
class QScrollArea;
class SettingsController;
class ZButton;
class ZIconButton;
class ZReorderList;
class ZSectionHeader;
class ZSegmented;
class ZSlider;
class ZSwitch;
class ZText;
class ZTextField;
class ZToggleRow;

// The bill design being edited and the shop's units flag, read once from the stored
// settings. Nothing else changes them: every edit is one set(), which tells its watchers.
class BillDesignDraft : public QObject {
    Q_OBJECT
public:
    BillDesignDraft(BillDesign design, bool units, QObject* parent = nullptr);

    const BillDesign& design() const { return m_design; }
    bool units() const { return m_units; }
    // Replaces the design, and the units flag when one is given.
    void set(BillDesign design, std::optional<bool> units = std::nullopt);

signals:
    void changed();

private:
    BillDesign m_design;
    bool m_units;
};

// What the design screen says and derives, without widgets.
namespace BillDesignTexts {
// Whether an own-lines text counts as written.
bool written(const QString& text);
// The design with every entry of the part switched on or off.
BillDesign withPartOn(const BillDesign& design, BillPart part, bool on);
// The ready design with the working design's logo and logo width (its logo part on when
// there is a logo) and, with ownLines, its own lines (that part on when written).
BillDesign fromReady(const BillDesign& ready, const BillDesign& working, bool ownLines);
// Why a part that is on may print nothing, or only on some bills; none for the rest.
std::optional<QString> partHint(BillPart part, const BillDesign& working, const AppSettings& settings);
// The line under a part's label: "Hidden", its hint, or its size, side and weight.
QString partLine(const PartStyle& style, const BillDesign& working, const AppSettings& settings);
// "left", "middle" or "right".
QString sideWord(PartAlign align);
}  // namespace BillDesignTexts

// One ready design in the gallery: its thumbnail (a picture made by the gallery) and its
// name; a button named "<name> design", marked selected with a thick border.
class BillDesignCard : public ZControl {
    Q_OBJECT
public:
    static constexpr int thumbWidth = 128;
    static constexpr int thumbHeight = 176;

    BillDesignCard(const BillDesign& design, QWidget* parent = nullptr);
    const QString& designId() const { return m_id; }
    const QString& name() const { return m_name; }
    void setThumbnail(QImage image);
    const QImage& thumbnail() const { return m_thumb; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override { return {thumbWidth, 204}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override;
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    QRectF ringRect() const override;
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;

private:
    QString m_id;
    QString m_name;
    QImage m_thumb;
    bool m_selected = false;
};

// The row of ready designs. Each thumbnail is the design's sample bill (without QR codes)
// laid out 300 px wide and painted once into a picture; they are painted again only when
// the working logo, its width or the paper's column count changes.
class BillDesignGallery : public QWidget {
    Q_OBJECT
public:
    using Sample = std::function<QList<BillEl>(const BillDesign&)>;
    static constexpr int layoutWidth = 300;
    static constexpr int rowHeight = 214;

    BillDesignGallery(Sample sample, QWidget* parent = nullptr);
    // Marks the working design's card; repaints the thumbnails when what they show changed.
    void refresh(const BillDesign& working, int cols);
    QList<BillDesignCard*> cards() const { return m_cards; }
    BillDesignCard* card(const QString& id) const;
    // How many thumbnails were laid out so far.
    int layoutCount() const { return m_layouts; }

signals:
    void picked(const BillDesign& ready);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        QString logo;
        int logoWidth = 0;
        int cols = 0;
        bool operator==(const Key&) const = default;
    };
    QImage thumbnail(const BillDesign& design) const;

    Sample m_sample;
    QScrollArea* m_scroll = nullptr;
    QList<BillDesignCard*> m_cards;
    std::optional<Key> m_key;
    mutable int m_layouts = 0;
};

// A part in the parts list: its label (dimmed when off), one line under it and a switch.
// A click on the switch or Space flips the part; a click elsewhere or Enter opens it.
class BillPartRow : public ZControl {
    Q_OBJECT
public:
    BillPartRow(BillPart part, QWidget* parent = nullptr);
    BillPart part() const { return m_part; }
    void setPart(const PartStyle& style, const QString& line);
    bool isOn() const { return m_on; }
    QString line() const { return m_line; }
    ZSwitch* toggle() const { return m_switch; }

    QSize sizeHint() const override { return {320, 60}; }
    QSize minimumSizeHint() const override { return {160, 60}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override;

signals:
    void switched(bool on);

protected:
    double ringRadius() const override { return 12; }
    void activate() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BillPart m_part;
    bool m_on = false;
    QString m_line;
    ZSwitch* m_switch = nullptr;
    bool m_onSwitch = false;
};

// "What shows on the bill": the parts in print order on a reorder list keyed by part name.
class BillPartsSection : public QWidget {
    Q_OBJECT
public:
    BillPartsSection(BillDesignDraft& draft, const SettingsController& settings, QWidget* parent = nullptr);
    ZReorderList* list() const { return m_list; }
    BillPartRow* row(BillPart part) const;
    void refresh();

signals:
    void partOpened(BillPart part);

private:
    void moved(const QString& key, int to);

    BillDesignDraft& m_draft;
    const SettingsController& m_settings;
    ZReorderList* m_list = nullptr;
    bool m_syncing = false;
};

// The part sheet's content: it reads the part's style from the working copy whenever the
// copy changes, and every control changes the copy.
class BillPartSheet : public QWidget {
    Q_OBJECT
public:
    BillPartSheet(BillDesignDraft& draft, BillPart part, QWidget* parent = nullptr);
    void refresh();
    ZButton* moveUp() const { return m_up; }
    ZButton* moveDown() const { return m_down; }

private:
    void change(const std::function<void(PartStyle&)>& edit);

    QPointer<BillDesignDraft> m_draft;  // the sheet may outlive the screen
    BillPart m_part;
    ZToggleRow* m_on = nullptr;
    ZSegmented* m_size = nullptr;
    ZSegmented* m_side = nullptr;
    ZToggleRow* m_bold = nullptr;
    ZButton* m_up = nullptr;
    ZButton* m_down = nullptr;
};

// "Lines and items": the rule between parts, six switches and the UPI QR size.
class BillLinesSection : public QWidget {
    Q_OBJECT
public:
    BillLinesSection(BillDesignDraft& draft, QWidget* parent = nullptr);
    void refresh();

private:
    BillDesignDraft& m_draft;
    ZSegmented* m_rules = nullptr;
    ZSegmented* m_qr = nullptr;
    QList<std::pair<ZToggleRow*, std::function<bool()>>> m_switches;
};

// "Logo": the picture, its width on a slider, and adding, changing or removing it.
class BillLogoSection : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 maxFileBytes = 20LL * 1024 * 1024;

    BillLogoSection(BillDesignDraft& draft, FilePicker& picker, QWidget* parent = nullptr);
    void refresh();
    void pickLogo();
    ZSlider* slider() const { return m_slider; }

private:
    BillDesignDraft& m_draft;
    FilePicker& m_picker;
    QWidget* m_shown = nullptr;  // the picture, its width and the slider
    QWidget* m_picture = nullptr;
    ZText* m_width = nullptr;
    ZSlider* m_slider = nullptr;
    ZButton* m_pick = nullptr;
    ZIconButton* m_remove = nullptr;
    QString m_logo;  // the Base64 text the picture shows
};

// "Your own lines": a four-line field of at most 300 characters.
class BillOwnLinesSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxChars = 300;

    BillOwnLinesSection(BillDesignDraft& draft, QWidget* parent = nullptr);
    void refresh();
    ZTextField* field() const { return m_field; }

private:
    BillDesignDraft& m_draft;
    ZTextField* m_field = nullptr;
};
