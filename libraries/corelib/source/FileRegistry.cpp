// FileRegistry: the installation's key/value store, a tree of small text files below one root.

#include "FileRegistry.h"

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

#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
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

// The key directory with any missing levels, which go again unless kept. Another process may be
// creating or removing the same levels at this moment, so a failure is retried briefly.
DirectoryHandle::Created makeKey(const KeyPlace& place) {
    for (int attempt = 1;; ++attempt) {
        try {
            return place.root.walkCreating(place.path);
        } catch (const DirectoryHandle::Entry_Refused& e) {
            refuse(FileRegistry::InvalidKey, e.getFullMessage(false));
        } catch (const DirectoryHandle::Entry_NotDirectory& e) {
            refuse(FileRegistry::InvalidKey, e.getFullMessage(false));
        } catch (const Exception& e) {
            traceFailure(e);
            if (attempt == 3)
                refuse(FileRegistry::FileError, e.getFullMessage(false));
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        }
    }
}

// Takes the lock of a key directory for the scope when asked to. A refusal names the key when
// given one, for operations that lock several keys.
class KeyLock {
public:
    KeyLock(const std::string& directory, bool wanted, const std::string& key = "") : lock(directory) {
        if (!wanted)
            return;
        // A process told to quit (SIGINT, SIGTERM) stops waiting for a busy key.
        const Outcome<ProcessLock::Attempt> taken = lock.lock(ArdenoFilelib::LockWait(
            std::chrono::milliseconds(FileRegistry::LockWaitMs), [] { return GlobalData::Signal != 0; }));
        if (!taken.succeeded())
            refuse(FileRegistry::LockTimeout,
                   key.empty() ? taken.getCause() : "the key \"" + key + "\" is busy: " + taken.getCause());
    }

private:
    ProcessLock lock;
};

// The locks of a key directory and of every directory below it, all taken before anything is
// removed: a removal that cannot have one of them removes nothing. Keys are named in refusals as
// the caller's key and the names below it, joined with "\".
class TreeLocks {
public:
    void take(const DirectoryHandle& directory, const std::string& key) {
        if (!lockNameFits(directory.getPath()))
            refuse(FileRegistry::InvalidKey,
                   "the key \"" + key + "\" is too long for the name of its lock file");
        locks.push_back(std::make_unique<KeyLock>(directory.getPath(), true, key));
        takeBelow(directory, key);
    }

    void takeBelow(const DirectoryHandle& directory, const std::string& key) {
        for (const std::string& name : directory.getSubdirectories())
            take(reach(directory, name), key + "\\" + name);
    }

private:
    std::vector<std::unique_ptr<KeyLock>> locks;
};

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

std::string readValue(const KeyPlace& place, int type, bool lock) {
    const DirectoryHandle directory = reach(place.root, place.path);
    const std::string file = valueFile(directory, type);
    const KeyLock keyLock(place.directory(), lock);
    std::string text = directory.readFile(file);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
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
}

// The levels are made, and taken back after a failure, under the key's lock.
void writeValue(const KeyPlace& place, int type, const std::string& text, bool lock) {
    const KeyLock keyLock(place.directory(), lock);
    DirectoryHandle::Created key = makeKey(place);
    writeInto(key.getDirectory(), type, text);
    key.keep();
}

// Removes the entry name of parent with everything below it, under the locks of all its directories.
void removeUnderLocks(const DirectoryHandle& parent, const std::string& name, const std::string& key) {
    TreeLocks locks;
    locks.take(reach(parent, name), key);
    parent.removeTree(name);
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

// The stored number and the delta; a missing key counts as 0.
template <typename Number> Outcome<> addTo(const std::string& key, Number delta) {
    return outcome([&] {
        const KeyPlace place = placeOf(key, FileRegistry::InvalidKey);
        const KeyLock lock(place.directory(), true);
        Number stored = 0;
        try {
            stored = storedNumber<Number>(readValue(place, typeOf<Number>(), false));
        } catch (const Refusal& refusal) {
            if (refusal.code != FileRegistry::NoSuchKey)
                throw;
        }
        writeValue(place, typeOf<Number>(), StringTools::toString(add(stored, delta)), false);
    });
}

} // namespace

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
        std::optional<DirectoryHandle> above;
        const DirectoryHandle& parent = slash == std::string::npos
                                            ? place.root
                                            : above.emplace(reach(place.root, place.path.substr(0, slash)));
        const std::string name = place.path.substr(slash == std::string::npos ? 0 : slash + 1);
        removeUnderLocks(parent, name, key);
    });
}

Outcome<> FileRegistry::removeDir(const std::string& dir) {
    return outcome([&] {
        const std::string name = FileTools::getBase(dir);
        if (name.empty())
            refuse(InvalidKey, "\"" + dir + "\" names no directory to remove");
        const std::string above = FileTools::getParent(dir);
        const DirectoryHandle parent = DirectoryHandle::open(above.empty() ? "." : above);
        removeUnderLocks(parent, name, dir);
    });
}

Outcome<> FileRegistry::removeDirContents(const std::string& dir) {
    return outcome([&] {
        DirectoryHandle directory = [&dir] {
            try {
                return DirectoryHandle::open(dir);
            } catch (const DirectoryHandle::Entry_NotFound& e) {
                refuse(NoSuchKey, e.getFullMessage(false));
            }
        }();
        TreeLocks locks;
        locks.takeBelow(directory, dir);
        for (const std::string& name : directory.getSubdirectories())
            directory.removeTree(name);
    });
}

Outcome<> FileRegistry::getSubKeys(const std::string& key, std::set<std::string>& subKeys) {
    return outcome([&] {
        // The empty key stands for the root here, so that the top-level keys can be listed.
        if (key.empty()) {
            subKeys = openRoot(NoSuchKey).getSubdirectories();
            return;
        }
        const KeyPlace place = placeOf(key, NoSuchKey);
        subKeys = reach(place.root, place.path).getSubdirectories();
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
