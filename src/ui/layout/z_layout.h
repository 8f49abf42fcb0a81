#pragma once

#include "theme/z_breakpoints.h"
#include "ui/components/z_scroll_body.h"

#include <QList>
#include <QWidget>

// ---- Blocks ----

// Puts `next` in place of `current` in `holder`'s layout: the old content is hidden at
// once and deleted later, so a click handler inside it may still be running. Focus inside
// the old content moves to the widget of the same name in the new one (or to `next`), so
// the keyboard stays where it was.
void replaceBlock(QWidget* holder, QWidget*& current, QWidget* next);

// ---- Responsive boxes ----

// A widget that places its children itself and whose height follows its width: the
// base of the responsive grids. Hidden children take no room. The box lays out again
// when it is resized, when a child asks (its size hint changed) and when its window is
// resized, since some boxes switch layouts at the desktop breakpoint.
class ZArrangedBox : public QWidget {
    Q_OBJECT
public:
    explicit ZArrangedBox(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The height `child` takes at `width`: its height for the width, or its size hint,
    // within its minimum and maximum heights.
    static int heightOf(const QWidget* child, int width);
    // Lays `children` out in rows of `columns` equal cells, `gapX` and `gapY` apart, every
    // cell of a row as tall as its tallest child; gives the height.
    static int rows(const QList<QWidget*>& children, int columns, int width, double gapX, double gapY, bool apply);

protected:
    // Places the children in a box `width` wide (only when `apply`) and gives the height.
    virtual int arrange(int width, bool apply) const = 0;
    // Adopts `child` as a laid-out child.
    void adopt(QWidget* child);
    // The adopted children that are not hidden.
    QList<QWidget*> shown() const;
    // The width the size hint assumes.
    virtual int hintWidth() const { return 420; }

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QWidget*> m_children;
    QWidget* m_watchedWindow = nullptr;
};

// Sections side by side on wide boxes: up to two columns of at least `minColumnWidth`,
// `gap` apart, children dealt out in turn; one column: stacked `gap` apart.
class ZSections : public ZArrangedBox {
    Q_OBJECT
public:
    ZSections(const QList<QWidget*>& children, double minColumnWidth = 400, double gap = 16, QWidget* parent = nullptr);
    int columnsAt(int width) const;

protected:
    int arrange(int width, bool apply) const override;

private:
    double m_minColumnWidth;
    double m_gap;
};

// Tiles in rows of equal cells on a desktop window (up to three of at least 420 px, 8 px
// apart; every cell of a row as tall as its tallest; the last row filled up with empty
// cells); elsewhere one column, 8 px apart.
class ZWrapGrid : public ZArrangedBox {
    Q_OBJECT
public:
    static constexpr double gap = 8;
    static constexpr double minTileWidth = 420;

    explicit ZWrapGrid(const QList<QWidget*>& children, QWidget* parent = nullptr);
    int columnsAt(int width) const;
    // Empty cells at the end of the last row, as last laid out.
    int emptyCells() const { return m_empty; }

protected:
    int arrange(int width, bool apply) const override;

private:
    mutable int m_empty = 0;
};

// On a desktop window: the child at most `maxWidth` wide, at the left, vertically
// centred; elsewhere the child as it is.
class ZDeskWidth : public ZArrangedBox {
    Q_OBJECT
public:
    ZDeskWidth(double maxWidth, QWidget* child, QWidget* parent = nullptr);

protected:
    int arrange(int width, bool apply) const override;

private:
    double m_maxWidth;
    QWidget* m_child;
};

// A column that, on a desktop window at least 820 px wide, puts its sections in two
// columns 20 px apart. A section begins at every ZSectionHeader and at every titled
// ZListGroup; what comes before the first stays above, full width. Sections fill the left
// column while their weight (children that are not spacers, at least 1) keeps it no
// heavier than half the total; the last section always goes right.
class ZSectionedColumn : public ZArrangedBox {
    Q_OBJECT
public:
    static constexpr double minColumnWidth = 400;
    static constexpr double gap = 20;

    explicit ZSectionedColumn(const QList<QWidget*>& children, QWidget* parent = nullptr);

    // How many of the sections of these weights go to the left column (all of them for
    // fewer than two sections).
    static int leftSections(const QList<int>& weights);
    // True when the children stand in two columns at `width`.
    bool splitAt(int width) const;

protected:
    int arrange(int width, bool apply) const override;

private:
    struct Cut {
        QList<QWidget*> lead;
        QList<QList<QWidget*>> sections;
    };
    Cut cut() const;
};
