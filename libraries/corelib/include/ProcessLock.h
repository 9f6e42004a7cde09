#pragma once
// ProcessLock: a named lock between processes, held on a lock file in "/tmp".

#include "Exception.h"
#include "LockWait.h"
#include "Outcome.h"

#include <memory>
#include <string>

namespace ArdenoCorelib {

// A named, re-entrant lock between processes: a lockf lock on the first byte of the file
// "/tmp/lock_" + name, where every "/", ":" and "\" of the name became "_". The file stays on disk.
//
// Re-entrancy: the lock belongs to a process. The object that took it may take it again and
// counts its holds; it is released at the last unlock or when the object dies. Because lockf
// locks belong to the process and the file, closing any descriptor of the file would drop them
// all: every object of one name in a process therefore shares one descriptor, closed only when
// none of them holds the lock. A second object of the same name gets the lock at once while the
// first holds it, and its release leaves the first one's hold in place.
// Threads: an object is used from one thread. The lock keeps other processes out, not other
// threads of the holding process; the shared descriptor itself is guarded against threads.
// Failure: locking without a name throws HaveNoName, naming twice AlreadyHaveName. A lock that
// cannot be taken is an outcome: Busy when another process holds it, its cause naming that
// process; Failed for a lock file that cannot be opened or locked; Interrupted when the wait's
// caller ended it; its cause names the lock file. A timed lock (see LockWait) stops waiting at once
// on a failure that waiting cannot mend, and only waits out a lock that another process holds.
// The file is opened without following a symbolic link and must be a regular file of one name, so
// that an object planted or linked at its path in "/tmp" by another user is refused and left
// untouched. An existing file is opened as it is, never with O_CREAT, so that a file another user
// made is usable where the kernel protects such files (fs.protected_regular), and its mode and owner
// are kept; a missing one is created exclusively, mode 0622. Once the byte is locked, the path is
// checked to still name the locked file; a replaced file is opened and locked again, a few times,
// then the lock fails.
// Because everybody may write the file, any local user can hold a lock of any name, or replace its
// file; a timed lock then gives up with a failure that names the file. Callers that need more
// (the file registry) take a lock of their own as well.
// Destruction releases the lock without allocating and never throws.
class ProcessLock {
public:
    ARDENO_EXCEPTION(LockFailed);
    ARDENO_EXCEPTION(AlreadyHaveName);
    ARDENO_EXCEPTION(HaveNoName);

    // What a lock operation came to; Acquired is success.
    using Attempt = ArdenoFilelib::LockWait::Attempt;

    ProcessLock();
    explicit ProcessLock(const std::string& name);
    virtual ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Names an unnamed lock; throws AlreadyHaveName when it has a name.
    void setName(const std::string& name);
    // Turns the name into the lock file path; throws HaveNoName without a name. Locking calls it.
    bool initialize();
    // The path of the lock file of a name, computed without making a lock.
    [[nodiscard]] static std::string lockFilePath(const std::string& name);

    // Takes the lock, waiting as long as it takes or making a single try.
    bool lock(bool wait);
    // Takes the lock within about timeoutMs: timeoutMs / 10 + 1 single tries, 10 ms apart; 0
    // waits as long as it takes.
    bool lock(unsigned long long timeoutMs);
    // The same for a literal timeout, which would be ambiguous between the two forms above; a
    // negative timeout makes one try.
    bool lock(int timeoutMs);
    // Takes the lock with single tries as wait says; a lock not taken is Busy, Failed or
    // Interrupted, with a cause that names the lock file.
    Outcome<Attempt> lock(const ArdenoFilelib::LockWait& wait);
    // Gives back one hold; false when this object does not hold the lock for the calling process.
    bool unlock();

    // Counts one more hold when pid is the owner (and not 0).
    bool reEnforce(int pid);
    // Takes the lock file's byte lock (waiting or a single try) and records pid as the owner.
    bool unixLock(bool wait, int pid);
    // Opens the lock file when it is not open.
    bool assertFDescOpen();

    // Closes the lock file; refused (false) while the process holds the lock, which closing
    // would drop.
    bool assertFDescClosed();

    // The name as given; after initialize() the lock file path.
    std::string name;
    bool initialized = false;
    // The process that holds the lock through this object, 0 when it is not held.
    int owner = 0;
    // Holds of this object, nested within the owning process.
    unsigned holdCount = 0;

private:
    class LockFile;

    // The one lock file record of the path in this process, made on first need.
    static std::shared_ptr<LockFile> sharedLockFile(const std::string& path);
    void countHold();
    // Takes the byte lock, waiting or with a single try, for pid.
    Outcome<Attempt> attempt(bool wait, int pid);

    // The descriptor shared by the objects of this name in the process; set by initialize().
    std::shared_ptr<LockFile> file;
};

} // namespace ArdenoCorelib
