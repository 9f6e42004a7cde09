#pragma once
// FileRegistry: the installation's key/value store, a tree of small text files below one root.

#include "Outcome.h"
#include "ThreadLock.h"

#include <array>
#include <functional>
#include <list>
#include <set>
#include <string>

namespace ArdenoCorelib {

// A key is a path of names separated by "\" or "/" ("Resources\ConfigurationDir"); it lives in
// the directory of that path below the root and holds one file per value type, named after the
// type ("string", "int32", ..., "list"), with the value text and one line end. Sub-keys are
// subdirectories. Strings and list elements are stored escaped with backslashes.
//
// Failure: nothing throws for registry conditions; every operation returns an Outcome whose code is
// a ResultCode and whose cause is the text of what went wrong (the missing root, the lock file that
// blocks, the type a key holds instead). An empty root is refused with InvalidKey. The root is made
// canonical once per operation (realpath), and every key is walked from a descriptor of it one name
// at a time, never through a symbolic link: a key whose path would leave the root (a ".." element,
// also one brought in by an expanded variable) or meets a link is refused with InvalidKey, and
// nothing outside the root is read, written or removed. A key too long for its lock file name is
// refused with InvalidKey before anything is created. A write that fails leaves the key as it was. A
// new key is made with its value under a private name in the deepest level that exists, then
// renamed into place, so that no key is ever seen, or left by a kill, without its value. A value
// file that may be written where its key directory may not is rewritten in place, the old content
// put back when that fails; otherwise it is replaced through a new file and a rename, and the new
// files of writes that were killed are removed. Each such rename (or the one rewrite) passes the
// process's CommitPoint.
// Processes: every read, write, modify and removal of a key runs under the key's locks, all of
// them awaited within one wait of LockWaitMs at most: first the lock file ".lock" in the key's
// directory (DirectoryHandle::lockFile), which only those who may write that directory can take or
// replace, and which keeps the registry's writers apart; then the lock between processes
// (ProcessLock) named by the key's canonical directory, so that every spelling of one root shares it
// and writers of the older layout, which take that one alone, are kept out too. A process that may
// not write the key's directory has the second lock alone. One that holds the first passes over a
// lock file in "/tmp" that cannot serve, telling the warning handler once, and waits only for one
// that another process holds. A key that does not exist yet is made under the locks of the level it
// is made in, and the "/tmp" lock of the key. After a lock is had, the key's path is checked to
// still lead to the locked directory, else the operation starts again. modify holds the locks from
// before its read to after its write, so no update is lost. A removal renames the key aside under
// its own and its parent's locks, waits out every process still at work below it, and removes it;
// when one of them keeps its lock to the end, the key is renamed back and nothing is removed. Its
// descriptors grow with the depth of the key, not its width. What a killed operation left under a
// private name, the next holder of the level's lock clears.
// Threads: LocalLock guards RootDir. The key lock belongs to the process, so threads of one
// process are not kept apart on a key. The ARDENO_FREG_DIR override is read on the first
// getRootDir without a lock: that first call must come before other threads use the registry.
// Nothing is cached and no file stays open between calls.
class FileRegistry {
public:
    enum ResultCode : unsigned {
        Done = 0,
        InvalidType = 1,
        // An empty key or root, a key that names no place inside the root, meets a symbolic link
        // or is too long for its lock file name, or a key directory that could not be created.
        InvalidKey = 2,
        LockTimeout = 3,
        FileError = 4,
        NoSuchKey = 5,
        NoSuchType = 6
    };

    // Value types; their names are the value file names.
    enum ValueType : int {
        TypeString = 0,
        TypeInt32 = 1,
        TypeUInt32 = 2,
        TypeInt64 = 3,
        TypeUInt64 = 4,
        TypeDouble = 5,
        TypeList = 6
    };

    // How long an operation waits for the lock of a key.
    static constexpr unsigned long long LockWaitMs = 10000;

    // The root set by setRootDir; before any, the default root, "/var/opt/ardeno/etc/freg".
    static std::string RootDir;
    static bool RootDirSet;
    static ThreadLock LocalLock;
    // The value of ARDENO_FREG_DIR, read once per process; when not empty it is the root.
    static std::string EnvRootDir;
    static bool EnvRootDirRead;

    // Who is told, once per text, that a lock file in "/tmp" was passed over (see Processes above);
    // nobody by default.
    static void setWarningHandler(std::function<void(const std::string&)> handler);

    static void setRootDir(const std::string& dir);
    static std::string getRootDir();
    // Done when the root is a directory that can be opened; otherwise the code that operations
    // reading a key give for it, with the cause naming the root.
    static Outcome<> checkRootDir();

    // The file name of a type, "[undef]" for others; the type of a file name, 7 for others.
    static std::string mapType(int type);
    static int mapType(const std::string& name);

    // The text of one value file without its line end, and the writing of one (lock: under the
    // key's lock). The text goes as it is: escaping is the business of the typed forms.
    // Beside a code other than Done, the outcome of every operation below gives the failure behind it
    // as its cause (a missing root, a link met, the lock file that blocks, the error of a file); the
    // cause is empty when a key or a type is simply not there.
    static Outcome<> getRaw(const std::string& key, int type, std::string& out, bool lock);
    static Outcome<> setRaw(const std::string& key, int type, const std::string& text, bool lock);

    // Typed reads; on a code other than Done the variable is left unchanged.
    static Outcome<> get(const std::string& key, std::string& value);
    static Outcome<> get(const std::string& key, std::list<std::string>& value);
    static Outcome<> get(const std::string& key, long long& value, bool lock);
    static Outcome<> get(const std::string& key, unsigned long long& value, bool lock);
    static Outcome<> get(const std::string& key, double& value, bool lock);
    static Outcome<> get(const std::string& key, unsigned int& value, bool lock);
    static Outcome<> get(const std::string& key, int& value, bool lock);

    static Outcome<> set(const std::string& key, const std::string& value);
    static Outcome<> set(const std::string& key, const std::list<std::string>& value);

    // Adds to the stored number of the type of delta; a missing key starts from 0. A key without a
    // value of that type gives NoSuchType. A stored text that is not exactly a number of the type,
    // and a sum outside the type's range, give FileError and leave the value as it was.
    static Outcome<> modify(const std::string& key, long long delta);
    static Outcome<> modify(const std::string& key, unsigned long long delta);
    static Outcome<> modify(const std::string& key, double delta);
    static Outcome<> modify(const std::string& key, unsigned int delta);
    static Outcome<> modify(const std::string& key, int delta);

    // Removes the key with its values and sub-keys, all or nothing (see Processes above); symbolic
    // links inside are removed, never followed. When the lock of one of its directories cannot be
    // had (LockTimeout), or its name would be too long (InvalidKey), nothing is removed and the cause
    // names that key. Once the key is renamed aside, the removal is made: a part of it that cannot
    // be deleted then is left under the private name, and the outcome is Done.
    static Outcome<> removeKey(const std::string& key);
    // Removes a directory (a path, not a key) with what it holds, as removeKey.
    static Outcome<> removeDir(const std::string& dir);
    // Removes every subdirectory of a directory, each as removeKey.
    static Outcome<> removeDirContents(const std::string& dir);

    // The names of the sub-keys of a key; the empty key lists the keys at the root.
    static Outcome<> getSubKeys(const std::string& key, std::set<std::string>& subKeys);

    // What stands at the value file name of a type in a key directory.
    enum class ValueEntry { Missing, Value, NotRegular };
    using ValueEntries = std::array<ValueEntry, TypeList + 1>;
    // The value entries of a key by type, seen without reading a value or taking the key's lock.
    static Outcome<> getValueEntries(const std::string& key, ValueEntries& entries);
    // The same for the sub-key name of a key (a key at the root for the empty key), the name taken
    // as the directory entry it is, as getSubKeys gives it, never as a key to be converted.
    static Outcome<> getSubKeyValueEntries(const std::string& key, const std::string& name,
                                           ValueEntries& entries);

    // The directory of a key below the root as every operation uses it, its names joined with "/":
    // after "\" became "/", repeated separators, "." and ".." elements, variables and the drive
    // name "/c:" were resolved and the leading separator dropped. A caller that takes keys as
    // typed compares it with the key. InvalidKey for a key that names no place inside the root.
    static Outcome<> getKeyPath(const std::string& key, std::string& path);
};

} // namespace ArdenoCorelib
