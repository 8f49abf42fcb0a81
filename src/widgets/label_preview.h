#pragma once

#include "labels/label_layout.h"

#include <QSize>
#include <QWidget>
#include <optional>

// A label as it will print, scaled whole into the widget's box (at most maxHeight px
// high) on a sunken ground with a thin border. Every setLabel repaints it.
class LabelPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 10;

    explicit LabelPreview(int maxHeight, QWidget* parent = nullptr);

    // The label painted on a canvas of `canvas` dots.
    void setLabel(LabelPainter painter, QSize canvas);
    const LabelPainter* painter() const { return m_painter ? &*m_painter : nullptr; }
    QSize canvas() const { return m_canvas; }
    // Where the canvas is painted, in widget coordinates.
    QRectF canvasRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_maxHeight;
    std::optional<LabelPainter> m_painter;
    std::optional<LabelPreviewPainter> m_preview;
    QSize m_canvas{400, 200};
};
