#pragma once

#include "labels/label_layout.h"
#include "printing/label_painter.h"

#include <QFuture>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

class AppDatabase;
class PrintService;
class ProductImages;
struct PrinterSettings;

// A row of labels side by side: exactly `across` cells, left to right (only the last
// row of a job has empty cells, at its end), printed `copies` times.
struct LabelRow {
    std::vector<std::optional<LabelItem>> cells;
    int copies = 1;

    int filled() const;
    friend bool operator==(const LabelRow&, const LabelRow&) = default;
};

struct LabelJobResult {
    int sent = 0;             // labels of the job; 0 when nothing printed
    int barcodesCreated = 0;  // products given a new in-store code
};

// One label print job: refuses a row wider than the printer, gives products without a
// barcode an in-store code (saved on the product), expands the items into rows and
// sends them 40 rows to a printer job: ESC/POS raster pictures to the bill printer,
// TSPL to a label printer, or PDF pages of the row's size to an installed printer.
class LabelPrinter {
public:
    static constexpr int rowsPerJob = 40;
    // ESC/POS repeats a row's picture for every copy, so its jobs also end at this many
    // printed rows, a row of more copies going out over several jobs.
    static constexpr int copiesPerRasterJob = 200;
    static constexpr int codeLookups = 20;

    LabelPrinter(PrintService& printService, AppDatabase& db, const ProductImages& photos);

    // Labels done so far, labels in the job; called after each printer job.
    using Progress = std::function<void(int done, int total)>;

    // Runs the job; fails with a UserError whose sentence the screens show. Barcodes
    // saved before a failure stay saved.
    QFuture<LabelJobResult> printLabels(const std::vector<LabelItem>& items, const LabelSettings& settings,
                                        const PrinterSettings& printer, const QString& shopName,
                                        Progress onProgress = {});

    // The sentence that refuses a row too wide for the printer; none when it fits.
    static std::optional<QString> tooWide(const LabelSettings& settings, const PrinterSettings& printer);
    // The canvas every row is painted on, in dots: the bill printer's paper width, or
    // exactly the row; the label's height.
    static QSize canvasDots(const LabelSettings& settings, const PrinterSettings& printer);
    // The items' labels as rows of `across` (below 1 counts as 1); full rows of one item
    // carry a copy count. Pass only items with copies above 0.
    static std::vector<LabelRow> rowsOf(const std::vector<LabelItem>& items, int across);
    // The rows as printer jobs, in order: rowsPerJob rows each, and on the bill printer
    // at most copiesPerRasterJob printed rows each.
    static std::vector<std::vector<LabelRow>> jobsOf(const std::vector<LabelRow>& rows, LabelPrinterKind kind);

    // The items with the barcodes they print: a product's own when the item came
    // without one, else a new in-store code saved on the product (the item's newBarcode
    // when it is a free in-store code, else drawn; each looked up first; after
    // codeLookups taken ones in a row the job fails). With autoBarcode or showBarcode
    // off the items come back unchanged. The count is of codes made.
    QFuture<std::pair<std::vector<LabelItem>, int>> ensureBarcodes(const std::vector<LabelItem>& items,
                                                                   const LabelSettings& settings);

    // A row painted on a canvas of width × height dots, as one bit per dot and as an
    // 8-bit grey picture (for PDF pages).
    static LabelBitmap rowBitmap(const LabelRow& row, const LabelSettings& settings, QSize canvas,
                                 const QString& shopName, const QDateTime& now);
    static QImage rowPicture(const LabelRow& row, const LabelSettings& settings, QSize canvas, const QString& shopName,
                             const QDateTime& now);

    // The bytes of one printer job of rows (route A or B).
    static QByteArray rowBytes(const std::vector<LabelRow>& rows, const LabelSettings& settings, QSize canvas,
                               const QString& shopName, const QDateTime& now, bool first, bool last);
    // The PDF of one printer job of rows (route C): a page the row's size per copy.
    static QByteArray rowPdf(const std::vector<LabelRow>& rows, const LabelSettings& settings, QSize canvas,
                             const QString& shopName, const QDateTime& now);

    // Where new in-store codes come from; tests give a seeded source.
    void setCodeSource(std::function<QString()> next) { m_newCode = std::move(next); }

private:
    PrintService& m_print;
    AppDatabase& m_db;
    const ProductImages& m_photos;
    std::function<QString()> m_newCode;
};

// rasterize() of one label painted on its own.
LabelBitmap rasterizeLabel(const LabelPainter& painter, int width, int height);
