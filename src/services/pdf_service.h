#pragma once

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <functional>

class QPainter;
struct BusinessProfile;
struct ReceiptData;

// The colours every PDF shares.
namespace PdfColors {
inline constexpr QRgb ink = 0xFF0F172A;          // main text, values
inline constexpr QRgb muted = 0xFF64748B;        // labels, secondary text, dashed rules
inline constexpr QRgb accent = 0xFF0E7473;       // titles, table heads
inline constexpr QRgb accentTint = 0xFFECFAF9;   // title box, tiles, a settled balance
inline constexpr QRgb warning = 0xFFB45309;      // amounts the customer owes
inline constexpr QRgb success = 0xFF15803D;      // amounts received
inline constexpr QRgb danger = 0xFFDC2626;       // the cancelled mark
inline constexpr QRgb warningTint = 0xFFFFF7ED;  // a balance box with a due
inline constexpr QRgb hairline = 0xFFE2E8F0;     // table row rules, borders
inline constexpr QRgb stripe = 0xFFF8FAFC;       // shaded table rows
}  // namespace PdfColors

// How a PDF text looks: size in points, weight and colour; lines of a paragraph are
// lineSpacing points apart.
struct PdfTextStyle {
    double size = 8.5;
    bool bold = false;
    QRgb color = PdfColors::ink;
    double lineSpacing = 1.5;
};

// The one font family of every PDF, in its regular and bold face, registered from the
// app's own font files.
struct PdfFonts {
    QString regular;  // family of the regular face
    QString bold;     // family of the bold face

    // The face at the size, resolved so that points are units of measure (72 dpi).
    QFont font(double size, bool bold) const;
};

// One piece of a PDF page in points: measured once for its width, then drawn at any
// place any number of times. An empty paint is blank space.
struct PdfBlock {
    double height = 0;
    std::function<void(QPainter&, QPointF topLeft)> paint;
};

// Options of a key-value row.
struct PdfKv {
    bool bold = false;
    QRgb color = PdfColors::ink;
    double size = 8.5;
};

// A column of blocks of one width, top to bottom: what a PDF page holds, in points.
class PdfColumn {
public:
    PdfColumn(PdfFonts fonts, double width) : m_fonts(std::move(fonts)), m_width(width) {}

    const PdfFonts& fonts() const { return m_fonts; }
    double width() const { return m_width; }
    double height() const { return m_height; }

    void add(PdfBlock block);
    void space(double points) { add(PdfBlock{points, {}}); }
    // A paragraph across the column.
    void text(const QString& text, const PdfTextStyle& style, Qt::Alignment align = Qt::AlignHCenter) {
        add(textBlock(text, style, m_width, align));
    }
    // Label on the left taking the remaining width, value on the right, one line each,
    // 1.2 pt above and below. The value in the size, weight and colour; the label in the
    // same size and weight, in the colour when bold, else muted.
    void kv(const QString& label, const QString& value, const PdfKv& options = {});
    // A full-width dashed line, 0.6 pt in muted, 3 pt on and off, 5 pt of space around.
    void dashed();

    // A paragraph wrapped to the width (words first, a long word anywhere); oneLine keeps
    // it on one line ending in "…" when it does not fit.
    PdfBlock textBlock(const QString& text, const PdfTextStyle& style, double width,
                       Qt::Alignment align = Qt::AlignLeft, bool oneLine = false) const;

    void paint(QPainter& painter, QPointF topLeft) const;

private:
    PdfFonts m_fonts;
    double m_width = 0;
    double m_height = 0;
    QList<PdfBlock> m_blocks;
};

// What a PDF says about itself.
struct PdfInfo {
    QString title;
    QString author;
    QString creator;
};

// Makes every PDF document of the app. Synchronous, and safe on any thread: screens run
// it in the background.
class PdfService {
public:
    static constexpr double mm = 72 / 25.4;
    static constexpr double billWidth = 90 * mm;   // the receipt-shaped bill page
    static constexpr double billMargin = 6 * mm;   // on all four sides
    static constexpr double billQrSide = 34 * mm;  // the UPI code
    // Regular and bold faces, in the font folder.
    static constexpr const char* regularFontFile = "PlusJakartaSans_400Regular.ttf";
    static constexpr const char* boldFontFile = "PlusJakartaSans_700Bold.ttf";

    // Fonts come from the app's embedded files unless a folder is given.
    explicit PdfService(QString fontFolder = QStringLiteral(":/fonts")) : m_fontFolder(std::move(fontFolder)) {}

    // The font set of the folder, loaded on the first document of the process and kept
    // for its life; a failure keeps nothing, so the next document tries again. Throws
    // UserError naming the file that failed.
    PdfFonts fonts() const;

    // The text style rule of every PDF.
    static PdfTextStyle t(double size, bool bold = false, QRgb color = PdfColors::ink) {
        return PdfTextStyle{size, bold, color, 1.5};
    }
    // The shop's name, or the product's when it has none.
    static QString shop(const BusinessProfile& profile);

    // One page of the size in points: paint draws with the painter's units in points.
    // The title, author and creator go into the document information and its XMP
    // metadata. Throws UserError when the document cannot be made.
    static QByteArray onePage(QSizeF size, const PdfInfo& info, const std::function<void(QPainter&)>& paint);

    // The receipt-shaped bill or return: one page 90 mm wide, as tall as its content.
    // Throws UserError (fonts, Malayalam pictures).
    QByteArray bill(const ReceiptData& data) const;

private:
    QString m_fontFolder;
};
