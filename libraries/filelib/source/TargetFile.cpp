// TargetFile: one existing file, opened once to be read and then replaced as a whole.
#include "TargetFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <utility>

#include "CommitPoint.h"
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

// Tags every exception thrown here, together with __LINE__, through Logger::formatSource.
const char* const SourceName = "libraries/filelib/source/TargetFile";
// Stack buffer size for both read and holdsLoadedBytes: a 200 KiB file takes at least four reads
// of up to 64 KiB, plus the one that returns 0.
constexpr std::size_t ReadChunk = 64 * 1024;

// ELOOP is what an O_NOFOLLOW open reports for a final symbolic link, so it gets its own wording;
// every other error goes through ToString::fromErrno.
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

// Device and inode identify the file whatever name reaches it, so a rename or a new file at the
// same name makes this false.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What tells that the file was written between the two looks: "" when nothing does.
std::string changesBetween(const struct stat& before, const struct stat& after) {
    // Size and modification time that both differ give "size, modification time"; the separator
    // goes in only after the first entry.
    std::string changes;
    const auto note = [&changes](bool changed, const char* what) {
        if (changed) {
            changes += (changes.empty() ? "" : ", ") + std::string(what);
        }
    };
    note(before.st_size != after.st_size, "size");
    note(!sameTime(before.st_mtim, after.st_mtim), "modification time");
    // The change time also moves on chmod, chown or a reset of the modification time, which the
    // other two would miss.
    note(!sameTime(before.st_ctim, after.st_ctim), "change time");
    return changes;
}

} // namespace

// Members are read through this-> because the parameter options has already been moved from. The
// lock is taken before the file is looked at, so open and read both run under it.
TargetFile::TargetFile(const std::string& path, Options options)
    : path(path), options(std::move(options)), holder(DirectoryHandle::openHolder(path)),
      lock(holder.directory.lockEntry(holder.name,
                                      LockWait(this->options.lockWait, this->options.interrupted))) {
    // An empty lock is treated as an interruption.
    if (!lock) {
        throwInterrupted();
    }
    holder.directory.removeLeftoverNewFiles({holder.name});
    open();
    read();
    this->options.reached(Step::Loaded);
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
    // AT_SYMLINK_NOFOLLOW describes the entry itself, so a symbolic link is refused as a link
    // rather than judged by its target.
    if (::fstatat(holder.directory.getDescriptor(), holder.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            throw Open_NotFound("@target-file.open.not-found{File \"%\" was not found};",
                                Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
        }
        throwOpenFailed(errno);
    }
    requireRegular(entry.st_mode);
    // O_NOFOLLOW makes a link put in place since the look fail with ELOOP, O_NONBLOCK keeps a FIFO
    // put there from blocking the open, and O_CLOEXEC keeps the descriptor out of started
    // programs.
    file = Descriptor(::openat(holder.directory.getDescriptor(), holder.name.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // loaded is the baseline for everything after: the checks in read and requireUnchanged, the
    // bytes to reserve, and the owner and mode given to the new file.
    if (!file.isOpen() || ::fstat(file.get(), &loaded) != 0) {
        throwOpenFailed(errno);
    }
    requireRegular(loaded.st_mode);
    // Replacing goes by rename, which gives the name a new file and leaves other links holding the
    // old content, so a file with 3 links is refused unless breakHardLinks allows it.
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

// Between the look at the file that open took and one after the last byte: a file written during
// the read may have given a mix of old and new.
void TargetFile::read() {
    std::string bytes;
    // Sized from the opened file's stat; a file that grew still appends correctly, and the
    // mismatch is caught below.
    bytes.reserve(static_cast<std::size_t>(loaded.st_size));
    char buffer[ReadChunk];
    for (;;) {
        // Polled before each chunk so that reading a large file can be abandoned between chunks;
        // after EINTR the loop passes here again.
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
    struct stat after;
    if (::fstat(file.get(), &after) != 0) {
        throw Read_Failed("@target-file.read.failed{Cannot read \"%\" (%)};",
                          Logger::formatSource(SourceName, __LINE__), ParamStream() << path << reason(errno));
    }
    // Any difference in size or times between open and the end of reading means the content may be
    // a mix.
    if (const std::string changes = changesBetween(loaded, after); !changes.empty()) {
        throwChanged(changes);
    }
    // Checked even when both looks agree: 12 bytes read from a file that stat reported as 10 gives
    // "size".
    if (bytes.size() != static_cast<std::size_t>(loaded.st_size)) {
        throwChanged("size");
    }
    // Needs both the .gz name and compressed content; a .gz-named file whose bytes are plain is
    // kept, and written back, plain.
    compressed = namesGzipFile() && GzipCodec::isCompressed(bytes);
    if (compressed) {
        text = GzipCodec::decompress(bytes);
        // The compressed bytes are what the file on disk holds, so they, not text, are what
        // holdsLoadedBytes compares against.
        compressedBytes = std::move(bytes);
    } else {
        text = std::move(bytes);
    }
}

// As the file library's reader decides: by the extension of the name given, in any letter case.
bool TargetFile::namesGzipFile() const {
    // Only a dot after the last slash counts: "a.GZ" matches, while "dir.gz/file", "a.gz.bak" and
    // "file." do not.
    const std::string::size_type dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           ::strcasecmp(path.c_str() + dot + 1, "gz") == 0;
}

// The new file is complete and on the disk before the last look, so that nothing but the rename
// itself follows it.
void TargetFile::replace(const std::string& newText) {
    const std::string bytes = compressed ? GzipCodec::compress(newText) : newText;
    // Made inside the same directory, so the final rename stays within one file system.
    NewFile newFile(holder.directory.getDescriptor(), holder.name);
    if (!newFile.isOpen() || !Descriptor::writeAll(newFile.get(), bytes.data(), bytes.size()) ||
        !FileRights::takeOwnerAndMode(newFile.get(), loaded)) {
        throwReplaceFailed(reason(errno));
    }
    // Returns a description of what failed, empty on success; the attributes are read from the
    // original through its open descriptor.
    if (const std::string problem = FileRights::takeExtendedAttributes(newFile.get(), file.get());
        !problem.empty()) {
        throwReplaceFailed(problem);
    }
    options.reached(Step::NewFileWritten);
    if (!newFile.flush()) {
        throwReplaceFailed(reason(errno));
    }
    options.reached(Step::NewFileFlushed);
    checkInterrupted();
    options.reached(Step::Renaming);
    requireUnchanged();
    if (!newFile.putInPlaceOf(holder.name)) {
        throwReplaceFailed(reason(errno));
    }
    // From here the original has been replaced, so a later failure is reported as Replace_Unsynced
    // rather than as a failure to replace.
    CommitPoint::pass();
    // Flushing the directory makes the rename itself durable, not only the new file's content.
    if (::fsync(holder.directory.getDescriptor()) != 0) {
        throw Replace_Unsynced(
            "@target-file.replace.unsynced{\"%\" was replaced, but its directory could not be "
            "flushed (%); the change may not survive a power loss};",
            Logger::formatSource(SourceName, __LINE__), ParamStream() << path << reason(errno));
    }
}

// Both ways to the file are asked: the name in the directory, which the rename replaces, and the
// path as typed, which is what the user meant. Its bytes are compared as well, since a file
// rewritten in place within the clock's granularity keeps its size and times.
void TargetFile::requireUnchanged() const {
    // Compared before the stats are taken, so a write that lands during the comparison still shows
    // in the sizes and times read afterwards.
    const bool holdsBytes = holdsLoadedBytes();
    struct stat named;
    struct stat typed;
    // The entry is looked at without following links, while stat follows the typed path through
    // any links; both must still lead to the opened file's device and inode.
    if (::fstatat(holder.directory.getDescriptor(), holder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(named, loaded) || ::stat(path.c_str(), &typed) != 0 || !sameFile(typed, loaded)) {
        throw Replace_Moved("@target-file.replace.moved{\"%\" was removed, replaced or moved while it was "
                            "edited; nothing was written};",
                            Logger::formatSource(SourceName, __LINE__), ParamStream() << path);
    }
    if (const std::string changes = changesBetween(loaded, named); !changes.empty()) {
        throwChanged(changes);
    }
    // Content is blamed only when size and times all agree.
    if (!holdsBytes) {
        throwChanged("content");
    }
}

// pread leaves the descriptor's offset alone and starts from 0. With 100 expected bytes, a
// 120-byte file fails at the first chunk, and an 80-byte file that matches them fails when the
// next pread returns 0 at offset 80.
bool TargetFile::holdsLoadedBytes() const {
    const std::string& expected = compressed ? compressedBytes : text;
    char buffer[ReadChunk];
    std::size_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(file.get(), buffer, sizeof buffer, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throwReplaceFailed(reason(errno));
        }
        const auto size = static_cast<std::size_t>(got);
        if (size == 0) {
            return offset == expected.size();
        }
        // offset never passes expected.size(), so the subtraction cannot wrap, and the size test
        // keeps memcmp within expected.
        if (size > expected.size() - offset || std::memcmp(buffer, expected.data() + offset, size) != 0) {
            return false;
        }
        offset += size;
    }
}

void TargetFile::throwChanged(const std::string& what) const {
    throw Replace_Changed("@target-file.replace.changed{\"%\" changed (%) while it was edited; nothing was "
                          "written};",
                          Logger::formatSource(SourceName, __LINE__), ParamStream() << path << what);
}

void TargetFile::throwReplaceFailed(const std::string& cause) const {
    throw Replace_Failed("@target-file.replace.failed{Cannot replace \"%\" (%)};",
                         Logger::formatSource(SourceName, __LINE__), ParamStream() << path << cause);
}

} // namespace ArdenoFilelib
