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
// replaces the file it names and keeps the link); the directory's exclusive lock is taken and held
// for the object's life; leftover new files of killed writers of the file are removed; the file is
// opened without following a link and without blocking, refused unless it is a regular file with
// a single link, and read whole, gzip-decompressed when its name ends in ".gz" and its content is
// compressed. replace writes the new text beside it and puts it in its place with the file's
// owner, group, mode and extended attributes (ACLs), as DirectoryHandle promises for a
// replacement, and only while the typed path and the name in the directory still lead to the file
// that was read.
//
// Interruption: the caller's interrupted() is asked while the lock is awaited, while the file is
// read and before the replacement is put in place; when it says true, Interrupted is thrown and
// nothing is written. Failure: the nested exceptions below, each naming the path; nothing is
// written unless replace returns. One owner, one thread.
class TargetFile {
public:
    ARDENO_EXCEPTION(Open_NotFound);
    ARDENO_EXCEPTION(Open_NotRegular);
    ARDENO_EXCEPTION(Open_HardLinked);
    ARDENO_EXCEPTION(Open_Failed);
    ARDENO_EXCEPTION(Read_Failed);
    ARDENO_EXCEPTION(Replace_Moved);
    ARDENO_EXCEPTION(Replace_Failed);
    ARDENO_EXCEPTION(Interrupted);

    struct Options {
        // How long the lock of the directory is awaited (see LockWait); zero tries once.
        std::chrono::milliseconds lockWait{10000};
        // Whether a file with more than one hard link may be replaced, leaving the other names
        // with the old content.
        bool breakHardLinks = false;
        std::function<bool()> interrupted = [] { return false; };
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

    // Replaces the file with the text, compressed as the file was. Throws Replace_Moved when the
    // path or the name no longer leads to the file that was read, Replace_Failed, Interrupted.
    void replace(const std::string& newText);

private:
    void checkInterrupted() const;
    [[noreturn]] void throwInterrupted() const;
    void removeLeftovers() const;
    void open();
    void requireRegular(mode_t mode) const;
    [[noreturn]] void throwOpenFailed(int error) const;
    void read();
    [[nodiscard]] bool namesGzipFile() const;
    void requireUnmoved() const;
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
};

} // namespace ArdenoFilelib
