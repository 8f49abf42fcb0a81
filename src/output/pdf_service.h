#pragma once

#include <QByteArray>
#include <QFont>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "utils/clock.h"

class QPainter;
struct AppSettings;
struct BusinessProfile;
struct CustomerStatement;
struct PeriodSummary;
struct ReceiptData;
struct Sale;
struct SaleReturn;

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
    double letterSpacing = 0;  // points added after every character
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
    // On pages: a table row names its head row, drawn again above it when the row begins
    // a page; a heading stays on the page of the block after it.
    std::shared_ptr<const PdfBlock> head = nullptr;
    bool keepWithNext = false;
};

// Where a block goes on a page: its top and the height shown, less than its own when a
// block taller than a page is cut at the page's end.
struct PdfPlaced {
    const PdfBlock* block = nullptr;
    double top = 0;
    double shown = 0;
};

// A column of a table: its head, its share of the table's width (or, when fixed, its
// width in points) and whether it is right-aligned.
struct PdfTableColumn {
    QString head;
    double width = 1;
    bool fixed = false;
    bool right = false;
};

// The colour of a body cell's text by body row (0 for the first) and column; none keeps ink.
using PdfCellColor = std::function<std::optional<QRgb>(int row, int column)>;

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

    // A section heading: the text in upper case, 9 bold muted, 0.8 pt letter spacing,
    // 14 pt above and 6 pt below, on the page of the block after it.
    void section(const QString& text);
    // A table across the column: the head row filled with accent (8.5 bold white, padded
    // 6 by 5 pt) and repeated atop every page the table runs onto; body cells padded 6 by
    // 4 pt, 8.5 ink or the colour the rule gives; odd rows ruled under in hairline, even
    // rows striped. A cell too long for its column wraps inside its row.
    void table(const QList<PdfTableColumn>& columns, const QList<QStringList>& rows, const PdfCellColor& color = {});
    // Figure tiles, 124 pt wide, wrapping to further rows: label 8 muted over value 12 bold.
    void statGrid(const QList<std::pair<QString, QString>>& figures);

    // The blocks on pages of the heights given (the first page, every later one): a block
    // that does not fit goes to the next page with its table head before it, blank space
    // is dropped at the top of a page, and a block taller than a page is cut at its end.
    QList<QList<PdfPlaced>> pages(double firstHeight, double laterHeight) const;
    // Draws placed blocks, each cut to its shown height.
    static void paint(QPainter& painter, const QList<PdfPlaced>& placed, QPointF topLeft);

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

    // A4 portrait in points, and the margins of its documents.
    static constexpr double a4Width = 595.275591, a4Height = 841.889764;
    static constexpr double a4Side = 32, a4Top = 32, a4Bottom = 28;
    static constexpr double cardMargin = 20;      // around the page of table cards
    static constexpr double cardQrSide = 46 * mm;  // a table's code
    static constexpr int maxTables = 200;

    // Fonts come from the app's embedded files unless a folder is given; the footers'
    // time from the clock.
    explicit PdfService(QString fontFolder = QStringLiteral(":/fonts"), Clock clock = systemClock())
        : m_fontFolder(std::move(fontFolder)), m_clock(std::move(clock)) {}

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
    // `count` pages of the size (at least one); paint draws page `index` from 0.
    static QByteArray pages(QSizeF size, const PdfInfo& info, int count,
                            const std::function<void(QPainter&, int index)>& paint);

    // The receipt-shaped bill or return: one page 90 mm wide, as tall as its content.
    // Throws UserError (fonts, Malayalam pictures).
    QByteArray bill(const ReceiptData& data) const;

    // The A4 statement of a customer: bills and khata entries of the period with the
    // balance to settle. Throws UserError (fonts).
    QByteArray statement(const AppSettings& settings, const CustomerStatement& statement) const;

    // The A4 sales report of a period. `bills` are the period's newest bills, `billCount`
    // all of them: the report says it is cut when fewer are given. `byDay` allows the
    // by-day table (false for a one-day period). Throws UserError (fonts).
    QByteArray report(const AppSettings& settings, const PeriodSummary& summary, const QString& periodLabel,
                      bool byDay, const QList<Sale>& bills, qint64 billCount, const QList<SaleReturn>& returns) const;

    // A4 pages of table cards, six a page, each with the QR code of its table's link.
    // Throws UserError when there are no tables, more than maxTables, or a link too long
    // for a QR code.
    QByteArray tableQrs(const AppSettings& settings, int tables, bool tableOrders,
                        const std::function<QString(int table)>& linkFor) const;

    // The link as a table card prints it: without a leading "http://" or "https://".
    static QString cardLink(const QString& link);

private:
    // The shop, title and subtitle over an accent bar: the first block of an A4 document.
    static void a4Header(PdfColumn& col, const AppSettings& settings, const QString& title, const QString& subtitle);
    // The column on A4 pages with the footer on each and, when not empty, the running
    // header on every page after the first.
    QByteArray a4(const PdfColumn& col, const PdfInfo& info, const QString& runningHeader = {}) const;

    QString m_fontFolder;
    Clock m_clock;
};
