/*
 * Turns receipt data into a caption, a PNG or a PDF and checks what reaches the share sheet. Each
 * share call returns a future; the file is made, stored through DocumentShare in a temporary
 * folder and then handed to a recording sink, which the tests read once the future has ended. The
 * failure and closed-page tests end by checking that the sink stayed empty. The context object
 * passed to each call ties the share to the life of a page.
 */
#include "output/bill_share.h"

#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"
#include "support/service_support.h"
#include "utils/user_error.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace rf = ReceiptFixtures;

namespace {

// A file that cannot be opened gives empty bytes, so the checks on the content fail instead of the
// helper.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// docs is built from both sink and tmp, so it has to be declared after them. GoogleTest makes a
// new fixture for each test, so every test starts with an empty sink and its own folder.
class BillShareTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    RecordingShareSink sink;
    QObject context;
    DocumentShare docs{sink, tmp.filePath(QStringLiteral("documents"))};
};

}  // namespace

TEST(BillShareCaption, SaysWhatTheBillSays) {
    // The balance and the UPI line appear only while money is owed, so a paid bill omits them even
    // with UPI enabled. The footer comes last and is left out when empty.
    const struct {
        const char* name;
        ReceiptData data;
        QString caption;
    } cases[] = {
        {"shop without a name, no UPI, no footer",
         rf::invoice42([](AppSettings& st, Sale&) {
             // A name made of spaces counts as no name, so the caption opens with "Your bill".
             st.profile.businessName = QStringLiteral("  ");
             st.upiEnabled = false;
             st.receiptFooter.clear();
         }),
         "Your bill — Bill INV-0042 · ₹220.00"},
        {"paid bill with UPI and footer: nothing to pay", rf::invoice42(),
         "Sree Stores — Bill INV-0042 · ₹220.00\nThank you, visit again!"},
        {"khata bill with a due of 500",
         rf::invoice42([](AppSettings& st, Sale& s) {
             // 700 less the 200 paid leaves the 500 shown as due, and the footer loses its outer
             // spaces.
             st.receiptFooter = QStringLiteral("  Visit again  ");
             s.total = 700;
             s.paidAmount = 200;
             s.paymentMethod = PaymentMethod::credit;
         }),
         "Sree Stores — Bill INV-0042 · ₹700.00 · Balance due ₹500.00\nPay by UPI: sree@okaxis\nVisit again"},
        {"return", ReceiptBuilder::forReturn(rf::aReturn(), rf::shop(), std::nullopt),
         "Sree Stores — Return RET-0007 · ₹20.00\nThank you, visit again!"},
    };
    for (const auto& c : cases) EXPECT_EQ(BillShare::caption(c.data), c.caption) << c.name;
}

TEST_F(BillShareTest, PictureGoesToWhatsAppAsAPng) {
    const ReceiptData data = rf::invoice42();
    const SharedFile file = awaitFuture(BillShare::whatsappPicture(&context, data, docs));
    EXPECT_EQ(file.name(), "Bill-INV-0042.png");
    const QImage img = QImage::fromData(fileBytes(file.path), "PNG");
    ASSERT_FALSE(img.isNull());
    // The width is fixed, while the height follows the content, so the test only asks for a
    // picture taller than it is wide.
    EXPECT_EQ(img.width(), 1024);
    EXPECT_GT(img.height(), img.width());

    ASSERT_EQ(sink.shared.size(), 1);
    EXPECT_EQ(sink.shared[0].file.path, file.path);
    EXPECT_EQ(sink.shared[0].file.mime, "image/png");
    EXPECT_EQ(sink.shared[0].subject, "Bill-INV-0042");
    EXPECT_EQ(sink.shared[0].text, BillShare::caption(data));
}

TEST_F(BillShareTest, PdfIsSharedWithItsSubjectOrSentToWhatsApp) {
    const ReceiptData data = ReceiptBuilder::forReturn(rf::aReturn(), rf::shop(), std::nullopt);
    const SharedFile shared = awaitFuture(BillShare::sharePdf(&context, data, docs));
    const SharedFile sent = awaitFuture(BillShare::whatsappPdf(&context, data, docs));
    EXPECT_EQ(shared.name(), "Return-RET-0007.pdf");
    // The path depends on the document and not on the call, so making the same return twice gives
    // one path.
    EXPECT_EQ(sent.path, shared.path);
    EXPECT_TRUE(fileBytes(shared.path).startsWith("%PDF-"));

    ASSERT_EQ(sink.shared.size(), 2);
    // A plain share uses the readable title with a space; the WhatsApp route uses the file name
    // without its extension, hence the hyphen in the second subject.
    EXPECT_EQ(sink.shared[0].subject, "Return RET-0007");
    EXPECT_EQ(sink.shared[0].file.mime, "application/pdf");
    EXPECT_EQ(sink.shared[1].subject, "Return-RET-0007");
    EXPECT_EQ(sink.shared[1].text, BillShare::caption(data));
}

TEST_F(BillShareTest, FailuresSayWhatCouldNotBeMadeAndShareNothing) {
    const ReceiptData data = rf::invoice42();
    // An empty font folder makes PDF creation fail at its first missing font, and the cause is
    // appended to the general message.
    QTemporaryDir noFonts;
    EXPECT_EQ(failureOf(BillShare::sharePdf(&context, data, docs, PdfService(noFonts.path()))),
              "Could not make the PDF: The font PlusJakartaSans_400Regular.ttf could not be loaded.");

    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    {
        QFile file(blocked);  // a file where the documents folder should be
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // It reports to the same sink as docs, so the single check at the end covers all three failed
    // attempts.
    const DocumentShare nowhere(sink, blocked);
    EXPECT_TRUE(failureOf(BillShare::whatsappPicture(&context, data, nowhere))
                    .startsWith("Could not make the picture: The documents folder "));
    EXPECT_TRUE(failureOf(BillShare::whatsappPdf(&context, data, nowhere)).startsWith("Could not make the PDF: "));
    EXPECT_TRUE(sink.shared.isEmpty());
}

TEST_F(BillShareTest, APageClosedWhileTheFileIsMadeSharesNothing) {
    auto page = std::make_unique<QObject>();
    QFuture<SharedFile> shared = BillShare::whatsappPicture(page.get(), rf::invoice42(), docs);
    page.reset();  // the picture is still being made on a pool thread
    EXPECT_TRUE(finishWithin(shared, kHungWaitMs));
    EXPECT_TRUE(shared.isCanceled());
    // The pool thread may outlive the cancelled future. Waiting for it and then running queued
    // events gives a late share its chance to happen; without both steps the empty sink would
    // prove nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.shared.isEmpty());
}
