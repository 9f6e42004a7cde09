// DirectoryHandle: an open directory, and the file operations made from it without following links.
#include "DirectoryHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <utility>

#include "FileRights.h"
#include "Logger.h"
#include "NewFile.h"
#include "ParamStream.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/DirectoryHandle";
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK: a FIFO planted at the name cannot stall the open; regular files ignore it.
constexpr int EntryFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
const char* const NotRegular = "not a regular file";

std::string reason(int error) {
    return ToString::fromErrno(error);
}

// 0, or the error of fstatat on the name itself.
int statAt(int directory, const std::string& name, struct stat& info) {
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::vector<std::string> split(const std::string& relative) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    for (std::string::size_type end = relative.find('/'); end != std::string::npos;
         start = end + 1, end = relative.find('/', start)) {
        names.push_back(relative.substr(start, end - start));
    }
    names.push_back(relative.substr(start));
    return names;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

[[noreturn]] void throwInvalidName(const std::string& name, const std::string& directory) {
    throw DirectoryHandle::Entry_Refused(
        "@directory-handle.walk.invalid-name{\"%\" names no entry of \"%\"};",
        Logger::formatSource(SourceName, __LINE__), ParamStream() << name << directory);
}

// A name of an entry of the directory: a path with "/" could pass a link on its way.
void requireName(const std::string& name, const std::string& directory) {
    if (!isPlainName(name)) {
        throwInvalidName(name, directory);
    }
}

// The names of a relative path, every one checked before the first step, so that nothing is created
// for a path that is refused.
std::vector<std::string> walkedNames(const std::string& relative, const std::string& directory) {
    std::vector<std::string> names = split(relative);
    for (const std::string& name : names) {
        if (!isPlainName(name)) {
            throwInvalidName(relative, directory);
        }
    }
    return names;
}

// The directory part of a path without trailing "/", "." for a single name.
std::string holderOf(const std::string& path, std::string::size_type slash) {
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode that a file created with 0666 gets under the process's umask. Read from the process's
// status, so that the umask never changes, not even for a moment under other threads; into a buffer
// of its own, so that a new file's mode needs no memory.
mode_t umaskedFileMode() {
    // "Umask:" stands among the first lines.
    char status[4096];
    const Descriptor file(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    const ssize_t size = file.isOpen() ? ::read(file.get(), status, sizeof status - 1) : -1;
    if (size > 0) {
        status[size] = '\0';
        if (const char* const line = std::strstr(status, "\nUmask:"); line != nullptr) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the new file its final mode, and the owner and group of the file it replaces where that is
// allowed. False with errno set on failure.
bool setAttributes(int fd, const struct stat* replaced, std::optional<mode_t> mode) {
    if (mode) {
        return ::fchmod(fd, *mode & 07777) == 0;
    }
    if (replaced == nullptr) {
        return ::fchmod(fd, umaskedFileMode()) == 0;
    }
    return FileRights::takeOwnerAndMode(fd, *replaced);
}

[[noreturn]] void throwWriteFailed(const std::string& name, const std::string& directory,
                                   const std::string& cause) {
    throw DirectoryHandle::Access_Failed("@directory-handle.write.failed{Cannot write \"%\" in \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << name << directory << cause);
}

[[noreturn]] void throwReadFailed(const std::string& name, const std::string& directory,
                                  const std::string& cause) {
    throw DirectoryHandle::Access_Failed("@directory-handle.read.failed{Cannot read \"%\" in \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << name << directory << cause);
}

[[noreturn]] void throwRemoveFailed(const std::string& name, const std::string& directory, int error) {
    throw DirectoryHandle::Access_Failed("@directory-handle.remove.failed{Cannot remove \"%\" in \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << name << directory << reason(error));
}

// realpath and the directory streams allocate inside the C library: their ENOMEM is a lack of
// memory like any other, not a fault of the directory.
void throwIfOutOfMemory(int error) {
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
}

[[noreturn]] void throwOpenFailed(const std::string& path, int error) {
    throwIfOutOfMemory(error);
    if (error == ENOENT) {
        throw DirectoryHandle::Entry_NotFound(
            "@directory-handle.open.not-found{Directory \"%\" does not exist};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
    }
    throw DirectoryHandle::Access_Failed("@directory-handle.open.failed{Cannot open directory \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << path << reason(error));
}

[[noreturn]] void throwLockFailed(const std::string& directory, int error) {
    throw DirectoryHandle::Access_Failed("@directory-handle.lock.failed{Cannot lock directory \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << directory << reason(error));
}

[[noreturn]] void throwLockFailed(const std::string& name, const std::string& directory,
                                  const std::string& cause) {
    throw DirectoryHandle::Access_Failed(
        "@directory-handle.lock-entry.failed{Cannot lock \"%\" in \"%\" (%)};",
        Logger::formatSource(SourceName, __LINE__), ParamStream() << name << directory << cause);
}

// The error of a write through fd for the cause text: errno, or what the entry is instead.
std::string checkRegular(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return reason(errno);
    }
    return S_ISREG(info.st_mode) ? "" : NotRegular;
}

// Why opening an entry without following links failed.
std::string openFailure(int error) {
    return error == ELOOP ? "a symbolic link, not followed" : reason(error);
}

// Who holds the flock of the file lockFile: "process PID" from the kernel's table of locks, or
// "another process" when the table does not tell.
std::string lockHolder(const struct stat& lockFile) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        unsigned long pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiting requests have "->" after the number.
        if (std::sscanf(line.c_str(), "%*d: FLOCK %*s WRITE %lu %x:%x:%llu", &pid, &major, &minor, &inode) ==
                4 &&
            major == ::major(lockFile.st_dev) && minor == ::minor(lockFile.st_dev) &&
            inode == lockFile.st_ino) {
            return "process " + std::to_string(pid);
        }
    }
    return "another process";
}

// The lock file of an entry, cut so that it stays one file name: two long names that share one
// only wait for each other.
std::string lockFileName(const std::string& name) {
    return "." + name.substr(0, NAME_MAX - 6) + ".lock";
}

// A new lock file for the entry: whoever may write the entry may open it for writing, nobody may
// open it for reading. Where the system refuses to give it the entry's owner or group, the creator
// keeps it and the class that it could not give gets no permission; a failing chmod leaves the
// creation mode, which grants the creator alone.
Descriptor createLockFile(int directory, const std::string& lockName, const struct stat* entry) {
    Descriptor file(::openat(directory, lockName.c_str(), O_WRONLY | O_CREAT | O_EXCL | EntryFlags, S_IWUSR));
    if (!file.isOpen() || entry == nullptr) {
        return file;
    }
    const bool ownerGiven = ::fchown(file.get(), entry->st_uid, entry->st_gid) == 0;
    const bool groupGiven = ownerGiven || ::fchown(file.get(), static_cast<uid_t>(-1), entry->st_gid) == 0;
    const mode_t mode = S_IWUSR | (entry->st_mode & S_IWOTH) | (groupGiven ? entry->st_mode & S_IWGRP : 0) |
                        (ownerGiven ? entry->st_mode & S_IWUSR : 0);
    (void)::fchmod(file.get(), mode);
    return file;
}

// One try at the lock of an entry: the lock file opened (or made) for writing, refused when others
// may read it, flocked, and held only while its name still names it; its last holder may have
// removed it between the open and the flock. problem receives what failed.
LockWait::Attempt tryEntryLock(int directory, const std::string& lockName, const struct stat* entry,
                               Descriptor& held, std::string& problem) {
    Descriptor file(::openat(directory, lockName.c_str(), O_WRONLY | EntryFlags));
    if (!file.isOpen() && errno == ENOENT) {
        file = createLockFile(directory, lockName, entry);
        if (!file.isOpen() && errno == EEXIST) {
            return LockWait::Attempt::Busy;
        }
    }
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        problem = "lock file \"" + lockName + "\": " + openFailure(errno);
        return LockWait::Attempt::Failed;
    }
    if (info.st_nlink == 0) {
        // Removed by its last holder since the open.
        return LockWait::Attempt::Busy;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1 || (info.st_mode & 0444) != 0) {
        problem = "lock file \"" + lockName + "\" may be read by others or has other names; remove it";
        return LockWait::Attempt::Failed;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) {
            return LockWait::Attempt::Busy;
        }
        problem = "lock file \"" + lockName + "\": " + reason(errno);
        return LockWait::Attempt::Failed;
    }
    struct stat named;
    if (statAt(directory, lockName, named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
        return LockWait::Attempt::Busy;
    }
    held = std::move(file);
    return LockWait::Attempt::Acquired;
}

// "2" for two seconds, "0.25" for a quarter.
std::string secondsText(std::chrono::milliseconds time) {
    std::string text = std::to_string(time.count() / 1000);
    if (const auto fraction = time.count() % 1000; fraction != 0) {
        std::string digits = std::to_string(1000 + fraction).substr(1);
        text += "." + digits.erase(digits.find_last_not_of('0') + 1);
    }
    return text;
}

// Makes the open file hold exactly text and flushes it; false with errno set on failure.
bool overwrite(int fd, const std::string& text) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && Descriptor::writeAll(fd, text.data(), text.size()) &&
           ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

// Reserves the blocks for size bytes, so that a full disk or a file size limit fails before a byte is
// changed; false with errno set on failure. A file system that cannot reserve passes: the caller
// restores the old content on any later failure.
bool reserve(int fd, std::size_t size) {
    if (size == 0) {
        return true;
    }
    const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (error == 0 || error == EOPNOTSUPP || error == ENOSYS) {
        return true;
    }
    errno = error;
    return false;
}

int removeEntryAt(int directory, const char* name) noexcept;

// Removes everything in the open directory; 0, or the error of the first failure. The names are
// read into a small buffer on the stack, a batch at a time from the start, so that the removal
// needs no memory and one descriptor for each level of the tree.
int removeContentsAt(int directory) noexcept {
    alignas(dirent64) char buffer[1024];
    for (;;) {
        if (::lseek(directory, 0, SEEK_SET) != 0) {
            return errno;
        }
        const ssize_t size = ::getdents64(directory, buffer, sizeof buffer);
        if (size < 0) {
            return errno;
        }
        bool removed = false;
        for (ssize_t offset = 0; offset < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            if (const int error = removeEntryAt(directory, entry->d_name); error != 0) {
                return error;
            }
            removed = true;
        }
        if (!removed) {
            return 0;
        }
    }
}

// Removes the entry name of the open directory, a directory with everything in it, never following
// a link; 0, or the error of the first failure. A missing entry is no failure.
int removeEntryAt(int directory, const char* name) noexcept {
    struct stat info;
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        const int below = ::openat(directory, name, DirectoryFlags | O_NOFOLLOW);
        if (below < 0) {
            return errno;
        }
        const int error = removeContentsAt(below);
        ::close(below);
        if (error != 0) {
            return error;
        }
    }
    if (::unlinkat(directory, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

} // namespace

DirectoryHandle DirectoryHandle::open(const std::string& path) {
    if (path.empty()) {
        throw Access_Failed("@directory-handle.open.empty-path{An empty path names no directory};",
                            Logger::formatSource(SourceName, __LINE__));
    }
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr),
                                                                &std::free);
    if (!canonical) {
        throwOpenFailed(path, errno);
    }
    Descriptor directory(::open(canonical.get(), DirectoryFlags | O_NOFOLLOW));
    if (!directory.isOpen()) {
        throwOpenFailed(path, errno);
    }
    return DirectoryHandle(std::move(directory), canonical.get());
}

DirectoryHandle::Holder DirectoryHandle::openHolder(const std::string& path) {
    std::string target = path;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> named(::realpath(path.c_str(), nullptr),
                                                                &std::free);
        if (!named) {
            const int error = errno;
            if (error == ENOMEM) {
                throw std::bad_alloc();
            }
            throw Access_Failed("@directory-handle.open.failed{Cannot open directory \"%\" (%)};",
                                Logger::formatSource(SourceName, __LINE__),
                                ParamStream() << path << "the symbolic link names nothing: " + reason(error));
        }
        target = named.get();
    }
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    const std::string::size_type slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    requireName(name, path);
    return {open(holderOf(target, slash)), std::move(name)};
}

DirectoryHandle::DirectoryHandle(Descriptor descriptor, std::string path)
    : descriptor(std::move(descriptor)), path(std::move(path)) {}

DirectoryHandle DirectoryHandle::walk(const std::string& relative) const {
    const std::vector<std::string> names = walkedNames(relative, path);
    DirectoryHandle current = duplicate();
    for (const std::string& name : names) {
        current = current.openChild(name);
    }
    return current;
}

DirectoryHandle::Created DirectoryHandle::walkCreating(const std::string& relative) const {
    std::vector<std::string> created;
    try {
        DirectoryHandle directory = walkCreatingInto(relative, created);
        return Created(*this, std::move(directory), std::move(created));
    } catch (...) {
        removeEmptyLevels(created);
        throw;
    }
}

DirectoryHandle::Created::Created(const DirectoryHandle& start, DirectoryHandle directory,
                                  std::vector<std::string> levels)
    : start(&start), directory(std::move(directory)), levels(std::move(levels)) {}

DirectoryHandle::Created::Created(Created&& other) noexcept
    : start(other.start), directory(std::move(other.directory)), levels(std::move(other.levels)) {
    other.levels.clear();
}

DirectoryHandle::Created::~Created() {
    start->removeEmptyLevels(levels);
}

void DirectoryHandle::removeEmptyLevels(const std::vector<std::string>& levels) const noexcept {
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        try {
            const std::string::size_type slash = level->rfind('/');
            const DirectoryHandle parent =
                slash == std::string::npos ? duplicate() : walk(level->substr(0, slash));
            const std::string name = level->substr(slash == std::string::npos ? 0 : slash + 1);
            if (isPlainName(name)) {
                ::unlinkat(parent.getDescriptor(), name.c_str(), AT_REMOVEDIR);
            }
        } catch (...) {
            // A level that cannot be reached, not even for the lack of memory, stays.
        }
    }
}

DirectoryHandle::EntryKind DirectoryHandle::kindOf(const std::string& name) const {
    requireName(name, path);
    struct stat info;
    const int error = statAt(getDescriptor(), name, info);
    if (error == ENOENT) {
        return EntryKind::Missing;
    }
    if (error != 0) {
        throw Access_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
                            Logger::formatSource(SourceName, __LINE__),
                            ParamStream() << name << path << reason(error));
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::Directory;
    }
    if (S_ISREG(info.st_mode)) {
        return EntryKind::RegularFile;
    }
    return S_ISLNK(info.st_mode) ? EntryKind::Link : EntryKind::Other;
}

std::set<std::string> DirectoryHandle::getSubdirectories() const {
    std::set<std::string> subdirectories;
    for (const std::string& name : getNames()) {
        if (kindOf(name) == EntryKind::Directory) {
            subdirectories.insert(name);
        }
    }
    return subdirectories;
}

bool DirectoryHandle::allowsNewEntries() const {
    return ::faccessat(getDescriptor(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

std::string DirectoryHandle::readFile(const std::string& name) const {
    requireName(name, path);
    const Descriptor file(::openat(getDescriptor(), name.c_str(), O_RDONLY | EntryFlags));
    if (!file.isOpen()) {
        throwReadFailed(name, path, openFailure(errno));
    }
    if (const std::string problem = checkRegular(file.get()); !problem.empty()) {
        throwReadFailed(name, path, problem);
    }
    std::string content;
    if (!Descriptor::readAll(file.get(), content)) {
        throwReadFailed(name, path, reason(errno));
    }
    return content;
}

void DirectoryHandle::replaceFile(const std::string& name, const std::string& text) const {
    replaceFile(
        name, [&text](int fd) { return Descriptor::writeAll(fd, text.data(), text.size()); }, std::nullopt);
}

void DirectoryHandle::replaceFile(const std::string& name, const ContentWriter& write,
                                  std::optional<mode_t> mode) const {
    requireName(name, path);
    struct stat replaced;
    const int error = statAt(getDescriptor(), name, replaced);
    if (error != 0 && error != ENOENT) {
        throwWriteFailed(name, path, reason(error));
    }
    if (error == 0 && !S_ISREG(replaced.st_mode)) {
        throwWriteFailed(name, path, NotRegular);
    }
    NewFile file(getDescriptor(), name);
    if (!file.isOpen() || !write(file.get()) ||
        !setAttributes(file.get(), error == 0 ? &replaced : nullptr, mode) || !file.flush() ||
        !file.putInPlaceOf(name)) {
        throwWriteFailed(name, path, reason(errno));
    }
    if (::fsync(getDescriptor()) != 0) {
        throwWriteFailed(name, path, reason(errno));
    }
}

void DirectoryHandle::rewriteFile(const std::string& name, const std::string& text) const {
    requireName(name, path);
    Descriptor file(::openat(getDescriptor(), name.c_str(), O_RDWR | EntryFlags));
    if (!file.isOpen()) {
        throwWriteFailed(name, path, openFailure(errno));
    }
    if (const std::string problem = checkRegular(file.get()); !problem.empty()) {
        throwWriteFailed(name, path, problem);
    }
    std::string old;
    if (!Descriptor::readAll(file.get(), old)) {
        throwWriteFailed(name, path, reason(errno));
    }
    if (!reserve(file.get(), text.size())) {
        throwWriteFailed(name, path, reason(errno));
    }
    if (!overwrite(file.get(), text)) {
        const int error = errno;
        // The old content fits in the blocks it had, so putting it back needs no new space.
        (void)overwrite(file.get(), old);
        throwWriteFailed(name, path, reason(error));
    }
    if (!file.close()) {
        throwWriteFailed(name, path, reason(errno));
    }
}

void DirectoryHandle::removeTree(const std::string& name) const {
    requireName(name, path);
    if (const int error = removeEntryAt(getDescriptor(), name.c_str()); error != 0) {
        throwRemoveFailed(name, path, error);
    }
}

bool DirectoryHandle::renameEntry(const std::string& from, const std::string& to) const {
    requireName(from, path);
    requireName(to, path);
    if (::renameat2(getDescriptor(), from.c_str(), getDescriptor(), to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            return false;
        }
        if (error == ENOENT) {
            throw Entry_NotFound("@directory-handle.walk.not-found{No \"%\" in \"%\"};",
                                 Logger::formatSource(SourceName, __LINE__), ParamStream() << from << path);
        }
        throw Access_Failed("@directory-handle.rename.failed{Cannot rename \"%\" to \"%\" in \"%\" (%)};",
                            Logger::formatSource(SourceName, __LINE__),
                            ParamStream() << from << to << path << reason(error));
    }
    if (::fsync(getDescriptor()) != 0) {
        throwWriteFailed(to, path, reason(errno));
    }
    return true;
}

std::string DirectoryHandle::privateName(const std::string& target, const std::string& suffix) {
    return NewFile::privateName(target, suffix);
}

bool DirectoryHandle::isPrivateName(const std::string& name, const std::string& suffix) {
    return NewFile::isPrivateName(name, suffix);
}

std::string DirectoryHandle::makePrivateDirectory(const std::string& target,
                                                  const std::string& suffix) const {
    int error = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = privateName(target, suffix);
        if (::mkdirat(getDescriptor(), name.c_str(), 0777) == 0) {
            return name;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    throwIfOutOfMemory(error);
    throwWriteFailed(target, path, reason(error));
}

void DirectoryHandle::removePrivateDirectories(const std::vector<std::string>& suffixes) const {
    for (const std::string& name : getNames()) {
        const bool leftover =
            std::any_of(suffixes.begin(), suffixes.end(),
                        [&name](const std::string& suffix) { return isPrivateName(name, suffix); });
        if (!leftover || kindOf(name) != EntryKind::Directory) {
            continue;
        }
        try {
            removeTree(name);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const Exception&) {
            // What cannot be removed now is tried again by the next holder of the lock.
        }
    }
}

bool DirectoryHandle::isSameAs(const DirectoryHandle& other) const {
    struct stat mine;
    struct stat theirs;
    return ::fstat(getDescriptor(), &mine) == 0 && ::fstat(other.getDescriptor(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void DirectoryHandle::removeLeftoverNewFiles(const std::vector<std::string>& targets) const {
    for (const std::string& target : targets) {
        requireName(target, path);
    }
    for (const std::string& entry : getNames()) {
        const bool leftover =
            std::any_of(targets.begin(), targets.end(),
                        [&entry](const std::string& target) { return NewFile::isNameFor(entry, target); });
        const EntryKind kind = leftover ? kindOf(entry) : EntryKind::Missing;
        if (kind == EntryKind::RegularFile || kind == EntryKind::Link) {
            ::unlinkat(getDescriptor(), entry.c_str(), 0);
        }
    }
}

std::optional<DirectoryHandle::ExclusiveLock> DirectoryHandle::lockEntry(const std::string& name,
                                                                         const LockWait& wait) const {
    requireName(name, path);
    // Moved into the lock once it is held, so that nothing is allocated between making the lock
    // file and the object that removes it.
    std::string lockName = lockFileName(name);
    struct stat entry;
    const bool entryFound = statAt(getDescriptor(), name, entry) == 0;
    Descriptor held(-1);
    std::string problem;
    const LockWait::Attempt attempt = wait.await([&] {
        return tryEntryLock(getDescriptor(), lockName, entryFound ? &entry : nullptr, held, problem);
    });
    switch (attempt) {
    case LockWait::Attempt::Acquired:
        return ExclusiveLock(std::move(held), getDescriptor(), std::move(lockName));
    case LockWait::Attempt::Interrupted:
        return std::nullopt;
    case LockWait::Attempt::Busy: {
        struct stat lockFile;
        const std::string holder =
            statAt(getDescriptor(), lockName, lockFile) == 0 ? lockHolder(lockFile) : "another process";
        throw Lock_Busy("@directory-handle.lock-entry.busy{\"%\" in \"%\" is locked by % (waited % s)};",
                        Logger::formatSource(SourceName, __LINE__),
                        ParamStream() << name << path << holder << secondsText(wait.getPatience()));
    }
    default:
        throwLockFailed(name, path, problem);
    }
}

DirectoryHandle::ExclusiveLock::ExclusiveLock(Descriptor description, int directory, std::string name)
    : description(std::move(description)), directory(directory), name(std::move(name)) {}

DirectoryHandle::ExclusiveLock::ExclusiveLock(ExclusiveLock&& other) noexcept
    : description(std::move(other.description)), directory(other.directory),
      name(std::exchange(other.name, std::string())) {}

// Removed while still held, so that no other holder ever takes the lock of a file without a name.
DirectoryHandle::ExclusiveLock::~ExclusiveLock() {
    if (!name.empty()) {
        ::unlinkat(directory, name.c_str(), 0);
    }
}

std::optional<DirectoryHandle::FileLock> DirectoryHandle::lockFile(const std::string& name,
                                                                   const LockWait& wait) const {
    requireName(name, path);
    // Made before the file, so that nothing can fail between the lock and its holder.
    Descriptor holder = duplicate().descriptor;
    std::string lockName = name;
    Descriptor file(-1);
    int error = 0;
    const LockWait::Attempt attempt = wait.await([&] {
        // A file removed by its last holder, or replaced, is opened again at once: its next holder
        // is already on its way; a file replaced again and again is tried again after the pause.
        for (int reopened = 0; reopened < 100; ++reopened) {
            if (!file.isOpen()) {
                file = openLockFile(name);
            }
            struct flock byte {};
            byte.l_type = F_WRLCK;
            byte.l_whence = SEEK_SET;
            byte.l_len = 1;
            if (::fcntl(file.get(), F_SETLK, &byte) != 0) {
                error = errno;
                return error == EACCES || error == EAGAIN || error == EINTR ? LockWait::Attempt::Busy
                                                                            : LockWait::Attempt::Failed;
            }
            struct stat locked;
            struct stat named;
            if (::fstat(file.get(), &locked) == 0 && statAt(getDescriptor(), name, named) == 0 &&
                locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
                return LockWait::Attempt::Acquired;
            }
            file = Descriptor(-1);
        }
        return LockWait::Attempt::Busy;
    });
    switch (attempt) {
    case LockWait::Attempt::Acquired:
        return FileLock(std::move(holder), std::move(lockName), std::move(file));
    case LockWait::Attempt::Interrupted:
        return std::nullopt;
    case LockWait::Attempt::Busy: {
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        holder.l_len = 1;
        const bool told = file.isOpen() && ::fcntl(file.get(), F_GETLK, &holder) == 0 &&
                          holder.l_type != F_UNLCK && holder.l_pid > 0;
        throw Lock_Busy("@directory-handle.lock-file.busy{Lock file \"%\" is held by % (waited % s)};",
                        Logger::formatSource(SourceName, __LINE__),
                        ParamStream() << (path == "/" ? "/" + name : path + "/" + name)
                                      << (told ? "process " + std::to_string(holder.l_pid)
                                               : std::string("another process"))
                                      << secondsText(wait.getPatience()));
    }
    default:
        throwLockFailed(path == "/" ? "/" + name : path + "/" + name, error);
    }
}

DirectoryHandle::FileLock::~FileLock() {
    struct stat locked;
    struct stat named;
    if (file.isOpen() && directory.isOpen() && ::fstat(file.get(), &locked) == 0 &&
        statAt(directory.get(), name, named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
        ::unlinkat(directory.get(), name.c_str(), 0);
    }
}

Descriptor DirectoryHandle::openLockFile(const std::string& name) const {
    constexpr int Flags = O_WRONLY | EntryFlags;
    const std::string filePath = path == "/" ? "/" + name : path + "/" + name;
    for (;;) {
        Descriptor file(::openat(getDescriptor(), name.c_str(), Flags));
        bool created = false;
        if (!file.isOpen() && errno == ENOENT) {
            file = Descriptor(::openat(getDescriptor(), name.c_str(), Flags | O_CREAT | O_EXCL, 0600));
            created = file.isOpen();
            if (!file.isOpen() && errno == EEXIST) {
                continue;
            }
        }
        if (!file.isOpen()) {
            const int error = errno;
            throwIfOutOfMemory(error);
            if (error == ENOENT) {
                throw Entry_NotFound("@directory-handle.lock-file.gone{Directory \"%\" was removed};",
                                     Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
            }
            if (error == EACCES || error == EPERM || error == EROFS) {
                throw Lock_NotAllowed(
                    "@directory-handle.lock-file.not-allowed{Cannot open lock file \"%\" (%)};",
                    Logger::formatSource(SourceName, __LINE__), ParamStream() << filePath << reason(error));
            }
            throwLockFailed(filePath, error);
        }
        struct stat info;
        const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
        if (regular && info.st_nlink == 0) {
            // Removed by its last holder since it was opened.
            continue;
        }
        if (!regular || info.st_nlink != 1) {
            throw Access_Failed(
                "@directory-handle.lock-file.unusable{Lock file \"%\" is not a regular file of one name};",
                Logger::formatSource(SourceName, __LINE__), ParamStream() << filePath);
        }
        if (created) {
            // Those who may write the directory may take the lock, nobody else: the group and the
            // others get write permission as the directory gives it them.
            struct stat directory;
            if (::fstat(getDescriptor(), &directory) == 0) {
                if (::fchown(file.get(), directory.st_uid, directory.st_gid) != 0) {
                    (void)::fchown(file.get(), static_cast<uid_t>(-1), directory.st_gid);
                }
                (void)::fchmod(file.get(), 0600 | (directory.st_mode & 0022));
            }
        }
        return file;
    }
}

DirectoryHandle DirectoryHandle::duplicate() const {
    Descriptor description(::openat(getDescriptor(), ".", DirectoryFlags));
    if (!description.isOpen()) {
        throwOpenFailed(path, errno);
    }
    return DirectoryHandle(std::move(description), path);
}

DirectoryHandle DirectoryHandle::openChild(const std::string& name) const {
    const std::string childPath = path == "/" ? "/" + name : path + "/" + name;
    Descriptor child(::openat(getDescriptor(), name.c_str(), DirectoryFlags | O_NOFOLLOW));
    if (child.isOpen()) {
        return DirectoryHandle(std::move(child), childPath);
    }
    const int error = errno;
    struct stat info;
    if (error == ENOENT) {
        throw Entry_NotFound("@directory-handle.walk.not-found{No \"%\" in \"%\"};",
                             Logger::formatSource(SourceName, __LINE__), ParamStream() << name << path);
    }
    if (statAt(getDescriptor(), name, info) == 0 && S_ISLNK(info.st_mode)) {
        throw Entry_Refused("@directory-handle.walk.link{\"%\" is a symbolic link, which is not followed};",
                            Logger::formatSource(SourceName, __LINE__), ParamStream() << childPath);
    }
    if (error == ENOTDIR) {
        throw Entry_NotDirectory("@directory-handle.walk.not-directory{\"%\" is not a directory};",
                                 Logger::formatSource(SourceName, __LINE__), ParamStream() << childPath);
    }
    throw Access_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
                        Logger::formatSource(SourceName, __LINE__),
                        ParamStream() << name << path << reason(error));
}

DirectoryHandle DirectoryHandle::walkCreatingInto(const std::string& relative,
                                                  std::vector<std::string>& created) const {
    const std::vector<std::string> names = walkedNames(relative, path);
    DirectoryHandle current = duplicate();
    std::string walked;
    for (const std::string& name : names) {
        walked += walked.empty() ? name : "/" + name;
        // Recorded before it is made, so that no failing allocation can hide a level made here.
        created.push_back(walked);
        if (::mkdirat(current.getDescriptor(), name.c_str(), 0777) != 0) {
            const int error = errno;
            created.pop_back();
            if (error != EEXIST) {
                throw Access_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
                                    Logger::formatSource(SourceName, __LINE__),
                                    ParamStream() << name << current.path << reason(error));
            }
        }
        current = current.openChild(name);
    }
    return current;
}

std::vector<std::string> DirectoryHandle::getNames() const {
    Descriptor description(::openat(getDescriptor(), ".", DirectoryFlags));
    DIR* const listing = description.isOpen() ? ::fdopendir(description.get()) : nullptr;
    if (listing == nullptr) {
        const int error = errno;
        throwIfOutOfMemory(error);
        throwReadFailed(".", path, reason(error));
    }
    // The listing owns the descriptor from now on.
    (void)description.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (const int error = errno; error != 0) {
                throwIfOutOfMemory(error);
                throwReadFailed(".", path, reason(error));
            }
            return names;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
}

} // namespace ArdenoFilelib
