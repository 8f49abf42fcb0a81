#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// One entry of a ZIP archive as stored: its name, compression method (8 is deflate),
// general-purpose flags (bit 11: UTF-8 name) and inflated bytes.
struct ZipEntry {
    QString name;
    int method = -1;
    int flags = 0;
    QByteArray data;
};

// Every entry of the archive in stored order; fails the current test (and returns what
// was read) when the archive or an entry cannot be read or its CRC is wrong.
std::vector<ZipEntry> readZip(const QByteArray& archive);
