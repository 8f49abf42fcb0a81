#pragma once

#include "theme/z_palette.h"
#include "ui/components/z_chip.h"

#include <QString>
#include <QWidget>
#include <optional>

struct ZTextStyle;
class ZTextStyles;

// The end of a record's row: its amount (struck through and muted when cancelled, or in a
// colour of its own) over an optional pill, right-aligned. The statics serve a row painted
// in one piece (a list's delegate) as well as this widget.
class ZAmountTrail : public QWidget {
    Q_OBJECT
public:
    static constexpr double amountHeight = 22;
    static constexpr double pillGap = 4;

    struct Look {
        QString amount;  // empty: none
        QColor ZColors::*color = nullptr;  // none: the text colour
        bool struck = false;
        std::optional<ZPill::Look> pill;
    };

    explicit ZAmountTrail(Look look, QWidget* parent = nullptr);
    const Look& look() const { return m_look; }
    QSize sizeHint() const override;

    // The amount's style, and how wide the amount and pill are together (0: neither).
    static ZTextStyle amountStyle(const ZTextStyles& t, const ZColors& c, const Look& look);
    static double widthOf(const Look& look, const ZColors& c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};
