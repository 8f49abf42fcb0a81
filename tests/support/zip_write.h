#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry to put into a test archive. A raw entry's data is already deflated and
// goes in as it is, with the inflated size and CRC-32 the headers state: for content
// that would be slow to compress in a test.
struct ZipPart {
    QString name;
    QByteArray data;
    bool raw = false;
    quint64 rawSize = 0;
    quint32 rawCrc = 0;
};

// An archive of the entries in the given order, deflated at `level` (0 stores them).
// Fails the current test when QuaZip cannot write it.
QByteArray makeZip(const QList<ZipPart>& parts, int level = 6);

// A raw entry named `name` holding `prefix`, `mib` MiB of the byte `fill` and `suffix`,
// made in a few milliseconds however large (the same fully flushed block repeated).
ZipPart deflatedRun(const QString& name, int mib, char fill = '\0', const QByteArray& prefix = {},
                    const QByteArray& suffix = {});
