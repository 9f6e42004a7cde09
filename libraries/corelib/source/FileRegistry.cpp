// FileRegistry: the installation's key/value store, a tree of small text files below one root.

#include "FileRegistry.h"

#include "DirTools.h"
#include "EnvTools.h"
#include "Exception.h"
#include "FileTools.h"
#include "Logger.h"
#include "PathTools.h"
#include "ProcessLock.h"
#include "StringSplitter.h"
#include "StringTools.h"

#include <array>
#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

namespace ArdenoCorelib {

using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::PathTools;

std::string FileRegistry::RootDir = "/var/opt/ardeno/etc/freg";
ThreadLock FileRegistry::LocalLock;
std::string FileRegistry::EnvRootDir;
bool FileRegistry::EnvRootDirRead = false;

namespace {

const std::array<const char*, 7> TypeNames = {"string", "int32",  "uint32", "int64",
                                              "uint64", "double", "list"};
const char* const UndefinedTypeName = "[undef]";

// Escaped characters and the letters that stand for them after the backslash. List elements
// escape their separator as well.
const std::string StringCharacters = "\n\t\v\b\r\f\a\"'\\";
const std::string StringCodes = "ntvbrfa\"'\\";
const std::string ListCharacters = StringCharacters + ";";
const std::string ListCodes = StringCodes + ":";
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

// The directory of a key, or "" when the key names no place inside the root: the names of the
// valid key path joined below the root. A root of the key path adds nothing, so that "\a" and
// "a" share their directory and their lock; a ".." left after contraction would lead out.
std::string keyDirectory(const std::string& key) {
    std::string path;
    try {
        path = PathTools::getValid(key, PathTools::PathStandard);
    } catch (const Exception& e) {
        traceFailure(e);
        return "";
    }
    std::vector<std::string> names;
    for (const std::string& element : PathTools::split(path)) {
        if (element == "..")
            return "";
        if (element != "." && element.find_first_not_of('/') != std::string::npos)
            names.push_back(element);
    }
    if (names.empty())
        return "";
    return FileRegistry::getRootDir() + "/" + StringTools::join(names, "/");
}

// Creates the key directory with its missing levels. Another process may be creating or removing
// the same levels at this moment, so that failure is retried briefly; after the last try the write
// goes ahead and reports if the directory is still missing.
unsigned ensureKeyDirectory(const std::string& directory) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            DirTools::ensureParentExists(directory + "/");
            return FileRegistry::Done;
        } catch (const DirTools::CreateDir_Failed& e) {
            traceFailure(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        } catch (const Exception& e) {
            traceFailure(e);
            return FileRegistry::InvalidKey;
        }
    }
    return FileRegistry::Done;
}

// Takes the lock of a key directory for the scope when asked to.
class KeyLock {
public:
    KeyLock(const std::string& directory, bool wanted)
        : lock(directory), obtained(!wanted || lock.lock(FileRegistry::LockWaitMs)) {}

    bool isObtained() const { return obtained; }

private:
    ProcessLock lock;
    bool obtained;
};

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

// Integer sums wrap around instead of overflowing.
template <typename Number> Number add(Number stored, Number delta) {
    if constexpr (std::is_integral_v<Number>) {
        using Unsigned = std::make_unsigned_t<Number>;
        return static_cast<Number>(static_cast<Unsigned>(stored) + static_cast<Unsigned>(delta));
    } else {
        return stored + delta;
    }
}

template <typename Number> unsigned getNumber(const std::string& key, Number& value, bool lock) {
    std::string text;
    const unsigned code = FileRegistry::getRaw(key, typeOf<Number>(), text, lock);
    if (code == FileRegistry::Done)
        value = parseNumber<Number>(text);
    return code;
}

template <typename Number> unsigned addTo(const std::string& key, Number delta) {
    const std::string directory = keyDirectory(key);
    if (directory.empty())
        return FileRegistry::InvalidKey;
    const KeyLock lock(directory, true);
    if (!lock.isObtained())
        return FileRegistry::LockTimeout;
    Number stored = 0;
    const unsigned code = getNumber(key, stored, false);
    if (code != FileRegistry::Done && code != FileRegistry::NoSuchKey)
        return code;
    return FileRegistry::setRaw(key, typeOf<Number>(), StringTools::toString(add(stored, delta)), false);
}

} // namespace

void FileRegistry::setRootDir(const std::string& dir) {
    const ThreadLock::Guard guard(LocalLock);
    RootDir = dir;
}

std::string FileRegistry::getRootDir() {
    if (!EnvRootDirRead) {
        EnvTools::get("ARDENO_FREG_DIR", EnvRootDir);
        EnvRootDirRead = true;
    }
    if (!EnvRootDir.empty())
        return EnvRootDir;
    const ThreadLock::Guard guard(LocalLock);
    return RootDir;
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

unsigned FileRegistry::getRaw(const std::string& key, int type, std::string& out, bool lock) {
    if (!isValidType(type))
        return InvalidType;
    const std::string directory = keyDirectory(key);
    if (directory.empty())
        return InvalidKey;
    if (!DirTools::isDir(directory))
        return NoSuchKey;
    const std::string file = directory + "/" + mapType(type);
    if (!FileTools::isFile(file))
        return NoSuchType;
    const KeyLock keyLock(directory, lock);
    if (!keyLock.isObtained())
        return LockTimeout;
    std::string text;
    try {
        text = FileTools::fileToString(file);
    } catch (const Exception& e) {
        traceFailure(e);
        return FileError;
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    out = std::move(text);
    return Done;
}

unsigned FileRegistry::setRaw(const std::string& key, int type, const std::string& text, bool lock) {
    if (!isValidType(type))
        return InvalidType;
    const std::string directory = keyDirectory(key);
    if (directory.empty())
        return InvalidKey;
    const unsigned created = ensureKeyDirectory(directory);
    if (created != Done)
        return created;
    const KeyLock keyLock(directory, lock);
    if (!keyLock.isObtained())
        return LockTimeout;
    try {
        FileTools::stringToFile(text + "\n", directory + "/" + mapType(type), FileTools::WriteReplace);
    } catch (const Exception& e) {
        traceFailure(e);
        return FileError;
    }
    return Done;
}

unsigned FileRegistry::get(const std::string& key, std::string& value) {
    std::string text;
    const unsigned code = getRaw(key, TypeString, text, true);
    if (code == Done)
        value = unescape(text, StringCharacters, StringCodes);
    return code;
}

unsigned FileRegistry::get(const std::string& key, std::list<std::string>& value) {
    std::string text;
    const unsigned code = getRaw(key, TypeList, text, true);
    if (code != Done)
        return code;
    value.clear();
    for (const std::string& element : StringSplitter::toList(text, ListSeparator, 0))
        value.push_back(unescape(element, ListCharacters, ListCodes));
    return Done;
}

unsigned FileRegistry::get(const std::string& key, long long& value, bool lock) {
    return getNumber(key, value, lock);
}

unsigned FileRegistry::get(const std::string& key, unsigned long long& value, bool lock) {
    return getNumber(key, value, lock);
}

unsigned FileRegistry::get(const std::string& key, double& value, bool lock) {
    return getNumber(key, value, lock);
}

unsigned FileRegistry::get(const std::string& key, unsigned int& value, bool lock) {
    return getNumber(key, value, lock);
}

unsigned FileRegistry::get(const std::string& key, int& value, bool lock) {
    return getNumber(key, value, lock);
}

unsigned FileRegistry::set(const std::string& key, const std::string& value) {
    return setRaw(key, TypeString, escape(value, StringCharacters, StringCodes), true);
}

unsigned FileRegistry::set(const std::string& key, const std::list<std::string>& value) {
    std::string text;
    for (const std::string& element : value) {
        text += escape(element, ListCharacters, ListCodes);
        text += ListSeparator;
    }
    return setRaw(key, TypeList, text, true);
}

unsigned FileRegistry::modify(const std::string& key, long long delta) {
    return addTo(key, delta);
}

unsigned FileRegistry::modify(const std::string& key, unsigned long long delta) {
    return addTo(key, delta);
}

unsigned FileRegistry::modify(const std::string& key, double delta) {
    return addTo(key, delta);
}

unsigned FileRegistry::modify(const std::string& key, unsigned int delta) {
    return addTo(key, delta);
}

unsigned FileRegistry::modify(const std::string& key, int delta) {
    return addTo(key, delta);
}

unsigned FileRegistry::removeKey(const std::string& key) {
    const std::string directory = keyDirectory(key);
    if (directory.empty())
        return InvalidKey;
    if (!DirTools::isDir(directory))
        return NoSuchKey;
    const unsigned contentsRemoved = removeDirContents(directory);
    const unsigned removed = removeDir(directory);
    const unsigned code = contentsRemoved != Done ? contentsRemoved : removed;
    // Another process may still be letting go of the directory.
    if (code == Done && DirTools::exists(directory))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return code;
}

unsigned FileRegistry::removeDir(const std::string& dir) {
    if (dir.empty())
        return InvalidKey;
    const KeyLock lock(dir, true);
    if (!lock.isObtained())
        return LockTimeout;
    try {
        DirTools::remove(dir);
    } catch (const Exception& e) {
        traceFailure(e);
        return FileError;
    }
    return Done;
}

unsigned FileRegistry::removeDirContents(const std::string& dir) {
    std::set<std::string> subDirs;
    try {
        subDirs = DirTools::getSubDirs(dir, "*");
    } catch (const DirTools::NoSuchDir& e) {
        traceFailure(e);
        return NoSuchKey;
    } catch (const Exception& e) {
        traceFailure(e);
        return FileError;
    }
    unsigned firstFailure = Done;
    for (const std::string& name : subDirs) {
        const std::string subDir = dir + "/" + name;
        const unsigned contentsRemoved = removeDirContents(subDir);
        const unsigned removed = removeDir(subDir);
        if (firstFailure == Done)
            firstFailure = contentsRemoved != Done ? contentsRemoved : removed;
    }
    return firstFailure;
}

unsigned FileRegistry::getSubKeys(const std::string& key, std::set<std::string>& subKeys) {
    // The empty key stands for the root here, so that the top-level keys can be listed.
    const std::string directory = key.empty() ? getRootDir() : keyDirectory(key);
    if (directory.empty())
        return InvalidKey;
    if (!DirTools::isDir(directory))
        return NoSuchKey;
    try {
        subKeys = DirTools::getSubDirs(directory, "*");
    } catch (const Exception& e) {
        traceFailure(e);
        return FileError;
    }
    return Done;
}

} // namespace ArdenoCorelib
