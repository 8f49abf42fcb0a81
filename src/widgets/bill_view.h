#pragma once

#include "printing/bill_elements.h"
#include "printing/receipt_builder.h"
#include "providers/provider_container.h"

#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class PrinterSettingsController;

// A designed bill on screen: its elements (BillLayout::build) drawn as a white, paper-like
// card, so that what the cashier sees is what the printer prints. One painted widget: the
// rows are laid out once per width (text through TextBlock, QR codes through QrMatrix) and
// drawn in paintEvent; no widget per row.
//
// The card is centred, at most maxCardWidth wide and as tall as its rows; text rows use
// 11 / 13 / 16.5 / 22 px by size, bold 700, line height 1.3, tabular figures, in #111111;
// a row of columns gives the first cell 2 lines and every other cell one line, ending in
// "…" when cut; a rule is a 14-px strip (none for RuleStyle::none); a gap 10 px; a QR code
// 120 / 150 / 180 / 210 px a side (only while QR codes are shown); a picture its width
// per cent of the inner width. The bill design screen uses it directly for its preview
// and thumbnails; ReceiptPreview shows one bill.
class BillView : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxCardWidth = 420;
    static inline const QMarginsF defaultPadding{16, 18, 16, 20};

    explicit BillView(QList<BillEl> elements = {}, bool showQr = true, QMarginsF padding = defaultPadding,
                      QWidget* parent = nullptr);
    ~BillView() override;

    void setElements(QList<BillEl> elements);
    const QList<BillEl>& elements() const { return m_elements; }
    void setShowQr(bool show);
    bool showsQr() const { return m_showQr; }
    void setPadding(QMarginsF padding);

    // The card's place in the widget at the current width.
    QRectF cardRect() const;
    // Where each QR code is drawn, in widget coordinates (none while hidden).
    QList<QRectF> qrRects() const;
    // The text of every text row and cell as drawn (cut ones with their "…"), top to bottom.
    QStringList drawnTexts() const;
    // How many times the rows were laid out (a new card width, new elements or padding).
    int layoutCount() const { return m_layouts; }

    // The card's height for a widget `width` wide (rows laid out for that width).
    static double cardHeight(const QList<BillEl>& elements, bool showQr, QMarginsF padding, double width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Rows;
    struct Made;
    const Rows& rowsFor(double width) const;
    static QRectF cardAt(const Rows& rows, double width);
    void dropLayout();

    QList<BillEl> m_elements;
    bool m_showQr = true;
    QMarginsF m_padding;
    // The last layouts, newest first, each for its card width: a layout pass asks the height
    // at a few widths (with and without a scroll bar, the minimum), each a layout otherwise.
    mutable std::vector<std::unique_ptr<Rows>> m_rows;
    mutable std::unique_ptr<Made> m_made;
    mutable int m_layouts = 0;
};

// One bill (ReceiptData) on screen at the column count of this device's printer: laid out
// with BillLayout::build under the bill's own design, drawn by a BillView with padding
// 16, 18, 16, 20. It lays the bill out again only when the printer's paper().cols changes
// (never on a rename or any other printer change), or when given another receipt.
// QR codes are hidden on the receipt settings screen and shown elsewhere.
class ReceiptPreview : public QWidget {
    Q_OBJECT
public:
    ReceiptPreview(ProviderContainer& container, ReceiptData receipt, bool hideQr = false, QWidget* parent = nullptr);

    void setReceipt(ReceiptData receipt);
    const ReceiptData& receipt() const { return m_receipt; }
    BillView* view() const { return m_view; }
    // The column count the bill is laid out at now.
    int cols() const { return m_cols; }
    // How many times the bill was laid out (BillLayout::build).
    int buildCount() const { return m_builds; }

private:
    void rebuild();

    PrinterSettingsController& m_printer;
    ReceiptData m_receipt;
    BillView* m_view = nullptr;
    int m_cols = 0;
    int m_builds = 0;
};
