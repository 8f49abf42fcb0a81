#pragma once

#include "data/db/executor.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "library/library_providers.h"
#include "library/library_service.h"
#include "net/storage_service.h"
#include "providers/data_providers.h"
#include "screens/common/scanner_screen.h"
#include "screens/products/product_editor.h"
#include "screens/shell_fixture.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "utils/futures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <nlohmann/json.hpp>

// A small PNG picture.
inline QByteArray pictureBytes(QColor colour = Qt::red) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes into `bytes` directly, and it has to be open for writing before image.save
    // can use it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The product sheets over a real shop whose library is the stand-in's, with a gallery and
// a camera the test answers and owner checks it scripts. Sheets open over a plain page.
class ProductScreenTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        container->overrideProvider<LibraryService>(libraryServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<LibraryService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                                    c.read(productImagesProvider), ServiceClient(serviceUrl),
                                                    ServiceTimeouts::both(std::chrono::seconds(3)));
        });
        container->overrideProvider<FilePicker>(filePickerProvider, [this](ProviderContainer&) {
            // The picker is a member of the fixture, so the shared pointer gets a deleter that
            // does nothing. The default one would try to delete memory that was never allocated by
            // itself.
            return std::shared_ptr<FilePicker>(&gallery, [](FilePicker*) {});
        });
        // Read only here, so a derived fixture must clear the flag before it calls this SetUp. The
        // camera provider is then left as it was.
        if (fakeCamera)
            container->overrideProvider<FilePicker>(cameraPickerProvider, [this](ProviderContainer&) {
                return std::shared_ptr<FilePicker>(&camera, [](FilePicker*) {});
            });
        container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
        container->read(productImagesProvider).init();
        const QString pictures = standIn.server().state().dir() + QStringLiteral("/library_pictures");
        QDir().mkpath(pictures);
        // The file name must match the imageUrl of item L1 below. L2 and L3 name no picture, so a
        // fill from them brings details alone.
        QFile f(pictures + QStringLiteral("/atta.png"));
        if (f.open(QIODevice::WriteOnly)) f.write(pictureBytes(Qt::darkYellow));
        libraryItems(nlohmann::ordered_json::array({
            {{"id", "L1"}, {"name", "Aashirvaad Atta 5kg"}, {"nameMl", "ആട്ട"}, {"category", " FLOUR "}, {"unit", "kg"},
             {"barcode", "8901725181109"}, {"hsn", "1101"}, {"gstRate", 5}, {"mrp", 289.5},
             {"imageUrl", pictureUrl("atta.png").toStdString()}, {"shopTypes", {"grocery"}}},
            {{"id", "L2"}, {"name", "Coconut Oil 1 litre"}, {"category", "Oils"}, {"unit", "litre"},
             {"barcode", "8906001111111"}, {"gstRate", 12}, {"mrp", 240}, {"shopTypes", {"grocery"}}},
            {{"id", "L3"}, {"name", "Tata Salt 1kg"}, {"nameMl", "ഉപ്പ്"}, {"category", "Staples"}, {"unit", "pkt"},
             {"barcode", "8904043901015"}, {"hsn", "2501"}, {"gstRate", 0}, {"mrp", 28}, {"shopTypes", {"grocery"}}},
        }));
        page = show(new QWidget, 1000, 900);
    }

    QString pictureUrl(const QString& name) const {
        return standIn.url().toString() + QStringLiteral("/library/pictures/") + name;
    }
    void libraryItems(const nlohmann::ordered_json& items) {
        standIn.server().state().write(QStringLiteral("library_items.json"), items);
    }

    // ---- the shop ----

    qint64 category(const QString& name) {
        return awaitFuture(container->database().run([name](Executor& ex) {
            Category c;
            c.name = name;
            return ProductRepository::saveCategory(ex, c);
        }));
    }
    Product add(Product p) {
        // Fetched before the job starts and handed over as a pointer, so the job itself does not
        // have to touch the container.
        const ProductImages* photos = &container->read(productImagesProvider);
        // Saves and reads back in one job, so the caller gets the row as the database holds it,
        // with its id, and not the product it passed in.
        Product out = awaitFuture(container->database().run(
            [p, photos](Executor& ex) { return *ProductRepository::byId(ex, ProductRepository::save(ex, p, *photos)); }));
        deliverWrites(*container);
        return out;
    }
    std::optional<Product> stored(qint64 id) {
        return awaitFuture(container->database().run([id](Executor& ex) { return ProductRepository::byId(ex, id); }));
    }
    QList<Product> all() {
        return awaitFuture(container->database().run([](Executor& ex) { return ProductRepository::list(ex, {}); }));
    }
    QList<JournalOp> journal() {
        return awaitFuture(container->database().run([](Executor& ex) { return journalOps(ex); }));
    }
    void gstOn() {
        update([](AppSettings& s) { s.gstEnabled = true; });
    }
    // A photo file of the shop's photo folder, by name.
    bool photoExists(const std::optional<QString>& name) {
        // Two conditions: the name must resolve to a path, and a file must exist there. A name
        // still held by a form or row is not enough.
        const auto file = container->read(productImagesProvider).file(name);
        return file && QFile::exists(*file);
    }
    // Stores a picture that no product names yet. The caller puts the returned name in a product's
    // imagePath.
    QString storePhoto(QColor colour = Qt::blue) {
        return *container->read(productImagesProvider).store(pictureBytes(colour), QStringLiteral(".png"));
    }

    // ---- the sheets ----

    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    template <class W>
    W* inOverlay() const {
        QWidget* o = overlay();
        return o ? o->findChild<W*>() : nullptr;
    }
    // Hidden texts are left out, so a caption that exists but is not shown does not satisfy a
    // check. Without an overlay the list is empty.
    QStringList overlayTexts() const {
        QStringList out;
        if (QWidget* o = overlay())
            for (ZText* t : o->findChildren<ZText*>())
                if (t->isVisibleTo(o)) out << t->text();
        return out;
    }
    ZButton* overlayButton(const QString& label) const {
        if (QWidget* o = overlay())
            for (ZButton* b : o->findChildren<ZButton*>())
                if (b->label() == label && b->isVisibleTo(o)) return b;
        return nullptr;
    }
    // Opens the editor and waits for its form.
    ProductEditor* openEditor(const ProductEditorArgs& args = {}) {
        // Replaces the future of the sheet before, so savedProduct reports on the latest sheet
        // only.
        result = showProductEditor(page, *container, args);
        ProductEditor* e = nullptr;
        // Ends on either outcome: the form is found, or the sheet finishes without one, as for a
        // deleted product. In the second case the result is null, which callers must check.
        EXPECT_TRUE(spinUntil([&] { return (e = inOverlay<ProductEditor>()) != nullptr || result.isFinished(); }));
        // Ready once the shop's categories are read: the category field shows then.
        if (e) EXPECT_TRUE(spinUntil([e] { return e->categoryBox()->isVisibleTo(e); }));
        return e;
    }
    // Types into a field of the editor, replacing its text.
    static void type(ZTextField* field, const QString& text) {
        // A failed ASSERT leaves only this helper and not the test that called it, and it needs a
        // function that returns void.
        ASSERT_NE(field, nullptr);
        QLineEdit* line = field->lineEdit();
        reveal(field);
        line->setFocus();
        // Clears and types with key events, as a user would, so the field's input rules apply to
        // each character. Setting the text by code would not act as typing.
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
    }
    // Scrolls the sheet until `w` shows, so that the click lands on it.
    static void reveal(QWidget* w) {
        // Climbs to the nearest scroll area above the widget and stops there. A widget outside any
        // scroll area is left where it is.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
                scroll->ensureWidgetVisible(w, 0, 0);
                break;
            }
        QCoreApplication::processEvents();
    }
    static void click(QWidget* w, std::optional<QPoint> at = std::nullopt) {
        ASSERT_NE(w, nullptr);
        reveal(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.value_or(w->rect().center()));
    }
    // Presses the confirm dialog's button of that label.
    bool answer(const QString& label) {
        ZButton* b = nullptr;
        // The condition also stores the button it finds, so the wait and the search are one step.
        // Running out of time returns false and leaves the failure to the caller's ASSERT.
        if (!QTest::qWaitFor([&] { return (b = overlayButton(label)) != nullptr; }, kHungWaitMs)) return false;
        click(b);
        QCoreApplication::processEvents();
        return true;
    }
    // Saves with the button and waits until the form is done saving.
    void saveWithButton(ProductEditor* e) {
        // The wait after this click ends when the sheet has finished or the form is no longer
        // saving, since a refused save leaves the sheet open. Its outcome is not checked here;
        // savedProduct does that.
        click(e->saveButton());
        (void)QTest::qWaitFor([&] { return result.isFinished() || !e->isSaving(); }, kHungWaitMs);
    }
    std::optional<Product> savedProduct() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs)) << "toast: " << toastText().toStdString() << " shown: " << overlayTexts().join(" | ").toStdString();
        // result() would block on an unfinished future and needs a value to be there, hence the
        // three checks before it. Nullopt also stands for a sheet closed without saving.
        return result.isFinished() && !result.isCanceled() && result.resultCount() > 0 ? result.result() : std::nullopt;
    }
    void escape() {
        // Escape goes to the widget with the focus, as from a real keyboard, or to the overlay
        // when nothing has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : overlay(), Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
    // Saves the window (its top sheet open) at the width, light or dark.
    void shot(const QString& name, int width, int height = 900, const std::function<void()>& prepare = {}) {
        // The order matters: the new size is laid out first, `prepare` then scrolls within that
        // layout, and the short wait lets it be painted before the picture is taken.
        navigator->resize(width, height);
        QCoreApplication::processEvents();
        if (prepare) prepare();
        QTest::qWait(60);
        navigator->grab().save(screenshotPath(name + QStringLiteral(".png")));
    }
    // `prepare` runs at each size before the picture (scrolls a part into view).
    void shots(const QString& prefix, int height = 900, const std::function<void()>& prepare = {}) {
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400})
                shot(QStringLiteral("%1_%2_%3").arg(prefix).arg(width).arg(isDark ? "dark" : "light"), width, height, prepare);
        }
        // Puts back the light theme and the 1000 by 900 size from SetUp, so a test can go on
        // clicking after its pictures.
        dark(false);
        navigator->resize(1000, 900);
    }

    bool fakeCamera = true;
    FakeFilePicker gallery;
    FakeFilePicker camera;
    QWidget* page = nullptr;
    // Holds the product once a sheet has saved. openEditor sets it, and the save helpers and tests
    // poll it to learn that the sheet has ended.
    QFuture<std::optional<Product>> result;
};
