// TargetFile: one existing file, opened once to be read and then replaced as a whole.
#include "TargetFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>
#include <utility>

#include "Descriptor.h"
#include "FileRights.h"
#include "GzipCodec.h"
#include "Logger.h"
#include "NewFile.h"
#include "ParamStream.h"
#include "ToString.h"

using namespace ArdenoCorelib;

namespace ArdenoFilelib {

namespace {

const char* const SourceName = "libraries/filelib/source/TargetFile";
constexpr std::size_t ReadChunk = 64 * 1024;

std::string reason(int error) {
    return error == ELOOP ? "a symbolic link, not followed" : ToString::fromErrno(error);
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    return S_ISLNK(mode) ? "a symbolic link" : "something else";
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TargetFile::TargetFile(const std::string& path, Options options)
    : path(path), options(std::move(options)), holder(DirectoryHandle::openHolder(path)),
      lock(holder.directory.lockExclusive(LockWait(this->options.lockWait, this->options.interrupted))) {
    if (!lock) {
        throwInterrupted();
    }
    holder.directory.removeLeftoverNewFiles({holder.name});
    open();
    read();
}

TargetFile::~TargetFile() = default;

void TargetFile::checkInterrupted() const {
    if (options.interrupted()) {
        throwInterrupted();
    }
}

void TargetFile::throwInterrupted() const {
    throw Interrupted("@target-file.interrupted{Interrupted while editing \"%\"; nothing was written};",
                      Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
}

// Looked at before opening, so that nothing but a regular file is ever opened, and again through
// the descriptor, which is what is read.
void TargetFile::open() {
    struct stat entry;
    if (::fstatat(holder.directory.getDescriptor(), holder.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            throw Open_NotFound("@target-file.open.not-found{File \"%\" was not found};",
                                Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
        }
        throwOpenFailed(errno);
    }
    requireRegular(entry.st_mode);
    file = Descriptor(::openat(holder.directory.getDescriptor(), holder.name.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen() || ::fstat(file.get(), &loaded) != 0) {
        throwOpenFailed(errno);
    }
    requireRegular(loaded.st_mode);
    if (loaded.st_nlink > 1 && !options.breakHardLinks) {
        throw Open_HardLinked(
            "@target-file.open.hard-linked{\"%\" has % hard links, which replacing it would separate};",
            Logger::formatSource(SourceName, __LINE__),
            ParamStream() << path << static_cast<unsigned long long>(loaded.st_nlink));
    }
}

void TargetFile::requireRegular(mode_t mode) const {
    if (!S_ISREG(mode)) {
        throw Open_NotRegular("@target-file.open.not-regular{\"%\" is %, not a regular file};",
                              Logger::formatSource(SourceName, __LINE__),
                              ParamStream() << path << kindOf(mode));
    }
}

void TargetFile::throwOpenFailed(int error) const {
    throw Open_Failed("@target-file.open.failed{Cannot open \"%\" (%)};",
                      Logger::formatSource(SourceName, __LINE__), ParamStream() << path << reason(error));
}

void TargetFile::read() {
    std::string bytes;
    char buffer[ReadChunk];
    for (;;) {
        checkInterrupted();
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            throw Read_Failed("@target-file.read.failed{Cannot read \"%\" (%)};",
                              Logger::formatSource(SourceName, __LINE__),
                              ParamStream() << path << reason(errno));
        }
    }
    compressed = namesGzipFile() && GzipCodec::isCompressed(bytes);
    text = compressed ? GzipCodec::decompress(bytes) : std::move(bytes);
}

// As the file library's reader decides: by the extension of the name given, in any letter case.
bool TargetFile::namesGzipFile() const {
    const std::string::size_type dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           ::strcasecmp(path.c_str() + dot + 1, "gz") == 0;
}

void TargetFile::replace(const std::string& newText) {
    const std::string bytes = compressed ? GzipCodec::compress(newText) : newText;
    NewFile newFile(holder.directory.getDescriptor(), holder.name);
    if (!newFile.isOpen() || !Descriptor::writeAll(newFile.get(), bytes.data(), bytes.size()) ||
        !FileRights::takeOwnerAndMode(newFile.get(), loaded)) {
        throwReplaceFailed(reason(errno));
    }
    if (const std::string problem = FileRights::takeExtendedAttributes(newFile.get(), file.get());
        !problem.empty()) {
        throwReplaceFailed(problem);
    }
    checkInterrupted();
    requireUnmoved();
    if (!newFile.putInPlaceOf(holder.name) || ::fsync(holder.directory.getDescriptor()) != 0) {
        throwReplaceFailed(reason(errno));
    }
}

// Both ways to the file are asked: the name in the directory, which the rename replaces, and the
// path as typed, which is what the user meant.
void TargetFile::requireUnmoved() const {
    struct stat now;
    if (::fstatat(holder.directory.getDescriptor(), holder.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(now, loaded) || ::stat(path.c_str(), &now) != 0 || !sameFile(now, loaded)) {
        throw Replace_Moved("@target-file.replace.moved{\"%\" was removed, replaced or moved while it was "
                            "edited; nothing was written};",
                            Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
    }
}

void TargetFile::throwReplaceFailed(const std::string& cause) const {
    throw Replace_Failed("@target-file.replace.failed{Cannot replace \"%\" (%)};",
                         Logger::formatSource(SourceName, __LINE__), ParamStream() << path << cause);
}

} // namespace ArdenoFilelib
