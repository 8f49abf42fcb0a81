#include "theme/z_shaped_text.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QThread>
#include <cmath>

namespace ZShapedText {
namespace {

struct Key {
    QFont font;
    QString text;
    int dpi = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0) {
    return qHashMulti(seed, key.font, key.text, key.dpi, int(key.direction));
}

struct Entry {
    Line whole;
    double cutRoom = -1;  // the room `cut` was made for
    Line cut;
};

using Cache = QCache<Key, Entry>;
Cache* shapedCache = nullptr;

void dropShapedCache() {
    delete shapedCache;
    shapedCache = nullptr;
}

// The GUI thread's cache, made on first use; null on other threads. It goes before
// the application (glyph runs hold font engines that must not outlive it) and is
// emptied when fonts are added or removed.
Cache* cacheOfThisThread() {
    const QCoreApplication* core = QCoreApplication::instance();
    if (!core || core->thread() != QThread::currentThread()) return nullptr;
    if (!shapedCache) {
        const auto* app = qobject_cast<const QGuiApplication*>(core);
        if (!app) return nullptr;
        shapedCache = new Cache(capacity);
        qAddPostRoutine(dropShapedCache);
        QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { clear(); });
    }
    return shapedCache;
}

// False for texts with characters that a text layout treats otherwise than drawText:
// controls, the soft hyphen, the line and paragraph separators.
bool laysOutAsDrawn(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0xad || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

void measure(Line& line, const QFontMetricsF& fm, const QString& text) {
    line.text = text;
    line.width = fm.horizontalAdvance(text);
    line.ascent = fm.ascent();
    line.descent = fm.descent();
    line.paints = 0;
    line.shaped = false;
    line.runs.clear();
}

void cutToRoom(Line& cut, const QFontMetricsF& fm, const QString& text, double room) {
    measure(cut, fm, fm.elidedText(text, Qt::ElideRight, room));
}

void shape(Line& line, const QFont& font, Qt::LayoutDirection direction) {
    line.shaped = true;
    // Runs stay empty, so the line is drawn through drawText: odd characters, and lines
    // that drawText decorates along their own width.
    if (!laysOutAsDrawn(line.text) || font.underline() || font.overline() || font.strikeOut()) return;
    QTextLayout layout(line.text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(1e7);  // lays the line out (no wrapping: NoWrap)
        first.setPosition(QPointF(0, -first.ascent()));
    }
    layout.endLayout();
    line.runs = layout.glyphRuns();
}

}  // namespace

bool onWholePixels(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    const QTransform& t = p.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

const Line& fit(QPainter& p, const QString& text, double room, Line& scratch) {
    const QFont& font = p.font();
    const bool glyphs = onWholePixels(p);
    Line* line = nullptr;
    if (Cache* cache = cacheOfThisThread()) {
        const Key key{font, text, p.device() ? p.device()->logicalDpiY() : 0, p.layoutDirection()};
        Entry* entry = cache->object(key);
        if (!entry) {
            entry = new Entry;
            measure(entry->whole, QFontMetricsF(font), text);
            cache->insert(key, entry);
        }
        line = &entry->whole;
        if (line->width > room + 0.5) {
            if (entry->cutRoom != room) {
                cutToRoom(entry->cut, QFontMetricsF(font), text, room);
                entry->cutRoom = room;
            }
            line = &entry->cut;
        }
    } else {
        const QFontMetricsF fm(font);
        measure(scratch, fm, text);
        if (scratch.width > room + 0.5) cutToRoom(scratch, fm, text, room);
        line = &scratch;
    }
    // Shaped on its second paint: a line painted once is not worth a layout.
    if (glyphs && !line->shaped && line->paints++ > 0) shape(*line, font, p.layoutDirection());
    return *line;
}

double width(const QFont& font, const QString& text) {
    Cache* cache = cacheOfThisThread();
    if (!cache) return QFontMetricsF(font).horizontalAdvance(text);
    // Resolution 0: measured without a device, apart from the lines fitted for painters.
    const Key key{font, text, 0, Qt::LeftToRight};
    if (const Entry* entry = cache->object(key)) return entry->whole.width;
    auto* entry = new Entry;
    measure(entry->whole, QFontMetricsF(font), text);
    const double measured = entry->whole.width;
    cache->insert(key, entry);
    return measured;
}

void draw(QPainter& p, const QPointF& origin, const Line& line) {
    if (line.shaped && !line.runs.isEmpty() && onWholePixels(p)) {
        for (const QGlyphRun& run : line.runs) p.drawGlyphRun(origin, run);
        return;
    }
    p.drawText(origin, line.text);
}

int size() { return shapedCache ? int(shapedCache->size()) : 0; }

void clear() {
    if (shapedCache) shapedCache->clear();
}

}  // namespace ZShapedText
