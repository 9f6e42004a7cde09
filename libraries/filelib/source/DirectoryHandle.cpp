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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <utility>

#include "Descriptor.h"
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
// The longest pause between two tries for a lock that another process holds.
constexpr std::chrono::milliseconds MaxLockPause(50);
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

// A name of an entry of the directory: a path with "/" could pass a link on its way.
void requireName(const std::string& name, const std::string& directory) {
    if (!isPlainName(name)) {
        throw DirectoryHandle::Walk_InvalidName(
            "@directory-handle.walk.invalid-name{\"%\" names no entry of \"%\"};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << name << directory);
    }
}

// The mode that a file created with 0666 gets under the process's umask. Read from the process's
// status, so that the umask never changes, not even for a moment under other threads.
mode_t umaskedFileMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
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
    throw DirectoryHandle::Write_Failed("@directory-handle.write.failed{Cannot write \"%\" in \"%\" (%)};",
                                        Logger::formatSource(SourceName, __LINE__),
                                        ParamStream() << name << directory << cause);
}

[[noreturn]] void throwReadFailed(const std::string& name, const std::string& directory,
                                  const std::string& cause) {
    throw DirectoryHandle::Read_Failed("@directory-handle.read.failed{Cannot read \"%\" in \"%\" (%)};",
                                       Logger::formatSource(SourceName, __LINE__),
                                       ParamStream() << name << directory << cause);
}

[[noreturn]] void throwRemoveFailed(const std::string& name, const std::string& directory, int error) {
    throw DirectoryHandle::Remove_Failed("@directory-handle.remove.failed{Cannot remove \"%\" in \"%\" (%)};",
                                         Logger::formatSource(SourceName, __LINE__),
                                         ParamStream() << name << directory << reason(error));
}

// realpath allocates: its ENOMEM is lack of memory, reported as such.
[[noreturn]] void throwOpenFailed(const std::string& path, int error) {
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
    if (error == ENOENT) {
        throw DirectoryHandle::Open_NotFound(
            "@directory-handle.open.not-found{Directory \"%\" does not exist};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
    }
    throw DirectoryHandle::Open_Failed("@directory-handle.open.failed{Cannot open directory \"%\" (%)};",
                                       Logger::formatSource(SourceName, __LINE__),
                                       ParamStream() << path << reason(error));
}

[[noreturn]] void throwLockFailed(const std::string& directory, int error) {
    throw DirectoryHandle::Lock_Failed("@directory-handle.lock.failed{Cannot lock directory \"%\" (%)};",
                                       Logger::formatSource(SourceName, __LINE__),
                                       ParamStream() << directory << reason(error));
}

// The error of a write through fd for the cause text: errno, or what the entry is instead.
std::string checkRegular(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return reason(errno);
    }
    return S_ISREG(info.st_mode) ? "" : NotRegular;
}

// Who holds the lock of the directory open as fd: "process PID" from the kernel's table of locks,
// or "another process" when the table does not tell.
std::string lockHolder(int fd) {
    struct stat info;
    std::ifstream locks("/proc/locks");
    if (::fstat(fd, &info) != 0) {
        return "another process";
    }
    for (std::string line; std::getline(locks, line);) {
        unsigned long pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiting requests have "->" after the number.
        if (std::sscanf(line.c_str(), "%*d: FLOCK %*s WRITE %lu %x:%x:%llu", &pid, &major, &minor, &inode) ==
                4 &&
            major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && inode == info.st_ino) {
            return "process " + std::to_string(pid);
        }
    }
    return "another process";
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

// Sleeps for the time given or until a signal arrives, whichever comes first.
void pauseFor(std::chrono::nanoseconds time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const timespec pause = {static_cast<time_t>(seconds.count()),
                            static_cast<long>((time - seconds).count())};
    ::nanosleep(&pause, nullptr);
}

// Why opening an entry without following links failed.
std::string openFailure(int error) {
    return error == ELOOP ? "a symbolic link, not followed" : reason(error);
}

} // namespace

DirectoryHandle::ExclusiveLock::ExclusiveLock(ExclusiveLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

DirectoryHandle::ExclusiveLock::~ExclusiveLock() {
    // Closing the lock's own description releases the lock.
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

DirectoryHandle DirectoryHandle::open(const std::string& path) {
    if (path.empty()) {
        throw Open_EmptyPath("@directory-handle.open.empty-path{An empty path names no directory};",
                             Logger::formatSource(SourceName, __LINE__));
    }
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr),
                                                                &std::free);
    if (!canonical) {
        throwOpenFailed(path, errno);
    }
    const int fd = ::open(canonical.get(), DirectoryFlags | O_NOFOLLOW);
    if (fd < 0) {
        throwOpenFailed(path, errno);
    }
    return DirectoryHandle(fd, canonical.get());
}

DirectoryHandle DirectoryHandle::openHolder(const std::string& path, std::string& name) {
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
            throw Open_Failed("@directory-handle.open.failed{Cannot open directory \"%\" (%)};",
                              Logger::formatSource(SourceName, __LINE__),
                              ParamStream() << path << "the symbolic link names nothing: " + reason(error));
        }
        target = named.get();
    }
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    const std::string::size_type slash = target.rfind('/');
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!isPlainName(name)) {
        throw Walk_InvalidName("@directory-handle.walk.invalid-name{\"%\" names no entry of \"%\"};",
                               Logger::formatSource(SourceName, __LINE__), ParamStream() << name << path);
    }
    return open(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash));
}

DirectoryHandle::DirectoryHandle(int descriptor, std::string path)
    : descriptor(descriptor), path(std::move(path)) {}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), path(std::move(other.path)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        descriptor = std::exchange(other.descriptor, -1);
        path = std::move(other.path);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

DirectoryHandle DirectoryHandle::walk(const std::string& relative) const {
    return walkTo(relative, nullptr);
}

DirectoryHandle DirectoryHandle::walkCreating(const std::string& relative,
                                              std::vector<std::string>& created) const {
    return walkTo(relative, &created);
}

bool DirectoryHandle::removeEmptyDirectory(const std::string& relative) const noexcept {
    try {
        const std::string::size_type slash = relative.rfind('/');
        const DirectoryHandle parent =
            slash == std::string::npos ? duplicate() : walk(relative.substr(0, slash));
        const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
        return isPlainName(name) && ::unlinkat(parent.descriptor, name.c_str(), AT_REMOVEDIR) == 0;
    } catch (...) {
        return false;
    }
}

DirectoryHandle::EntryKind DirectoryHandle::kindOf(const std::string& name) const {
    requireName(name, path);
    struct stat info;
    const int error = statAt(descriptor, name, info);
    if (error == ENOENT) {
        return EntryKind::Missing;
    }
    if (error != 0) {
        throw Walk_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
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
    return ::faccessat(descriptor, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

std::string DirectoryHandle::readFile(const std::string& name) const {
    requireName(name, path);
    const Descriptor file(::openat(descriptor, name.c_str(), O_RDONLY | EntryFlags));
    if (!file.isOpen()) {
        throwReadFailed(name, path, openFailure(errno));
    }
    if (const std::string problem = checkRegular(file.get()); !problem.empty()) {
        throwReadFailed(name, path, problem);
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) {
            return content;
        }
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            throwReadFailed(name, path, reason(errno));
        }
    }
}

void DirectoryHandle::replaceFile(const std::string& name, const std::string& text) const {
    replaceFile(
        name, [&text](int fd) { return Descriptor::writeAll(fd, text.data(), text.size()); }, std::nullopt);
}

void DirectoryHandle::replaceFile(const std::string& name, const ContentWriter& write,
                                  std::optional<mode_t> mode) const {
    requireName(name, path);
    struct stat replaced;
    const int error = statAt(descriptor, name, replaced);
    if (error != 0 && error != ENOENT) {
        throwWriteFailed(name, path, reason(error));
    }
    if (error == 0 && !S_ISREG(replaced.st_mode)) {
        throwWriteFailed(name, path, NotRegular);
    }
    NewFile file(descriptor, name);
    if (!file.isOpen() || !write(file.get()) ||
        !setAttributes(file.get(), error == 0 ? &replaced : nullptr, mode) || !file.putInPlaceOf(name)) {
        throwWriteFailed(name, path, reason(errno));
    }
    if (::fsync(descriptor) != 0) {
        throwWriteFailed(name, path, reason(errno));
    }
}

void DirectoryHandle::rewriteFile(const std::string& name, const std::string& text) const {
    requireName(name, path);
    Descriptor file(::openat(descriptor, name.c_str(), O_WRONLY | EntryFlags));
    if (!file.isOpen()) {
        throwWriteFailed(name, path, openFailure(errno));
    }
    if (const std::string problem = checkRegular(file.get()); !problem.empty()) {
        throwWriteFailed(name, path, problem);
    }
    // Written over the old content first and cut to length after, so that a failure loses no more
    // of the old content than was overwritten.
    if (!Descriptor::writeAll(file.get(), text.data(), text.size()) ||
        ::ftruncate(file.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.get()) != 0 ||
        !file.close()) {
        throwWriteFailed(name, path, reason(errno));
    }
}

void DirectoryHandle::removeTree(const std::string& name) const {
    requireName(name, path);
    const EntryKind kind = kindOf(name);
    if (kind == EntryKind::Missing) {
        return;
    }
    if (kind == EntryKind::Directory) {
        openChild(name).removeEntries();
    }
    if (::unlinkat(descriptor, name.c_str(), kind == EntryKind::Directory ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
        throwRemoveFailed(name, path, errno);
    }
}

void DirectoryHandle::removeLeftoverNewFiles(const std::string& name) const {
    requireName(name, path);
    for (const std::string& entry : getNames()) {
        const EntryKind kind = NewFile::isNameFor(entry, name) ? kindOf(entry) : EntryKind::Missing;
        if (kind == EntryKind::RegularFile || kind == EntryKind::Link) {
            ::unlinkat(descriptor, entry.c_str(), 0);
        }
    }
}

DirectoryHandle::ExclusiveLock DirectoryHandle::lockExclusive(std::chrono::milliseconds patience,
                                                              const std::function<void()>& checkpoint) const {
    // A description of its own, so that the lock is independent of this object and of other locks.
    const int fd = ::openat(descriptor, ".", DirectoryFlags);
    if (fd < 0) {
        throwLockFailed(path, errno);
    }
    ExclusiveLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::milliseconds pause(1);
    for (;;) {
        checkpoint();
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return lock;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throwLockFailed(path, errno);
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            throw Lock_Busy("@directory-handle.lock.busy{Directory \"%\" is locked by % (waited % s)};",
                            Logger::formatSource(SourceName, __LINE__),
                            ParamStream() << path << lockHolder(fd) << secondsText(patience));
        }
        pauseFor(std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(left),
                          std::chrono::nanoseconds(pause)));
        pause = std::min(pause * 2, MaxLockPause);
    }
}

DirectoryHandle DirectoryHandle::duplicate() const {
    const int fd = ::openat(descriptor, ".", DirectoryFlags);
    if (fd < 0) {
        throwOpenFailed(path, errno);
    }
    return DirectoryHandle(fd, path);
}

DirectoryHandle DirectoryHandle::openChild(const std::string& name) const {
    const std::string childPath = path == "/" ? "/" + name : path + "/" + name;
    const int fd = ::openat(descriptor, name.c_str(), DirectoryFlags | O_NOFOLLOW);
    if (fd >= 0) {
        return DirectoryHandle(fd, childPath);
    }
    const int error = errno;
    struct stat info;
    if (error == ENOENT) {
        throw Walk_NotFound("@directory-handle.walk.not-found{No \"%\" in \"%\"};",
                            Logger::formatSource(SourceName, __LINE__), ParamStream() << name << path);
    }
    if (statAt(descriptor, name, info) == 0 && S_ISLNK(info.st_mode)) {
        throw Walk_Link("@directory-handle.walk.link{\"%\" is a symbolic link, which is not followed};",
                        Logger::formatSource(SourceName, __LINE__), ParamStream() << childPath);
    }
    if (error == ENOTDIR) {
        throw Walk_NotDirectory("@directory-handle.walk.not-directory{\"%\" is not a directory};",
                                Logger::formatSource(SourceName, __LINE__), ParamStream() << childPath);
    }
    throw Walk_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
                      Logger::formatSource(SourceName, __LINE__),
                      ParamStream() << name << path << reason(error));
}

DirectoryHandle DirectoryHandle::walkTo(const std::string& relative,
                                        std::vector<std::string>* created) const {
    const std::vector<std::string> names = split(relative);
    // Checked before the first step, so that nothing is created for a path that is refused.
    for (const std::string& name : names) {
        if (!isPlainName(name)) {
            throw Walk_InvalidName("@directory-handle.walk.invalid-name{\"%\" names no entry of \"%\"};",
                                   Logger::formatSource(SourceName, __LINE__),
                                   ParamStream() << relative << path);
        }
    }
    DirectoryHandle current = duplicate();
    std::string walked;
    for (const std::string& name : names) {
        walked += walked.empty() ? name : "/" + name;
        if (created != nullptr) {
            if (::mkdirat(current.descriptor, name.c_str(), 0777) == 0) {
                created->push_back(walked);
            } else if (const int error = errno; error != EEXIST) {
                throw Walk_Failed("@directory-handle.walk.failed{Cannot open \"%\" in \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << name << current.path << reason(error));
            }
        }
        current = current.openChild(name);
    }
    return current;
}

std::vector<std::string> DirectoryHandle::getNames() const {
    const int fd = ::openat(descriptor, ".", DirectoryFlags);
    DIR* const listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (listing == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        throwReadFailed(".", path, reason(error));
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) {
                throwReadFailed(".", path, reason(errno));
            }
            return names;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
}

void DirectoryHandle::removeEntries() const {
    for (const std::string& name : getNames()) {
        removeTree(name);
    }
}

} // namespace ArdenoFilelib
