#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <memory>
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
// The length the stream inflates to, with inflate's refusals, keeping none of it.
qint64 inflatedSize(QByteArrayView bytes, qint64 maxBytes);

// One gzip member written piece by piece: the pieces are buffered and deflated as the
// buffer fills, so a long text is never held whole. finish() gives the member.
class Writer {
public:
    explicit Writer(int level = 6, qsizetype expected = 0);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(const char* data, qsizetype size) {
        if (m_used + size > bufferSize) {
            flush();
            if (size > bufferSize) return deflateSome(data, size);
        }
        std::memcpy(m_buffer.get() + m_used, data, size_t(size));
        m_used += size;
    }
    void put(char c) {
        if (m_used == bufferSize) flush();
        m_buffer[size_t(m_used++)] = c;
    }
    QByteArray finish();

private:
    void flush();
    void deflateSome(const char* data, qsizetype size, bool last = false);

    struct State;
    State* m_state;
    QByteArray m_out;
    qsizetype m_written = 0;
    static constexpr qsizetype bufferSize = 64 * 1024;
    qsizetype m_used = 0;
    std::unique_ptr<char[]> m_buffer{new char[bufferSize]};
};

}  // namespace Gzip
