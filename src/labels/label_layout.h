#pragma once

#include "labels/label_settings.h"
#include "printing/text_block.h"

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// What one label shows: a product's (name, price, unit, barcode, id) or a custom
// sticker's (no product id, no unit).
struct LabelItem {
    QString name;
    std::optional<double> price;  // rupees
    QString unit;                 // "pc", "kg" ...; empty for a custom sticker
    std::optional<double> mrp;    // rupees
    std::optional<QString> barcode;
    // For a product without a barcode: the in-store code it is given when printed (a new
    // one is drawn when this is none or already taken), so a preview can show it.
    std::optional<QString> newBarcode;
    int copies = 1;  // 0 or less prints none
    std::optional<qint64> productId;
    std::optional<QDateTime> packedOn;   // none: the painter's now
    std::optional<int> useWithinDays;    // none: the settings' bestBeforeDays
    std::optional<QString> extraText;    // none: the settings' extraLine

    friend bool operator==(const LabelItem&, const LabelItem&) = default;
};

// One text of a label, laid out once across the label's inner width.
struct LabelText {
    QString text;
    double size = 0;  // dots
    int weight = 400;
    TextBlock block;
    double width = 0;   // of its widest line
    double height = 0;  // its lines × 1.12 × size

    LabelText(QString text, double size, int weight, double maxWidth, bool alignLeft, int maxLines);
    // Draws the text so that its widest line starts at x.
    void draw(QPainter& painter, double x, double y) const;

private:
    double m_inset = 0;  // where the widest line starts inside the block
};

// One line of a label: a text in left, or on the price line the price in left and the
// MRP in right.
struct LabelLine {
    enum class Kind { shop, name, price, dates, extra };
    Kind kind = Kind::name;
    std::optional<LabelText> left;
    std::optional<LabelText> right;
    double y = 0;       // top, in the canvas
    double leftX = 0;   // where each text starts
    double rightX = 0;
    double rightY = 0;  // the MRP's top: its bottom on the price's bottom

    double height() const;
};

// Where everything of one label goes in a cell, in dots of the canvas: the result of the
// fitting, painted as it stands.
struct LabelLayout {
    bool blank = true;  // the inner box is too small: the cell stays white
    double margin = 0;
    QRectF box;      // the inner box
    int attempt = 0;  // 0..7: the fitting attempt painted
    std::vector<LabelLine> lines;  // top to bottom
    double textHeight = 0;         // the lines and the 3-dot gaps between them
    std::vector<bool> modules;     // empty without a barcode
    int moduleWidth = 0;           // dots
    int barsLeft = 0;              // the first module's left edge
    double barsTop = 0;
    double barHeight = 0;          // not above 0: no bars (nor digits) painted
    std::optional<LabelText> digits;
    double digitsX = 0, digitsTop = 0;

    // Whole-dot rectangles of the black bars; none when barHeight is not above 0.
    std::vector<QRect> bars() const;
};

// Paints a label: the same picture for the on-screen preview and for printing. A canvas
// is measured in printer dots (8 per mm); pictures are made at 72 dpi, where one point
// is one dot, so fractional text sizes are exact.
class LabelPainter {
public:
    LabelPainter(LabelItem item, LabelSettings settings, QString shopName, QDateTime now = QDateTime::currentDateTime());

    const LabelItem& item() const { return m_item; }
    const LabelSettings& settings() const { return m_settings; }

    // One label on a width × height canvas: white, the cell centred (moved by offsetXmm).
    void paint(QPainter& painter, int width, int height) const;
    // This label in the cell cellWidth wide at left, as high as the canvas.
    void paintCell(QPainter& painter, int height, double left, double cellWidth) const;
    // What paintCell paints, without painting it.
    LabelLayout layout(int height, double left, double cellWidth) const;

    // The texts; none when the label does not show them.
    std::optional<QString> priceText() const;
    std::optional<QString> mrpText() const;
    std::optional<QString> datesText() const;
    std::optional<QString> extraText() const;
    // The barcode's modules; empty without a barcode to show or one that cannot be encoded.
    std::vector<bool> modules() const;

    // "₹320", "₹1,23,456", "₹1234.50".
    static QString money(double amount);
    // "05-03-25".
    static QString date(const QDateTime& value);

private:
    LabelItem m_item;
    LabelSettings m_settings;
    QString m_shopName;
    QDateTime m_now;
};

// A row of labels across the canvas, one cell per entry, left to right; an absent
// painter leaves its cell white. The whole canvas is painted white first.
void paintLabelRow(QPainter& painter, const std::vector<const LabelPainter*>& painters, const LabelSettings& settings,
                   int width, int height);

// What a preview of a label canvas shows: with more than one label across, every cell
// painted with the same label, else the single label; the canvas scaled whole into the
// space it is given, keeping its shape. The widget that shows it comes with the screens.
class LabelPreviewPainter {
public:
    LabelPreviewPainter(LabelPainter painter, int width, int height)
        : m_painter(std::move(painter)), m_width(width), m_height(height) {}

    // The canvas of its own size at 1:1.
    void paint(QPainter& painter) const;
    // The canvas scaled to fit the space, centred in it.
    void paint(QPainter& painter, const QRectF& space) const;
    // Where paint(painter, space) puts the canvas.
    QRectF target(const QRectF& space) const;

private:
    LabelPainter m_painter;
    int m_width;
    int m_height;
};
