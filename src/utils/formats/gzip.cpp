/*
 * Packs and unpacks gzip streams in memory with zlib, whose counters are only uInt wide, so each
 * loop hands its input over in slices. compress() deflates one block in a single call, while
 * Writer collects small pieces in a buffer, deflates it as it fills and ends with finish().
 * inflate() and inflatedSize() share inflateInto() and differ only in where each piece lands: the
 * tail of the output, or one buffer that is overwritten. Bad or oversized input is reported as
 * Error, a failure to set up or deflate as plain std::runtime_error.
 */
#include "utils/formats/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace Gzip {

namespace {

constexpr int gzipWindowBits = 15 + 16;  // a gzip header and trailer, not zlib's
constexpr qsizetype inflateChunk = 256 * 1024;

// zlib counts in uInt: feeds a long input in slices it can take.
uInt gzipSlice(qsizetype left) {
    // Half the uInt range, 2,147,483,647 bytes for a 32-bit uInt, keeps the cast from cutting off
    // a longer count.
    return uInt(std::min<qsizetype>(left, std::numeric_limits<uInt>::max() / 2));
}

}  // namespace

bool looksGzipped(QByteArrayView bytes) {
    // The uchar casts matter: where char is signed, 0x8b reads as -117 and would not match.
    return bytes.size() > 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

QByteArray compress(QByteArrayView bytes, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(bytes.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    qsizetype inLeft = bytes.size();
    qsizetype written = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // zlib moves next_in on by itself, so a new slice only needs avail_in refilled.
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = gzipSlice(inLeft);
            inLeft -= zs.avail_in;
        }
        // Growing may move the bytes, so next_out is worked out afresh each round from written.
        if (written == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        zs.avail_out = gzipSlice(out.size() - written);
        const uInt before = zs.avail_out;
        // Z_FINISH ends the member, so it waits until the last slice is handed over. Z_BUF_ERROR
        // below only means that no progress was possible in this round.
        rc = deflate(&zs, inLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
        written += before - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("gzip: deflate failed");
        }
    }
    deflateEnd(&zs);
    out.resize(written);
    return out;
}

namespace {

// Inflates the stream a piece at a time; `room(total)` gives where the next piece goes
// (it may keep or reuse what came before). Gives the inflated length.
template <typename Room>
qint64 inflateInto(QByteArrayView bytes, qint64 maxBytes, Room room) {
    z_stream zs{};
    if (inflateInit2(&zs, gzipWindowBits) != Z_OK) throw std::runtime_error("gzip: inflateInit2 failed");
    // Ends the zlib stream on every way out, the throws in the loop included.
    struct Ender {
        z_stream* s;
        ~Ender() { inflateEnd(s); }
    } ender{&zs};

    qint64 total = 0;
    const char* in = bytes.data();
    qsizetype inLeft = bytes.size();
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            zs.avail_in = gzipSlice(inLeft);
            in += zs.avail_in;
            inLeft -= zs.avail_in;
        }
        // room() must give inflateChunk writable bytes, since avail_out promises zlib that much.
        zs.next_out = reinterpret_cast<Bytef*>(room(total));
        zs.avail_out = uInt(inflateChunk);
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        total += inflateChunk - qsizetype(zs.avail_out);
        // Checked after each piece; content of exactly maxBytes still passes.
        if (total > maxBytes) throw Error(Error::Kind::tooLarge, "gzip: content too large");
        const bool inputDone = zs.avail_in == 0 && inLeft == 0;
        // inflateReset keeps next_in and avail_in, so the bytes left over are read as the next
        // member's header.
        if (rc == Z_STREAM_END) {
            if (inputDone) break;
            // Another member follows; anything that is not one fails as damaged.
            if (inflateReset(&zs) != Z_OK) throw Error(Error::Kind::damaged, "gzip: damaged stream");
            continue;
        }
        if (rc == Z_OK) continue;
        // zlib used up this slice but more input waits, so the next round refills it.
        if (rc == Z_BUF_ERROR && !inputDone && zs.avail_in == 0) continue;
        // Empty input ends here too: zlib has nothing to read and inputDone is already true.
        throw Error(Error::Kind::damaged, inputDone ? "gzip: stream cut short" : "gzip: damaged stream");
    }
    return total;
}

}  // namespace

QByteArray inflate(QByteArrayView bytes, qint64 maxBytes) {
    QByteArray out;
    // Inflates straight into the tail of the output, one piece at a time.
    const qint64 total = inflateInto(bytes, maxBytes, [&out](qint64 used) {
        out.resize(qsizetype(used) + inflateChunk);
        return out.data() + used;
    });
    out.resize(qsizetype(total));
    return out;
}

qint64 inflatedSize(QByteArrayView bytes, qint64 maxBytes) {
    const std::unique_ptr<char[]> piece(new char[size_t(inflateChunk)]);
    return inflateInto(bytes, maxBytes, [&piece](qint64) { return piece.get(); });
}

struct Writer::State {
    z_stream zs{};
};

Writer::Writer(int level, qsizetype expected) : m_state(new State) {
    // A constructor that throws runs no destructor, so the state is deleted by hand here.
    if (deflateInit2(&m_state->zs, level, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete m_state;
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    // Must not be zero: deflateSome() grows the output by doubling, and twice nothing stays
    // nothing.
    m_out.resize(std::max<qsizetype>(expected, 64 * 1024));
}

Writer::~Writer() {
    deflateEnd(&m_state->zs);
    delete m_state;
}

void Writer::flush() {
    if (m_used == 0) return;
    deflateSome(m_buffer.get(), m_used);
    m_used = 0;
}

// On return zlib has taken all of data, so the caller may reuse its buffer at once. With last set,
// it runs until the trailer is written.
void Writer::deflateSome(const char* data, qsizetype size, bool last) {
    z_stream& zs = m_state->zs;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    qsizetype inLeft = size;
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = gzipSlice(inLeft);
            inLeft -= zs.avail_in;
        }
        if (m_written == m_out.size()) m_out.resize(m_out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(m_out.data() + m_written);
        zs.avail_out = gzipSlice(m_out.size() - m_written);
        const uInt before = zs.avail_out;
        const bool finishing = last && inLeft == 0;
        const int rc = deflate(&zs, finishing ? Z_FINISH : Z_NO_FLUSH);
        m_written += before - zs.avail_out;
        if (rc == Z_STREAM_END) return;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("gzip: deflate failed");
        // Without finishing, done once zlib took all the input and had room to spare.
        if (!finishing && zs.avail_in == 0 && inLeft == 0 && zs.avail_out > 0) return;
    }
}

QByteArray Writer::finish() {
    // Runs even with an empty buffer, unlike flush(), because this call writes the trailer. The
    // member is then closed and m_out moved away, so nothing may be written afterwards.
    deflateSome(m_buffer.get(), m_used, true);
    m_used = 0;
    m_out.resize(m_written);
    return std::move(m_out);
}

}  // namespace Gzip
