#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;

// The application's style over the platform's: thin scroll bars drawn from the theme's
// colours, without arrow buttons. A bar whose range is empty draws nothing, so a scroll
// area that keeps its bar on (reserveGutter) holds the room for it without showing it.
class ZStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The bar's thickness, and the width of its thumb inside it.
    static constexpr int barExtent = 10;
    static constexpr int thumbWidth = 6;
    static constexpr int thumbMin = 32;

    ZStyle();

    // Makes `style` the application's unless a ZStyle already is.
    static void install();
    // Keeps `area`'s vertical bar on, so that its content keeps its width whether or not
    // it scrolls.
    static void reserveGutter(QAbstractScrollArea* area);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
