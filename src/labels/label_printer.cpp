/*
 * Carries a label run from items to finished printer jobs. printLabels refuses a row too wide for
 * the printer, has ensureBarcodes fill in the codes, then uses rowsOf and jobsOf to cut the labels
 * into chunks. A shared LabelJob renders one chunk in the background, sends it, and starts on the
 * next only when that send has ended, so chunks keep their order and the first failure ends the
 * run.
 */
#include "labels/label_printer.h"

#include "data/db/app_database.h"
#include "data/models/catalogue.h"
#include "data/models/printer_settings.h"
#include "data/repositories/product_repository.h"
#include "labels/label_barcodes.h"
#include "labels/label_print.h"
#include "output/pdf_service.h"
#include "output/print_service.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPainter>
#include <QPromise>
#include <cmath>
#include <memory>

namespace label_printer_detail {

constexpr double dotsPerMm = 8;
constexpr double pointsPerMm = 72 / 25.4;
constexpr double labelPrinterMm = 104;

// made holds painters for the filled cells alone, in cell order, so next moves on only at a filled
// cell: cells A, empty, B give &made[0], null, &made[1]. The pointers lead into made, which has to
// outlive them and must not grow meanwhile.
std::vector<const LabelPainter*> cellPainters(const std::vector<LabelPainter>& made, const LabelRow& row) {
    std::vector<const LabelPainter*> out;
    std::size_t next = 0;
    for (const auto& cell : row.cells) out.push_back(cell ? &made[next++] : nullptr);
    return out;
}

std::vector<LabelPainter> makePainters(const LabelRow& row, const LabelSettings& settings, const QString& shopName,
                                       const QDateTime& now) {
    std::vector<LabelPainter> out;
    for (const auto& cell : row.cells)
        if (cell) out.emplace_back(*cell, settings, shopName, now);
    return out;
}

// The printer settings a job goes out on: the label printer of its own, reached as the
// label settings say, on the bill printer's paper, everything else as a new record has
// it (ask, no QR picture, 2 feed lines, text mode, partial cut, no drawer); else the bill
// printer itself.
PrinterSettings jobPrinter(const LabelSettings& s, const PrinterSettings& bill) {
    if (!s.usesOwnPrinter()) return bill;
    PrinterSettings p;
    p.printerName = s.printerName;
    p.printerAddress = s.printerAddress;
    p.link = s.printerLink;
    p.paperWidth = bill.paperWidth;
    p.dots = bill.dots;
    p.cols = bill.cols;
    return p;
}

// One running job: its rows go out a chunk at a time, each after the one before ended.
struct LabelJob : std::enable_shared_from_this<LabelJob> {
    PrintService* print = nullptr;
    LabelSettings settings;
    PrinterSettings printer;
    QString shopName;
    QDateTime now;
    LabelPrinter::Progress progress;
    std::vector<std::vector<LabelRow>> jobs;
    QSize canvas;
    int total = 0;
    int created = 0;
    int done = 0;
    std::size_t next = 0;
    QPromise<LabelJobResult> promise;

    // Rethrows inside the callable handed to settle, so an error ends the promise through the same
    // call as a result does. No caller goes on to step afterwards, so the remaining chunks stay
    // unsent.
    void fail(std::exception_ptr error) {
        settle(promise, [&]() -> LabelJobResult { std::rethrow_exception(error); });
    }

    // Sends the chunk at next, or delivers the result once none is left. The run continues through
    // callbacks: sent moves next and calls step again, and the self it holds keeps the job alive
    // after printLabels has returned. With no chunks the first call finishes at once with 0 labels
    // sent.
    void step() {
        if (next >= jobs.size()) {
            settle(promise, [&] { return LabelJobResult{total, created}; });
            return;
        }
        const std::size_t end = next + 1;
        const std::vector<LabelRow>& chunk = jobs[next];
        const bool first = next == 0, last = end == jobs.size();
        int labels = 0;
        // Counts filled cells, not places: a row of 3 with one filled cell and 1 copy adds 1, so
        // done reaches total when the last chunk ends.
        for (const LabelRow& row : chunk) labels += row.filled() * row.copies;
        auto self = shared_from_this();
        const auto sent = [self, end, labels](QFuture<void> f) {
            try {
                // waitForFinished rethrows the error a print ended with, so a failed chunk is
                // caught before done and next move and is not reported as progress.
                f.waitForFinished();
            } catch (...) {
                return self->fail(std::current_exception());
            }
            self->done += labels;
            self->next = end;
            if (self->progress) self->progress(std::min(self->done, self->total), self->total);
            self->step();
        };

        if (settings.kind == LabelPrinterKind::driver) {
            const QString address = printer.printerAddress.value_or(QString());
            if (address.isEmpty() || printer.link != PrinterLink::spooler)
                return fail(std::make_exception_ptr(
                    UserError(QStringLiteral("Choose the label printer in Label settings → Printer."))));
            // chunk refers into jobs, but capturing it by value copies the rows, so the background
            // work does not touch the job while it renders.
            QFuture<QByteArray> pdf = inBackground([chunk, s = settings, canvas = canvas, shop = shopName, t = now] {
                return LabelPrinter::rowPdf(chunk, s, canvas, shop, t);
            });
            whenDone(print, pdf, [self, address, sent](QFuture<QByteArray> f) {
                QFuture<void> printed;
                try {
                    printed = self->print->printPdfTo(address, f.result());
                } catch (...) {
                    return self->fail(std::current_exception());
                }
                whenDone(self->print, printed, sent);
            });
            return;
        }

        if (printer.link == PrinterLink::system)
            return fail(std::make_exception_ptr(UserError(
                QStringLiteral("This computer's print dialog takes bills only. Choose a bill or label printer for this."))));
        QFuture<QByteArray> bytes =
            inBackground([chunk, s = settings, canvas = canvas, shop = shopName, t = now, first, last] {
                return LabelPrinter::rowBytes(chunk, s, canvas, shop, t, first, last);
            });
        whenDone(print, bytes, [self, sent](QFuture<QByteArray> f) {
            QFuture<void> out;
            try {
                // Bluetooth LE writes in large pieces unless the labels go slowly.
                out = thenOn(self->print, self->print->send(f.result(), self->printer, !self->settings.slow), [](bool) {});
            } catch (...) {
                return self->fail(std::current_exception());
            }
            whenDone(self->print, out, sent);
        });
    }
};

}  // namespace label_printer_detail

int LabelRow::filled() const {
    return int(std::count_if(cells.begin(), cells.end(), [](const auto& c) { return c.has_value(); }));
}

LabelPrinter::LabelPrinter(PrintService& printService, AppDatabase& db, const ProductImages& photos)
    : m_print(printService), m_db(db), m_photos(photos),
      m_newCode([] { return LabelBarcodes::newInStoreCode(); }) {}

// For the bill printer the limit comes from its paper, so 576 dots give 72 mm; otherwise it is 104
// mm. A single label across is not checked. The 0.01 mm of slack lets a row that fits exactly pass
// in spite of floating-point rounding.
std::optional<QString> LabelPrinter::tooWide(const LabelSettings& s, const PrinterSettings& printer) {
    if (s.across <= 1) return std::nullopt;
    const double printable = s.kind == LabelPrinterKind::billPrinter
                                 ? printer.paper().dots / label_printer_detail::dotsPerMm
                                 : label_printer_detail::labelPrinterMm;
    const double need = s.rowWidthMm();
    if (!(need > printable + 0.01)) return std::nullopt;
    return QStringLiteral("%1 labels of %2 need %3 mm, the printer prints %4 mm. Fewer across, or a smaller size.")
        .arg(s.across)
        .arg(s.size().label(), QString::number(need, 'f', 0), QString::number(printable, 'f', 0));
}

// Millimetres are rounded to whole dots: 25 mm gives 200, 25.4 mm gives 203.
QSize LabelPrinter::canvasDots(const LabelSettings& s, const PrinterSettings& printer) {
    const int height = int(std::lround(s.heightMm * label_printer_detail::dotsPerMm));
    const int width = s.kind == LabelPrinterKind::billPrinter
                          ? printer.paper().dots
                          : int(std::lround(s.rowWidthMm() * label_printer_detail::dotsPerMm));
    return {width, height};
}

// Labels keep the order of the items, and a part-filled row is topped up before whole rows are
// counted. With 3 across, A × 2 and B × 5 go like this: A A wait in pending, one B completes A A
// B, the 4 left give one row B B B, and the last B ends in a row with two empty cells. An item
// with 0 or fewer copies adds nothing.
std::vector<LabelRow> LabelPrinter::rowsOf(const std::vector<LabelItem>& items, int across) {
    across = std::max(1, across);
    std::vector<LabelRow> rows;
    std::vector<std::optional<LabelItem>> pending;
    for (const LabelItem& item : items) {
        int n = item.copies;
        while (!pending.empty() && n > 0) {
            pending.emplace_back(item);
            --n;
            if (int(pending.size()) == across) {
                rows.push_back(LabelRow{std::move(pending), 1});
                // A moved-from vector has no promised content, so clear is what makes pending
                // empty for the next row.
                pending.clear();
                break;
            }
        }
        // If n is still across or more, pending is empty here, so these whole rows cannot overtake
        // labels that came earlier.
        if (n >= across) {
            rows.push_back(LabelRow{std::vector<std::optional<LabelItem>>(std::size_t(across), item), n / across});
            n %= across;
        }
        for (; n > 0; --n) pending.emplace_back(item);
    }
    if (!pending.empty()) {
        pending.resize(std::size_t(across));
        rows.push_back(LabelRow{std::move(pending), 1});
    }
    return rows;
}

// Only the bill printer's jobs are limited by copies; on the others a row of 500 copies stays one
// row of one job. With the limit of 200, rows of 150 and 500 copies become jobs of 150 + 50, 200,
// 200 and 50.
std::vector<std::vector<LabelRow>> LabelPrinter::jobsOf(const std::vector<LabelRow>& rows, LabelPrinterKind kind) {
    const bool raster = kind == LabelPrinterKind::billPrinter;
    std::vector<std::vector<LabelRow>> out;
    std::vector<LabelRow> job;
    int copies = 0;
    const auto close = [&] {
        if (job.empty()) return;
        out.push_back(std::move(job));
        job.clear();
        copies = 0;
    };
    for (LabelRow row : rows) {
        if (raster)
            while (row.copies > copiesPerRasterJob - copies) {
                // copies is below the limit whenever this is reached, because close resets it once
                // the limit is met. Each part therefore takes at least 1 copy, and the loop ends.
                LabelRow part = row;
                part.copies = copiesPerRasterJob - copies;
                row.copies -= part.copies;
                job.push_back(std::move(part));
                close();
            }
        // Drops a row that came with no copies. A split row still has at least 1 left, since it is
        // split only when it exceeds the room in the job.
        if (row.copies <= 0) continue;
        copies += row.copies;
        job.push_back(std::move(row));
        if (int(job.size()) == rowsPerJob || (raster && copies >= copiesPerRasterJob)) close();
    }
    close();
    return out;
}

// Works on a copy of the items and opens one transaction per product, which is why a later failure
// leaves earlier codes saved. Two items of one product get the same code: the first saves it, the
// second reads it back from the product and is not counted.
QFuture<std::pair<std::vector<LabelItem>, int>> LabelPrinter::ensureBarcodes(const std::vector<LabelItem>& items,
                                                                             const LabelSettings& settings) {
    using Result = std::pair<std::vector<LabelItem>, int>;
    if (!settings.autoBarcode || !settings.showBarcode) return readyFuture(Result{items, 0});
    return m_db.run([items, photos = &m_photos, newCode = m_newCode](Executor& ex) {
        Result out{items, 0};
        for (LabelItem& item : out.first) {
            // Passes over a custom sticker, an item that brings its own barcode and one that
            // prints nothing, so no code is used up for them. A barcode of spaces alone counts as
            // none.
            if (!item.productId || !item.barcode.value_or(QString()).trimmed().isEmpty() || item.copies <= 0) continue;
            std::optional<Product> product = ProductRepository::byId(ex, *item.productId);
            if (!product) continue;
            if (product->barcode && !product->barcode->trimmed().isEmpty()) {
                item.barcode = product->barcode;
                continue;
            }
            // The lookup and the save share one transaction, and the throw for want of a free code
            // comes before the save, so the stored product is then unchanged.
            ex.transaction([&](Executor& tx) {
                std::optional<QString> code;
                const bool offered = item.newBarcode && LabelBarcodes::isEan13(*item.newBarcode);
                for (int i = 0; i < codeLookups && !code; ++i) {
                    // The offered code takes the first of the 20 tries, so the printed label
                    // matches its preview if that code is still free. If it is taken, 19 drawn
                    // ones follow.
                    QString drawn = i == 0 && offered ? *item.newBarcode : newCode();
                    if (!ProductRepository::byBarcode(tx, drawn)) code = std::move(drawn);
                }
                if (!code) throw UserError(QStringLiteral("Could not find a free barcode. Try again."));
                product->barcode = code;
                ProductRepository::save(tx, *product, *photos);
                item.barcode = code;
            });
            ++out.second;
        }
        return out;
    });
}

// The width is checked first, so a refused run makes and saves no barcodes. The callbacks hold the
// job and not this object, but the job keeps a bare pointer to the PrintService, which has to
// outlive the run; the ProductImages must last until the barcodes are done.
QFuture<LabelJobResult> LabelPrinter::printLabels(const std::vector<LabelItem>& items, const LabelSettings& settings,
                                                  const PrinterSettings& printer, const QString& shopName,
                                                  Progress onProgress) {
    using label_printer_detail::LabelJob;
    if (const auto message = tooWide(settings, printer))
        return failedFuture<LabelJobResult>(std::make_exception_ptr(UserError(*message)));
    auto job = std::make_shared<LabelJob>();
    job->print = &m_print;
    job->settings = settings;
    job->printer = label_printer_detail::jobPrinter(settings, printer);
    job->shopName = shopName;
    // Read once for the whole run, so labels without a packing date all show the same day even
    // when printing passes midnight.
    job->now = QDateTime::currentDateTime();
    job->progress = std::move(onProgress);
    job->canvas = canvasDots(settings, printer);
    job->promise.start();
    QFuture<LabelJobResult> result = job->promise.future();
    whenDone(&m_print, ensureBarcodes(items, settings), [job](QFuture<std::pair<std::vector<LabelItem>, int>> f) {
        std::vector<LabelItem> ready;
        try {
            std::tie(ready, job->created) = f.result();
        } catch (...) {
            return job->fail(std::current_exception());
        }
        // Comes before the sum because a negative count would lower total.
        std::erase_if(ready, [](const LabelItem& item) { return item.copies <= 0; });
        for (const LabelItem& item : ready) job->total += item.copies;
        job->jobs = jobsOf(rowsOf(ready, job->settings.across), job->settings.kind);
        if (job->jobs.empty()) job->total = 0;
        job->step();
    });
    return result;
}

LabelBitmap rasterizeLabel(const LabelPainter& painter, int width, int height) {
    return rasterize([&](QPainter& p) { painter.paint(p, width, height); }, width, height);
}

// With one label across, the label paints itself on the whole canvas; more go through
// paintLabelRow, where a null painter leaves its cell white. An empty single row is filled with
// white here, because rasterize turns untouched pixels black.
LabelBitmap LabelPrinter::rowBitmap(const LabelRow& row, const LabelSettings& settings, QSize canvas,
                                    const QString& shopName, const QDateTime& now) {
    const std::vector<LabelPainter> made = label_printer_detail::makePainters(row, settings, shopName, now);
    if (settings.across <= 1) {
        if (made.empty()) return rasterize([&](QPainter& p) { p.fillRect(QRect(QPoint(), canvas), Qt::white); },
                                           canvas.width(), canvas.height());
        return rasterizeLabel(made.front(), canvas.width(), canvas.height());
    }
    const auto cells = label_printer_detail::cellPainters(made, row);
    return rasterize([&](QPainter& p) { paintLabelRow(p, cells, settings, canvas.width(), canvas.height()); },
                     canvas.width(), canvas.height());
}

// Antialiasing is on because 8-bit grey can hold smoothed edges that one bit per dot cannot. The
// picture has no alpha channel and relies on paintLabelRow to cover it with white first. The inner
// scope ends the painter before the image is converted.
QImage LabelPrinter::rowPicture(const LabelRow& row, const LabelSettings& settings, QSize canvas,
                                const QString& shopName, const QDateTime& now) {
    const std::vector<LabelPainter> made = label_printer_detail::makePainters(row, settings, shopName, now);
    const auto cells = label_printer_detail::cellPainters(made, row);
    QImage picture = pointPixelImage(canvas.width(), canvas.height(), QImage::Format_RGB32);
    if (picture.isNull()) throw UserError(QStringLiteral("The label picture could not be made."));
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        paintLabelRow(p, cells, settings, canvas.width(), canvas.height());
    }
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

QByteArray LabelPrinter::rowBytes(const std::vector<LabelRow>& rows, const LabelSettings& settings, QSize canvas,
                                  const QString& shopName, const QDateTime& now, bool first, bool last) {
    std::vector<LabelRasterRow> rasters;
    rasters.reserve(rows.size());
    for (const LabelRow& row : rows)
        rasters.push_back(LabelRasterRow{rowBitmap(row, settings, canvas, shopName, now), row.copies});
    // escPos takes last before first, the reverse of this function's own order. Both are bool, so
    // a swap would compile and put the top offset and the tear feed on the wrong jobs.
    return settings.kind == LabelPrinterKind::labelPrinter ? LabelCommands::tspl(rasters, settings)
                                                           : LabelCommands::escPos(rasters, settings, last, first);
}

// The page is measured in points, so 50.8 mm gives 144. Each row is painted once however many
// copies it has, and pageRow then names the row of each page: copies of 2, 0 and 3 give 0, 0, 2,
// 2, 2. A row without copies still gets a picture, which keeps the picture indexes equal to the
// row indexes.
QByteArray LabelPrinter::rowPdf(const std::vector<LabelRow>& rows, const LabelSettings& settings, QSize canvas,
                                const QString& shopName, const QDateTime& now) {
    constexpr double k = label_printer_detail::pointsPerMm;
    const QSizeF page(settings.rowWidthMm() * k, settings.heightMm * k);
    std::vector<QImage> pictures;
    std::vector<std::size_t> pageRow;  // the row each page shows
    for (std::size_t i = 0; i < rows.size(); ++i) {
        pictures.push_back(rowPicture(rows[i], settings, canvas, shopName, now));
        pageRow.insert(pageRow.end(), std::size_t(std::max(0, rows[i].copies)), i);
    }
    // With no copies to print the result is empty bytes, not a document without pages.
    if (pageRow.empty()) return {};
    return PdfService::pages(page, PdfInfo{QStringLiteral("Labels"), {}, QStringLiteral("zarvel")}, int(pageRow.size()),
                             [&](QPainter& p, int index) {
                                 // The picture has 8 dots to the mm and the page about 2.83
                                 // points, so the picture is scaled to fill the page and needs
                                 // smoothing.
                                 p.setRenderHint(QPainter::SmoothPixmapTransform);
                                 p.drawImage(QRectF(QPointF(0, 0), page), pictures[pageRow[std::size_t(index)]]);
                             });
}
