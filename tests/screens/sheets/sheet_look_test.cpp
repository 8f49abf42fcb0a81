// Screenshots of the sheets the issue named, at 420 and 1400 px in light and dark, each
// checked for what it shows: the cloud start question with both choices whole, and the
// product sheet scrolled with its title clear of the fields under it.
#include "sheets_fixture.h"

#include "screens/drawn_checks.h"
#include "support/drawn_text.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_field.h"

#include <QScrollArea>
#include <QScrollBar>

namespace {

class SheetLook : public SheetsTest {
protected:
    // Opens the catalogue's entry named `name` and waits for what it shows.
    QWidget* open(const QList<Opener>& from, const QString& name) {
        const auto it = std::find_if(from.begin(), from.end(), [&](const Opener& o) { return o.name == name; });
        if (it == from.end()) return nullptr;
        it->open(*this);
        QWidget* top = nullptr;
        eventually([&] {
            top = overlay();
            if (!top || top->objectName() == QStringLiteral("zBlocking")) return false;
            for (const ZText* t : top->findChildren<ZText*>())
                if (t->text() == it->shows) return true;
            return false;
        });
        settle();
        return top;
    }
    // Shows the window at `width` in the theme and gives the picture, saved as `name`.
    QImage shot(const QString& name, int width, bool isDark) {
        dark(isDark);
        navigator->resize(width, 900);
        settle();
        return Drawn::save(navigator.get(), QStringLiteral("%1_%2_%3").arg(name).arg(width).arg(isDark ? "dark" : "light"));
    }
    // The panel is drawn in the theme's raised colour: light or dark as the theme is.
    static void expectPanelFill(const QImage& image, const QWidget* panel, bool isDark, const QString& at) {
        const QRect r = Drawn::inWindow(panel);
        const QColor fill = image.pixelColor(r.left() + 8, r.top() + r.height() / 2);
        EXPECT_EQ(fill, ZTheme::colors().raised) << qPrintable(at);
        if (isDark)
            EXPECT_LT(qGray(fill.rgb()), 80) << qPrintable(at);
        else
            EXPECT_GT(qGray(fill.rgb()), 180) << qPrintable(at);
    }
    static const ZText* textOf(const QWidget* root, const QString& text) {
        for (const ZText* t : root->findChildren<ZText*>())
            if (t->text() == text && t->isVisible()) return t;
        return nullptr;
    }
};

}  // namespace

// The question that decides where the shop's data comes from: at 420 and 1400 px both
// choices read whole, one above the other inside the dialog.
TEST_F(SheetLook, TheCloudStartQuestionShowsBothChoicesWhole) {
    QWidget* dialog = open(dialogs(), QStringLiteral("No shop data in zarvel Cloud yet"));
    ASSERT_TRUE(dialog);
    ZButton* other = buttonLabelled(dialog, QStringLiteral("I will start on the other device"));
    ZButton* empty = buttonLabelled(dialog, QStringLiteral("Start with an empty shop"));
    ASSERT_TRUE(other && empty);
    const QWidget* panel = dialog->findChild<QWidget*>(QStringLiteral("zPanel"));
    for (const bool isDark : {false, true})
        for (const int width : {420, 1400}) {
            ZTextCuts::Recording cuts;
            const QImage image = shot(QStringLiteral("sheets_cloud_start"), width, isDark);
            const QString at = QStringLiteral("%1 px %2").arg(width).arg(isDark ? "dark" : "light");
            expectPanelFill(image, panel, isDark, at);
            for (const ZTextCuts::Cut& c : cuts.cuts())
                if (c.widget && dialog->isAncestorOf(c.widget))
                    ADD_FAILURE() << qPrintable(c.text) << " drawn as " << qPrintable(c.shown) << " in "
                              << qPrintable(DrawnText::whereDrawn(c.widget)) << " at " << qPrintable(at);
            for (ZButton* b : {other, empty}) {
                EXPECT_EQ(b->labelLines(b->box().width()).size(), 1) << qPrintable(b->label()) << " at " << qPrintable(at);
                Drawn::expectPainted(image, b, b->label() + QStringLiteral(" at ") + at);
                EXPECT_TRUE(Drawn::inWindow(panel).contains(Drawn::inWindow(b))) << qPrintable(b->label()) << " at " << qPrintable(at);
            }
            EXPECT_LT(Drawn::inWindow(other).bottom(), Drawn::inWindow(empty).top()) << "stacked at " << qPrintable(at);
            Drawn::expectText(image, dialog, QStringLiteral("No shop data in zarvel Cloud yet"));
        }
}

// The product sheet scrolled down: the title keeps its own band, which nothing scrolled
// is drawn in, and the rule under it marks where the fields scroll away.
TEST_F(SheetLook, TheProductSheetScrolledKeepsItsTitleClear) {
    QWidget* sheet = open(sheets(), QStringLiteral("New product"));
    ASSERT_TRUE(sheet);
    auto* scroll = sheet->findChild<QScrollArea*>();
    const ZText* title = textOf(sheet, QStringLiteral("New product"));
    ASSERT_TRUE(scroll && title);
    const QWidget* panel = sheet->findChild<QWidget*>(QStringLiteral("zPanel"));
    for (const bool isDark : {false, true})
        for (const int width : {420, 1400}) {
            navigator->resize(width, 900);
            settle();
            // The Malayalam name's field half under the viewport's top edge.
            const ZTextField* malayalam = nullptr;
            for (const ZTextField* f : sheet->findChildren<ZTextField*>())
                if (f->label().startsWith(QStringLiteral("Name in Malayalam"))) malayalam = f;
            ASSERT_TRUE(malayalam);
            scroll->verticalScrollBar()->setValue(malayalam->mapTo(scroll->widget(), QPoint(0, 0)).y() + 10);
            const QImage image = shot(QStringLiteral("sheets_product_scrolled"), width, isDark);
            const QString at = QStringLiteral("%1 px %2").arg(width).arg(isDark ? "dark" : "light");
            expectPanelFill(image, panel, isDark, at);
            Drawn::expectText(image, sheet, QStringLiteral("New product"));

            const QRect titleBox = Drawn::inWindow(title);
            const QRect viewport = Drawn::inWindow(scroll->viewport());
            EXPECT_GE(viewport.top(), titleBox.bottom() + 1 + 12) << at.toStdString();
            // Between the title and the scrolled edge: only the panel's own fill.
            const QRgb fill = image.pixel(Drawn::inWindow(panel).left() + 8, titleBox.bottom() + 4);
            for (int y = titleBox.bottom() + 2; y < viewport.top(); ++y)
                for (int x = titleBox.left(); x < viewport.right() - 20; x += 2)
                    if (image.pixel(x, y) != fill) {
                        ADD_FAILURE() << "something drawn at (" << x << ", " << y << ") between the title and the fields at "
                                      << qPrintable(at);
                        y = viewport.top();
                        break;
                    }
            // The rule: one line in the border colour across the panel's top of the fields.
            const QWidget* rule = sheet->findChild<QWidget*>(QStringLiteral("zSheetRule"));
            ASSERT_TRUE(rule && rule->isVisible()) << qPrintable(at);
            EXPECT_EQ(QColor(image.pixel(viewport.center().x(), Drawn::inWindow(rule).top())), ZTheme::colors().border)
                << qPrintable(at);
        }
}
