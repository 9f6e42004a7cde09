// ProcessLock: a named lock between processes, held on a lock file in "/tmp".

#include "ProcessLock.h"

#include "Logger.h"
#include "ParamStream.h"
#include "ToString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace ArdenoCorelib {

namespace {

constexpr char LockFilePrefix[] = "/tmp/lock_";
// Writable by everybody, so that processes of every user can take the lock.
constexpr mode_t LockFileMode = 0622;

// Builds and logs a trace line only when flood tracing is on, and never lets a failure out: traces
// are written from the destructor, where nothing may throw and, with tracing off, nothing allocates.
template <typename Params> void trace(const char* text, Params params) noexcept {
    if (!checkLevel(Logger::LevelFlood))
        return;
    try {
        Log->log(Logger::LevelFlood, text, params());
    } catch (...) {
    }
}

// Opens the lock file for writing without following a link. An existing file is opened without
// O_CREAT: with fs.protected_regular=2 (Debian's default) an O_CREAT open of another user's file in
// sticky, world-writable "/tmp" is refused, to the superuser too. A missing file is created
// exclusively, and created is set; one that appears meanwhile is opened as existing. O_NONBLOCK: a
// FIFO planted at the path cannot stall the open. Returns the descriptor, or -1 with errno set.
int openLockFile(const char* path, bool& created) {
    constexpr int Flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (;;) {
        created = false;
        const int existing = ::open(path, Flags);
        if (existing >= 0 || errno != ENOENT)
            return existing;
        const int made = ::open(path, Flags | O_CREAT | O_EXCL, LockFileMode);
        if (made >= 0 || errno != EEXIST) {
            created = made >= 0;
            return made;
        }
    }
}

// True when path names the file open as descriptor.
bool namesFile(const char* path, int descriptor) {
    struct stat named {};
    struct stat opened {};
    return ::lstat(path, &named) == 0 && ::fstat(descriptor, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// "process PID" for the process that holds the first byte of the file, else "another process".
std::string holderOf(int descriptor) {
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    holder.l_len = 1;
    if (::fcntl(descriptor, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        return "process " + std::to_string(holder.l_pid);
    return "another process";
}

// How often a lock file that is replaced while it is being locked is opened again within one try.
constexpr int ReplacedFileTries = 3;

} // namespace

// The lock file of one name in this process, shared by every ProcessLock of that name.
class ProcessLock::LockFile {
public:
    explicit LockFile(std::string path) : path(std::move(path)) {}
    ~LockFile() { close(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // True when the calling process holds the byte lock. A forked child finds its parent's id in
    // `holder` and so knows that the lock it inherited the record of is not its own.
    bool heldHere() const { return holder == getpid() && holds > 0; }

    // Opens the file; Failed with the reason on failure.
    Outcome<Attempt> open() {
        if (descriptor >= 0)
            return {};
        // "/tmp" is writable by everybody: a symbolic link or another kind of file planted at the
        // path is refused rather than followed.
        bool created = false;
        const int opened = openLockFile(path.c_str(), created);
        if (opened < 0) {
            const int error = errno;
            return failure("Cannot open lock file \"" + path + "\" (" + ToString::fromErrno(error) + ")");
        }
        struct stat status {};
        if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(opened);
            return failure("Lock file \"" + path + "\" is not a regular file");
        }
        // A second name is a link another user made to a file of somebody else's: it is not a lock
        // file, and is left alone.
        if (status.st_nlink > 1) {
            ::close(opened);
            return failure("Lock file \"" + path + "\" has more than one name");
        }
        // Only a file made here gets its mode, through the descriptor, so that the umask does not
        // narrow it; the file of another user, or one found in place, keeps its mode and owner.
        if (created && ::fchmod(opened, LockFileMode) != 0) {
            const int error = errno;
            trace("ProcessLock::lock: Cannot set the mode of lock file % (%)",
                  [&] { return ParamStream() << path << ToString::fromErrno(error); });
        }
        descriptor = opened;
        return {};
    }

    void close() {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

    // The descriptor's offset never moves, so lockf always covers the first byte. Busy when another
    // process holds the byte; Failed for any other failure. Once the byte is locked, the path must
    // still name the locked file: anybody may replace a file in "/tmp", and a lock on a file that no
    // longer has the name keeps nobody out. A replaced file is opened and locked again, a few times.
    Outcome<Attempt> lockByte(bool wait) {
        for (int tries = 0; tries < ReplacedFileTries; ++tries) {
            if (::lockf(descriptor, wait ? F_LOCK : F_TLOCK, 1) != 0) {
                const int error = errno;
                trace("ProcessLock::lock: Failed to lock % (%)",
                      [&] { return ParamStream() << path << ToString::fromErrno(error); });
                if (!wait && (error == EACCES || error == EAGAIN))
                    return {Attempt::Busy, "Lock file \"" + path + "\" is held by " + holderOf(descriptor)};
                return {Attempt::Failed,
                        "Cannot lock lock file \"" + path + "\" (" + ToString::fromErrno(error) + ")"};
            }
            if (namesFile(path.c_str(), descriptor))
                return {};
            (void)unlockByte();
            close();
            if (Outcome<Attempt> opened = open(); !opened.succeeded())
                return opened;
        }
        return failure("Lock file \"" + path + "\" is replaced whenever it is locked");
    }

    bool unlockByte() { return ::lockf(descriptor, F_ULOCK, 1) == 0; }

    static Outcome<Attempt> failure(const std::string& problem) {
        trace("ProcessLock::lock: %", [&] { return ParamStream() << problem; });
        return {Attempt::Failed, problem};
    }

    // Guards the fields below against the other threads of the process.
    std::mutex guard;
    const std::string path;
    int descriptor = -1;
    // The process that took the byte lock.
    int holder = 0;
    // The holds of every object of this name in the holding process.
    unsigned holds = 0;
};

std::shared_ptr<ProcessLock::LockFile> ProcessLock::sharedLockFile(const std::string& path) {
    struct Table {
        std::mutex guard;
        std::map<std::string, std::weak_ptr<LockFile>> files;
    };
    // Never destroyed, so that locks destroyed late during the exit of the process still find it.
    static Table* const table = new Table;

    // Made before the table is locked: when the record's own allocation fails, its deleter runs at
    // once and takes the table's mutex, which must not be held then.
    std::shared_ptr<LockFile> fresh(new LockFile(path), [](LockFile* file) {
        {
            const std::lock_guard<std::mutex> deleteGuard(table->guard);
            const auto found = table->files.find(file->path);
            if (found != table->files.end() && found->second.expired())
                table->files.erase(found);
        }
        delete file;
    });
    // Released before fresh goes, whose deleter takes it.
    const std::lock_guard<std::mutex> tableGuard(table->guard);
    std::weak_ptr<LockFile>& entry = table->files[path];
    if (std::shared_ptr<LockFile> shared = entry.lock())
        return shared;
    entry = fresh;
    return fresh;
}

ProcessLock::ProcessLock() = default;

ProcessLock::ProcessLock(const std::string& name) : name(name) {}

ProcessLock::~ProcessLock() {
    if (owner == 0 || owner != getpid())
        return;
    if (holdCount >= 2) {
        const std::lock_guard<std::mutex> guard(file->guard);
        file->holds -= holdCount - 1;
        holdCount = 1;
    }
    unlock();
}

void ProcessLock::setName(const std::string& newName) {
    if (!name.empty())
        throw AlreadyHaveName();
    name = newName;
}

bool ProcessLock::initialize() {
    if (initialized)
        return true;
    if (name.empty())
        throw HaveNoName();
    name = lockFilePath(name);
    file = sharedLockFile(name);
    initialized = true;
    return true;
}

std::string ProcessLock::lockFilePath(const std::string& name) {
    std::string fileName = name;
    for (char& c : fileName) {
        if (c == '/' || c == ':' || c == '\\')
            c = '_';
    }
    return LockFilePrefix + fileName;
}

bool ProcessLock::lock(bool wait) {
    initialize();
    const int self = getpid();
    return reEnforce(self) || attempt(wait, self).succeeded();
}

bool ProcessLock::lock(unsigned long long timeoutMs) {
    if (timeoutMs == 0)
        return lock(true);
    return lock(ArdenoFilelib::LockWait(std::chrono::milliseconds(timeoutMs))).succeeded();
}

Outcome<ProcessLock::Attempt> ProcessLock::lock(const ArdenoFilelib::LockWait& wait) {
    initialize();
    const int self = getpid();
    if (reEnforce(self))
        return {};
    Outcome<Attempt> last;
    if (wait.await([&] {
            last = attempt(false, self);
            return last.getCode();
        }) == Attempt::Interrupted)
        return {Attempt::Interrupted,
                "Interrupted while waiting for lock file \"" + name + "\"" +
                    (last.getCode() == Attempt::Busy ? " (" + last.getCause() + ")" : "")};
    return last;
}

bool ProcessLock::lock(int timeoutMs) {
    return timeoutMs < 0 ? lock(false) : lock(static_cast<unsigned long long>(timeoutMs));
}

bool ProcessLock::unlock() {
    const int self = getpid();
    if (!initialized || owner != self)
        return false;
    const std::lock_guard<std::mutex> guard(file->guard);
    --file->holds;
    if (--holdCount > 0)
        return true;
    owner = 0;
    if (file->holds > 0) {
        trace("ProcessLock::unlock: % stays locked for another holder in this process",
              [this] { return ParamStream() << name; });
        return true;
    }
    if (!file->unlockByte()) {
        const int error = errno;
        owner = self;
        holdCount = 1;
        file->holds = 1;
        trace("ProcessLock::unlock: Failed to unlock % (%)",
              [&] { return ParamStream() << name << ToString::fromErrno(error); });
        return false;
    }
    file->holder = 0;
    file->close();
    trace("ProcessLock::unlock: Unlocked %", [this] { return ParamStream() << name; });
    return true;
}

bool ProcessLock::reEnforce(int pid) {
    if (pid == 0 || pid != owner)
        return false;
    countHold();
    return true;
}

bool ProcessLock::unixLock(bool wait, int pid) {
    initialize();
    return attempt(wait, pid).succeeded();
}

bool ProcessLock::assertFDescOpen() {
    initialize();
    const std::lock_guard<std::mutex> guard(file->guard);
    return file->open().succeeded();
}

bool ProcessLock::assertFDescClosed() {
    if (!initialized)
        return true;
    const std::lock_guard<std::mutex> guard(file->guard);
    if (file->heldHere())
        return false;
    file->close();
    return true;
}

Outcome<ProcessLock::Attempt> ProcessLock::attempt(bool wait, int pid) {
    {
        const std::lock_guard<std::mutex> guard(file->guard);
        if (!file->heldHere()) {
            if (Outcome<Attempt> opened = file->open(); !opened.succeeded())
                return opened;
            if (Outcome<Attempt> locked = file->lockByte(wait); !locked.succeeded())
                return locked;
            file->holder = getpid();
            file->holds = 0;
        }
        ++file->holds;
    }
    owner = pid;
    ++holdCount;
    trace("ProcessLock::lock: Locked %", [this] { return ParamStream() << name; });
    return {};
}

void ProcessLock::countHold() {
    {
        const std::lock_guard<std::mutex> guard(file->guard);
        ++file->holds;
    }
    ++holdCount;
}

} // namespace ArdenoCorelib
