/*
 * Builds the flowing content of A4 documents and cuts it into pages. PdfColumn turns headings,
 * tables and figure tiles into blocks, each with a fixed height and a function that draws it at a
 * given point. Nothing is drawn while blocks are added: pages() assigns them to pages by height
 * alone, and a4() paints the result between a running header and a footer. The placed pieces point
 * into the column, so it must stay alive and unchanged from pages() until painting is over.
 */
#include "output/pdf_service.h"

#include "constants/brand.h"
#include "data/models/app_settings.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Blocks closer than this to the page's end still fit: sums of heights carry noise.
constexpr double kPdfFitSlack = 0.01;

// Cells of one table row: each a laid-out text at its x offset.
struct PdfRowCell {
    PdfBlock text;
    double x = 0;
};

// The tallest cell sets the height and all cells start at the same top. Cell heights of 10 and 20
// with a pad of 4 give a row of 28.
PdfBlock pdfTableRow(QList<PdfRowCell> cells, double width, double pad, QRgb fill, bool ruleUnder) {
    double textHeight = 0;
    for (const PdfRowCell& c : cells) textHeight = std::max(textHeight, c.text.height);
    const double h = textHeight + 2 * pad;
    return PdfBlock{h, [cells = std::move(cells), width, h, pad, fill, ruleUnder](QPainter& p, QPointF at) {
                        // A fill of 0 has no alpha, which is how plain rows ask for no background.
                        if (qAlpha(fill) > 0) p.fillRect(QRectF(at.x(), at.y(), width, h), QColor::fromRgba(fill));
                        if (ruleUnder) {
                            constexpr double rule = 0.5;
                            p.fillRect(QRectF(at.x(), at.y() + h - rule, width, rule),
                                       QColor::fromRgba(PdfColors::hairline));
                        }
                        for (const PdfRowCell& c : cells) c.text.paint(p, QPointF(at.x() + c.x, at.y() + pad));
                    }};
}

}  // namespace

// ---- A4 pieces

void PdfColumn::section(const QString& text) {
    // The space around the heading belongs to its own block, so pages() does not drop it at the
    // top of a later page as it does blank blocks.
    constexpr double above = 14, below = 6;
    PdfTextStyle style = PdfService::t(9, true, PdfColors::muted);
    style.letterSpacing = 0.8;
    const PdfBlock heading = textBlock(text.toUpper(), style, m_width);
    PdfBlock block{above + heading.height + below,
                   [heading](QPainter& p, QPointF at) { heading.paint(p, at + QPointF(0, above)); }};
    // Keeps a heading from standing alone at a page's foot: pages() asks for room for it and the
    // next block together.
    block.keepWithNext = true;
    add(std::move(block));
}

void PdfColumn::table(const QList<PdfTableColumn>& columns, const QList<QStringList>& rows, const PdfCellColor& color) {
    constexpr double padX = 6, headPadY = 5, bodyPadY = 4;
    const qsizetype n = columns.size();
    if (n == 0) return;
    // Fixed columns take their width as given, the others split the rest in proportion. At a total
    // of 500 with one fixed column of 100 and two others of 1 and 3, those get 100 and 300. If the
    // fixed columns use up everything, the others get 0, not a negative width.
    double fixed = 0, shares = 0;
    for (const PdfTableColumn& c : columns) (c.fixed ? fixed : shares) += std::max(0.0, c.width);
    const double flexible = std::max(0.0, m_width - fixed);
    QList<double> xs, widths;
    double x = 0;
    for (const PdfTableColumn& c : columns) {
        const double w = c.fixed ? std::max(0.0, c.width) : (shares > 0 ? flexible * std::max(0.0, c.width) / shares : 0);
        xs << x;
        widths << w;
        x += w;
    }
    const auto cellsOf = [&](const auto& textOf, const auto& styleOf) {
        QList<PdfRowCell> cells;
        cells.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            // A column 8 wide would leave 8 - 12 = -4 for its text; the layout width is raised to
            // 1 instead.
            const double inner = std::max(1.0, widths[i] - 2 * padX);
            const Qt::Alignment align = columns[i].right ? Qt::AlignRight : Qt::AlignLeft;
            cells << PdfRowCell{textBlock(textOf(i), styleOf(i), inner, align), xs[i] + padX};
        }
        return cells;
    };

    const PdfTextStyle headStyle = PdfService::t(8.5, true, 0xFFFFFFFF);
    PdfBlock headRow = pdfTableRow(
        cellsOf([&](qsizetype i) { return columns[i].head; }, [&](qsizetype) { return headStyle; }), m_width,
        headPadY, PdfColors::accent, false);
    // Without rows the header must not be tied to whatever block follows the table.
    headRow.keepWithNext = !rows.isEmpty();
    // Copied before the row is moved into the column. The body rows share this one block.
    const auto head = std::make_shared<const PdfBlock>(headRow);
    add(std::move(headRow));

    const PdfTextStyle body = PdfService::t(8.5);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList& texts = rows[r];
        const bool striped = r % 2 == 1;
        // A row with fewer texts than columns gets empty cells instead of being read past its end.
        PdfBlock row = pdfTableRow(cellsOf([&](qsizetype i) { return i < texts.size() ? texts[i] : QString(); },
                                           [&](qsizetype i) {
                                               // The callback may be absent, or return no colour
                                               // for a cell; either way the body style applies.
                                               if (color)
                                                   if (const std::optional<QRgb> c = color(int(r), int(i)))
                                                       return PdfService::t(8.5, false, *c);
                                               return body;
                                           }),
                                   m_width, bodyPadY, striped ? PdfColors::stripe : 0, !striped);
        // Lets pages() repeat the header when this row opens a later page.
        row.head = head;
        add(std::move(row));
    }
}

void PdfColumn::statGrid(const QList<std::pair<QString, QString>>& figures) {
    constexpr double tileWidth = 124, inner = 8, gap = 8, radius = 6, border = 0.5;
    // The last tile needs no gap after it, hence the added gap: a width of 523 gives 531 / 132, so
    // 4 tiles. At least 1 is needed, or the loop below would not advance.
    const int perRow = std::max(1, int((m_width + gap) / (tileWidth + gap)));
    for (qsizetype start = 0; start < figures.size(); start += perRow) {
        if (start > 0) space(gap);
        QList<std::pair<PdfBlock, PdfBlock>> tiles;
        double h = 0;
        for (qsizetype i = start; i < std::min(figures.size(), start + perRow); ++i) {
            PdfBlock label = textBlock(figures[i].first, PdfService::t(8, false, PdfColors::muted), tileWidth - 2 * inner);
            PdfBlock value = textBlock(figures[i].second, PdfService::t(12, true), tileWidth - 2 * inner);
            // A label of 10 and a value of 15 need 10 + 2 + 15 + 16 = 43; the tallest tile sets
            // the height of its row.
            h = std::max(h, label.height + 2 + value.height + 2 * inner);
            tiles.append({std::move(label), std::move(value)});
        }
        add(PdfBlock{h, [tiles, h](QPainter& p, QPointF at) {
                         double x = at.x();
                         for (const auto& [label, value] : tiles) {
                             p.setPen(QPen(QColor::fromRgba(PdfColors::hairline), border));
                             p.setBrush(QColor::fromRgba(PdfColors::accentTint));
                             // A stroke is centred on its path, so the rectangle is drawn in by
                             // half the border to keep the outline inside the tile.
                             p.drawRoundedRect(QRectF(x + border / 2, at.y() + border / 2, tileWidth - border, h - border),
                                               radius, radius);
                             label.paint(p, QPointF(x + inner, at.y() + inner));
                             value.paint(p, QPointF(x + inner, at.y() + inner + label.height + 2));
                             x += tileWidth + gap;
                         }
                     }});
    }
}

// Walks the blocks once, with y as the height used on the current page. The result has at least
// one page, even for an empty column.
QList<QList<PdfPlaced>> PdfColumn::pages(double firstHeight, double laterHeight) const {
    QList<QList<PdfPlaced>> out(1);
    double y = 0;
    const auto available = [&] { return out.size() == 1 ? firstHeight : laterHeight; };
    const auto newPage = [&] {
        out.append(QList<PdfPlaced>());
        y = 0;
    };
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        const PdfBlock& b = m_blocks[i];
        if (!b.paint && y == 0 && out.size() > 1) continue;  // no blank space atop a page
        // The height that must fit: the block with the blocks it keeps with.
        double need = b.height;
        // Follows the chain as long as blocks keep with their next, so a heading, a table header
        // and the first body row are measured as one.
        for (qsizetype j = i; j + 1 < m_blocks.size() && m_blocks[j].keepWithNext; ++j) need += m_blocks[j + 1].height;
        if (need > available() + kPdfFitSlack) need = b.height;  // too tall to keep together anyway
        // With 700 available and y at 690, a need of 30 reaches 720 and moves on. At y == 0 a
        // break would just leave an empty page, so there the block stays.
        if (y > 0 && y + need > available() + kPdfFitSlack) {
            if (!b.paint) {  // space at a page's end is the break itself
                newPage();
                continue;
            }
            newPage();
        }
        // Comes after the break above, so it sees the page the row really lands on. If the table's
        // own header row opened the page, y is already past 0 and the header is not drawn twice.
        if (b.head && y == 0 && out.size() > 1) {
            out.last().append(PdfPlaced{b.head.get(), 0, b.head->height});
            y += b.head->height;
        }
        // A block of 900 on an empty page of 700 shows 700; paint() clips the rest.
        const double shown = std::min(b.height, std::max(0.0, available() - y));
        if (b.paint && shown > 0) out.last().append(PdfPlaced{&b, y, shown});
        y += b.height;
        if (y > available() + kPdfFitSlack) y = available();  // cut: the next block begins a page
    }
    return out;
}

void PdfColumn::paint(QPainter& painter, const QList<PdfPlaced>& placed, QPointF topLeft) {
    for (const PdfPlaced& pl : placed) {
        painter.save();
        const QPointF at = topLeft + QPointF(0, pl.top);
        // Set for cut blocks alone. The clip begins a point left of the block and runs far past
        // its right edge, so it limits the height and not the width.
        if (pl.shown < pl.block->height) painter.setClipRect(QRectF(at.x() - 1, at.y(), 1e5, pl.shown));
        pl.block->paint(painter, at);
        painter.restore();
    }
}

// ---- A4 frame

void PdfService::a4Header(PdfColumn& col, const AppSettings& settings, const QString& title, const QString& subtitle) {
    constexpr double gap = 12;
    const BusinessProfile& profile = settings.profile;
    const PdfFonts& fonts = col.fonts();
    const double W = col.width();
    const PdfTextStyle titleStyle = t(14, true, PdfColors::accent), subStyle = t(9, false, PdfColors::muted);
    const double natural = std::max(QFontMetricsF(fonts.font(14, true)).horizontalAdvance(title),
                                    QFontMetricsF(fonts.font(9, false)).horizontalAdvance(subtitle)) + 1;
    // At W = 520 a natural width of 180 leaves 328 for the shop's side. A natural width of 300 is
    // capped at 260, and the title wraps there.
    const double rightWidth = std::min(natural, W / 2);
    const double leftWidth = std::max(1.0, W - rightWidth - gap);

    QList<PdfBlock> left, right;
    left << col.textBlock(shop(profile), t(16, true), leftWidth);
    if (const QString address = profile.addressLine(); !address.isEmpty())
        left << col.textBlock(address, t(9, false, PdfColors::muted), leftWidth);
    if (!profile.mobile.isEmpty()) {
        QString phone = QStringLiteral("Ph: ") + profile.mobile;
        if (!profile.gstin.isEmpty() && settings.gstEnabled) phone += QStringLiteral("   ·   GSTIN: ") + profile.gstin;
        left << col.textBlock(phone, t(9, false, PdfColors::muted), leftWidth);
    }
    right << col.textBlock(title, titleStyle, rightWidth, Qt::AlignRight);
    right << col.textBlock(subtitle, subStyle, rightWidth, Qt::AlignRight);
    const auto heightOf = [](const QList<PdfBlock>& blocks) {
        double h = 0;
        for (const PdfBlock& b : blocks) h += b.height;
        return h;
    };
    const double h = std::max(heightOf(left), heightOf(right));
    // Both stacks go into one block, so a page break cannot part the shop from the title.
    col.add(PdfBlock{h, [left, right, rightWidth, W](QPainter& p, QPointF at) {
                         double y = at.y();
                         for (const PdfBlock& b : left) {
                             b.paint(p, QPointF(at.x(), y));
                             y += b.height;
                         }
                         y = at.y();
                         for (const PdfBlock& b : right) {
                             b.paint(p, QPointF(at.x() + W - rightWidth, y));
                             y += b.height;
                         }
                     }});
    col.space(8);
    col.add(PdfBlock{2, [W](QPainter& p, QPointF at) {
                         p.fillRect(QRectF(at.x(), at.y(), W, 2), QColor::fromRgba(PdfColors::accent));
                     }});
    col.space(12);
}

QByteArray PdfService::a4(const PdfColumn& col, const PdfInfo& info, const QString& runningHeader) const {
    constexpr double footerGap = 10, runningGap = 8;
    const double W = a4Width - 2 * a4Side;
    // Read once, so the footer's date and time belong to the same moment on every page.
    const QDateTime now = m_clock();
    const PdfTextStyle footStyle = t(8, false, PdfColors::muted);
    const PdfBlock generated = col.textBlock(QStringLiteral("Generated ") + ZFormat::date(now) + QStringLiteral(", ") +
                                                 ZFormat::time(now) + QStringLiteral(" · ") +
                                                 QString::fromLatin1(Brand::productName),
                                             footStyle, W, Qt::AlignLeft, true);
    const double footerTop = a4Height - a4Bottom - generated.height;
    const double contentHeight = footerTop - footerGap - a4Top;
    std::optional<PdfBlock> running;
    if (!runningHeader.isEmpty()) running = col.textBlock(runningHeader, footStyle, W, Qt::AlignLeft, true);
    const double runningHeight = running ? running->height + runningGap : 0;

    // The height taken from later pages must equal the shift of top below, or content would run
    // into the footer. Placing comes before drawing because each footer prints the page count.
    const QList<QList<PdfPlaced>> placed = col.pages(contentHeight, contentHeight - runningHeight);
    const int count = int(placed.size());
    return pages(QSizeF(a4Width, a4Height), info, count, [&](QPainter& p, int index) {
        double top = a4Top;
        if (running && index > 0) {
            running->paint(p, QPointF(a4Side, top));
            top += runningHeight;
        }
        PdfColumn::paint(p, placed[index], QPointF(a4Side, top));
        generated.paint(p, QPointF(a4Side, footerTop));
        const QString pageText = QStringLiteral("Page %1 of %2").arg(index + 1).arg(count);
        col.textBlock(pageText, footStyle, W, Qt::AlignRight, true).paint(p, QPointF(a4Side, footerTop));
    });
}
