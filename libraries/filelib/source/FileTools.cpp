#include "FileTools.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Descriptor.h"
#include "DirTools.h"
#include "DirectoryHandle.h"
#include "GlobalData.h"
#include "GzipCodec.h"
#include "Logger.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/FileTools";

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
        if (!Descriptor::writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// The helpers below return 0 or the error number of the failure, taken before any clean-up.

// Reads what the writers of a pipe, FIFO or device open without blocking give, to the end. Each
// read waits in poll, which a signal always ends, so interrupted is asked at every signal; EINTR
// when it said true. A FIFO that never had a writer does not report its end to poll, so the wait
// holds until a writer comes, as a blocking open would.
int readStream(int fd, std::string& content, const std::function<bool()>& interrupted) {
    char buffer[64 * 1024];
    for (;;) {
        if (interrupted()) {
            return EINTR;
        }
        pollfd wanted = {fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, FileTools::PipeWaitCheckMs);
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EAGAIN && errno != EINTR) {
            return errno;
        }
    }
}

// Reads the open file to its end: a pipe, FIFO, socket or device as its writers give it (readStream),
// anything else whole, a regular file at its size in one block, since growing by doubling would copy
// a large file several times.
int readOpened(int fd, const struct stat& info, std::string& content,
               const std::function<bool()>& interrupted) {
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)) {
        return readStream(fd, content, interrupted);
    }
    if (S_ISREG(info.st_mode)) {
        content.reserve(content.size() + static_cast<std::size_t>(info.st_size));
    }
    return Descriptor::readAll(fd, content) ? 0 : errno;
}

// Opened without blocking, so that the open of a FIFO never waits for a writer out of reach of
// interrupted.
int readWholeFile(const std::string& path, std::string& content, const std::function<bool()>& interrupted) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        return errno;
    }
    return readOpened(file.get(), info, content, interrupted);
}

// As readWholeFile for a regular file only; isRegular tells whether it was one (and read).
int readIfRegular(const std::string& path, std::string& content, bool& isRegular) {
    struct stat info;
    isRegular = false;
    if (::stat(path.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return 0;
    }
    // The entry may have been swapped since the stat: what was opened is checked once more.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return 0;
    }
    isRegular = true;
    return readOpened(file.get(), info, content, [] { return false; });
}

// As readWholeFile; a path that leads nowhere, or to a directory, names no file: found stays false
// and 0 is returned.
int readNamed(const std::string& path, std::string& content, bool& found,
              const std::function<bool()>& interrupted) {
    found = false;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return 0;
    }
    found = true;
    return readOpened(file.get(), info, content, interrupted);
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

// A move across file systems: the bytes are copied into a new file beside the target, which takes
// its place as any replaced file does, then the source is removed.
void moveByCopy(const std::string& source, const std::string& target, std::size_t bufferSize) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!in.isOpen() || ::fstat(in.get(), &info) != 0) {
        throwMoveFailed(source, target, errno);
    }
    try {
        const DirectoryHandle::Holder holder = DirectoryHandle::openHolder(target);
        holder.directory.replaceFile(
            holder.name, [&in, bufferSize](int out) { return copyAll(in.get(), out, bufferSize); },
            info.st_mode);
    } catch (const Exception& e) {
        throw FileTools::Move_Failed("@file-tools.move.failed{Failed to move \"%\" to \"%\" (%)};",
                                     Logger::formatSource(SourceName, __LINE__),
                                     ParamStream() << source << target << e.getFullMessage(false));
    }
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

std::string FileTools::fileToString(const std::string& path, const std::function<bool()>& interrupted) {
    std::string content;
    throwReadError(path, readWholeFile(path, content, interrupted));
    return content;
}

void FileTools::throwReadError(const std::string& path, int error) {
    if (error == EINTR) {
        throw FileToString_Interrupted(
            "@file-tools.file-to-string.interrupted{Reading \"%\" was interrupted};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
    }
    if (error != 0) {
        throw FileToString_Failed("@file-tools.file-to-string.failed{Failed to read file \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << ToString::fromErrno(error));
    }
}

bool FileTools::quitSignalIntercepted() {
    return GlobalData::Signal == SIGINT || GlobalData::Signal == SIGTERM;
}

std::optional<std::string> FileTools::readRegularFile(const std::string& path) {
    std::string content;
    bool isRegular = false;
    const int error = readIfRegular(path, content, isRegular);
    if (error != 0) {
        throw FileToString_Failed("@file-tools.file-to-string.failed{Failed to read file \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << ToString::fromErrno(error));
    }
    if (!isRegular) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> FileTools::readNamedFile(const std::string& path,
                                                    const std::function<bool()>& interrupted) {
    std::string content;
    bool found = false;
    throwReadError(path, readNamed(path, content, found, interrupted));
    if (!found) {
        return std::nullopt;
    }
    if (isGzipName(path) && GzipCodec::isCompressed(content)) {
        return GzipCodec::decompress(content);
    }
    return content;
}

bool FileTools::isGzipName(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           ::strcasecmp(path.c_str() + dot + 1, "gz") == 0;
}

void FileTools::stringToFile(const std::string& text, const std::string& path, int mode) {
    if (mode != WriteReplace) {
        throw StringToFile_UnknownMode(
            "@file-tools.string-to-file.unknown-mode{Unknown mode % for writing file \"%\"};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << mode << path);
    }
    try {
        const DirectoryHandle::Holder holder = DirectoryHandle::openHolder(path);
        holder.directory.replaceFile(holder.name, text);
    } catch (const Exception& e) {
        throw StringToFile_Failed("@file-tools.string-to-file.failed{Failed to write file \"%\" (%)};",
                                  Logger::formatSource(SourceName, __LINE__),
                                  ParamStream() << path << e.getFullMessage(false));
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
