#include "screens/bills/bill_pages.h"

#include "data/models/app_settings.h"
#include "platform/share_sink.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/qr_matrix.h"
#include "providers/settings_providers.h"
#include "providers/settings_controller.h"
#include "screens/shell/screen_routes.h"
#include "services/bill_share.h"
#include "services/document_share.h"
#include "services/receipt_builder.h"
#include "services/upi_service.h"
#include "sync/sync_device.h"
#include "theme/z_theme.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The receipt drawn as the printer's picture, scaled to the widget's width.
class BillPictureView : public QWidget {
public:
    explicit BillPictureView(const ReceiptData& receipt, const PrinterSettings& printer, QWidget* parent = nullptr)
        : QWidget(parent) {
        const PaperSize paper = printer.clamped().paper();
        const QList<BillEl> elements = BillLayout::build(receipt, receipt.settings.billDesign, paper.cols);
        m_canvas = BillPicture::layout(elements, paper, receipt.language != BillLanguage::english);
        setObjectName(QStringLiteral("receiptPreview"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const double w = std::min<double>(width, maxWidth) - 2 * margin;
        return int(std::ceil(w * m_canvas.height / std::max(1, m_canvas.width) + 2 * margin)) + 2;
    }
    QSize sizeHint() const override { return QSize(int(maxWidth), heightForWidth(int(maxWidth))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double w = std::min<double>(width(), maxWidth);
        const double scale = (w - 2 * margin) / std::max(1, m_canvas.width);
        const QRectF paper((width() - w) / 2 + 0.5, 0.5, w - 1, m_canvas.height * scale + 2 * margin);
        p.setPen(QPen(ZTheme::colors().border, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(paper, 12, 12);
        p.translate(paper.topLeft() + QPointF(margin - 0.5, margin - 0.5));
        p.scale(scale, scale);
        p.setClipRect(QRectF(0, 0, m_canvas.width, m_canvas.height));
        m_canvas.paint(p);
    }

private:
    static constexpr double maxWidth = 360;
    static constexpr double margin = 14;
    BillCanvas m_canvas;
};

// A QR code of a payment link, black on white with a quiet zone.
class UpiQrView : public QWidget {
public:
    explicit UpiQrView(const QString& uri, QWidget* parent = nullptr) : QWidget(parent), m_matrix(QrMatrix::encode(uri)) {
        setFixedSize(240, 240);
        setObjectName(QStringLiteral("upiQr"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!m_matrix || m_matrix->size == 0) return;
        const double module = (width() - 24.0) / m_matrix->size;
        p.translate(12, 12);
        p.fillPath(m_matrix->path(module), Qt::black);
    }

private:
    std::optional<QrMatrix> m_matrix;
};

}  // namespace

BillPages::BillPages(ProviderContainer& container)
    : m_container(container), m_sink(std::make_unique<DesktopShareSink>()) {}

BillPages::~BillPages() = default;

QWidget* BillPages::saleScreen() {
    return m_container.read(screenRoutesProvider).page(m_container, QStringLiteral("SaleScreen"), QStringLiteral("New sale"));
}

QWidget* BillPages::returnEditor(const std::optional<Sale>&) {
    return m_container.read(screenRoutesProvider)
        .page(m_container, QStringLiteral("ReturnEditorScreen"), QStringLiteral("Return or exchange"));
}

QWidget* BillPages::customerDetail(const Customer& customer) {
    return m_container.read(screenRoutesProvider).page(m_container, QStringLiteral("CustomerDetailScreen"), customer.name);
}

QWidget* BillPages::printerSettings() {
    return m_container.read(screenRoutesProvider)
        .page(m_container, QStringLiteral("PrinterSettingsScreen"), QStringLiteral("Printer"));
}

QWidget* BillPages::resetSales() {
    return m_container.read(screenRoutesProvider)
        .page(m_container, QStringLiteral("ResetShopScreen"), QStringLiteral("Clear all bills"));
}

void BillPages::showUpiQr(QWidget* context, const AppSettings& settings, double amount, const QString& note,
                          const QString& reference) {
    UpiPayment payment;
    payment.upiId = settings.upiId;
    payment.payee = settings.upiPayeeName.trimmed().isEmpty() ? settings.profile.businessName : settings.upiPayeeName;
    payment.amount = amount;
    payment.note = note;
    payment.reference = reference;
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setSpacing(12);
    l->addWidget(new UpiQrView(UpiService::paymentUri(payment)), 0, Qt::AlignHCenter);
    auto* figure = new ZText(ZFormat::money(amount), ZTextKind::h2);
    figure->setAlignment(Qt::AlignHCenter);
    l->addWidget(figure);
    auto* caption = new ZText(settings.upiId, ZTextKind::caption);
    caption->setAlignment(Qt::AlignHCenter);
    l->addWidget(caption);
    ZFeedback::sheet<bool>(context, content, QStringLiteral("UPI QR"), {note, false});
}

QWidget* BillPages::receiptPreview(const ReceiptData& receipt) {
    return new BillPictureView(receipt, m_container.read(printerSettingsProvider).state());
}

QFuture<void> BillPages::whatsappPdf(QWidget* context, const ReceiptData& receipt) {
    return BillShare::whatsappPdf(context, receipt, DocumentShare(*m_sink)).then([](const SharedFile&) {});
}

QFuture<void> BillPages::moreWaysToSend(QWidget* context, const ReceiptData& receipt) {
    return BillShare::sharePdf(context, receipt, DocumentShare(*m_sink)).then([](const SharedFile&) {});
}

std::optional<QString> BillPages::deviceLabel(const std::optional<QString>& deviceId) {
    const QString id = deviceId.value_or(QString()).trimmed();
    if (id.isEmpty() || id == m_container.read(syncDeviceProvider).state()) return std::nullopt;
    return QStringLiteral("Another device");
}

const Provider<BillPages> billPagesProvider{"billPages",
                                           [](ProviderContainer& c) { return std::make_shared<BillPages>(c); }};
