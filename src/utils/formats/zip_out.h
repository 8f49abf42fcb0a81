#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <memory>

class QuaZip;
class QuaZipFile;

// A ZIP archive built in memory: deflated entries with UTF-8 names, added one after
// another. Any failure of the ZIP writer throws std::runtime_error.
class ZipOut {
public:
    // Entries are deflated at `level` (1 fastest to 9 smallest).
    explicit ZipOut(int level = 6);
    ~ZipOut();
    ZipOut(const ZipOut&) = delete;
    ZipOut& operator=(const ZipOut&) = delete;

    // Opens the next entry; write() appends to it and end() closes it.
    void begin(const QString& name);
    // Writes the text as UTF-8 and clears it, keeping its buffer for the next piece.
    void write(QString& text);
    void write(const QByteArray& bytes);
    void end();
    // One whole entry.
    void add(const QString& name, QString text);
    void add(const QString& name, const QByteArray& bytes);
    // Closes the archive and gives its bytes.
    QByteArray finish();

private:
    [[noreturn]] static void fail(const std::string& what, int code);

    int m_level;
    QBuffer m_buffer;
    std::unique_ptr<QuaZip> m_zip;
    std::unique_ptr<QuaZipFile> m_file;
};
