/*
 * Shows a form page, the gallery window and a placeholder page in real windows, saves pictures of
 * them and checks their geometry. Each test runs once per pairing of theme and width, which the
 * fixture reads from its parameter. The fixture sets animations, theme and focus rings for the
 * whole process before a case and resets them after it. The tests then show a window, let pending
 * events run, and only then measure, since positions are not settled earlier.
 */
#include "look_checks.h"

#include "platform/system_appearance.h"
#include "screens/common/screen_routes.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/gallery/z_gallery.h"
#include "ui/layout/z_navigator.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

// A page as the screens build them, pushed over a root: title, subtitle and back; two
// fields side by side over a long list; a sticky Save.
struct FormPage {
    // The one owning pointer here; the struct never deletes what the plain pointers below refer
    // to.
    std::unique_ptr<ZNavigator> navigator;
    ZPage* page = nullptr;
    ZTextField* name = nullptr;
    ZTextField* phone = nullptr;
    ZButton* save = nullptr;
};

FormPage formPage(int width, int height = 900, int rows = 30) {
    FormPage f;
    ZPageSpec rootSpec;
    rootSpec.title = QStringLiteral("Home");
    f.navigator = std::make_unique<ZNavigator>(new ZPage(new QWidget, rootSpec));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    f.name = new ZTextField;
    f.name->setLabel(QStringLiteral("Customer name"));
    f.phone = new ZTextField;
    f.phone->setLabel(QStringLiteral("Phone"));
    column->addWidget(new ZFormRow({f.name, f.phone}));
    // The default 30 rows run from INV-1041 to INV-1070. The Page test needs enough of them to
    // overflow a 900 px window, as it expects a bar with a range.
    for (int i = 1; i <= rows; ++i) {
        auto* row = new ZListRow(QStringLiteral("INV-%1").arg(1040 + i), QStringLiteral("Cash · 3 items"));
        row->setIcon(ZIcon("receipt_long"));
        row->setTappable(true);
        column->addWidget(row);
    }
    ZPageSpec spec;
    spec.title = QStringLiteral("New customer");
    spec.subtitle = QStringLiteral("Saved on this computer");
    spec.scrollable = true;
    spec.maxWidth = 720;
    f.save = new ZButton(QStringLiteral("Save"), ZButtonVariant::primary, ZButtonSize::lg);
    f.save->setExpand(true);
    spec.bottomBar = f.save;
    f.page = new ZPage(body, spec);
    f.navigator->push(f.page);
    f.navigator->resize(width, height);
    f.navigator->show();
    // EXPECT, because ASSERT returns without a value and would not compile in a function that
    // returns FormPage. On failure the case is marked failed but still gets its page.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.navigator.get()));
    QCoreApplication::processEvents();
    return f;
}

class KitLook : public ::testing::Test, public Look::Sized {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        Look::setDark(isDark());
    }
    // Undoes process-wide state that the next test would otherwise inherit: the focus rings
    // tabFocus turned on, the dark theme and the animation override.
    void TearDown() override {
        ZFocusVisible::setKeyboard(false);
        Look::setDark(false);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }
};

}  // namespace

// A pushed page: its column centred, thin bars without arrows, rings whole and clear of
// the texts beside them, a toast above the Save bar.
TEST_P(KitLook, Page) {
    FormPage f = formPage(width());
    const QString at = QStringLiteral("%1 px").arg(width());
    Look::save(f.navigator.get(), Look::shotName(QStringLiteral("page"), width(), isDark()));

    // Of the widths 420, 1000 and 1400, only the last gets here. A 720 px body would leave 680 px:
    // 340 and 340 pass, 336 and 344 just pass, 335 and 345 fail.
    if (width() >= 1100) {
        const Look::Sides sides = Look::bodySides(f.page);
        EXPECT_LE(std::abs(sides.left - sides.right), 8) << "left " << sides.left << ", right " << sides.right;
    }
    EXPECT_EQ(Look::barsWithArrows(f.navigator.get()), "");
    // The page's scroll bar runs down the page's right edge, not beside the column.
    const QRect bar = Look::inWindow(f.page->scrollArea()->verticalScrollBar());
    EXPECT_EQ(bar.right(), Look::inWindow(f.page).right());
    // The maximum is 0 when everything fits, so this proves the page really scrolls.
    EXPECT_GT(f.page->scrollArea()->verticalScrollBar()->maximum(), 0);

    for (QWidget* control : QList<QWidget*>{f.name, f.phone, f.page->appBar()->backButton(), f.save}) {
        // Must come before both ring checks: ringCut reports a missing ring as a failure.
        Look::tabFocus(control);
        EXPECT_EQ(Look::ringCut(control), "") << control->metaObject()->className() << " at " << qPrintable(at);
        EXPECT_EQ(Look::textsUnderRing(control), "") << control->metaObject()->className() << " at " << qPrintable(at);
    }
    // The loop left the focus on Save, so it goes back to the name field for the picture.
    Look::tabFocus(f.name);
    Look::save(f.navigator.get(), Look::shotName(QStringLiteral("page_focus"), width(), isDark()));

    ZFeedback::toast(f.page, QStringLiteral("Customer saved"));
    const QRect toast = Look::toastRect(f.navigator.get());
    // Stops here because a null rectangle intersects nothing, and the next check would pass with
    // no toast at all.
    ASSERT_FALSE(toast.isNull());
    EXPECT_FALSE(toast.intersects(Look::inWindow(f.page->stickyBar()->parentWidget())))
        << "toast at y " << toast.y() << ".." << toast.bottom() << " over the bar at " << qPrintable(at);
    Look::save(f.navigator.get(), Look::shotName(QStringLiteral("page_toast"), width(), isDark()));
}

// The gallery window: its scroll bars and the form row's fields.
TEST_P(KitLook, Gallery) {
    std::unique_ptr<QWidget> window(ZGallery::window());
    window->resize(width(), 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    Look::save(window.get(), Look::shotName(QStringLiteral("gallery"), width(), isDark()));
    EXPECT_EQ(Look::barsWithArrows(window.get()), "");

    ZTextField* from = nullptr;
    for (ZTextField* field : window->findChildren<ZTextField*>())
        if (field->label() == QStringLiteral("From")) from = field;
    ASSERT_NE(from, nullptr);
    // Scrolls the field into view first, as ringCut compares the ring with every widget up to the
    // window and would call an off-screen one cut. The 80 px margin leaves room for the ring, 5 px
    // outside the field's box.
    for (QScrollArea* scroll : window->findChildren<QScrollArea*>())
        if (scroll->isAncestorOf(from) && scroll->widget()->isAncestorOf(from)) scroll->ensureWidgetVisible(from, 0, 80);
    Look::tabFocus(from);
    EXPECT_EQ(Look::ringCut(from), "");
}

// A screen still to come: its empty state in the middle of the page.
TEST_P(KitLook, PlaceholderIsCentred) {
    ZPageSpec rootSpec;
    rootSpec.title = QStringLiteral("Home");
    ZNavigator navigator(new ZPage(new QWidget, rootSpec));
    auto* page = qobject_cast<ZPage*>(placeholderPage(QStringLiteral("Suppliers")));
    navigator.push(page);
    navigator.resize(width(), 900);
    navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    QCoreApplication::processEvents();
    Look::save(&navigator, Look::shotName(QStringLiteral("placeholder"), width(), isDark()));
    const QRect state = Look::inWindow(page->findChild<ZEmptyState*>());
    // Only the horizontal centre is compared. QRect rounds it down, so a state filling 1400 px has
    // its centre at 699, not 700, well within the 8 px allowed.
    EXPECT_LE(std::abs(state.center().x() - width() / 2), 8) << state.x() << " + " << state.width();
}

// Two themes by three widths make six cases of each test, with names ending like Dark420 or
// Light1400.
INSTANTIATE_TEST_SUITE_P(Widths, KitLook, Look::params(), Look::paramName);
