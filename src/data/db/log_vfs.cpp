#include "data/db/log_vfs.h"

#include <sqlite3.h>

#ifndef _WIN32

#include <sys/stat.h>

#include <cstddef>

namespace {

sqlite3_vfs* g_system = nullptr;  // what every call goes on to

// A log file: the system's file object, and what the log was when it was opened. Every
// other file is the system's own object in the buffer SQLite gives.
struct LogFile {
    sqlite3_file base;  // methods: kLogMethods
    const char* path;   // SQLite keeps the name until the file is closed
    dev_t device;
    ino_t inode;
    bool known;  // the path could be read when the file was opened
};

// The system's file object sits after ours, aligned for anything it holds.
constexpr std::size_t kSystemOffset =
    (sizeof(LogFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_file* systemFile(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kSystemOffset);
}

const sqlite3_io_methods& systemMethods(sqlite3_file* f) { return *systemFile(f)->pMethods; }

bool pathStillNames(const LogFile& log) {
    struct stat now {};
    return ::stat(log.path, &now) == 0 && now.st_dev == log.device && now.st_ino == log.inode;
}

int logFileControl(sqlite3_file* f, int op, void* arg) {
    if (op == SQLITE_FCNTL_HAS_MOVED) {
        const auto* log = reinterpret_cast<const LogFile*>(f);
        *static_cast<int*>(arg) = log->known && !pathStillNames(*log);
        return SQLITE_OK;
    }
    return systemMethods(f).xFileControl(systemFile(f), op, arg);
}

// Every other method of a log goes to the system's file. A log has no shared memory and
// is never mapped; those methods answer as a file without them would.
const sqlite3_io_methods kLogMethods = {
    3,
    [](sqlite3_file* f) { return systemMethods(f).xClose(systemFile(f)); },
    [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return systemMethods(f).xRead(systemFile(f), buf, n, at); },
    [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
        return systemMethods(f).xWrite(systemFile(f), buf, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return systemMethods(f).xTruncate(systemFile(f), size); },
    [](sqlite3_file* f, int flags) { return systemMethods(f).xSync(systemFile(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return systemMethods(f).xFileSize(systemFile(f), size); },
    [](sqlite3_file* f, int lock) { return systemMethods(f).xLock(systemFile(f), lock); },
    [](sqlite3_file* f, int lock) { return systemMethods(f).xUnlock(systemFile(f), lock); },
    [](sqlite3_file* f, int* out) { return systemMethods(f).xCheckReservedLock(systemFile(f), out); },
    logFileControl,
    [](sqlite3_file* f) { return systemMethods(f).xSectorSize(systemFile(f)); },
    [](sqlite3_file* f) { return systemMethods(f).xDeviceCharacteristics(systemFile(f)); },
    [](sqlite3_file*, int, int, int, void volatile** out) {
        *out = nullptr;
        return SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; },
    [](sqlite3_file*) {},
    [](sqlite3_file*, int) { return SQLITE_OK; },
    [](sqlite3_file*, sqlite3_int64, int, void** out) {
        *out = nullptr;  // read instead
        return SQLITE_OK;
    },
    [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    if (!(flags & SQLITE_OPEN_WAL) || !name) return g_system->xOpen(g_system, name, f, flags, outFlags);
    auto* log = reinterpret_cast<LogFile*>(f);
    log->base.pMethods = nullptr;
    sqlite3_file* inner = systemFile(f);
    inner->pMethods = nullptr;
    const int rc = g_system->xOpen(g_system, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (inner->pMethods) inner->pMethods->xClose(inner);
        return rc;
    }
    // The file just opened is the one at the path: a replacement in between is out of reach.
    struct stat opened {};
    log->known = ::stat(name, &opened) == 0;
    log->path = name;
    log->device = opened.st_dev;
    log->inode = opened.st_ino;
    log->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

sqlite3_vfs makeVfs() {
    g_system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs vfs{};
    vfs.iVersion = 3;
    vfs.szOsFile = int(kSystemOffset) + g_system->szOsFile;
    vfs.mxPathname = g_system->mxPathname;
    vfs.zName = "zarvel-log-check";
    vfs.xOpen = openFile;
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) { return g_system->xDelete(g_system, name, syncDir); };
    vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return g_system->xAccess(g_system, name, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
        return g_system->xFullPathname(g_system, name, n, out);
    };
    vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return g_system->xDlOpen(g_system, name); };
    vfs.xDlError = [](sqlite3_vfs*, int n, char* out) { g_system->xDlError(g_system, n, out); };
    vfs.xDlSym = [](sqlite3_vfs*, void* lib, const char* symbol) { return g_system->xDlSym(g_system, lib, symbol); };
    vfs.xDlClose = [](sqlite3_vfs*, void* lib) { g_system->xDlClose(g_system, lib); };
    vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return g_system->xRandomness(g_system, n, out); };
    vfs.xSleep = [](sqlite3_vfs*, int micros) { return g_system->xSleep(g_system, micros); };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return g_system->xCurrentTime(g_system, out); };
    vfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return g_system->xGetLastError(g_system, n, out); };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return g_system->xCurrentTimeInt64(g_system, out); };
    vfs.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
        return g_system->xSetSystemCall(g_system, name, call);
    };
    vfs.xGetSystemCall = [](sqlite3_vfs*, const char* name) { return g_system->xGetSystemCall(g_system, name); };
    vfs.xNextSystemCall = [](sqlite3_vfs*, const char* name) { return g_system->xNextSystemCall(g_system, name); };
    return vfs;
}

}  // namespace

const char* logCheckingVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_initialize();
        sqlite3_vfs made = makeVfs();
        return made;
    }();
    static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    return registered ? vfs.zName : nullptr;
}

#else

const char* logCheckingVfs() { return nullptr; }

#endif
