#pragma once

#include "data/models/printer_settings.h"
#include "printing/bill_elements.h"
#include "printing/label_painter.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

// Renders bill elements as ESC/POS text: styled lines, native or picture QR codes,
// pictures and Malayalam lines as raster blocks, then the feed, the cut and the cash
// drawer. Pure and synchronous; safe on any thread once the fonts are loaded.
class EscPosRenderer {
public:
    EscPosRenderer() = delete;

    // The whole stream of one document: ESC @, the elements, the styles back to their
    // defaults, then finish(). With malayalam on, a text holding Malayalam prints as a
    // picture; off, its letters print as "?". With qrAsImage, QR codes go as pictures
    // for printers that leave their own QR command blank. A codePage of 0..255 is
    // selected (ESC t n) right after ESC @; -1 selects none.
    static QByteArray render(const QList<BillEl>& elements, CutMode cut, bool drawer, int feedLines, bool malayalam,
                             PaperSize paper, bool qrAsImage, int codePage = PrinterSettings::noCodePage);

    // The closing bytes: feed (0..10 lines), the cut, the drawer pulse.
    static QByteArray finish(CutMode cut, bool drawer, int feedLines);

    // One line of exactly width characters laid out in the cells' columns: widths by
    // flex (the first column takes the remainder, and gives up characters, down to one,
    // to a later column whose text needs them); a text too long for its column ends in
    // ".".
    static QString columns(const QList<Cell>& cells, int width);

    // The lines of a text: a "\n" starts a paragraph, words (between single spaces) fill
    // lines of at most width characters, a longer word is cut. A width below 1 gives the
    // text as one line.
    static QStringList wrap(const QString& text, int width);

    // The QR code of the text (all of it, as UTF-8) as a picture dots wide: module
    // qrModule, no quiet zone, placed by the alignment. None when the text is too long
    // for a QR code.
    static std::optional<LabelBitmap> qrBitmap(const QString& data, int dots, PartSize size, PartAlign align);
    // Dots per module of a picture QR: 5 below 576 dots, else 6; 2 less for small, 2 more
    // for large, 4 more for huge.
    static int qrModule(PaperSize paper, PartSize size);

    // The picture scaled to its width per cent (10..100) of dots and placed by the
    // alignment, as one bit: a pixel is black when it is mostly opaque (alpha 128 and
    // above) and its luminance (0.299 R + 0.587 G + 0.114 B) is below 128. None when the
    // bytes are not a readable picture.
    static std::optional<LabelBitmap> imageBitmap(const QByteArray& bytes, int dots, int percent, PartAlign align);

    // Module size of a native QR code: 4, 6, 8, 10 from small to huge, one less below 576
    // dots.
    static int nativeQrModule(PaperSize paper, PartSize size);

private:
    static QByteArray text(const TextEl& el, PaperSize paper, bool malayalam);
    static QByteArray style(PartSize size, bool bold, PartAlign align);
};
