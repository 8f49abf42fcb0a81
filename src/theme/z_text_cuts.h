#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

// Texts the kit draws cut with an ellipsis, noted while a recording is open: a check of
// what a window shows asks which texts did not fit where they were painted. Nothing is
// kept while no recording is open. GUI thread only (texts drawn on other threads, into
// pictures, are not noted).
namespace ZTextCuts {

struct Cut {
    QPointer<QWidget> widget;  // the widget that painted it (null when not a widget)
    QString text;              // the whole text
    QString shown;             // what was drawn
    // Drawn whole, but running past the left or right edge of what its painter shows (its
    // widget's visible part, a clip): cut all the same.
    bool clipped = false;
};

// Notes every cut painted while it lives (recordings nest; each sees the cuts of its
// own lifetime).
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    const QList<Cut>& cuts() const { return m_cuts; }

private:
    friend void add(const QPainter& p, const QString& text, const QString& shown, bool clipped);
    QList<Cut> m_cuts;
};

// Whether a recording is open (a cheap test before comparing texts).
bool recording();
// Called by the text styles when `text` is drawn as the shorter `shown`.
void note(const QPainter& p, const QString& text, const QString& shown);
// Called by the text styles with the box `line` (in the painter's coordinates) that `text`
// is drawn in: noted when the box runs past the left or right edge of what `p` shows along
// the line's height (a row half scrolled out of view is not cut).
void noteClipped(const QPainter& p, const QString& text, const QRectF& line);

}  // namespace ZTextCuts
