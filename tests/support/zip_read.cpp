/*
 * Walks an in-memory archive entry by entry and inflates each one, reporting problems as failures
 * of the running test. An entry that cannot be opened ends the walk, while a wrong CRC is reported
 * and the walk goes on.
 */
#include "support/zip_read.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

std::vector<ZipEntry> readZip(const QByteArray& archive) {
    std::vector<ZipEntry> out;
    // QBuffer needs a non-const array, and this one must outlive `zip`.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        ADD_FAILURE() << "not a ZIP archive (error " << zip.getZipError() << ")";
        return out;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            ADD_FAILURE() << "unreadable entry header";
            break;
        }
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot open entry " << info.name.toStdString();
            break;
        }
        ZipEntry e{info.name, int(info.method), int(info.flags), file.readAll()};
        file.close();
        // QuaZip compares the CRC when the entry is closed, so the error is read only after
        // close().
        EXPECT_EQ(file.getZipError(), UNZ_OK) << "entry " << e.name.toStdString() << " fails its CRC";
        out.push_back(std::move(e));
    }
    EXPECT_EQ(zip.getZipError(), UNZ_OK);
    zip.close();
    return out;
}
