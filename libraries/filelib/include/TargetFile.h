// TargetFile: one existing file, opened once to be read and then replaced as a whole.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Descriptor.h"
#include "DirectoryHandle.h"
#include "Exception.h"

namespace ArdenoFilelib {

// The file an edit works on, from the path as the user typed it to its replacement: the path is
// resolved once into its directory and name (a final symbolic link followed, so that the edit
// replaces the file it names and keeps the link); the file's exclusive lock (DirectoryHandle::
// lockEntry, which only those who may write the file can take) is taken and held for the object's
// life; leftover new files of killed writers of the file are removed; the file is opened without
// following a link and without blocking, refused unless it is a regular file with a single link,
// and read whole between two looks at it, gzip-decompressed when its name ends in ".gz" and its
// content is compressed. replace writes the new text beside it with the file's owner, group, mode
// and extended attributes (ACLs), flushes it, and then, at the last moment before the rename, asks
// once more: the name in the directory and the typed path must both still lead to the file that
// was read, with the size, modification and change times it had, holding the bytes that were
// read. Only then is the new file renamed over it, which is the command's commit point
// (CommitPoint::pass), and the directory flushed.
//
// What is not closed: a change by another program between that last look and the rename, a few
// system calls apart, is overwritten, as it is by any editor that renames.
//
// Interruption: the caller's interrupted() is asked while the lock is awaited, while the file is
// read and before the last look; when it says true, Interrupted is thrown and nothing is written.
// Failure: the nested exceptions below, each naming the path; nothing is written unless replace
// passed its commit point, after which only Replace_Unsynced can follow. One owner, one thread.
class TargetFile {
public:
    ARDENO_EXCEPTION(Open_NotFound);
    ARDENO_EXCEPTION(Open_NotRegular);
    ARDENO_EXCEPTION(Open_HardLinked);
    ARDENO_EXCEPTION(Open_Failed);
    ARDENO_EXCEPTION(Read_Failed);
    // The name or the path leads to another file than the one read, or to none.
    ARDENO_EXCEPTION(Replace_Moved);
    // The file read was written while it was edited (during the read, too).
    ARDENO_EXCEPTION(Replace_Changed);
    ARDENO_EXCEPTION(Replace_Failed);
    // The file was replaced, but its directory could not be flushed: the change is made and seen,
    // but may not survive a power loss.
    ARDENO_EXCEPTION(Replace_Unsynced);
    ARDENO_EXCEPTION(Interrupted);

    // The moments of an edit at which another program may act, for Options::reached.
    enum class Step { Loaded, NewFileWritten, NewFileFlushed, Renaming };

    struct Options {
        // How long the lock of the file is awaited (see LockWait); zero tries once.
        std::chrono::milliseconds lockWait{10000};
        // Whether a file with more than one hard link may be replaced, leaving the other names
        // with the old content.
        bool breakHardLinks = false;
        std::function<bool()> interrupted = [] { return false; };
        // Called at each step as it is reached: a seam for tests that change the file there.
        std::function<void(Step)> reached = [](Step) {};
    };

    // Resolves, locks, removes leftovers, opens, checks and reads. Throws the nested exceptions,
    // or those of DirectoryHandle (Entry_NotFound, Entry_Refused, Access_Failed, Lock_Busy), or
    // GzipCodec's.
    TargetFile(const std::string& path, Options options);
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    ~TargetFile();

    // The file's text, decompressed.
    [[nodiscard]] const std::string& getText() const { return text; }

    // Replaces the file with the text, compressed as the file was. Throws, with nothing written,
    // Replace_Moved when the path or the name no longer leads to the file that was read,
    // Replace_Changed when that file was written meanwhile, Replace_Failed, Interrupted; after
    // the commit point, Replace_Unsynced.
    void replace(const std::string& newText);

private:
    void checkInterrupted() const;
    [[noreturn]] void throwInterrupted() const;
    void open();
    void requireRegular(mode_t mode) const;
    [[noreturn]] void throwOpenFailed(int error) const;
    void read();
    [[nodiscard]] bool namesGzipFile() const;
    [[noreturn]] void throwChanged(const std::string& what) const;
    void requireUnchanged() const;
    [[nodiscard]] bool holdsLoadedBytes() const;
    [[noreturn]] void throwReplaceFailed(const std::string& cause) const;

    const std::string path;
    const Options options;
    DirectoryHandle::Holder holder;
    // Empty only while the constructor throws Interrupted.
    std::optional<DirectoryHandle::ExclusiveLock> lock;
    Descriptor file{-1};
    struct stat loaded {};
    bool compressed = false;
    std::string text;
    // The bytes read, when they are not the text itself.
    std::string compressedBytes;
};

} // namespace ArdenoFilelib
