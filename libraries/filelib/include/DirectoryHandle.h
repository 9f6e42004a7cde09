// DirectoryHandle: an open directory, and the file operations made from it without following links.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Exception.h"

namespace ArdenoFilelib {

// Owns the descriptor of one directory and works on the entries below it by name, relative to that
// descriptor: a path below it is walked one name at a time and never through a symbolic link or "..",
// so nothing outside the directory is reached, whatever another user plants or swaps meanwhile.
// Saves and the file registry use it to touch files that others may look at or tamper with.
//
// Promises: a replaced file is written into a private new file beside it (created exclusively under a
// random name, never through a link, mode 0600 until its content is complete), takes the mode and
// the owner (where permitted) of the file it replaces, is flushed, renamed over the old one, and the
// directory is flushed: readers see the old or the new file, and once the call returns the new one
// survives a power loss. On failure the old file stays and the new one is removed.
// Failure: every operation throws one of the nested exceptions below, whose text names the entry, the
// directory and the cause; nothing is left half done except what rewriteFile says. Operations on an
// entry take its name alone: a name with "/", ".." or "." is refused with Walk_InvalidName.
// Threads: an object may be used from several threads at once; it holds no state but its descriptor.
// The exclusive lock belongs to its own open description of the directory: it keeps out other
// processes and other lock objects alike, also of this process, and is not re-entrant.
class DirectoryHandle {
public:
    ARDENO_EXCEPTION(Open_EmptyPath);
    ARDENO_EXCEPTION(Open_NotFound);
    ARDENO_EXCEPTION(Open_Failed);
    ARDENO_EXCEPTION(Walk_InvalidName);
    ARDENO_EXCEPTION(Walk_Link);
    ARDENO_EXCEPTION(Walk_NotFound);
    ARDENO_EXCEPTION(Walk_NotDirectory);
    ARDENO_EXCEPTION(Walk_Failed);
    ARDENO_EXCEPTION(Read_Failed);
    ARDENO_EXCEPTION(Write_Failed);
    ARDENO_EXCEPTION(Remove_Failed);
    ARDENO_EXCEPTION(Lock_Failed);
    ARDENO_EXCEPTION(Lock_Busy);

    // What a name in the directory is, not following a link.
    enum class EntryKind { Missing, Directory, RegularFile, Link, Other };

    // Writes the content of a new file to its descriptor; false with errno set on failure.
    using ContentWriter = std::function<bool(int descriptor)>;

    // Held while it lives: the directory's exclusive lock (flock), released with the object. Nothing
    // is left on disk.
    class ExclusiveLock {
    public:
        explicit ExclusiveLock(int descriptor) : descriptor(descriptor) {}
        ExclusiveLock(ExclusiveLock&& other) noexcept;
        ExclusiveLock(const ExclusiveLock&) = delete;
        ExclusiveLock& operator=(const ExclusiveLock&) = delete;
        ExclusiveLock& operator=(ExclusiveLock&&) = delete;
        ~ExclusiveLock();

    private:
        int descriptor;
    };

    // The directory at path, made absolute and canonical (realpath): the links of the path itself are
    // the caller's and are followed, once. Throws Open_EmptyPath, Open_NotFound or Open_Failed.
    [[nodiscard]] static DirectoryHandle open(const std::string& path);
    // The directory holding the file that path names, a final symbolic link followed, so that a save
    // through a link replaces the file it names and keeps the link; name receives the file's name.
    [[nodiscard]] static DirectoryHandle openHolder(const std::string& path, std::string& name);

    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    ~DirectoryHandle();

    // The absolute path of the directory, without links or "..".
    [[nodiscard]] const std::string& getPath() const { return path; }

    // The directory at the relative path ("a/b"), walked one name at a time. Throws Walk_InvalidName
    // for an empty, "." or ".." name, Walk_Link for a symbolic link, Walk_NotFound for a missing
    // level, Walk_NotDirectory for another kind of entry and Walk_Failed for anything else (no
    // permission, a name too long).
    [[nodiscard]] DirectoryHandle walk(const std::string& relative) const;
    // The same, creating missing levels; created receives the relative path of each level made here,
    // outermost first, also when it throws, so that the caller can take them back.
    [[nodiscard]] DirectoryHandle walkCreating(const std::string& relative,
                                               std::vector<std::string>& created) const;
    // Removes the empty directory at the relative path; false when it is not there, not empty, or
    // cannot be reached without a link. For taking back what walkCreating made.
    bool removeEmptyDirectory(const std::string& relative) const noexcept;

    [[nodiscard]] EntryKind kindOf(const std::string& name) const;
    // The names of the subdirectories, links to directories left out.
    [[nodiscard]] std::set<std::string> getSubdirectories() const;
    // True when the process may create and remove entries in the directory.
    [[nodiscard]] bool allowsNewEntries() const;

    // The whole content of the regular file name. Throws Read_Failed, also for a link or a FIFO.
    [[nodiscard]] std::string readFile(const std::string& name) const;
    // Replaces (or creates) the regular file name with the text, as promised above. Throws
    // Write_Failed, also when name is something other than a regular file.
    void replaceFile(const std::string& name, const std::string& text) const;
    // The same with content from write; the new file gets mode when given (a moved file keeps its
    // own mode), else the mode and owner of the file it replaces, else the umask's mode.
    void replaceFile(const std::string& name, const ContentWriter& write, std::optional<mode_t> mode) const;
    // Overwrites the existing regular file name in place with the text and flushes it, for a file
    // that may be written where its directory may not. The file must be readable too: its old content
    // is kept, the new length reserved first, and on a failure the old content is written back before
    // Write_Failed is thrown, so that readers under the caller's lock never see a mix of old and new.
    // A reader without such a lock may.
    void rewriteFile(const std::string& name, const std::string& text) const;

    // Removes the new files that replacements of the targets left behind (a writer killed before
    // its rename), links among them, never following one; for a caller that holds a lock which
    // every writer of those targets takes. What cannot be removed stays.
    void removeLeftoverNewFiles(const std::vector<std::string>& targets) const;

    // Removes the entry name; a directory with everything in it, links removed and never followed.
    // The tree is listed whole, each of its directories held open, before anything is removed, so
    // that a lack of memory removes nothing. Throws Remove_Failed.
    void removeTree(const std::string& name) const;

    // Tries for the directory's exclusive lock until patience runs out (a single try for zero),
    // calling checkpoint before every try, so that the caller can end the wait by throwing; a
    // signal cuts the pause between tries short. Throws Lock_Busy, naming the directory and the
    // process that holds the lock where the system tells, or Lock_Failed.
    [[nodiscard]] ExclusiveLock lockExclusive(std::chrono::milliseconds patience,
                                              const std::function<void()>& checkpoint) const;

    // The descriptor of the directory, for the file library's own classes that work on its
    // entries (TargetFile); it stays the handle's.
    [[nodiscard]] int getDescriptor() const { return descriptor; }

private:
    DirectoryHandle(int descriptor, std::string path);

    [[nodiscard]] DirectoryHandle duplicate() const;
    [[nodiscard]] DirectoryHandle openChild(const std::string& name) const;
    [[nodiscard]] DirectoryHandle walkTo(const std::string& relative,
                                         std::vector<std::string>* created) const;
    [[nodiscard]] std::vector<std::string> getNames() const;

    // One entry of a tree to remove: the directory that holds it (an index into the directories
    // opened for the removal, or NoHolder for the handle the removal starts from), its name, and
    // whether it is a directory.
    struct RemovalStep {
        std::size_t holder;
        std::string name;
        bool directory;
    };
    static constexpr std::size_t NoHolder = static_cast<std::size_t>(-1);
    // Lists the entry name and everything below it into steps, in the order of removal (what a
    // directory holds before the directory), opening each directory into opened.
    static void planRemoval(const DirectoryHandle& top, std::size_t holder, const std::string& name,
                            std::vector<DirectoryHandle>& opened, std::vector<RemovalStep>& steps);

    int descriptor;
    std::string path;
};

} // namespace ArdenoFilelib
