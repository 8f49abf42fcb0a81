/*
 * Streams entries through QuaZip into an in-memory buffer. Calls go begin, any number of writes,
 * end, and finish after the last entry; add runs the first three for one entry. The entry file
 * exists only from begin to end, so write needs an open entry.
 */
#include "utils/formats/zip_out.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <stdexcept>

ZipOut::ZipOut(int level) : m_level(level), m_zip(std::make_unique<QuaZip>(&m_buffer)) {
    m_zip->setUtf8Enabled(true);
    m_zip->setZip64Enabled(false);
    // Sizes and CRC then go into the entry's local header, filled in by seeking back when the
    // entry closes, which a QBuffer allows.
    m_zip->setDataDescriptorWritingEnabled(false);
    if (!m_buffer.open(QIODevice::ReadWrite) || !m_zip->open(QuaZip::mdCreate)) fail("open", m_zip->getZipError());
}

ZipOut::~ZipOut() = default;

void ZipOut::begin(const QString& name) {
    m_file = std::make_unique<QuaZipFile>(m_zip.get());
    QuaZipNewInfo info(name);
    info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!m_file->open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, m_level))
        fail("add " + name.toStdString(), m_file->getZipError());
}

void ZipOut::write(QString& text) {
    write(text.toUtf8());
    text.resize(0);
}

void ZipOut::write(const QByteArray& bytes) {
    if (m_file->write(bytes) != bytes.size()) fail("write", m_file->getZipError());
}

void ZipOut::end() {
    // close() returns nothing, so a failure shows only in the error code read next.
    m_file->close();
    if (m_file->getZipError() != ZIP_OK) fail("close entry", m_file->getZipError());
    m_file.reset();
}

// Taken by value because write() empties its argument.
void ZipOut::add(const QString& name, QString text) {
    begin(name);
    write(text);
    end();
}

void ZipOut::add(const QString& name, const QByteArray& bytes) {
    begin(name);
    write(bytes);
    end();
}

QByteArray ZipOut::finish() {
    // Closing writes the central directory, without which the buffer is no readable archive.
    m_zip->close();
    if (m_zip->getZipError() != ZIP_OK) fail("finish", m_zip->getZipError());
    return m_buffer.data();
}

void ZipOut::fail(const std::string& what, int code) {
    throw std::runtime_error("ZIP writer could not " + what + " (error " + std::to_string(code) + ")");
}
