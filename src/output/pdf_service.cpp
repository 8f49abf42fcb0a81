/*
 * Makes finished PDF files as bytes and supplies the text pieces they are built from. A text
 * becomes a block by being laid out once for a width, which fixes its height; drawing replays that
 * layout. bill() gets the fonts, prepares Malayalam pictures, stacks blocks in a PdfColumn and
 * then makes one page to fit the column's height. pages() drives QPdfWriter: it sets the units to
 * points, calls back for each page and afterwards corrects the page boxes. Loaded font faces are
 * shared by the process, while resolved QFont objects are kept per thread.
 */
#include "output/pdf_service.h"

#include "constants/brand.h"
#include "platform/z_fonts.h"
#include "printing/label_painter.h"
#include "printing/ml_text.h"
#include "printing/qr_matrix.h"
#include "printing/receipt_builder.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <cmath>

namespace {

// Fonts are kept per folder for the life of the process, only once both faces loaded.
struct PdfFontCache {
    // Held through a whole load, so two threads cannot register the same folder's fonts twice.
    QMutex mutex;
    QHash<QString, PdfFonts> loaded;
};

PdfFontCache& pdfFontCache() {
    static PdfFontCache cache;
    return cache;
}

// A paragraph laid out once for its width; drawn by replaying the layout.
struct PdfParagraph {
    // Shared because a QTextLayout cannot be copied, while the blocks that draw it are copied into
    // one another.
    std::shared_ptr<QTextLayout> layout;
    double height = 0;
    double natural = 0;  // the widest line's own width
};

// One-line text is elided to the width; other text wraps between words, or inside a word too wide
// for a line. The height is each line's ascent and descent, with lineSpacing between lines: three
// lines of 10 with a spacing of 2 give 34.
PdfParagraph pdfParagraph(const QFont& font, const QString& text, double width, Qt::Alignment align, bool oneLine,
                          double lineSpacing) {
    QString shown = text;
    if (oneLine) {
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown = QFontMetricsF(font).elidedText(shown, Qt::ElideRight, std::max(0.0, width));
    } else {
        // Windows line ends are reduced first, or a stray carriage return would stay in the text.
        // QTextLayout breaks at a line separator but not at a plain newline.
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    }
    PdfParagraph out;
    out.layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption opt(align);
    opt.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Design metrics are not rounded to device pixels, so line breaks found here still fit when
    // the layout is drawn at the PDF's resolution.
    opt.setUseDesignMetrics(true);
    // Qt swaps left and right alignment in right-to-left paragraphs; a fixed direction keeps
    // columns in place whatever the text.
    opt.setTextDirection(Qt::LeftToRight);
    out.layout->setTextOption(opt);
    out.layout->setCacheEnabled(true);
    out.layout->beginLayout();
    double y = 0;
    int lines = 0;
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        line.setLineWidth(std::max(0.0, width));
        if (lines > 0) y += lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.ascent() + line.descent();
        out.natural = std::max(out.natural, line.naturalTextWidth());
        ++lines;
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

// The colour is set through the pen at drawing time and is not part of the layout.
PdfBlock pdfParagraphBlock(const PdfParagraph& para, QRgb color, double extraAbove = 0) {
    return PdfBlock{para.height + extraAbove, [layout = para.layout, color, extraAbove](QPainter& p, QPointF at) {
                        p.setPen(QColor::fromRgba(color));
                        // Lines wholly outside a clip (a block cut at a page's end) are not
                        // written at all, so no hidden text is found or copied there.
                        layout->draw(&p, at + QPointF(0, extraAbove), {},
                                     p.hasClipping() ? p.clipBoundingRect() : QRectF());
                    }};
}

// XMP metadata of a document: title, author and the program that made it (the document
// information dictionary of QPdfWriter has no author).
QByteArray pdfXmp(const PdfInfo& info) {
    // Titles and shop names may hold markup characters. "A & B" must become "A &amp; B", or the
    // XML would be malformed.
    const auto esc = [](const QString& s) { return s.toHtmlEscaped().toUtf8(); };
    return QByteArrayLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                             " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                             "<dc:format>application/pdf</dc:format>"
                             "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">") +
           esc(info.title) + QByteArrayLiteral("</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>") +
           esc(info.author) + QByteArrayLiteral("</rdf:li></rdf:Seq></dc:creator><xmp:CreatorTool>") +
           esc(info.creator) +
           QByteArrayLiteral("</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
}

// Each distinct Malayalam text of a bill as its picture, made once per document.
QHash<QString, QImage> billMalayalamPictures(const ReceiptData& data) {
    // The keys must be the very strings bill() looks up, trimmed the same way; a text not found
    // here is drawn as ordinary text. An English bill gets an empty map and so takes that path
    // throughout.
    QHash<QString, QImage> out;
    if (data.language == BillLanguage::english) return out;
    const std::optional<QString> shopMl = data.shopNameMl();
    QStringList texts;
    const auto collect = [&texts](const QString& s) {
        // A name shared by several items is drawn once.
        if (!texts.contains(s)) texts << s;
    };
    if (shopMl) collect(*shopMl);
    for (const SaleItem& item : data.sale.items)
        for (const QString& name : data.namesOf(item)) collect(name);
    collect(data.settings.receiptHeaderNote.trimmed());
    collect(data.settings.receiptFooter.trimmed());
    for (const QString& text : std::as_const(texts)) {
        if (!MlText::has(text)) continue;
        // The picture MlText::png would encode, taken before encoding: the PDF compresses
        // it itself, and a PNG round trip per text was most of a bill's time.
        const QImage img = MlText::picture(text, shopMl && text == *shopMl);
        // A failed picture ends the whole bill with an error instead of leaving the text out
        // unnoticed.
        if (img.isNull()) throw UserError(QStringLiteral("Could not draw the Malayalam text \"%1\".").arg(text));
        out.insert(text, img);
    }
    return out;
}

}  // namespace

// ---- fonts and pieces

QFont PdfFonts::font(double size, bool boldFace) const {
    // Each face and size is resolved once per thread: a long table asks for the same two
    // faces for every cell.
    // Both faces may carry one family name: the weight is part of the key.
    thread_local QHash<QString, QFont> made;
    // Seventeen digits tell any two doubles apart, so sizes that are nearly equal do not share a
    // font.
    const QString key = (boldFace ? bold : regular) + (boldFace ? QStringLiteral("/b/") : QStringLiteral("/r/")) +
                        QString::number(size, 'g', 17);
    if (const auto it = made.constFind(key); it != made.constEnd()) return *it;
    ZFonts::load();  // the Malayalam fallback for texts that are not pictures
    QFont f;
    f.setFamilies({boldFace ? bold : regular, QString::fromLatin1(ZFonts::malayalam)});
    // Qt accepts point sizes above zero alone, so anything else becomes 1.
    f.setPointSizeF(size > 0 ? size : 1);
    f.setWeight(boldFace ? QFont::Bold : QFont::Normal);
    // No Latin ligatures: the PDF would map their glyphs to no text, and "Round off"
    // would be found, copied and read aloud as "Round o". Scripts that need shaping keep it.
    f.setStyleStrategy(QFont::PreferNoShaping);
    // Binding the font to this image takes the resolution from the image and not from the screen,
    // so measured widths do not depend on the display.
    static thread_local const QImage device = pointPixelImage(1, 1);
    const QFont out(f, &device);
    made.insert(key, out);
    return out;
}

// Loads both faces on the first call for a folder and answers from the cache after that. A failure
// leaves the cache untouched, so a later call tries again from the start.
PdfFonts PdfService::fonts() const {
    PdfFontCache& cache = pdfFontCache();
    const QMutexLocker lock(&cache.mutex);
    if (const auto it = cache.loaded.constFind(m_fontFolder); it != cache.loaded.constEnd()) return *it;
    QList<int> ids;
    const auto load = [&](const char* file) {
        QFile f(QDir(m_fontFolder).filePath(QString::fromLatin1(file)));
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        // Noted before the check below, so that a font which registered but names no family is
        // removed too.
        if (id >= 0) ids << id;
        if (families.isEmpty()) {
            // If the second face fails, the first is withdrawn with it; otherwise each new attempt
            // would register it once more.
            for (const int loaded : std::as_const(ids)) QFontDatabase::removeApplicationFont(loaded);
            throw UserError(QStringLiteral("The font %1 could not be loaded.").arg(QString::fromLatin1(file)));
        }
        return families.first();
    };
    PdfFonts fonts;
    fonts.regular = load(regularFontFile);
    fonts.bold = load(boldFontFile);
    cache.loaded.insert(m_fontFolder, fonts);
    return fonts;
}

QString PdfService::shop(const BusinessProfile& profile) {
    // A name made of blanks counts as missing, and the product name takes its place.
    const QString name = profile.businessName.trimmed();
    return name.isEmpty() ? QString::fromLatin1(Brand::productName) : name;
}

void PdfColumn::add(PdfBlock block) {
    // The running height must grow with the list, since bill() sizes its page by the column's
    // height.
    m_height += block.height;
    m_blocks.append(std::move(block));
}

PdfBlock PdfColumn::textBlock(const QString& text, const PdfTextStyle& style, double width, Qt::Alignment align,
                              bool oneLine) const {
    // This is a copy of the cached font, so letter spacing set on it does not reach other texts of
    // the same face and size.
    QFont font = m_fonts.font(style.size, style.bold);
    if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    const PdfParagraph para = pdfParagraph(font, text, width, align, oneLine, style.lineSpacing);
    return pdfParagraphBlock(para, style.color);
}

void PdfColumn::kv(const QString& label, const QString& value, const PdfKv& o) {
    constexpr double pad = 1.2, gap = 6;
    const QFont font = m_fonts.font(o.size, o.bold);
    // The value is laid out first and has priority; the label is elided to what remains. At a
    // column width of 200, a value 80 wide leaves 200 - 80 - 6 = 114 for the label.
    const PdfParagraph v = pdfParagraph(font, value, m_width, Qt::AlignRight, true, 0);
    const double labelWidth = std::max(0.0, m_width - std::min(v.natural, m_width) - gap);
    const PdfParagraph l = pdfParagraph(font, label, labelWidth, Qt::AlignLeft, true, 0);
    // In ordinary rows the label is muted and the value has the chosen colour; in bold rows both
    // have it.
    const QRgb labelColor = o.bold ? o.color : PdfColors::muted;
    add(PdfBlock{std::max(v.height, l.height) + 2 * pad,
                 [v = v.layout, l = l.layout, color = o.color, labelColor](QPainter& p, QPointF at) {
                     p.setPen(QColor::fromRgba(labelColor));
                     l->draw(&p, at + QPointF(0, pad));
                     p.setPen(QColor::fromRgba(color));
                     // Drawn from the same left edge as the label: the value was laid out across
                     // the full column, and its right alignment carries it to the far side.
                     v->draw(&p, at + QPointF(0, pad));
                 }});
}

void PdfColumn::dashed() {
    constexpr double thick = 0.6, around = 5;
    add(PdfBlock{2 * around + thick, [w = m_width](QPainter& p, QPointF at) {
                     QPen pen(QColor::fromRgba(PdfColors::muted), thick, Qt::CustomDashLine, Qt::FlatCap);
                     // 3 / 0.6 = 5 pen widths, which makes dashes and gaps of 3 points each.
                     pen.setDashPattern({3 / thick, 3 / thick});  // in widths of the pen
                     p.setPen(pen);
                     // The middle of the stroke: 5 + 0.3 = 5.3, half of the block's 10.6.
                     const double y = at.y() + around + thick / 2;
                     p.drawLine(QPointF(at.x(), y), QPointF(at.x() + w, y));
                 }});
}

// Draws the column as one unbroken strip, for a page made to fit it. Content spread over pages
// goes through the other overload, which takes placed pieces.
void PdfColumn::paint(QPainter& painter, QPointF topLeft) const {
    double y = topLeft.y();
    for (const PdfBlock& b : m_blocks) {
        if (b.paint) {
            // Blocks change pen, brush and render hints without putting them back; restoring after
            // each keeps that from the next.
            painter.save();
            b.paint(painter, QPointF(topLeft.x(), y));
            painter.restore();
        }
        y += b.height;
    }
}

// ---- documents

QByteArray PdfService::onePage(QSizeF size, const PdfInfo& info, const std::function<void(QPainter&)>& paint) {
    return pages(size, info, 1, [&paint](QPainter& p, int) { paint(p); });
}

// Calls paint once per page with an index from 0, in points from the page's top left corner. A
// count of 0 still makes one page and calls paint with index 0, so a caller must be ready for
// that.
QByteArray PdfService::pages(QSizeF size, const PdfInfo& info, int count,
                             const std::function<void(QPainter&, int)>& paint) {
    // QPdfWriter gives pages whole points: the pages are laid out on the whole points below
    // the width and above the height, and their media boxes get the exact size afterwards,
    // the drawing moved down by the height's difference so that its top stays at the top.
    const QSize whole(std::max(1, int(std::floor(size.width()))), std::max(1, int(std::ceil(size.height() - 1e-6))));
    // A page of 226.77 by 500.3 is laid out as 226 by 501, and drop is 0.7. The 1e-6 taken off
    // before rounding up keeps noise in a height such as 500.0000001 from adding a whole point.
    const double drop = whole.height() - size.height();
    QByteArray out;
    {
        // Buffer, writer and painter live in this inner scope, so nothing writes to the bytes any
        // more when they are edited below.
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(info.title);
        writer.setCreator(info.creator);
        writer.setDocumentXmpMetadata(pdfXmp(info));
        writer.setPageSize(QPageSize(whole, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        QPainter painter;
        if (!painter.begin(&writer)) throw UserError(QStringLiteral("The PDF writer could not start."));
        // Painter units are the writer's dots. At 1200 dots per inch k is about 16.67, and one
        // unit becomes one point. The shift follows the scale, so drop is counted in points too.
        const double k = writer.resolution() / 72.0;
        painter.scale(k, k);
        painter.translate(0, drop);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < std::max(1, count); ++i) {
            // The writer begins with its first page open, so a new one is asked for from the
            // second on.
            if (i > 0 && !writer.newPage()) throw UserError(QStringLiteral("The PDF writer could not add a page."));
            painter.save();
            paint(painter, i);
            painter.restore();
        }
        // Ending the painter makes the writer complete the file, so a failure here means the bytes
        // are not a whole PDF.
        if (!painter.end()) throw UserError(QStringLiteral("The PDF writer could not finish."));
    }
    const auto box = [](double w, double h) {
        // Has to match the writer's own text for the page box character for character, the six
        // decimals included; if it does not, nothing is replaced and the page keeps its
        // whole-point size.
        return "/MediaBox [0 0 " + QByteArray::number(w, 'f', 6) + ' ' + QByteArray::number(h, 'f', 6) + ']';
    };
    // All pages share one size, so a single replacement covers them. For the page above,
    // 226.000000 501.000000 turns into 226.770000 500.300000, which is equally long.
    const QByteArray from = box(whole.width(), whole.height()), to = box(size.width(), size.height());
    // Same length, so the cross-reference offsets still hold.
    if (from != to && from.size() == to.size()) out.replace(from, to);
    return out;
}

// The order of the calls is the order on paper, as each one adds to the bottom of the column.
// Drawing waits until the end, when the full height is known.
QByteArray PdfService::bill(const ReceiptData& data) const {
    const PdfFonts fontSet = fonts();
    const QHash<QString, QImage> pictures = billMalayalamPictures(data);
    const Sale& s = data.sale;
    const AppSettings& st = data.settings;
    const BusinessProfile& profile = data.profile();
    PdfColumn col(fontSet, billWidth - 2 * billMargin);
    const double W = col.width();
    const auto money = [](double v) { return ZFormat::money(v); };

    // Text, or the picture of it when one was made for exactly that text.
    const auto mlBlock = [&](const QString& text, const PdfTextStyle& style, double width,
                             Qt::Alignment align = Qt::AlignLeft) -> PdfBlock {
        const auto it = pictures.constFind(text);
        if (it == pictures.constEnd()) return col.textBlock(text, style, width, align);
        const QImage img = *it;
        // Treats the picture as drawn at pngFontSize and scales it to the style's size; the
        // style's colour has no effect on it. A picture that comes to 300 by 20 in a place 200
        // wide shrinks to 200 by 13.3, keeping its proportions.
        const double scale = style.size / MlText::pngFontSize;
        double w = img.width() * scale, h = img.height() * scale;
        if (w > width) {  // never wider than its place
            h *= width / w;
            w = width;
        }
        // A picture has no text layout to align it, so centring is worked out here; any other
        // alignment puts it at the left.
        const double left = (align & Qt::AlignHCenter) ? (width - w) / 2 : 0;
        return PdfBlock{h, [img, left, w, h](QPainter& p, QPointF at) {
                            p.drawImage(QRectF(at.x() + left, at.y(), w, h), img);
                        }};
    };

    // Header.
    col.text(shop(profile), t(13, true));
    if (const auto ml = data.shopNameMl()) col.add(mlBlock(*ml, t(12, true), W, Qt::AlignHCenter));
    if (const QString note = st.receiptHeaderNote.trimmed(); !note.isEmpty())
        col.add(mlBlock(note, t(8, false, PdfColors::muted), W, Qt::AlignHCenter));
    if (const QString address = profile.addressLine(); !address.isEmpty())
        col.text(address, t(8, false, PdfColors::muted));
    if (!profile.mobile.isEmpty()) col.text(QStringLiteral("Ph: ") + profile.mobile, t(8, false, PdfColors::muted));
    // The sale's own gstApplied decides here, while a4Header() asks settings.gstEnabled.
    if (s.gstApplied && !profile.gstin.isEmpty()) col.text(QStringLiteral("GSTIN: ") + profile.gstin, t(8, true));
    col.space(6);

    // Title box.
    {
        constexpr double pad = 3, radius = 3;
        const PdfBlock title = col.textBlock(data.title, t(9, true, PdfColors::accent), W, Qt::AlignHCenter);
        col.add(PdfBlock{title.height + 2 * pad, [title, W](QPainter& p, QPointF at) {
                             p.setPen(Qt::NoPen);
                             p.setBrush(QColor::fromRgba(PdfColors::accentTint));
                             p.drawRoundedRect(QRectF(at.x(), at.y(), W, title.height + 2 * pad), radius, radius);
                             title.paint(p, at + QPointF(0, pad));
                         }});
    }
    // A bill that no longer stands says so under its title.
    const QStringList mark = data.statusMark();
    // The first text is the mark itself, set off in the danger colour; further ones are small
    // remarks below it. An empty list adds nothing, not even the space.
    for (qsizetype i = 0; i < mark.size(); ++i) {
        if (i == 0) {
            col.space(3);
            col.text(QStringLiteral("*** ") + mark[i] + QStringLiteral(" ***"), t(10, true, PdfColors::danger));
        } else {
            col.text(mark[i], t(8, false, PdfColors::muted));
        }
    }
    col.space(5);

    // Bill facts.
    col.kv(data.docLabel() + QStringLiteral(" no"), s.billNo);
    if (const auto against = data.againstBill()) col.kv(QStringLiteral("Against bill"), *against);
    col.kv(QStringLiteral("Date"), ZFormat::date(s.createdAt) + QStringLiteral(", ") + ZFormat::time(s.createdAt));
    if (data.hasCustomer()) col.kv(QStringLiteral("Customer"), s.customerName.value_or(QString()).trimmed());
    // A missing phone and one made of blanks both end up empty here, and the row is left out.
    if (const QString phone = s.customerPhone.value_or(QString()).trimmed(); !phone.isEmpty())
        col.kv(QStringLiteral("Phone"), phone);
    if (const QString gstin = data.customerGstin(); !gstin.isEmpty()) col.kv(QStringLiteral("Customer GSTIN"), gstin);
    if (const QString table = data.table(); !table.isEmpty()) col.kv(QStringLiteral("Table"), table);
    if (const auto rates = data.rates()) col.kv(QStringLiteral("Rates"), *rates);
    if (const auto by = data.billedBy()) col.kv(data.byLabel(), *by);
    col.dashed();

    // Lines: item, quantity × rate, amount.
    constexpr double qtyWidth = 44, amountWidth = 50;
    // The two figure columns are fixed and the item takes the rest: at W = 200 that is 200 - 44 -
    // 50 = 106.
    const double itemWidth = std::max(0.0, W - qtyWidth - amountWidth);
    // Adds one line of the bill as a single block. The item side is a stack of names, tax and
    // serial texts; the tallest of the three columns sets the height, and all start at the same
    // top.
    const auto row = [&](QList<PdfBlock> item, PdfBlock qty, PdfBlock amount, double pad) {
        double itemHeight = 0;
        for (const PdfBlock& b : item) itemHeight += b.height;
        const double h = std::max({itemHeight, qty.height, amount.height});
        col.add(PdfBlock{h + 2 * pad, [item = std::move(item), qty, amount, itemWidth, pad](QPainter& p, QPointF at) {
                             double y = at.y() + pad;
                             for (const PdfBlock& b : item) {
                                 if (b.paint) b.paint(p, QPointF(at.x(), y));
                                 y += b.height;
                             }
                             qty.paint(p, QPointF(at.x() + itemWidth, at.y() + pad));
                             amount.paint(p, QPointF(at.x() + itemWidth + qtyWidth, at.y() + pad));
                         }});
    };
    const PdfTextStyle head = t(8, true, PdfColors::muted);
    row({col.textBlock(QStringLiteral("Item"), head, itemWidth)},
        col.textBlock(QStringLiteral("Qty × Rate"), head, qtyWidth, Qt::AlignRight),
        col.textBlock(QStringLiteral("Amount"), head, amountWidth, Qt::AlignRight), 0);
    col.space(3);
    const PdfTextStyle sub = t(7, false, PdfColors::muted);
    for (const SaleItem& it : s.items) {
        QList<PdfBlock> item;
        for (const QString& name : data.namesOf(it)) item << mlBlock(name, t(8.5), itemWidth);
        if (data.showTax() && it.gstRate > 0)
            item << col.textBlock(QStringLiteral("GST ") + ZFormat::number(it.gstRate) + QLatin1Char('%'), sub, itemWidth);
        if (!it.serials.isEmpty())
            item << col.textBlock(QStringLiteral("SN: ") + it.serials.join(QStringLiteral(", ")), sub, itemWidth);
        // The unit "pc" is left unsaid: 2 kg at 45 reads as 2 kg × 45, while 2 pc at 45 reads as 2
        // × 45.
        const QString unit = st.showItemUnits && !it.unit.isEmpty() && it.unit != QLatin1String("pc")
                                 ? QLatin1Char(' ') + it.unit
                                 : QString();
        const QString qty = ZFormat::number(it.qty) + unit + QStringLiteral(" × ") + ZFormat::number(it.unitPrice);
        row(std::move(item), col.textBlock(qty, t(7.5, false, PdfColors::muted), qtyWidth, Qt::AlignRight),
            col.textBlock(money(it.lineTotal), t(8.5), amountWidth, Qt::AlignRight), 2);
    }
    col.dashed();

    // Totals and money lines.
    // Tax the prices included follows the total in smaller muted rows, under "GST included".
    const auto tax = [&](const PdfKv& style) {
        col.kv(QStringLiteral("Taxable value"), money(s.taxableAmount), style);
        col.kv(QStringLiteral("CGST"), money(s.taxCgst), style);
        col.kv(QStringLiteral("SGST"), money(s.taxSgst), style);
    };
    if (data.showsSubtotal()) col.kv(QStringLiteral("Subtotal"), money(s.subtotal));
    // The sign is added by hand, so a discount held as a positive amount reads as a deduction.
    if (shownAmount(s.discount)) col.kv(QStringLiteral("Discount"), QLatin1Char('-') + money(s.discount));
    if (data.showTax() && !data.taxIncluded()) tax(PdfKv{});
    if (shownAmount(std::fabs(s.roundOff))) col.kv(QStringLiteral("Round off"), ZFormat::money(s.roundOff, true, true));
    col.space(3);
    col.kv(QStringLiteral("TOTAL"), money(s.total), PdfKv{true, PdfColors::ink, 12});
    col.space(3);
    if (data.taxIncluded()) {
        col.kv(QStringLiteral("GST included"), money(r2(s.taxCgst + s.taxSgst)), PdfKv{false, PdfColors::muted});
        tax(PdfKv{false, PdfColors::muted, 7.5});
        col.space(3);
    }
    // A warning outranks a strong line. In the other lines the minus goes in front of the
    // formatted absolute amount, so -50 is a minus followed by money(50).
    const auto moneyLines = [&](const QList<MoneyLine>& lines) {
        for (const MoneyLine& line : lines) {
            if (line.warn)
                col.kv(line.label, money(line.amount), PdfKv{true, PdfColors::warning, 10});
            else
                col.kv(line.label, (line.amount < 0 ? QStringLiteral("-") : QString()) + money(std::fabs(line.amount)),
                       PdfKv{line.strong});
        }
    };
    moneyLines(data.moneyLines());
    if (const auto advance = data.advanceNote()) col.text(*advance, t(8.5, true, PdfColors::success), Qt::AlignLeft);
    // The customer's whole khata, apart from the bill's figures.
    if (const QList<MoneyLine> khata = data.khataLines(); !khata.isEmpty()) {
        col.dashed();
        col.text(data.khataTitle(), t(8.5, true), Qt::AlignLeft);
        moneyLines(khata);
    }
    if (const QString note = s.note.value_or(QString()).trimmed(); !note.isEmpty()) {
        col.dashed();
        col.text(QStringLiteral("Note: ") + note, t(8, false, PdfColors::muted), Qt::AlignLeft);
    }

    // Payment code.
    if (data.upiUri) {
        col.dashed();
        // The size check also keeps the division below from dividing by zero.
        if (const std::optional<QrMatrix> qr = QrMatrix::encode(*data.upiUri); qr && qr->size > 0) {
            // The side is shared out among the modules: a side of 100 with 25 modules gives 4
            // points each. The printed code thus keeps its size however much it holds.
            const QPainterPath modules = qr->path(billQrSide / qr->size);
            const double left = (W - billQrSide) / 2;
            col.add(PdfBlock{billQrSide, [modules, left](QPainter& p, QPointF at) {
                                 // Smoothed edges could leave faint seams between neighbouring
                                 // modules. PdfColumn::paint() restores the hint for the blocks
                                 // that follow.
                                 p.setRenderHint(QPainter::Antialiasing, false);
                                 p.fillPath(modules.translated(at.x() + left, at.y()), Qt::black);
                             }});
        }
        col.space(4);
        col.text(QStringLiteral("Scan to pay ") + money(data.dueNow()) + QStringLiteral(" by UPI"), t(8.5, true));
        col.text(st.upiId, t(8, false, PdfColors::muted));
    }

    // Closing.
    col.dashed();
    if (const QString footer = st.receiptFooter.trimmed(); !footer.isEmpty())
        col.add(mlBlock(footer, t(8.5), W, Qt::AlignHCenter));
    col.space(3);
    col.text(QString::fromLatin1(Brand::billedWith), t(7, false, PdfColors::muted));

    const PdfInfo info{data.docLabel() + QLatin1Char(' ') + s.billNo, shop(profile),
                       QString::fromLatin1(Brand::productName)};
    // The height is final here, as no block is added after this point. A column of 480 with
    // margins of 10 gives a page of 500, and painting starts one margin in from the top and left.
    return onePage(QSizeF(billWidth, col.height() + 2 * billMargin), info,
                   [&col](QPainter& p) { col.paint(p, QPointF(billMargin, billMargin)); });
}
