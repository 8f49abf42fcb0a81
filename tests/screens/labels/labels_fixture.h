/*
 * Provides the common ground for the label screen tests on top of the printing fixture. Products,
 * stored label settings and printer settings are put in place first, then a page is opened and
 * driven through the prompt, typing and overlay helpers. Database helpers block until their job
 * has ended, so a test can use the result on its next line. The statement log is started and ended
 * in database jobs as well, and its two calls belong together as a pair.
 */
#pragma once

#include "data/db/executor.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "labels/label_settings.h"
#include "screens/labels/label_settings_screen.h"
#include "screens/labels/labels_screen.h"
#include "screens/printing/printing_fixture.h"
#include "support/await.h"
#include "support/scripted_date_picker.h"
#include "support/statement_log.h"
#include "ui/components/z_field.h"
#include "ui/feedback/z_prompt.h"
#include "widgets/date_picker.h"
#include "widgets/label_preview.h"

#include <QLineEdit>

// The label screens over a real shop with the app's routes, a scripted spooler, a
// loopback network printer and a scripted date picker.
class LabelScreensTest : public PrintingScreensTest {
protected:
    // The base set-up runs first because it provides the container. The picker is replaced here,
    // before a test body can open a page that asks for it.
    void SetUp() override {
        PrintingScreensTest::SetUp();
        container->overrideProvider<DatePicker>(datePickerProvider, [this](ProviderContainer&) {
            // The deleter does nothing because dates is a member of the fixture. An ordinary
            // shared pointer would try to delete it.
            return std::shared_ptr<DatePicker>(&dates, [](DatePicker*) {});
        });
    }

    // Saves a product and returns its id. Leaving out the stock makes the product untracked, which
    // differs from a tracked stock of 0.
    qint64 addProduct(const QString& name, double price, std::optional<QString> barcode = std::nullopt,
                      std::optional<double> stock = std::nullopt) {
        Product p;
        p.name = name;
        p.price = price;
        p.unit = QStringLiteral("pc");
        p.barcode = std::move(barcode);
        p.trackStock = stock.has_value();
        p.stockQty = stock;
        const ProductImages& photos = container->read(productImagesProvider);
        // The product is copied into the job but the photo store is captured by reference, which
        // holds because this call waits for the job to finish.
        return awaitFuture(container->database().run([p, &photos](Executor& ex) { return ProductRepository::save(ex, p, photos); }));
    }
    // Reads the product anew from the database. The id must exist, since the result is
    // dereferenced without a check.
    Product product(qint64 id) {
        return awaitFuture(container->database().run([id](Executor& ex) { return *ProductRepository::byId(ex, id); }));
    }
    // The bill printer: the loopback printer on the network.
    void useLoopback() {
        setPrinter([&](PrinterSettings& s) {
            s.link = PrinterLink::network;
            s.printerAddress = loopback.address();
            s.printerName = QStringLiteral("Counter");
        });
    }
    // Call this before opening a page that should start with these settings, as the page reads
    // them while it loads.
    void storeLabels(const LabelSettings& s) { s.save(container->storage()); }

    // Returns once the settings are loaded. The chosen products may arrive later, so tests wait
    // for chosen() separately.
    LabelsScreen* openLabels(const LabelCopies& copies = {}, int width = 420) {
        auto* s = show(new LabelsScreen(*container, copies), width);
        EXPECT_TRUE(waitFor([s] { return s->isLoaded(); }));
        settle();
        return s;
    }
    // The open prompt's fields set to `texts`, then submitted.
    bool answerPrompt(const QStringList& texts) {
        QWidget* top = ZFeedback::topOverlay(navigator.get());
        auto* form = top ? top->findChild<ZPromptForm*>() : nullptr;
        if (!form) return false;
        // Surplus texts are ignored, and fields beyond the list keep what the form put there, so
        // an empty list submits the form as it stands.
        for (int i = 0; i < texts.size() && i < form->inputs().size(); ++i) form->inputs()[i]->lineEdit()->setText(texts[i]);
        form->submit();
        settle(20);
        return true;
    }
    void typeInto(ZTextField* field, const QString& text) {
        field->lineEdit()->setFocus();
        // Selecting the old text makes the new one replace it.
        field->lineEdit()->selectAll();
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(field->lineEdit(), text);
        else
            field->lineEdit()->insert(text);  // as an input method types it
        settle();
    }
    void closeOverlays() {
        while (QWidget* top = ZFeedback::topOverlay(navigator.get())) {
            QTest::keyClick(top, Qt::Key_Escape);
            settle(30);
            // An overlay that ignores Escape would keep this loop going for ever, so it stops when
            // the same one is still on top.
            if (ZFeedback::topOverlay(navigator.get()) == top) break;
        }
    }

    // Records the statements the database runs from now on, until endLog.
    StatementLog* startLog() {
        // The log is handed over as a raw pointer, and endLog must be called to delete it.
        return awaitFuture(container->database().run([](Executor& ex) { return new StatementLog(ex); }));
    }
    QStringList endLog(StatementLog* log) {
        return awaitFuture(container->database().run([log](Executor&) {
            // The statements are copied out before the log is deleted, within one job on the
            // database.
            const QStringList out = log->statements();
            delete log;
            return out;
        }));
    }

    ScriptedDatePicker dates;
};
