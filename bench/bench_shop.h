#pragma once

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "raw_sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

// A new shop database in `dir`, created by the app's own code at the current schema, with
// a bulk load begun on its connection (see beginBulkLoad).
inline std::unique_ptr<Executor> openForBulkLoad(const QTemporaryDir& dir) {
    auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
    beginBulkLoad(ex->handle());
    return ex;
}

// A shop generated for a benchmark: its file in a temporary folder, opened for a bulk
// load. The benchmark's own shop fills it raw, then commits and sets the app's settings
// back before measuring.
struct BenchShop {
    QTemporaryDir dir;
    QElapsedTimer timer;  // running since the file was opened
    std::unique_ptr<Executor> ex;

    BenchShop() {
        timer.start();
        ex = openForBulkLoad(dir);
    }
};
