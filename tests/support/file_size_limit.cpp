/*
 * Lowers the process's file size limit in the constructor and puts the former one back in the
 * destructor; on systems other than Unix both leave it alone.
 */
#include "support/file_size_limit.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include <stdexcept>

FileSizeLimit::FileSizeLimit(qint64 bytes) {
#ifdef Q_OS_UNIX
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process ending
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit(RLIMIT_FSIZE) failed");
    m_previous = limit.rlim_cur;
    // Only the soft limit moves: a process may raise it again up to the hard limit without
    // privileges.
    limit.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
    m_set = true;
#else
    Q_UNUSED(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit() {
#ifdef Q_OS_UNIX
    if (!m_set) return;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_previous);
    ::setrlimit(RLIMIT_FSIZE, &limit);
#endif
}

bool FileSizeLimit::supported() {
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}
