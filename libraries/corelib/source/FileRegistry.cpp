// FileRegistry: the installation's key/value store, a tree of small text files below one root.

#include "FileRegistry.h"

#include "CommitPoint.h"
#include "DirectoryHandle.h"
#include "EnvTools.h"
#include "Exception.h"
#include "FileTools.h"
#include "GlobalData.h"
#include "Logger.h"
#include "PathTools.h"
#include "ProcessLock.h"
#include "StringSplitter.h"
#include "StringTools.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace ArdenoCorelib {

using ArdenoFilelib::DirectoryHandle;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::PathTools;

// Empty until setRootDir: a default held as text would allocate before main. A root set empty stays
// empty, and is refused, rather than falling back to the default.
std::string FileRegistry::RootDir;
bool FileRegistry::RootDirSet = false;
ThreadLock FileRegistry::LocalLock;
std::string FileRegistry::EnvRootDir;
bool FileRegistry::EnvRootDirRead = false;

namespace {

const std::array<const char*, 7> TypeNames = {"string", "int32",  "uint32", "int64",
                                              "uint64", "double", "list"};
const char* const UndefinedTypeName = "[undef]";

constexpr char DefaultRootDir[] = "/var/opt/ardeno/etc/freg";

// The lock file of every key directory, which only those who may write the directory can take.
constexpr char OwnLockFile[] = ".lock";
// Suffixes of the private names under which a key is made, and a removed key waits to be removed.
const std::string MadeSuffix = ".new";
const std::string RemovedSuffix = ".removed";

// Escaped characters and the letters that stand for them after the backslash. List elements
// escape their separator as well.
constexpr char StringCharacters[] = "\n\t\v\b\r\f\a\"'\\";
constexpr char StringCodes[] = "ntvbrfa\"'\\";
constexpr char ListCharacters[] = "\n\t\v\b\r\f\a\"'\\;";
constexpr char ListCodes[] = "ntvbrfa\"'\\:";
const char ListSeparator = ';';

bool isValidType(int type) {
    return type >= FileRegistry::TypeString && type <= FileRegistry::TypeList;
}

// Registry failures are outcomes, not errors of the program: they are only traced.
void traceFailure(const Exception& e) {
    if (checkLevel(Logger::LevelDebug))
        Log->log(Logger::LevelDebug, e);
}

std::string escape(const std::string& text, const std::string& characters, const std::string& codes) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 5 + 1);
    for (const char c : text) {
        const std::string::size_type special = characters.find(c);
        if (special == std::string::npos) {
            escaped += c;
        } else {
            escaped += '\\';
            escaped += codes[special];
        }
    }
    return escaped;
}

std::string unescape(const std::string& text, const std::string& characters, const std::string& codes) {
    return StringTools::unescape(text, codes, characters, '\\');
}

// A registry outcome other than Done with the text of its cause; thrown inside this file only.
struct Refusal {
    unsigned code;
    std::string cause;
};

[[noreturn]] void refuse(unsigned code, const std::string& cause) {
    throw Refusal{code, cause};
}

// Runs the steps of one operation and gives its outcome; a refusal or an exception of the file tools
// ends it.
template <typename Steps> Outcome<> outcome(Steps steps) {
    try {
        steps();
        return {};
    } catch (const Refusal& refusal) {
        return {refusal.code, refusal.cause};
    } catch (const Exception& e) {
        // Lack of memory is the process's problem, not an outcome of the registry.
        if (e.reportsOutOfMemory())
            throw;
        traceFailure(e);
        return {FileRegistry::FileError, e.getFullMessage(false)};
    }
}

std::string joinPath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The path of a key below the root, its names joined with "/". A root of the key path adds
// nothing, so that "\a" and "a" are one key; a ".." left after contraction would lead out.
std::string keyPath(const std::string& key) {
    std::string path;
    try {
        path = PathTools::getValid(key, PathTools::PathStandard);
    } catch (const Exception& e) {
        traceFailure(e);
        refuse(FileRegistry::InvalidKey, "it leaves the registry");
    }
    std::vector<std::string> names;
    for (const std::string& element : PathTools::split(path)) {
        if (element == "..")
            refuse(FileRegistry::InvalidKey, "it leaves the registry");
        if (element != "." && element.find_first_not_of('/') != std::string::npos)
            names.push_back(element);
    }
    if (names.empty())
        refuse(FileRegistry::InvalidKey, key.empty() ? "the key is empty" : "it names no key below the root");
    return StringTools::join(names, "/");
}

// The root, made canonical once for the operation. A missing root gives missingCode.
DirectoryHandle openRoot(unsigned missingCode) {
    const std::string root = FileRegistry::getRootDir();
    if (root.empty())
        refuse(FileRegistry::InvalidKey, "the registry root is empty");
    try {
        return DirectoryHandle::open(root);
    } catch (const DirectoryHandle::Entry_NotFound&) {
        refuse(missingCode, "the registry root \"" + root + "\" does not exist");
    } catch (const Exception& e) {
        refuse(missingCode == FileRegistry::NoSuchKey ? FileRegistry::FileError : FileRegistry::InvalidKey,
               e.getFullMessage(false));
    }
}

// The name of a lock's file fits in one file name of the system.
bool lockNameFits(const std::string& name) {
    return FileTools::getBase(ProcessLock::lockFilePath(name)).size() <= NAME_MAX;
}

// Where a key lives: the opened root and the key's path below it.
struct KeyPlace {
    DirectoryHandle root;
    std::string path;

    // The canonical key directory, which names the key's lock.
    [[nodiscard]] std::string directory() const { return joinPath(root.getPath(), path); }
};

KeyPlace placeOf(const std::string& key, unsigned missingRootCode) {
    std::string path = keyPath(key);
    KeyPlace place{openRoot(missingRootCode), std::move(path)};
    if (!lockNameFits(place.directory()))
        refuse(FileRegistry::InvalidKey, "the key is too long for the name of its lock file");
    return place;
}

// The directory of an existing key, reached without following a link.
DirectoryHandle reach(const DirectoryHandle& root, const std::string& path) {
    try {
        return root.walk(path);
    } catch (const DirectoryHandle::Entry_NotFound&) {
        refuse(FileRegistry::NoSuchKey, "");
    } catch (const DirectoryHandle::Entry_NotDirectory& e) {
        refuse(FileRegistry::NoSuchKey, e.getFullMessage(false));
    } catch (const DirectoryHandle::Entry_Refused& e) {
        refuse(FileRegistry::InvalidKey, e.getFullMessage(false));
    }
}

// Who is told of a lock file in "/tmp" that is passed over; nobody unless a command asks.
std::function<void(const std::string&)>& warningHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// Each warning once per process: a remove may pass over the same kind of lock file many times.
void warn(const std::string& text) {
    static std::set<std::string> told;
    const ThreadLock::Guard guard(FileRegistry::LocalLock);
    if (warningHandler() && told.insert(text).second)
        warningHandler()(text);
}

// One wait for all the locks of an operation, each lock getting what is left of it. A process told
// to quit (SIGINT, SIGTERM) stops waiting.
class Deadline {
public:
    Deadline()
        : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(FileRegistry::LockWaitMs)) {}

    [[nodiscard]] ArdenoFilelib::LockWait wait() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return ArdenoFilelib::LockWait(std::max(left, std::chrono::milliseconds(0)),
                                       [] { return GlobalData::Signal != 0; });
    }

    // For an operation that starts again because another process moved its key meanwhile.
    void checkLeft(const std::string& key) const {
        if (std::chrono::steady_clock::now() >= end)
            refuse(FileRegistry::LockTimeout, "the key \"" + key + "\" kept changing while it was locked");
    }

private:
    std::chrono::steady_clock::time_point end;
};

std::string namedCause(const std::string& key, const std::string& cause) {
    return key.empty() ? cause : "the key \"" + key + "\" is busy: " + cause;
}

// The locks of a key directory for the scope. First the directory's own lock file, which only those
// who may write the directory can take or replace: it keeps the registry's writers apart, whatever
// anybody does in "/tmp". Then the lock file in "/tmp" named after the directory, which writers built
// on the older layout take alone, and, for a key to be made below the directory, the one named after
// that key. A process that may not write the directory has the "/tmp" locks alone; one that holds
// the own lock passes over a "/tmp" lock file that cannot serve (a link, a directory, a FIFO, a file
// of more than one name, or of another user that it cannot open), with a warning, and waits only for
// one that another process holds. A refusal names the key when given one.
class KeyLock {
public:
    KeyLock(const DirectoryHandle& directory, const std::vector<std::string>& lockNames,
            const Deadline& deadline, const std::string& key) {
        if (!takeOwn(directory, deadline, key))
            return;
        for (const std::string& lockName : lockNames)
            takeShared(lockName, deadline, key);
    }

    [[nodiscard]] bool holdsOwn() const { return own.has_value(); }

private:
    // False when the directory was removed before its lock was had: the caller, who finds that its
    // path no longer leads there, starts again.
    bool takeOwn(const DirectoryHandle& directory, const Deadline& deadline, const std::string& key) {
        try {
            std::optional<DirectoryHandle::FileLock> taken = directory.lockFile(OwnLockFile, deadline.wait());
            if (taken)
                own.emplace(std::move(*taken));
            else
                refuse(FileRegistry::LockTimeout,
                       namedCause(key, "Interrupted while waiting for lock file \"" +
                                           joinPath(directory.getPath(), OwnLockFile) + "\""));
        } catch (const DirectoryHandle::Lock_NotAllowed& e) {
            traceFailure(e);
        } catch (const DirectoryHandle::Entry_NotFound& e) {
            traceFailure(e);
            return false;
        } catch (const DirectoryHandle::Lock_Busy& e) {
            refuse(FileRegistry::LockTimeout, namedCause(key, e.getFullMessage(false)));
        } catch (const DirectoryHandle::Access_Failed& e) {
            refuse(FileRegistry::LockTimeout, namedCause(key, e.getFullMessage(false)));
        }
        return true;
    }

    void takeShared(const std::string& lockName, const Deadline& deadline, const std::string& key) {
        ProcessLock& lock = shared.emplace_back(lockName);
        const Outcome<ProcessLock::Attempt> taken = lock.lock(deadline.wait());
        if (taken.succeeded())
            return;
        if (own && taken.getCode() == ProcessLock::Attempt::Failed) {
            warn(taken.getCause() + "; passed over, as the registry's own lock of the key is held");
            return;
        }
        refuse(FileRegistry::LockTimeout, namedCause(key, taken.getCause()));
    }

    // Released after the shared ones, in the reverse order of taking.
    std::optional<DirectoryHandle::FileLock> own;
    std::list<ProcessLock> shared;
};

// Clears what processes killed while they made or removed a key below the directory left; for a
// holder of its own lock, which those processes held.
void clearLeftovers(const DirectoryHandle& directory) {
    if (directory.allowsNewEntries())
        directory.removePrivateDirectories({MadeSuffix, RemovedSuffix});
}

// The deepest existing level of a key's path: the key directory itself, or the level below which the
// names that are still missing are to be made.
struct Level {
    // Empty for the root itself.
    std::optional<DirectoryHandle> below;
    std::string path;
    std::vector<std::string> missing;

    [[nodiscard]] const DirectoryHandle& handle(const KeyPlace& place) const {
        return below ? *below : place.root;
    }
};

Level deepestLevel(const KeyPlace& place) {
    Level level;
    for (const std::string& name : StringSplitter::toList(place.path, '/', 0)) {
        if (!level.missing.empty()) {
            level.missing.push_back(name);
            continue;
        }
        try {
            DirectoryHandle next = level.handle(place).walk(name);
            level.below.emplace(std::move(next));
            level.path = level.path.empty() ? name : level.path + "/" + name;
        } catch (const DirectoryHandle::Entry_NotFound&) {
            level.missing.push_back(name);
        } catch (const DirectoryHandle::Entry_NotDirectory& e) {
            refuse(FileRegistry::InvalidKey, e.getFullMessage(false));
        } catch (const DirectoryHandle::Entry_Refused& e) {
            refuse(FileRegistry::InvalidKey, e.getFullMessage(false));
        }
    }
    return level;
}

// True when the path of a locked directory still leads to it, and the name to be made below it is
// still free: a remove may have moved the directory aside, or a writer made the name, before the lock
// was had.
bool stillThere(const KeyPlace& place, const Level& level) {
    try {
        if (level.below && !place.root.walk(level.path).isSameAs(*level.below))
            return false;
        return level.missing.empty() ||
               level.handle(place).kindOf(level.missing.front()) == DirectoryHandle::EntryKind::Missing;
    } catch (const DirectoryHandle::Entry_NotFound&) {
        return false;
    } catch (const DirectoryHandle::Entry_NotDirectory&) {
        return false;
    } catch (const DirectoryHandle::Entry_Refused&) {
        return false;
    }
}

std::string lockNameOf(const KeyPlace& place, const std::string& path) {
    return path.empty() ? place.root.getPath() : joinPath(place.root.getPath(), path);
}

// The value file of a type in a key directory, refused when it is a link or missing.
std::string valueFile(const DirectoryHandle& directory, int type) {
    const std::string name = FileRegistry::mapType(type);
    switch (directory.kindOf(name)) {
    case DirectoryHandle::EntryKind::Link:
        refuse(FileRegistry::InvalidKey,
               "\"" + joinPath(directory.getPath(), name) + "\" is a symbolic link, which is not followed");
    case DirectoryHandle::EntryKind::Missing:
    case DirectoryHandle::EntryKind::Directory:
        refuse(FileRegistry::NoSuchType, "");
    default:
        return name;
    }
}

std::string readFrom(const DirectoryHandle& directory, const std::string& file) {
    std::string text = directory.readFile(file);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string readValue(const KeyPlace& place, int type, bool lock) {
    const Deadline deadline;
    for (;;) {
        Level level;
        level.below.emplace(reach(place.root, place.path));
        level.path = place.path;
        const std::string file = valueFile(*level.below, type);
        std::optional<KeyLock> keyLock;
        if (lock)
            keyLock.emplace(*level.below, std::vector<std::string>{place.directory()}, deadline, "");
        if (lock && !stillThere(place, level)) {
            deadline.checkLeft(place.path);
            continue;
        }
        if (keyLock && keyLock->holdsOwn())
            clearLeftovers(*level.below);
        return readFrom(*level.below, file);
    }
}

// A value file that the process may write where it may not create files (a grant for one file) is
// rewritten in place; every other one is replaced whole. The new files that killed writes left go
// first: the caller holds the key's lock.
void writeInto(const DirectoryHandle& directory, int type, const std::string& text) {
    if (directory.allowsNewEntries())
        directory.removeLeftoverNewFiles({TypeNames.begin(), TypeNames.end()});
    const std::string name = FileRegistry::mapType(type);
    const DirectoryHandle::EntryKind kind = directory.kindOf(name);
    if (kind == DirectoryHandle::EntryKind::Link)
        refuse(FileRegistry::InvalidKey,
               "\"" + joinPath(directory.getPath(), name) + "\" is a symbolic link, which is not followed");
    if (kind == DirectoryHandle::EntryKind::RegularFile && !directory.allowsNewEntries())
        directory.rewriteFile(name, text + "\n");
    else
        directory.replaceFile(name, text + "\n");
    CommitPoint::pass();
}

// Makes the missing levels of a key with its value in one step: they are built under a private name
// in the deepest existing level, then renamed into place, so that no key is ever seen, or left by a
// kill, without its value. False when another process took the name meanwhile.
bool makeKey(const DirectoryHandle& level, const std::vector<std::string>& missing, int type,
             const std::string& text) {
    const std::string made = level.makePrivateDirectory(missing.front(), MadeSuffix);
    try {
        const DirectoryHandle top = level.walk(made);
        const std::string name = FileRegistry::mapType(type);
        if (missing.size() == 1) {
            top.replaceFile(name, text + "\n");
        } else {
            DirectoryHandle::Created below = top.walkCreating(
                StringTools::join(std::vector<std::string>(missing.begin() + 1, missing.end()), "/"));
            below.getDirectory().replaceFile(name, text + "\n");
            below.keep();
        }
        if (!level.renameEntry(made, missing.front())) {
            level.removeTree(made);
            return false;
        }
    } catch (...) {
        try {
            level.removeTree(made);
        } catch (...) {
            // Left for the next holder of the level's lock, who clears it.
        }
        throw;
    }
    CommitPoint::pass();
    return true;
}

// Writes the value of a type whose text newText gives from the key directory, or from nothing when
// the key is missing: under the lock of the key, or of the level below which the key is made.
template <typename NewText>
void changeValue(const KeyPlace& place, int type, bool lock, const NewText& newText) {
    const Deadline deadline;
    for (;;) {
        const Level level = deepestLevel(place);
        const DirectoryHandle& directory = level.handle(place);
        std::optional<KeyLock> keyLock;
        if (lock) {
            std::vector<std::string> lockNames = {lockNameOf(place, level.path)};
            if (!level.missing.empty())
                lockNames.push_back(place.directory());
            keyLock.emplace(directory, lockNames, deadline, "");
        }
        if (lock && !stillThere(place, level)) {
            deadline.checkLeft(place.path);
            continue;
        }
        if (keyLock && keyLock->holdsOwn())
            clearLeftovers(directory);
        if (level.missing.empty()) {
            writeInto(directory, type, newText(&directory));
            return;
        }
        if (makeKey(directory, level.missing, type, newText(nullptr)))
            return;
        deadline.checkLeft(place.path);
    }
}

void writeValue(const KeyPlace& place, int type, const std::string& text, bool lock) {
    changeValue(place, type, lock, [&text](const DirectoryHandle*) { return text; });
}

// Takes and gives back the lock of every directory below a key that was moved aside: once a lock was
// had, nobody works in that directory any more, since a later holder finds that its path no longer
// leads there. One directory of each level is open at a time. Keys are named in refusals as the
// caller's key and the names below it, joined with "\".
void awaitBelow(const DirectoryHandle& directory, const std::string& lockName, const std::string& key,
                const Deadline& deadline) {
    for (const std::string& name : directory.getSubdirectories()) {
        const std::string belowName = joinPath(lockName, name);
        const std::string belowKey = key + "\\" + name;
        if (!lockNameFits(belowName))
            refuse(FileRegistry::InvalidKey,
                   "the key \"" + belowKey + "\" is too long for the name of its lock file");
        try {
            const DirectoryHandle below = reach(directory, name);
            { const KeyLock lock(below, {belowName}, deadline, belowKey); }
            awaitBelow(below, belowName, belowKey, deadline);
        } catch (const Refusal& refusal) {
            // A sub-key removed meanwhile by its own remove, which held this directory's lock.
            if (refusal.code != FileRegistry::NoSuchKey || !refusal.cause.empty())
                throw;
        }
    }
}

// Removes the key directory name of parent with every key below it, all or nothing: under the key's
// lock it is renamed to a private name in one step, so that no operation that starts later reaches
// it; the processes still working below it are waited out, all within the one deadline; then it is
// removed. When one of them keeps its lock to the end, the key is renamed back and nothing is
// removed. The caller holds the parent's lock, which every process that makes a key in it takes.
void removeAside(const DirectoryHandle& parent, const std::string& name, const std::string& lockName,
                 const std::string& key, const Deadline& deadline) {
    const DirectoryHandle directory = reach(parent, name);
    if (!lockNameFits(lockName))
        refuse(FileRegistry::InvalidKey, "the key \"" + key + "\" is too long for the name of its lock file");
    const KeyLock keyLock(directory, {lockName}, deadline, key);
    std::string aside = DirectoryHandle::privateName(name, RemovedSuffix);
    while (!parent.renameEntry(name, aside))
        aside = DirectoryHandle::privateName(name, RemovedSuffix);
    try {
        awaitBelow(directory, lockName, key, deadline);
    } catch (...) {
        // A key made of the name meanwhile, by a writer of the older layout, leaves the removal made.
        if (parent.renameEntry(aside, name))
            throw;
    }
    CommitPoint::pass();
    try {
        parent.removeTree(aside);
    } catch (...) {
        // The key is gone from the registry, whatever fails now; what is left under the private name
        // the next holder of the parent's lock clears.
    }
}

// Removes the entry name of the directory at parentPath below root (the root itself when empty),
// under the parent's lock.
void removeBelow(const DirectoryHandle& root, const std::string& parentPath, const std::string& name,
                 const std::string& key) {
    const Deadline deadline;
    for (;;) {
        std::optional<DirectoryHandle> reached;
        if (!parentPath.empty())
            reached.emplace(reach(root, parentPath));
        const DirectoryHandle& parent = reached ? *reached : root;
        const KeyLock parentLock(parent, {parent.getPath()}, deadline, "");
        if (reached && !reach(root, parentPath).isSameAs(parent)) {
            deadline.checkLeft(parentPath);
            continue;
        }
        if (parentLock.holdsOwn())
            clearLeftovers(parent);
        removeAside(parent, name, joinPath(parent.getPath(), name), key, deadline);
        return;
    }
}

template <typename Number> Number parseNumber(const std::string& text) {
    if constexpr (std::is_same_v<Number, long long>)
        return StringTools::toInt64(text);
    else if constexpr (std::is_same_v<Number, unsigned long long>)
        return StringTools::toUInt64(text);
    else if constexpr (std::is_same_v<Number, double>)
        return StringTools::toDouble(text);
    else if constexpr (std::is_same_v<Number, unsigned int>)
        return StringTools::toUInt32(text);
    else
        return StringTools::toInt32(text);
}

template <typename Number> constexpr int typeOf() {
    if constexpr (std::is_same_v<Number, long long>)
        return FileRegistry::TypeInt64;
    else if constexpr (std::is_same_v<Number, unsigned long long>)
        return FileRegistry::TypeUInt64;
    else if constexpr (std::is_same_v<Number, double>)
        return FileRegistry::TypeDouble;
    else if constexpr (std::is_same_v<Number, unsigned int>)
        return FileRegistry::TypeUInt32;
    else
        return FileRegistry::TypeInt32;
}

// The number a stored text holds, refused unless the text is exactly a number of the type: an
// integer as the registry writes it (no blank, sign "+" or leading zero), a finite decimal number.
// Anything else would be counted as some other number and overwritten.
template <typename Number> Number storedNumber(const std::string& text) {
    Number number{};
    const char* const end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, number);
    bool exact = parsed.ec == std::errc() && parsed.ptr == end;
    if constexpr (std::is_integral_v<Number>)
        exact = exact && std::to_string(number) == text;
    else
        exact = exact && std::isfinite(number);
    if (!exact)
        refuse(FileRegistry::FileError, "the stored value \"" + text + "\" is not a number of type " +
                                            FileRegistry::mapType(typeOf<Number>()));
    return number;
}

// The sum, refused when it is outside the range of the type.
template <typename Number> Number add(Number stored, Number delta) {
    Number sum{};
    bool outside = false;
    if constexpr (std::is_integral_v<Number>) {
        outside = __builtin_add_overflow(stored, delta, &sum);
    } else {
        sum = stored + delta;
        outside = !std::isfinite(sum);
    }
    if (outside)
        refuse(FileRegistry::FileError, "the sum of the stored value " + StringTools::toString(stored) +
                                            " and " + StringTools::toString(delta) +
                                            " is outside the range of type " +
                                            FileRegistry::mapType(typeOf<Number>()));
    return sum;
}

void checkType(int type) {
    if (!isValidType(type))
        refuse(FileRegistry::InvalidType, "type " + std::to_string(type) + " is no value type");
}

// What stands at each type's value file name, seen without reading a value.
FileRegistry::ValueEntries valueEntriesOf(const DirectoryHandle& directory) {
    FileRegistry::ValueEntries entries{};
    for (int type = FileRegistry::TypeString; type <= FileRegistry::TypeList; ++type) {
        const DirectoryHandle::EntryKind kind = directory.kindOf(FileRegistry::mapType(type));
        entries[static_cast<std::size_t>(type)] =
            kind == DirectoryHandle::EntryKind::RegularFile ? FileRegistry::ValueEntry::Value
            : kind == DirectoryHandle::EntryKind::Link || kind == DirectoryHandle::EntryKind::Other
                ? FileRegistry::ValueEntry::NotRegular
                : FileRegistry::ValueEntry::Missing;
    }
    return entries;
}

template <typename Number> Outcome<> getNumber(const std::string& key, Number& value, bool lock) {
    return outcome([&] {
        const Number number =
            parseNumber<Number>(readValue(placeOf(key, FileRegistry::NoSuchKey), typeOf<Number>(), lock));
        value = number;
    });
}

// The stored number and the delta; a missing key counts as 0. The key's lock is held from the read
// to the write.
template <typename Number> Outcome<> addTo(const std::string& key, Number delta) {
    return outcome([&] {
        const KeyPlace place = placeOf(key, FileRegistry::InvalidKey);
        changeValue(place, typeOf<Number>(), true, [delta](const DirectoryHandle* directory) {
            const Number stored =
                directory == nullptr
                    ? 0
                    : storedNumber<Number>(readFrom(*directory, valueFile(*directory, typeOf<Number>())));
            return StringTools::toString(add(stored, delta));
        });
    });
}

// The subdirectories of a key that are keys: not those that stand under a private name for a key
// being made or removed.
std::set<std::string> subKeysOf(const DirectoryHandle& directory) {
    std::set<std::string> names = directory.getSubdirectories();
    for (auto name = names.begin(); name != names.end();) {
        const bool hidden = DirectoryHandle::isPrivateName(*name, MadeSuffix) ||
                            DirectoryHandle::isPrivateName(*name, RemovedSuffix);
        name = hidden ? names.erase(name) : std::next(name);
    }
    return names;
}

} // namespace

void FileRegistry::setWarningHandler(std::function<void(const std::string&)> handler) {
    const ThreadLock::Guard guard(LocalLock);
    warningHandler() = std::move(handler);
}

void FileRegistry::setRootDir(const std::string& dir) {
    const ThreadLock::Guard guard(LocalLock);
    RootDir = dir;
    RootDirSet = true;
}

std::string FileRegistry::getRootDir() {
    if (!EnvRootDirRead) {
        EnvTools::get("ARDENO_FREG_DIR", EnvRootDir);
        EnvRootDirRead = true;
    }
    if (!EnvRootDir.empty())
        return EnvRootDir;
    const ThreadLock::Guard guard(LocalLock);
    return RootDirSet ? RootDir : DefaultRootDir;
}

Outcome<> FileRegistry::checkRootDir() {
    return outcome([] { (void)openRoot(NoSuchKey); });
}

std::string FileRegistry::mapType(int type) {
    return isValidType(type) ? TypeNames[static_cast<std::size_t>(type)] : UndefinedTypeName;
}

int FileRegistry::mapType(const std::string& name) {
    for (int type = TypeString; type <= TypeList; ++type) {
        if (name == TypeNames[static_cast<std::size_t>(type)])
            return type;
    }
    return TypeList + 1;
}

Outcome<> FileRegistry::getRaw(const std::string& key, int type, std::string& out, bool lock) {
    return outcome([&] {
        checkType(type);
        out = readValue(placeOf(key, NoSuchKey), type, lock);
    });
}

Outcome<> FileRegistry::setRaw(const std::string& key, int type, const std::string& text, bool lock) {
    return outcome([&] {
        checkType(type);
        writeValue(placeOf(key, InvalidKey), type, text, lock);
    });
}

Outcome<> FileRegistry::get(const std::string& key, std::string& value) {
    std::string text;
    Outcome<> read = getRaw(key, TypeString, text, true);
    if (read.succeeded())
        value = unescape(text, StringCharacters, StringCodes);
    return read;
}

Outcome<> FileRegistry::get(const std::string& key, std::list<std::string>& value) {
    std::string text;
    Outcome<> read = getRaw(key, TypeList, text, true);
    if (!read.succeeded())
        return read;
    value.clear();
    for (const std::string& element : StringSplitter::toList(text, ListSeparator, 0))
        value.push_back(unescape(element, ListCharacters, ListCodes));
    return read;
}

Outcome<> FileRegistry::get(const std::string& key, long long& value, bool lock) {
    return getNumber(key, value, lock);
}

Outcome<> FileRegistry::get(const std::string& key, unsigned long long& value, bool lock) {
    return getNumber(key, value, lock);
}

Outcome<> FileRegistry::get(const std::string& key, double& value, bool lock) {
    return getNumber(key, value, lock);
}

Outcome<> FileRegistry::get(const std::string& key, unsigned int& value, bool lock) {
    return getNumber(key, value, lock);
}

Outcome<> FileRegistry::get(const std::string& key, int& value, bool lock) {
    return getNumber(key, value, lock);
}

Outcome<> FileRegistry::set(const std::string& key, const std::string& value) {
    return setRaw(key, TypeString, escape(value, StringCharacters, StringCodes), true);
}

Outcome<> FileRegistry::set(const std::string& key, const std::list<std::string>& value) {
    std::string text;
    for (const std::string& element : value) {
        text += escape(element, ListCharacters, ListCodes);
        text += ListSeparator;
    }
    return setRaw(key, TypeList, text, true);
}

Outcome<> FileRegistry::modify(const std::string& key, long long delta) {
    return addTo(key, delta);
}

Outcome<> FileRegistry::modify(const std::string& key, unsigned long long delta) {
    return addTo(key, delta);
}

Outcome<> FileRegistry::modify(const std::string& key, double delta) {
    return addTo(key, delta);
}

Outcome<> FileRegistry::modify(const std::string& key, unsigned int delta) {
    return addTo(key, delta);
}

Outcome<> FileRegistry::modify(const std::string& key, int delta) {
    return addTo(key, delta);
}

Outcome<> FileRegistry::removeKey(const std::string& key) {
    return outcome([&] {
        const KeyPlace place = placeOf(key, NoSuchKey);
        const std::string::size_type slash = place.path.rfind('/');
        const std::string parentPath = slash == std::string::npos ? "" : place.path.substr(0, slash);
        const std::string name = place.path.substr(slash == std::string::npos ? 0 : slash + 1);
        removeBelow(place.root, parentPath, name, key);
    });
}

Outcome<> FileRegistry::removeDir(const std::string& dir) {
    return outcome([&] {
        const std::string name = FileTools::getBase(dir);
        if (name.empty())
            refuse(InvalidKey, "\"" + dir + "\" names no directory to remove");
        const std::string above = FileTools::getParent(dir);
        removeBelow(DirectoryHandle::open(above.empty() ? "." : above), "", name, dir);
    });
}

Outcome<> FileRegistry::removeDirContents(const std::string& dir) {
    return outcome([&] {
        const DirectoryHandle directory = [&dir] {
            try {
                return DirectoryHandle::open(dir);
            } catch (const DirectoryHandle::Entry_NotFound& e) {
                refuse(NoSuchKey, e.getFullMessage(false));
            }
        }();
        for (const std::string& name : subKeysOf(directory))
            removeBelow(directory, "", name, dir + "\\" + name);
    });
}

Outcome<> FileRegistry::getSubKeys(const std::string& key, std::set<std::string>& subKeys) {
    return outcome([&] {
        // The empty key stands for the root here, so that the top-level keys can be listed.
        if (key.empty()) {
            subKeys = subKeysOf(openRoot(NoSuchKey));
            return;
        }
        const KeyPlace place = placeOf(key, NoSuchKey);
        subKeys = subKeysOf(reach(place.root, place.path));
    });
}

Outcome<> FileRegistry::getValueEntries(const std::string& key, ValueEntries& entries) {
    return outcome([&] {
        const KeyPlace place = placeOf(key, NoSuchKey);
        entries = valueEntriesOf(reach(place.root, place.path));
    });
}

Outcome<> FileRegistry::getSubKeyValueEntries(const std::string& key, const std::string& name,
                                              ValueEntries& entries) {
    return outcome([&] {
        // The empty key stands for the root, as for getSubKeys.
        const DirectoryHandle root = openRoot(NoSuchKey);
        entries = valueEntriesOf(key.empty() ? reach(root, name) : reach(reach(root, keyPath(key)), name));
    });
}

Outcome<> FileRegistry::getKeyPath(const std::string& key, std::string& path) {
    return outcome([&] { path = keyPath(key); });
}

} // namespace ArdenoCorelib
