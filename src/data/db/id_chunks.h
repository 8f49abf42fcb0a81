#pragma once

#include "data/db/executor.h"

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>

// Ids of a list, each once, in the order first given.
inline QList<qint64> distinctIds(const QList<qint64>& ids) {
    QList<qint64> out;
    QSet<qint64> seen;
    for (const qint64 id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    return out;
}

// Runs a query for the ids in chunks of at most 500, in the order given: `head` and
// `tail` around "IN (...)". A chunk's placeholders are padded (repeating its last id,
// which IN ignores) to one of a few sizes, so that a handful of statements serve every
// list length.
template <class OnRow>
void forIdChunks(Executor& ex, const QList<qint64>& ids, const QString& head, const QString& tail, OnRow onRow) {
    constexpr qsizetype kChunk = 500;
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        const qsizetype n = std::min(kChunk, ids.size() - start);
        qsizetype width = 1;
        while (width < n) width *= 2;
        width = std::min(width, kChunk);
        SqlArgs args(width);
        for (qsizetype i = 0; i < width; ++i) args[i] = SqlValue(ids[start + std::min(i, n - 1)]);
        QString marks = QStringLiteral("?");
        marks.reserve(width * 2);
        for (qsizetype i = 1; i < width; ++i) marks += QStringLiteral(",?");
        for (const Row& row : ex.query(head + QStringLiteral(" IN (") + marks + QLatin1Char(')') + tail, args))
            onRow(row);
    }
}
