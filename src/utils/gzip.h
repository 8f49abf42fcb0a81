#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <stdexcept>

// gzip streams (RFC 1952) through zlib: sync files, snapshots and cloud backups.
namespace Gzip {

// Why an inflate stopped: the stream is damaged (bad header, data, CRC or length, or cut
// short), or it would inflate to more than the caller allows.
class Error : public std::runtime_error {
public:
    enum class Kind { damaged, tooLarge };
    Error(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// True when the bytes begin like a gzip stream (more than 2 bytes, 0x1f 0x8b first).
bool looksGzipped(QByteArrayView bytes);

// The bytes as one gzip member at the given zlib level (6 is zlib's default).
QByteArray compress(QByteArrayView bytes, int level = 6);

// The inflated content of a gzip stream (several members are joined), inflated in
// pieces: it stops with Error::tooLarge as soon as the output would pass maxBytes, so a
// small file that expands without end never takes more than maxBytes of memory.
QByteArray inflate(QByteArrayView bytes, qint64 maxBytes);

}  // namespace Gzip
