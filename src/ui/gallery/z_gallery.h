#pragma once

#include "ui/layout/z_layout.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// The design system's gallery: every component in its states, one card per section.
// The same builder serves the gallery test and the demo window (zarvel --gallery); the
// page scaffold and the figures add their sections with addSection().
namespace ZGallery {
using Builder = std::function<QWidget*()>;
struct Section {
    QString title;
    Builder build;
};

void addSection(const QString& title, Builder build);
// A section's card: the title over the body.
QWidget* titled(const QString& title, QWidget* body);
// A section body's column: no margins, `spacing` between its items.
QVBoxLayout* column(QWidget* body, int spacing = 12);
QList<Section> sections();

// All sections laid out for the page's width: one column, or two or three side by
// side on wide windows. Follows theme changes.
QWidget* page();
// A window with the theme chips, a light/dark switch, buttons that open every
// feedback overlay, and the page in a scroll area.
QWidget* window();
}  // namespace ZGallery

// Lays its children out in columns of at least `minColumn` px (at most `maxColumns`),
// each section going to the shortest column; its height follows its width.
class ZGalleryColumns : public ZArrangedBox {
    Q_OBJECT
public:
    ZGalleryColumns(int maxColumns, double minColumn, double gap, QWidget* parent = nullptr);
    void add(QWidget* child);

protected:
    int arrange(int width, bool apply) const override;

private:
    int m_maxColumns;
    double m_minColumn;
    double m_gap;
};
