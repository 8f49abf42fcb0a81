/*
 * Gives SQLite a VFS that hands its work on to the system's default one, but lets a write-ahead
 * log tell whether it is still the file at its path, and reports writes, truncations, syncs and
 * removals to a probe when one is set. logCheckingVfs builds and registers it once and returns its
 * name for opening connections. openFile then decides for each file whether to wrap it, and the
 * on... methods find the system's file behind the wrapper. On Windows there is no such VFS, and
 * only the probe functions do anything.
 */
#include "data/db/log_vfs.h"

#include <sqlite3.h>

#include <atomic>

#ifndef _WIN32

#include <sys/stat.h>

#include <cstddef>

namespace {

// Set by makeVfs before the VFS is registered, so no file call can find it null.
sqlite3_vfs* g_system = nullptr;  // what every call goes on to
std::atomic<FileCallProbe> g_probe{nullptr};

// A file passed on to the system's file object that sits after it: a log always, any other
// file while a probe is set. A file opened without a probe is the system's own object in the
// buffer SQLite gives.
struct Wrapped {
    // Must stay the first member: SQLite knows the object only as a sqlite3_file pointer, and the
    // methods cast that pointer back to Wrapped.
    sqlite3_file base;  // methods: kLogMethods or kProbedMethods
    const char* path;   // SQLite keeps the name until the file is closed (none for a temporary file)
    // A log: what it was when it was opened.
    dev_t device;
    // An inode number is unique only within its device, so the two are compared together.
    ino_t inode;
    bool known;  // the path could be read when the file was opened
};

// The system's file object sits after ours, aligned for anything it holds.
constexpr std::size_t kSystemOffset =
    (sizeof(Wrapped) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// Steps from our object to the system's in the same buffer. If Wrapped takes 40 bytes and the
// strictest alignment is 16, the system's object starts at byte 48.
sqlite3_file* systemFile(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kSystemOffset);
}

const sqlite3_io_methods& systemMethods(sqlite3_file* f) { return *systemFile(f)->pMethods; }

// A temporary file has no name; the probe gets an empty string for it instead of null.
const char* pathOf(sqlite3_file* f) {
    const char* path = reinterpret_cast<const Wrapped*>(f)->path;
    return path ? path : "";
}

// A path that can't be read, as after a deletion, counts as no longer naming the log. A file put
// in its place has another inode, since the log's own stays taken while it is open.
bool pathStillNames(const Wrapped& log) {
    struct stat now {};
    return ::stat(log.path, &now) == 0 && now.st_dev == log.device && now.st_ino == log.inode;
}

int logFileControl(sqlite3_file* f, int op, void* arg) {
    // Answered here without asking the system's file. A log whose path could not be read at
    // opening has nothing to compare with and reports 0, not moved.
    if (op == SQLITE_FCNTL_HAS_MOVED) {
        const auto* log = reinterpret_cast<const Wrapped*>(f);
        *static_cast<int*>(arg) = log->known && !pathStillNames(*log);
        return SQLITE_OK;
    }
    return systemMethods(f).xFileControl(systemFile(f), op, arg);
}

// Only the system's file holds anything to release; the wrapper lives in SQLite's buffer.
int onClose(sqlite3_file* f) { return systemMethods(f).xClose(systemFile(f)); }
int onRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return systemMethods(f).xRead(systemFile(f), buf, n, at); }
int onWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    // The probe is told before the call goes on, so it also hears of writes that then fail.
    noteFileCall(FileCall::write, pathOf(f));
    return systemMethods(f).xWrite(systemFile(f), buf, n, at);
}
int onTruncate(sqlite3_file* f, sqlite3_int64 size) {
    noteFileCall(FileCall::truncate, pathOf(f));
    return systemMethods(f).xTruncate(systemFile(f), size);
}
int onSync(sqlite3_file* f, int flags) {
    noteFileCall(FileCall::sync, pathOf(f));
    return systemMethods(f).xSync(systemFile(f), flags);
}
int onFileSize(sqlite3_file* f, sqlite3_int64* size) { return systemMethods(f).xFileSize(systemFile(f), size); }
int onLock(sqlite3_file* f, int level) { return systemMethods(f).xLock(systemFile(f), level); }
int onUnlock(sqlite3_file* f, int level) { return systemMethods(f).xUnlock(systemFile(f), level); }
int onCheckReservedLock(sqlite3_file* f, int* out) { return systemMethods(f).xCheckReservedLock(systemFile(f), out); }
int onSectorSize(sqlite3_file* f) { return systemMethods(f).xSectorSize(systemFile(f)); }
int onDeviceCharacteristics(sqlite3_file* f) { return systemMethods(f).xDeviceCharacteristics(systemFile(f)); }

// Every method passed on to the system's file.
constexpr sqlite3_io_methods passedOn() {
    // The entries are positional and must follow the order of sqlite3_io_methods. Version 3 tells
    // SQLite that the shared memory and the fetch methods are present.
    return {
        3,
        onClose,
        onRead,
        onWrite,
        onTruncate,
        onSync,
        onFileSize,
        onLock,
        onUnlock,
        onCheckReservedLock,
        [](sqlite3_file* f, int op, void* arg) { return systemMethods(f).xFileControl(systemFile(f), op, arg); },
        onSectorSize,
        onDeviceCharacteristics,
        [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return systemMethods(f).xShmMap(systemFile(f), region, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return systemMethods(f).xShmLock(systemFile(f), offset, n, flags); },
        [](sqlite3_file* f) { systemMethods(f).xShmBarrier(systemFile(f)); },
        [](sqlite3_file* f, int deleteFlag) { return systemMethods(f).xShmUnmap(systemFile(f), deleteFlag); },
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return systemMethods(f).xFetch(systemFile(f), at, n, out); },
        [](sqlite3_file* f, sqlite3_int64 at, void* page) { return systemMethods(f).xUnfetch(systemFile(f), at, page); },
    };
}

// Any other file opened while a probe is set.
const sqlite3_io_methods kProbedMethods = passedOn();

// A log answers whether it has moved; it has no shared memory and is never mapped, and those
// methods answer as a file without them would.
const sqlite3_io_methods kLogMethods = [] {
    sqlite3_io_methods m = passedOn();
    m.xFileControl = logFileControl;
    // SQLite asks the database file, not the log, for the shared memory of WAL mode, so refusing
    // it here costs nothing.
    m.xShmMap = [](sqlite3_file*, int, int, int, void volatile** out) {
        *out = nullptr;
        return SQLITE_IOERR_SHMMAP;
    };
    m.xShmLock = [](sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; };
    m.xShmBarrier = [](sqlite3_file*) {};
    m.xShmUnmap = [](sqlite3_file*, int) { return SQLITE_OK; };
    m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
        *out = nullptr;  // read instead
        return SQLITE_OK;
    };
    m.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
    return m;
}();

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    const bool log = (flags & SQLITE_OPEN_WAL) && name;
    // The system's object goes straight into the buffer, without our offset. Such a file stays
    // unreported even if a probe is set later, while a log, being wrapped regardless, reports from
    // then on.
    if (!log && !g_probe.load()) return g_system->xOpen(g_system, name, f, flags, outFlags);
    auto* wrapped = reinterpret_cast<Wrapped*>(f);
    // SQLite closes a file whose open failed only when its methods are set, so null here keeps it
    // from calling into a half-made wrapper.
    wrapped->base.pMethods = nullptr;
    sqlite3_file* inner = systemFile(f);
    inner->pMethods = nullptr;
    const int rc = g_system->xOpen(g_system, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The system may have set its methods although the open failed. SQLite sees only the
        // wrapper, whose methods are still null, so the inner file has to be closed here.
        if (inner->pMethods) inner->pMethods->xClose(inner);
        return rc;
    }
    wrapped->path = name;
    wrapped->known = false;
    if (log) {
        // The file just opened is the one at the path: a replacement in between is out of reach.
        struct stat opened {};
        wrapped->known = ::stat(name, &opened) == 0;
        wrapped->device = opened.st_dev;
        wrapped->inode = opened.st_ino;
    }
    // Set last, once everything the methods read is in place; from here on SQLite will close the
    // file through them.
    wrapped->base.pMethods = log ? &kLogMethods : &kProbedMethods;
    return SQLITE_OK;
}

sqlite3_vfs makeVfs() {
    g_system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs vfs{};
    vfs.iVersion = 3;
    // SQLite allocates this many bytes for each file, which must hold the wrapper and the system's
    // object: 48 and 120 would make 168.
    vfs.szOsFile = int(kSystemOffset) + g_system->szOsFile;
    vfs.mxPathname = g_system->mxPathname;
    vfs.zName = "zarvel-log-check";
    vfs.xOpen = openFile;
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
        noteFileCall(FileCall::remove, name);
        // The system's methods get g_system and not the VFS they were called on, since they may
        // read fields of their own from it.
        return g_system->xDelete(g_system, name, syncDir);
    };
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
    // Static because SQLite keeps the pointer after registration, so the object has to outlive
    // every connection that uses it.
    static sqlite3_vfs vfs = [] {
        sqlite3_initialize();
        sqlite3_vfs made = makeVfs();
        return made;
    }();
    // The 0 leaves the system's VFS as the default: only connections opened with this name go
    // through ours.
    static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    return registered ? vfs.zName : nullptr;
}

#else

const char* logCheckingVfs() { return nullptr; }

namespace {
// The other definition belongs to the branch left out on Windows, and the two functions below need
// one on either platform.
std::atomic<FileCallProbe> g_probe{nullptr};
}  // namespace

#endif

void setFileCallProbe(FileCallProbe probe) { g_probe.store(probe); }

void noteFileCall(FileCall call, const char* path) {
    // The probe is loaded once into a local, so setting it to null in between can't slip in
    // between the test and the call. A call already under way may still reach the old probe just
    // after it was replaced.
    if (const FileCallProbe probe = g_probe.load(std::memory_order_relaxed)) probe(call, path);
}
