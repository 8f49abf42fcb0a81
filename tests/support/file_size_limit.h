#pragma once

#include <QtGlobal>

// A full disk without root: while it lives, no file this process writes can grow past
// `bytes` (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write beyond fails with EFBIG as a
// write on a full disk fails with ENOSPC. The limit holds for every thread of the process,
// the database thread's journal too: keep it around the one write under test, while the
// shop's database is idle. On a system without the limit, supported() is false.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    static bool supported();

private:
    unsigned long long m_previous = 0;
    bool m_set = false;
};
