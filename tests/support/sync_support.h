#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

class Executor;

// Turns the shop's sync on as its first device would: forgets any earlier sync state,
// then writes the device id, its label, clock 1 and the enabled flag in one transaction.
void startSync(Executor& ex, const QString& device = QStringLiteral("aaaaaaaaaaaa"));

// One operation of the journal as a test reads it back.
struct JournalOp {
    qint64 clock = 0;
    QString type;
    nlohmann::ordered_json payload;
};

// Every operation of "sync_ops" in seq order.
QList<JournalOp> journalOps(Executor& ex);
