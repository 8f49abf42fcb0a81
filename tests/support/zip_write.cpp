/*
 * Writes ZIP archives in memory and makes very large entries without compressing all their bytes.
 * deflatedRun prepares an already deflated part with its size and CRC-32, and makeZip copies such
 * a part into the archive as it is.
 */
#include "support/zip_write.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

QByteArray makeZip(const QList<ZipPart>& parts, int level) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate)) {
        ADD_FAILURE() << "cannot create a ZIP (error " << zip.getZipError() << ")";
        return {};
    }
    for (const ZipPart& p : parts) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(p.name);
        if (p.raw) info.uncompressedSize = p.rawSize;
        // A raw part is already deflated, so its header must say so even at level 0.
        const int method = p.raw || level != 0 ? Z_DEFLATED : 0;
        if (!file.open(QIODevice::WriteOnly, info, nullptr, p.rawCrc, method, level, p.raw)) {
            ADD_FAILURE() << "cannot add " << p.name.toStdString();
            return {};
        }
        EXPECT_EQ(file.write(p.data), p.data.size());
        file.close();
        EXPECT_EQ(file.getZipError(), ZIP_OK);
    }
    zip.close();
    // The central directory is written by close(), so this check and the buffer's bytes count only
    // after it.
    EXPECT_EQ(zip.getZipError(), ZIP_OK);
    return buffer.data();
}

// The stated size is prefix, blocks and suffix together: 10 bytes, 3 MiB and 5 bytes give 10 +
// 3145728 + 5 = 3145743.
ZipPart deflatedRun(const QString& name, int mib, char fill, const QByteArray& prefix, const QByteArray& suffix) {
    const QByteArray block(1 << 20, fill);
    z_stream z{};
    // Negative window bits give a bare deflate stream without the zlib header and trailer, which
    // is what a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized for all three inputs together, so each single deflate() call below has room to finish.
    QByteArray out(int(deflateBound(&z, uLong(block.size() + prefix.size() + suffix.size()))) + 64, '\0');
    auto run = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        return out.left(out.size() - int(z.avail_out));
    };
    // After a full flush the compressor starts afresh, so every further block deflates
    // to the very same bytes.
    ZipPart part{name, run(prefix, Z_FULL_FLUSH), true,
                 quint64(prefix.size()) + (quint64(mib) << 20) + quint64(suffix.size()), 0};
    const QByteArray repeat = run(block, Z_FULL_FLUSH);
    for (int i = 0; i < mib; ++i) part.data += repeat;
    part.data += run(suffix, Z_FINISH);
    deflateEnd(&z);

    const uLong one = crc32(0L, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(prefix.constData()), uInt(prefix.size()));
    // Extends the CRC by one block's length without reading the block again; with `mib` 3 the
    // block's CRC is combined three times.
    for (int i = 0; i < mib; ++i) crc = crc32_combine(crc, one, block.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(suffix.constData()), uInt(suffix.size()));
    part.rawCrc = quint32(crc);
    return part;
}
