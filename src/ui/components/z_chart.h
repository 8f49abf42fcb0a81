#pragma once

#include "ui/components/z_control.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QVariantAnimation;
class ZChartColumn;

// One bar: the short text under it, its height and the text shown beside the value when
// it is selected.
struct ZBarDatum {
    QString label;
    double value = 0;
    QString detail;
};

// An animated bar chart on a rounded axis. Bars grow from the base line with a stagger;
// a tap on a bar's column selects it (its value and detail go to the header) and a tap
// on the selected one clears it. With focus, Left and Right move the selection and
// Escape clears it. Each column is an accessible button named by its label, value and
// detail.
class ZBarChart : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    static constexpr int growMs = 480;
    static constexpr int fadeMs = 150;
    static constexpr double headerHeight = 34;
    static constexpr double headerGap = 8;
    static constexpr double tickWidth = 40;
    static constexpr double tickGap = 8;
    static constexpr double labelBand = 20;   // below the base line: 6 px and a 14-px label
    static constexpr double columnInset = 3;
    static constexpr double minBar = 3;
    static constexpr double labelWidth = 44;

    explicit ZBarChart(QWidget* parent = nullptr);

    // Same number of bars: the selection stays and the new heights show at once; another
    // number clears the selection and the bars grow again.
    void setData(const QList<ZBarDatum>& data);
    void setPlotHeight(double px);
    void setValueLabel(std::function<QString(double)> format);
    void setAxisLabel(std::function<QString(double)> format);
    void setEmptyText(const QString& text);

    const QList<ZBarDatum>& data() const { return m_data; }
    std::optional<int> selected() const { return m_selected; }
    // Selects a bar (none or out of range: clears).
    void select(std::optional<int> index);

    // The axis top: the nice ceiling of the largest value, or 100 when none is above 0.
    double axisTop() const;
    // The first bar holding the largest value; -1 without bars.
    int peakIndex() const;
    // Labels show on every step-th bar: ⌈n / 8⌉ within 1..1,000.
    int labelStep() const;
    bool showsLabel(int index) const;
    // The three tick texts, top to bottom.
    QStringList tickTexts() const;
    // The header's text: the hint, or the selected value and detail.
    QString headerText() const;
    // The grow animation's raw value (1 once every bar stands at its height).
    double growValue() const { return m_grow; }
    // Where bar i is drawn now, and the column that takes its taps.
    QRectF barRect(int index) const;
    QRectF columnRect(int index) const;
    QRectF plotRect() const;

    // 1, 2 or 5 times a power of ten at or above x (x <= 0: 100).
    static double niceCeiling(double x);
    // Progress of bar i of n at raw animation value g, eased.
    static double barProgress(int index, int count, double g);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Chart; }
    QString accessibleText() const override;

    // What assistive technology reads for bar i.
    QString barDescription(int index) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ZChartColumn;
    void tap(int index);
    int columnAt(const QPointF& pos) const;
    void startGrow();
    void syncColumns();
    void paintHeader(QPainter& p, std::optional<int> selected, double opacity) const;
    double barArea() const;  // height available to bars

    QList<ZBarDatum> m_data;
    double m_height = 168;
    std::function<QString(double)> m_valueLabel;
    std::function<QString(double)> m_axisLabel;
    QString m_emptyText;
    std::optional<int> m_selected;
    std::optional<int> m_shownBefore;  // header fading out
    int m_pressed = -1;                // the column a press began on
    double m_grow = 1;
    double m_fade = 1;
    QVariantAnimation* m_growAnimation;
    QVariantAnimation* m_fadeAnimation;
    QList<ZChartColumn*> m_columns;
};

// One line of a figure card: a label in a fixed width (cut with an ellipsis), a rounded
// bar filled to `fraction` of its track, and the amount right-aligned in a fixed width.
class ZBarLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int minHeight = 28;
    struct Look {
        QString label;
        double labelWidth = 110;
        double fraction = 0;
        double barHeight = 8;
        ZColorRef bar = &ZColors::brand;
        QString value;
        double valueWidth = 84;  // at least: a value wider than this takes its own width from the bar
        ZColorRef valueColor = &ZColors::text;
        bool muted = false;  // the label in the muted caption style
    };
    explicit ZBarLine(Look look, QWidget* parent = nullptr);
    const Look& look() const { return m_look; }
    // The value width that holds each of `values` whole, at least `least`: lines of one
    // group take the same, so that their bars start and end together.
    static double valueWidthFor(const QStringList& values, double least);
    QSize sizeHint() const override { return {240, minHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look m_look;
};
