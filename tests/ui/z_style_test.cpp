#include "kit_support.h"
#include "theme/z_style.h"
#include "ui/components/z_list.h"
#include "ui/layout/z_layout.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace {

QStyleOptionSlider optionOf(QScrollBar* bar) {
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.subControls = QStyle::SC_All;
    o.orientation = bar->orientation();
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = o.sliderValue = bar->value();
    o.singleStep = bar->singleStep();
    o.pageStep = bar->pageStep();
    return o;
}

}  // namespace

// The application's scroll bars: thin, without arrow buttons, a thumb as long as the
// share of the content in view, drawn from the theme; a bar with nothing to scroll keeps
// its gutter and draws nothing in it.
TEST_F(KitTest, ScrollBarsAreThinThemedAndKeepTheirGutter) {
    ASSERT_NE(qobject_cast<ZStyle*>(QApplication::style()), nullptr);
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        auto w = window(QSize(300, 200));
        auto* area = new QScrollArea(w.get());
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        ZStyle::reserveGutter(area);
        auto* content = new QWidget;
        content->setMinimumHeight(150);
        area->setWidget(content);
        content->setAutoFillBackground(false);
        area->setGeometry(0, 0, 300, 200);
        area->show();
        QCoreApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), ZStyle::barExtent);
        EXPECT_EQ(area->viewport()->width(), 300 - ZStyle::barExtent);
        // Nothing to scroll: the gutter shows what is behind it.
        const QColor behind = pixel(w.get(), QPoint(150, 100));
        EXPECT_EQ(pixel(w.get(), QPoint(300 - ZStyle::barExtent / 2, 100)), behind);

        // Three times the view: a thumb a third of the bar long, and no arrow buttons.
        content->setMinimumHeight(600);
        QCoreApplication::processEvents();
        QTest::qWait(10);
        ASSERT_EQ(bar->maximum(), 400);
        const QStyleOptionSlider o = optionOf(bar);
        const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_EQ(thumb.top(), 0);
        EXPECT_EQ(thumb.height(), 200 * 200 / 600);
        for (const QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, arrow, bar).isEmpty());
        const QColor drawn = pixel(w.get(), QPoint(300 - ZStyle::barExtent / 2, thumb.center().y()));
        EXPECT_NE(drawn, behind);
        // A tap on the track below the thumb goes straight there.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(ZStyle::barExtent / 2, 190));
        EXPECT_GT(bar->value(), 300);
        // The same content keeps its width whether it scrolls or not.
        EXPECT_EQ(area->viewport()->width(), 300 - ZStyle::barExtent);
    }
}

// A scroll area scrolls what its content needs at the width it gets: rows whose texts
// wrap when narrow do not make it scroll while they fit.
TEST_F(KitTest, ScrollBodyScrollsOnlyWhatItsContentNeeds) {
    auto w = window(QSize(400, 600));
    auto* area = new QScrollArea(w.get());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ZStyle::reserveGutter(area);
    auto* body = new ZScrollBody;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < 3; ++i)
        column->addWidget(new ZListRow(QStringLiteral("Kavya %1").arg(i),
                                       QStringLiteral("9847012345 · owes ₹1,250.00 since last Tuesday's order")));
    area->setWidget(body);
    const int need = body->heightForWidth(400 - ZStyle::barExtent);
    ASSERT_GT(body->layout()->totalMinimumSize().height(), need) << "the rows wrap no more when narrow";
    area->setGeometry(0, 0, 400, need);
    area->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    area->resize(400, need - 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 40);
}
