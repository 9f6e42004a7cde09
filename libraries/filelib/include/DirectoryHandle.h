// DirectoryHandle: an open directory, and the file operations made from it without following links.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Descriptor.h"
#include "Exception.h"
#include "LockWait.h"

namespace ArdenoFilelib {

// Owns the descriptor of one directory and works on the entries below it by name, relative to that
// descriptor: a path below it is walked one name at a time and never through a symbolic link or "..",
// so nothing outside the directory is reached, whatever another user plants or swaps meanwhile.
// Saves and the file registry use it to touch files that others may look at or tamper with; which
// lock serves which of them is told in LockWait.h.
//
// Promises: a replaced file is written into a private new file beside it (created exclusively under a
// random name, never through a link, mode 0600 until its content is complete), takes the mode,
// owner and group of the file it replaces (or is not made, where the system refuses to give it
// them), is flushed, renamed over the old one, and the
// directory is flushed: readers see the old or the new file, and once the call returns the new one
// survives a power loss. On failure the old file stays and the new one is removed.
// Failure: the operations throw the nested exceptions below, whose text names the entry, the
// directory and the cause; nothing is left half done except what rewriteFile says. Entry_NotFound,
// Entry_NotDirectory and Entry_Refused are what a walk finds on its way; Access_Failed is any other
// refusal of the system; a lack of memory is std::bad_alloc. Operations on an entry take its name
// alone: a name with "/", ".." or "." is refused with Entry_Refused.
// Threads: an object may be used from several threads at once; it holds no state but its descriptor.
// The exclusive lock of an entry belongs to its own open description of the lock file: it keeps out
// other processes and other lock objects alike, also of this process, and is not re-entrant.
class DirectoryHandle {
public:
    // A directory or a level of a path that is not there.
    ARDENO_EXCEPTION(Entry_NotFound);
    // A level of a path that is something other than a directory.
    ARDENO_EXCEPTION(Entry_NotDirectory);
    // A name that is not a plain entry name, or a symbolic link, which is never followed.
    ARDENO_EXCEPTION(Entry_Refused);
    // Anything else that the system refused: an empty path, no permission, a name too long, a
    // failed read or write.
    ARDENO_EXCEPTION(Access_Failed);
    // The exclusive lock, or a lock file, stayed with another holder for the whole wait.
    ARDENO_EXCEPTION(Lock_Busy);
    // The process may not open or create a lock file: no permission, a read-only file system.
    ARDENO_EXCEPTION(Lock_NotAllowed);

    // What a name in the directory is, not following a link.
    enum class EntryKind { Missing, Directory, RegularFile, Link, Other };

    // Writes the content of a new file to its descriptor; false with errno set on failure.
    using ContentWriter = std::function<bool(int descriptor)>;

    // Held while it lives: the exclusive lock of one entry, a flock on its lock file, which goes
    // again, under the lock, with the object. Only lockEntry makes one; the handle that made it
    // must outlive it.
    class ExclusiveLock {
    public:
        ExclusiveLock(ExclusiveLock&& other) noexcept;
        ExclusiveLock(const ExclusiveLock&) = delete;
        ExclusiveLock& operator=(const ExclusiveLock&) = delete;
        ExclusiveLock& operator=(ExclusiveLock&&) = delete;
        ~ExclusiveLock();

    private:
        friend class DirectoryHandle;
        ExclusiveLock(Descriptor description, int directory, std::string name);

        // Closing the lock file's own description releases the lock.
        Descriptor description;
        int directory;
        // Empty once moved from.
        std::string name;
    };

    // Held while it lives: the write lock of a lock file of the directory (lockFile). Going, it
    // removes the file while still holding it, if the name still names it, then releases the lock,
    // so that the file is on disk only while somebody holds or awaits it; a waiter that then gets the
    // lock of the removed file finds the name changed and takes a new one. The lock belongs to the
    // process (fcntl): a process takes each lock file once at a time, since closing a second
    // descriptor of it would drop the first one's lock.
    class FileLock {
    public:
        FileLock(FileLock&& other) noexcept = default;
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;
        FileLock& operator=(FileLock&&) = delete;
        ~FileLock();

    private:
        friend class DirectoryHandle;
        FileLock(Descriptor directory, std::string name, Descriptor file)
            : directory(std::move(directory)), name(std::move(name)), file(std::move(file)) {}

        Descriptor directory;
        std::string name;
        // Closing the file releases the lock.
        Descriptor file;
    };

    struct Holder;
    class Created;

    // The directory at path, made absolute and canonical (realpath): the links of the path itself are
    // the caller's and are followed, once. Throws Entry_NotFound or Access_Failed.
    [[nodiscard]] static DirectoryHandle open(const std::string& path);
    // The directory holding the file that path names, and the file's name in it, a final symbolic
    // link followed, so that a save through a link replaces the file it names and keeps the link.
    // Throws as open, and Entry_Refused when the path ends in no name.
    [[nodiscard]] static Holder openHolder(const std::string& path);

    DirectoryHandle(DirectoryHandle&& other) noexcept = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept = default;
    ~DirectoryHandle() = default;

    // The absolute path of the directory, without links or "..".
    [[nodiscard]] const std::string& getPath() const { return path; }

    // The directory at the relative path ("a/b"), walked one name at a time. Throws Entry_Refused
    // for an empty, "." or ".." name or a symbolic link, Entry_NotFound for a missing level,
    // Entry_NotDirectory for another kind of entry and Access_Failed for anything else (no
    // permission, a name too long).
    [[nodiscard]] DirectoryHandle walk(const std::string& relative) const;
    // The same, creating missing levels; the result takes them back unless it is kept. When it
    // throws, the levels it made are taken back first.
    [[nodiscard]] Created walkCreating(const std::string& relative) const;

    // Throws Entry_Refused or Access_Failed.
    [[nodiscard]] EntryKind kindOf(const std::string& name) const;
    // The names of the subdirectories, links to directories left out. Throws Access_Failed.
    [[nodiscard]] std::set<std::string> getSubdirectories() const;
    // True when the process may create and remove entries in the directory.
    [[nodiscard]] bool allowsNewEntries() const;

    // The whole content of the regular file name. Throws Access_Failed, also for a link or a FIFO.
    [[nodiscard]] std::string readFile(const std::string& name) const;
    // Replaces (or creates) the regular file name with the text, as promised above. Throws
    // Access_Failed, also when name is something other than a regular file.
    void replaceFile(const std::string& name, const std::string& text) const;
    // The same with content from write; the new file gets mode when given (a moved file keeps its
    // own mode), else the mode and owner of the file it replaces, else the umask's mode.
    void replaceFile(const std::string& name, const ContentWriter& write, std::optional<mode_t> mode) const;
    // Overwrites the existing regular file name in place with the text and flushes it, for a file
    // that may be written where its directory may not. The file must be readable too: its old content
    // is kept, the new length reserved first, and on a failure the old content is written back before
    // Access_Failed is thrown, so that readers under the caller's lock never see a mix of old and new.
    // A reader without such a lock may.
    void rewriteFile(const std::string& name, const std::string& text) const;

    // Removes the new files that replacements of the targets left behind (a writer killed before
    // its rename), links among them, never following one; for a caller that holds a lock which
    // every writer of those targets takes. What cannot be removed stays. Throws Entry_Refused for a
    // target that is no plain name, Access_Failed when the directory cannot be listed.
    void removeLeftoverNewFiles(const std::vector<std::string>& targets) const;

    // Removes the entry name; a directory with everything in it, links removed and never followed.
    // It needs no memory, and one directory of each level is open at a time, so that the descriptors
    // it takes grow with the depth of the tree, never with its width; a failure may leave a part of
    // the tree, so a caller that wants all or nothing first moves the tree aside (renameEntry). A missing
    // name removes nothing. Throws Entry_Refused for a name that is no plain name, Access_Failed when a part
    // of the tree cannot be listed or removed; an entry swapped by another process meanwhile gives the walk's
    // exceptions (Entry_Refused for a link, Entry_NotFound, Entry_NotDirectory).
    void removeTree(const std::string& name) const;

    // Renames the entry from to the name to in one step, unless to exists (false then); flushes the
    // directory. Throws Entry_Refused for names that are no plain names, Entry_NotFound when from is
    // missing, Access_Failed for any other refusal.
    [[nodiscard]] bool renameEntry(const std::string& from, const std::string& to) const;
    // A private name for an entry that stands in for target while a process works on it:
    // "." + target + "." + random digits + suffix, the pattern of the new files of replaceFile.
    [[nodiscard]] static std::string privateName(const std::string& target, const std::string& suffix);
    // True when name is a private name with that suffix, whatever its target.
    [[nodiscard]] static bool isPrivateName(const std::string& name, const std::string& suffix);
    // Makes a new empty directory under a private name for target (NewFile::privateName with the
    // suffix), exclusively, with the umask's mode; returns its name. Throws Access_Failed.
    [[nodiscard]] std::string makePrivateDirectory(const std::string& target,
                                                   const std::string& suffix) const;
    // Removes the directories with private names of these suffixes, with what they hold: what
    // processes killed while they worked under such names left. For a caller that holds a lock
    // which every process working under those names takes. What cannot be removed stays. Throws
    // Access_Failed when the directory cannot be listed.
    void removePrivateDirectories(const std::vector<std::string>& suffixes) const;
    // True when both handles are open on the same directory.
    [[nodiscard]] bool isSameAs(const DirectoryHandle& other) const;

    // Awaits the exclusive lock of the entry name as wait says: a flock on the lock file
    // ".NAME.lock" beside it, opened for writing alone and only while nobody may read it, so that
    // nobody who could not write the entry can hold it (see LockWait.h). A missing lock file is
    // created exclusively with the entry's owner, group and write permissions (where the system
    // allows) and no read permission. After the lock is taken the name is asked again, so that a
    // lock file that its last holder removed meanwhile is never held. Empty when the wait was
    // interrupted; throws Lock_Busy when another holder kept the lock for the whole wait, naming
    // the entry and the process that holds it where the system tells; Entry_Refused for a name
    // that is no plain name; Access_Failed when the lock file cannot be opened, made or locked,
    // or is one that others may read.
    [[nodiscard]] std::optional<ExclusiveLock> lockEntry(const std::string& name, const LockWait& wait) const;
    // Awaits the write lock of the lock file name of the directory as wait says, so that only those
    // who may write the directory can take the lock, and nobody else can replace its file; the file
    // goes with the lock (FileLock). A missing file is made exclusively, never through a link, with the owner
    // and group of the directory where the process may give them, and writable by those who may write the
    // directory, by nobody else; an existing one is opened as it is, its mode and owner kept. Once the lock
    // is had, the name is checked to still name the locked file, else it is taken again. Empty when the wait
    // was interrupted. Throws Lock_Busy naming the file and the process that holds it, Lock_NotAllowed when
    // the process may not open or create the file, Entry_NotFound when the directory was removed meanwhile,
    // Access_Failed for anything else (a link, another kind of entry, a file of more than one name).
    [[nodiscard]] std::optional<FileLock> lockFile(const std::string& name, const LockWait& wait) const;

private:
    // Works on the entries of the directory of the file it edits.
    friend class TargetFile;

    DirectoryHandle(Descriptor descriptor, std::string path);

    [[nodiscard]] int getDescriptor() const { return descriptor.get(); }
    [[nodiscard]] DirectoryHandle duplicate() const;
    [[nodiscard]] DirectoryHandle openChild(const std::string& name) const;
    [[nodiscard]] DirectoryHandle walkCreatingInto(const std::string& relative,
                                                   std::vector<std::string>& created) const;
    // Removes the empty directories at the relative paths, innermost (last) first. One that is not
    // there, not empty, or reached only through a link stays.
    void removeEmptyLevels(const std::vector<std::string>& levels) const noexcept;
    [[nodiscard]] std::vector<std::string> getNames() const;

    // Opens, or makes exclusively, the lock file name; throws as lockFile.
    [[nodiscard]] Descriptor openLockFile(const std::string& name) const;

    Descriptor descriptor;
    std::string path;
};

// The directory holding a file, and the file's name in it.
struct DirectoryHandle::Holder {
    DirectoryHandle directory;
    std::string name;
};

// A directory reached by walkCreating. The levels made on the way there are removed again with the
// object, innermost first and only while empty, unless keep() was called: a caller that fails before
// its content is in place leaves no new level behind. The handle walkCreating was called on must
// outlive the object. One owner, one thread.
class DirectoryHandle::Created {
public:
    Created(Created&& other) noexcept;
    Created(const Created&) = delete;
    Created& operator=(const Created&) = delete;
    Created& operator=(Created&&) = delete;
    ~Created();

    [[nodiscard]] const DirectoryHandle& getDirectory() const { return directory; }
    // The relative paths of the levels made, outermost first.
    [[nodiscard]] const std::vector<std::string>& getLevels() const { return levels; }
    // Leaves the levels made in place when the object goes.
    void keep() { levels.clear(); }

private:
    friend class DirectoryHandle;
    Created(const DirectoryHandle& start, DirectoryHandle directory, std::vector<std::string> levels);

    const DirectoryHandle* start;
    DirectoryHandle directory;
    std::vector<std::string> levels;
};

} // namespace ArdenoFilelib
