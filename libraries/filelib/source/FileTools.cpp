#include "FileTools.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DirTools.h"
#include "Logger.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "TemporaryFile.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/FileTools";

// Owns one open file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    [[nodiscard]] int get() const { return fd; }
    [[nodiscard]] bool isOpen() const { return fd >= 0; }
    // Closing reports the last write errors of some file systems, so writers must check it.
    [[nodiscard]] bool close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
};

// Writes all of data, riding out partial writes and interruptions; false with errno set on failure.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies everything from in to out; false with errno set on failure.
bool copyAll(int in, int out, std::size_t bufferSize) {
    std::vector<char> buffer(bufferSize > 0 ? bufferSize : 1);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// The helpers below return 0 or the error number of the failure, taken before any clean-up.

int readWholeFile(const std::string& path, std::string& content) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        return errno;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

// Flushes what was written to a regular file to the disk; other kinds of entry hold nothing to flush.
int syncFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return 0;
    }
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen() || ::fsync(file.get()) != 0) {
        return errno;
    }
    return 0;
}

// Flushes the entries of the directory holding path, so that a rename into it survives a power loss.
int syncDirectoryOf(const std::string& path) {
    const std::string parent = FileTools::getParent(path);
    const Descriptor directory(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen() || ::fsync(directory.get()) != 0) {
        return errno;
    }
    return 0;
}

// Creates a new file beside path, under a name of this process and call, to take path's place with
// one rename. Returns its descriptor, or -1 with errno set. The umask shapes its mode, as it would
// shape a file created at path itself.
int createBeside(const std::string& path, std::string& name) {
    static std::atomic<unsigned long> calls{0};
    for (;;) {
        name = path + "." + std::to_string(::getpid()) + "." + std::to_string(calls++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

// Gives the new file the mode of the file it replaces, and its owner where that is allowed (to the
// superuser only: for anyone else the file stays theirs). False with errno set on failure.
bool takeOverAttributes(int fd, const std::string& replaced) {
    struct stat info;
    if (::stat(replaced.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) {
        return false;
    }
    return ::fchmod(fd, info.st_mode & 07777) == 0;
}

// Replaces the content so that it survives a power loss and is never seen half written: the text goes
// into a new file beside the old one, which is flushed to the disk, renamed over the old one, and the
// directory flushed. On failure the old content stays and the new file is removed.
int replaceWholeFile(const std::string& path, const std::string& text) {
    std::string temporaryName;
    Descriptor file(createBeside(path, temporaryName));
    if (!file.isOpen()) {
        return errno;
    }
    TemporaryFile temporary(temporaryName);
    if (!takeOverAttributes(file.get(), path) || !writeAll(file.get(), text.data(), text.size()) ||
        ::fsync(file.get()) != 0 || !file.close() || ::rename(temporaryName.c_str(), path.c_str()) != 0) {
        return errno;
    }
    temporary.keep();
    return syncDirectoryOf(path);
}

int touchFile(const std::string& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!file.isOpen() || !file.close()) {
        return errno;
    }
    return 0;
}

[[noreturn]] void throwMoveFailed(const std::string& source, const std::string& target, int error) {
    throw FileTools::Move_Failed("@file-tools.move.failed{Failed to move \"%\" to \"%\" (%)};",
                                 Logger::formatSource(SourceName, __LINE__),
                                 ParamStream() << source << target << ToString::fromErrno(error));
}

// A move across file systems: copy into a temporary file beside the target, put it in place with
// one rename (so an existing target is never seen half written), then remove the source.
void moveByCopy(const std::string& source, const std::string& target, std::size_t bufferSize) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!in.isOpen() || ::fstat(in.get(), &info) != 0) {
        throwMoveFailed(source, target, errno);
    }
    std::string temporaryName = target + ".XXXXXX";
    Descriptor out(::mkostemp(&temporaryName[0], O_CLOEXEC));
    if (!out.isOpen()) {
        throwMoveFailed(source, target, errno);
    }
    TemporaryFile temporary(temporaryName);
    if (!copyAll(in.get(), out.get(), bufferSize) || ::fchmod(out.get(), info.st_mode & 07777) != 0 ||
        ::fsync(out.get()) != 0 || !out.close() || ::rename(temporaryName.c_str(), target.c_str()) != 0) {
        throwMoveFailed(source, target, errno);
    }
    temporary.keep();
    if (::unlink(source.c_str()) != 0) {
        throwMoveFailed(source, target, errno);
    }
}

std::string withTrailingSeparator(const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

// One trailing "/" dropped, unless the path is a root.
std::string withoutTrailingSeparator(const std::string& path) {
    if (path.size() > PathTools::getRoot(path).size() && path.back() == '/') {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

} // namespace

bool FileTools::isFile(const std::string& path) {
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FileTools::isLink(const std::string& path) {
    return DirTools::isLink(path);
}

std::string FileTools::fileToString(const std::string& path) {
    std::string content;
    const int error = readWholeFile(path, content);
    if (error != 0) {
        throw FileToString_Failed("@file-tools.file-to-string.failed{Failed to read file \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << ToString::fromErrno(error));
    }
    return content;
}

void FileTools::stringToFile(const std::string& text, const std::string& path, int mode) {
    if (mode != WriteReplace) {
        throw StringToFile_UnknownMode(
            "@file-tools.string-to-file.unknown-mode{Unknown mode % for writing file \"%\"};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << mode << path);
    }
    const int error = replaceWholeFile(path, text);
    if (error != 0) {
        throw StringToFile_Failed("@file-tools.string-to-file.failed{Failed to write file \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << ToString::fromErrno(error));
    }
}

void FileTools::move(const std::string& source, const std::string& target, const CopyParams& params) {
    struct stat info;
    if (!params.overwrite() && ::lstat(target.c_str(), &info) == 0) {
        throw Move_TargetExists(
            "@file-tools.move.target-exists{Cannot move \"%\" to \"%\" because the target exists};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << source << target);
    }
    if (const int error = syncFile(source); error != 0) {
        throwMoveFailed(source, target, error);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        if (errno != EXDEV) {
            throwMoveFailed(source, target, errno);
        }
        moveByCopy(source, target, params.bufferSize);
    }
    if (const int error = syncDirectoryOf(target); error != 0) {
        throwMoveFailed(source, target, error);
    }
}

void FileTools::touch(const std::string& path) {
    const int error = touchFile(path);
    if (error != 0) {
        throw Touch_Failed("@file-tools.touch.failed{Failed to touch file \"%\" (%)};",
                           Logger::formatSource(SourceName, __LINE__),
                           ParamStream() << path << ToString::fromErrno(error));
    }
}

std::string FileTools::processPath(const std::string& path) {
    const std::string valid =
        PathTools::getValid(path, PathTools::PathClean | PathTools::PathContract | PathTools::PathExpand);
    return DirTools::isDir(valid) ? withTrailingSeparator(valid) : valid;
}

std::string FileTools::getParent(const std::string& path) {
    return withTrailingSeparator(PathTools::getParent(withoutTrailingSeparator(path)));
}

std::string FileTools::getBase(const std::string& path) {
    return PathTools::getBase(withoutTrailingSeparator(path));
}

std::string FileTools::getCurrentDir() {
    return withTrailingSeparator(DirTools::getCurrentDir());
}

} // namespace ArdenoFilelib
