/*
 * Tests FileRegistry, a key-value store in the file system. Each backslash-separated key is a
 * directory below a root, and each value is a file named after its type, holding the value text
 * and one line end. The ScratchRegistry fixture gives each test its own root, and `registry /
 * path` names files below it. The tests cover type-name mapping, escaping of strings and lists,
 * the result codes of reads and writes, and the range and format checks of modify. They also cover
 * removal, clearing of private leftovers, how the root is chosen, keeping keys inside the root,
 * locking between processes, in-place rewrites and rollback of failed writes.
 */
#include "FileRegistry.h"

#include "FileSizeLimit.h"
#include "OtherProcess.h"
#include "ScopedVariable.h"
#include "ScratchRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// As the next test shows, this key is stored as the directory Resources/ConfigurationDir below the
// root.
const std::string Key = "Resources\\ConfigurationDir";

std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates parent directories first, so a test can plant files where the registry has not yet made
// key directories.
void writeFile(const std::string& file, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Every path below the directory, relative to it, in order.
std::vector<std::string> treeOf(const std::string& directory) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        paths.push_back(std::filesystem::relative(entry.path(), directory).string());
    // Sorted so that comparisons against the expected lists do not depend on directory iteration
    // order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

class FileRegistryTest : public ::testing::Test {
protected:
    ScratchRegistry registry;
};

// Codes 0 to 6 map to these names in this order. Codes outside that range give "[undef]". An
// unknown name, matched case-sensitively so "String" counts as unknown, gives 7, the first invalid
// code.
TEST_F(FileRegistryTest, TypeNamesMapBothWays) {
    const std::vector<std::string> names = {"string", "int32", "uint32", "int64", "uint64", "double", "list"};
    for (int type = 0; type < 7; ++type) {
        EXPECT_EQ(FileRegistry::mapType(type), names[static_cast<std::size_t>(type)]);
        EXPECT_EQ(FileRegistry::mapType(names[static_cast<std::size_t>(type)]), type);
    }
    EXPECT_EQ(FileRegistry::mapType(7), "[undef]");
    EXPECT_EQ(FileRegistry::mapType(-1), "[undef]");
    EXPECT_EQ(FileRegistry::mapType("String"), 7);
}

TEST_F(FileRegistryTest, AKeyIsADirectoryWithOneFilePerType) {
    // set with a string writes the string file, and setRaw with code 3 writes the int64 file; both
    // values live side by side in the same key directory.
    ASSERT_EQ(FileRegistry::set(Key, "/opt/x/conf").getCode(), FileRegistry::Done);
    ASSERT_EQ(FileRegistry::setRaw("Resources/ConfigurationDir", 3, "42", true).getCode(),
              FileRegistry::Done);
    EXPECT_EQ(contentOf(registry / "Resources/ConfigurationDir/string"), "/opt/x/conf\n");
    EXPECT_EQ(contentOf(registry / "Resources/ConfigurationDir/int64"), "42\n");

    std::string value;
    // Leading and trailing backslashes and "." parts are ignored, so this names the same key.
    EXPECT_EQ(FileRegistry::get("\\Resources\\.\\ConfigurationDir\\", value).getCode(), FileRegistry::Done);
    EXPECT_EQ(value, "/opt/x/conf");
    std::set<std::string> subKeys;
    EXPECT_EQ(FileRegistry::getSubKeys("Resources", subKeys).getCode(), FileRegistry::Done);
    EXPECT_EQ(subKeys, std::set<std::string>{"ConfigurationDir"});
}

// Only the single final '\n' is stripped, and a file without one is returned as it is. Both the
// locked (true) and unlocked (false) read are covered.
TEST_F(FileRegistryTest, ReadingRemovesOneLineEndOnly) {
    writeFile(registry / "k/string", "text\n\n");
    std::string raw;
    EXPECT_EQ(FileRegistry::getRaw("k", 0, raw, true).getCode(), FileRegistry::Done);
    EXPECT_EQ(raw, "text\n");
    writeFile(registry / "k/string", "no line end");
    EXPECT_EQ(FileRegistry::getRaw("k", 0, raw, false).getCode(), FileRegistry::Done);
    EXPECT_EQ(raw, "no line end");
}

// Control characters, quotes and backslashes are stored as backslash pairs, so every string stays
// on one line, and get turns them back. ';' is left bare in strings, since only list elements
// escape it.
TEST_F(FileRegistryTest, StringsAreStoredEscapedOnOneLine) {
    struct Case {
        std::string value;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"plain", "plain\n"},
        {"two\nlines", "two\\nlines\n"},
        {"\t\v\b\r\f\a", "\\t\\v\\b\\r\\f\\a\n"},
        {"\"double\" 'single'", "\\\"double\\\" \\'single\\'\n"},
        {"back\\slash", "back\\\\slash\n"},
        {"semi;colon", "semi;colon\n"},
        {"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(FileRegistry::set("s", c.value).getCode(), FileRegistry::Done);
        EXPECT_EQ(contentOf(registry / "s/string"), c.stored);
        std::string value = "unchanged";
        EXPECT_EQ(FileRegistry::get("s", value).getCode(), FileRegistry::Done);
        EXPECT_EQ(value, c.value);
    }
}

// Pairs that set never writes, such as "\0", "\:" and "\x", are kept as both characters when a
// string is read.
TEST_F(FileRegistryTest, UnescapingLeavesUnknownPairsAlone) {
    writeFile(registry / "s/string", "a\\0b\\:c\\x\n");
    std::string value;
    EXPECT_EQ(FileRegistry::get("s", value).getCode(), FileRegistry::Done);
    EXPECT_EQ(value, "a\\0b\\:c\\x");
}

// Each element is followed by ';', and a ';' inside an element becomes "\:", so {"a;b","c"} is
// stored as a\:b;c;. An empty list stores only the line end, while {""} stores ";", so the two
// stay distinct. A ':' already in an element is stored bare.
TEST_F(FileRegistryTest, ListElementsAreEscapedAndEachEndsInASemicolon) {
    struct Case {
        std::list<std::string> value;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {{"a;b", "c"}, "a\\:b;c;\n"},
        {{"a", "b"}, "a;b;\n"},
        {{}, "\n"},
        {{""}, ";\n"},
        {{"", "x", ""}, ";x;;\n"},
        {{"new\nline", "back\\slash:"}, "new\\nline;back\\\\slash:;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(FileRegistry::set("l", c.value).getCode(), FileRegistry::Done);
        EXPECT_EQ(contentOf(registry / "l/list"), c.stored);
        std::list<std::string> value = {"unchanged"};
        EXPECT_EQ(FileRegistry::get("l", value).getCode(), FileRegistry::Done);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(FileRegistryTest, ReadCodesTellTheFailuresApart) {
    ASSERT_EQ(FileRegistry::set("only-string", "x").getCode(), FileRegistry::Done);
    long long number = 7;
    // NoSuchType means the key directory exists but has no file of the requested type; NoSuchKey
    // means the directory is missing; an empty key is InvalidKey.
    EXPECT_EQ(FileRegistry::get("only-string", number, true).getCode(), FileRegistry::NoSuchType);
    EXPECT_EQ(FileRegistry::get("missing", number, true).getCode(), FileRegistry::NoSuchKey);
    EXPECT_EQ(FileRegistry::get("", number, true).getCode(), FileRegistry::InvalidKey);
    EXPECT_EQ(number, 7) << "left unchanged on failure";
    std::string raw = "unchanged";
    // Codes outside 0 to 6 give InvalidType for both raw reads and raw writes, and the output
    // argument is left as it was.
    EXPECT_EQ(FileRegistry::getRaw("only-string", 7, raw, true).getCode(), FileRegistry::InvalidType);
    EXPECT_EQ(FileRegistry::getRaw("only-string", -1, raw, true).getCode(), FileRegistry::InvalidType);
    EXPECT_EQ(FileRegistry::setRaw("only-string", 7, "x", true).getCode(), FileRegistry::InvalidType);
    EXPECT_EQ(FileRegistry::setRaw("", 0, "x", true).getCode(), FileRegistry::InvalidKey);
    EXPECT_EQ(raw, "unchanged");

    // The int32 value file is replaced by a dangling link; reading through it must be refused
    // rather than followed.
    ASSERT_EQ(::symlink((registry / "nowhere").c_str(), (registry / "only-string/int32").c_str()), 0);
    int dangling = 3;
    EXPECT_EQ(FileRegistry::get("only-string", dangling, true).getCode(), FileRegistry::InvalidKey)
        << "a link is refused";
    EXPECT_EQ(dangling, 3);
}

TEST_F(FileRegistryTest, WriteCodesTellTheFailuresApart) {
    writeFile(registry / "blocked", "a file where a key directory should be");
    // A plain file where a key directory belongs makes the key invalid, while a directory where
    // the value file belongs is a FileError.
    EXPECT_EQ(FileRegistry::set("blocked\\key", "x").getCode(), FileRegistry::InvalidKey);
    std::filesystem::create_directories(registry / "k/string");
    EXPECT_EQ(FileRegistry::set("k", "x").getCode(), FileRegistry::FileError);
}

// Each numeric get reads the file of its own type, so five values stored under one key do not
// collide, and each keeps its full range, e.g. -9000000000 beyond int32 and 4000000000 beyond
// int32 but within uint32.
TEST_F(FileRegistryTest, NumbersAreReadWithTheirOwnTypes) {
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeInt64, "-9000000000", true).getCode(),
              FileRegistry::Done);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeUInt64, "18000000000000000000", true).getCode(),
              0u);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeDouble, "2.5", true).getCode(), 0u);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeUInt32, "4000000000", true).getCode(), 0u);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeInt32, "-5", true).getCode(), 0u);
    long long int64 = 0;
    unsigned long long uint64 = 0;
    double floating = 0;
    unsigned int uint32 = 0;
    int int32 = 0;
    EXPECT_EQ(FileRegistry::get("n", int64, true).getCode(), 0u);
    EXPECT_EQ(FileRegistry::get("n", uint64, false).getCode(), 0u);
    EXPECT_EQ(FileRegistry::get("n", floating, true).getCode(), 0u);
    EXPECT_EQ(FileRegistry::get("n", uint32, true).getCode(), 0u);
    EXPECT_EQ(FileRegistry::get("n", int32, true).getCode(), 0u);
    EXPECT_EQ(int64, -9000000000LL);
    EXPECT_EQ(uint64, 18000000000000000000ULL);
    EXPECT_EQ(floating, 2.5);
    EXPECT_EQ(uint32, 4000000000u);
    EXPECT_EQ(int32, -5);
}

// modify picks the value file from the argument's type: long long adds to int64, int to int32,
// double to double, unsigned to uint32. Traced here: 10+5 gives 15, 1.5+1.25 gives 2.75, and 3+4
// gives 7.
TEST_F(FileRegistryTest, ModifyAddsToTheStoredNumberOfItsType) {
    EXPECT_EQ(FileRegistry::modify("counter", 5LL).getCode(), FileRegistry::Done);
    EXPECT_EQ(contentOf(registry / "counter/int64"), "5\n") << "a missing key starts from 0";
    ASSERT_EQ(FileRegistry::setRaw("counter", FileRegistry::TypeInt64, "10", true).getCode(), 0u);
    EXPECT_EQ(FileRegistry::modify("counter", 5LL).getCode(), FileRegistry::Done);
    EXPECT_EQ(contentOf(registry / "counter/int64"), "15\n");

    // The key holds only an int64 file, so an int32 modify finds no value of its type and writes
    // nothing.
    EXPECT_EQ(FileRegistry::modify("counter", 1).getCode(), FileRegistry::NoSuchType) << "no int32 file";
    EXPECT_FALSE(std::filesystem::exists(registry / "counter/int32")) << "nothing written";

    EXPECT_EQ(FileRegistry::modify("other", 1.5).getCode(), FileRegistry::Done);
    EXPECT_EQ(FileRegistry::modify("other", 1.25).getCode(), FileRegistry::Done);
    EXPECT_EQ(contentOf(registry / "other/double"), "2.75\n");

    EXPECT_EQ(FileRegistry::modify("unsigned", 3u).getCode(), FileRegistry::Done);
    EXPECT_EQ(FileRegistry::modify("unsigned", 4u).getCode(), FileRegistry::Done);
    EXPECT_EQ(contentOf(registry / "unsigned/uint32"), "7\n");
    EXPECT_EQ(FileRegistry::modify("", 1).getCode(), FileRegistry::InvalidKey);
}

// A sum is exact or refused, and so is a stored text that would be counted as another number.
TEST_F(FileRegistryTest, ModifyRefusesASumOutsideTheRangeAndAStoredTextThatIsNoNumber) {
    struct Row {
        int type;
        std::string stored;
        Outcome<> (*modify)();
        std::string cause;
    };
    // LLONG_MAX+1 and INT_MIN-1 overflow and 1e308+1e308 passes the largest double, so each is
    // refused. 0 plus 0ULL-1, the largest unsigned 64-bit value, fits exactly, and its empty cause
    // marks it as a success.
    const std::vector<Row> rows = {
        {FileRegistry::TypeInt64, std::to_string(LLONG_MAX), [] { return FileRegistry::modify("top", 1LL); },
         "the sum of the stored value 9223372036854775807 and 1 is outside the range of type int64"},
        {FileRegistry::TypeInt32, std::to_string(INT_MIN), [] { return FileRegistry::modify("top", -1); },
         "the sum of the stored value -2147483648 and -1 is outside the range of type int32"},
        {FileRegistry::TypeUInt64, "0", [] { return FileRegistry::modify("top", 0ULL - 1); }, ""},
        {FileRegistry::TypeDouble, "1e308", [] { return FileRegistry::modify("top", 1e308); },
         "is outside the range of type double"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_EQ(FileRegistry::setRaw("top", row.type, row.stored, true).getCode(), 0u);
        const Outcome<> added = row.modify();
        if (row.cause.empty()) {
            EXPECT_EQ(added.getCode(), FileRegistry::Done) << "no overflow: " << added.getCause();
            continue;
        }
        // A refused sum is a FileError whose cause names the stored value and the addend, and the
        // stored file keeps its old text.
        EXPECT_EQ(added.getCode(), FileRegistry::FileError);
        EXPECT_NE(added.getCause().find(row.cause), std::string::npos) << added.getCause();
        EXPECT_EQ(contentOf(registry / ("top/" + FileRegistry::mapType(row.type))), row.stored + "\n");
    }
    // Texts with a leading blank, trailing letters, a plus sign, leading zeros, "-0", nothing at
    // all or a fraction are all refused for int64; only the plain decimal form counts as a number.
    for (const std::string stored : {"abc", " 42", "12abc", "+5", "007", "-0", "", "1.5"}) {
        SCOPED_TRACE("[" + stored + "]");
        ASSERT_EQ(FileRegistry::setRaw("text", FileRegistry::TypeInt64, stored, true).getCode(), 0u);
        const Outcome<> added = FileRegistry::modify("text", 1LL);
        EXPECT_EQ(added.getCode(), FileRegistry::FileError);
        EXPECT_EQ(added.getCause(), "the stored value \"" + stored + "\" is not a number of type int64");
        EXPECT_EQ(contentOf(registry / "text/int64"), stored + "\n");
    }
}

// removeKey deletes the key's whole subtree, values and sub-keys included, and leaves sibling keys
// alone.
TEST_F(FileRegistryTest, RemoveKeyTakesValuesAndSubKeys) {
    ASSERT_EQ(FileRegistry::set("tree\\a\\b", "deep").getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("tree\\c", "x").getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("tree", "top").getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("kept", "y").getCode(), 0u);

    std::set<std::string> subKeys;
    ASSERT_EQ(FileRegistry::getSubKeys("tree", subKeys).getCode(), 0u);
    EXPECT_EQ(subKeys, (std::set<std::string>{"a", "c"}));

    EXPECT_EQ(FileRegistry::removeKey("tree").getCode(), FileRegistry::Done);
    EXPECT_FALSE(std::filesystem::exists(registry / "tree"));
    std::string value;
    EXPECT_EQ(FileRegistry::get("tree", value).getCode(), FileRegistry::NoSuchKey);
    EXPECT_EQ(FileRegistry::get("kept", value).getCode(), FileRegistry::Done);
    // Once the key is gone, a second removal and a listing both give NoSuchKey. The empty key is
    // invalid for removal but lists the root's sub-keys.
    EXPECT_EQ(FileRegistry::removeKey("tree").getCode(), FileRegistry::NoSuchKey);
    EXPECT_EQ(FileRegistry::getSubKeys("tree", subKeys).getCode(), FileRegistry::NoSuchKey);
    EXPECT_EQ(FileRegistry::removeKey("").getCode(), FileRegistry::InvalidKey);
    ASSERT_EQ(FileRegistry::getSubKeys("", subKeys).getCode(), FileRegistry::Done);
    EXPECT_EQ(subKeys, (std::set<std::string>{"kept"})) << "the empty key lists the root";
}

// What a killed remove and a killed first write leave under private names is no key, and goes at the
// next operation under the lock of the key that holds it.
TEST_F(FileRegistryTest, KeysLeftUnderPrivateNamesAreNotListedAndAreCleared) {
    ASSERT_EQ(FileRegistry::set("tree\\a", "x").getCode(), FileRegistry::Done);
    // Directories named ".<name>.<hex>.removed" and ".<name>.<hex>.new" are private leftovers and
    // are hidden from getSubKeys, while another dot name such as ".notes" is an ordinary sub-key.
    writeFile(registry / "tree/.b.0123456789abcdef.removed/string", "gone\n");
    writeFile(registry / "tree/.c.fedcba9876543210.new/d/int64", "1\n");
    std::filesystem::create_directories(registry / "tree/.notes");
    std::set<std::string> subKeys;
    ASSERT_EQ(FileRegistry::getSubKeys("tree", subKeys).getCode(), FileRegistry::Done);
    EXPECT_EQ(subKeys, (std::set<std::string>{".notes", "a"}));

    // Writing the key "tree" clears both leftovers below it but keeps ".notes".
    ASSERT_EQ(FileRegistry::set("tree", "top").getCode(), FileRegistry::Done);
    EXPECT_EQ(treeOf(registry / "tree"), (std::vector<std::string>{".notes", "a", "a/string", "string"}));
}

TEST_F(FileRegistryTest, DefaultRootAppliesUntilSetRootDir) {
    const std::string saved = FileRegistry::RootDir;
    // RootDir is static state shared by all tests, so it is saved here and restored at the end.
    // The variable is unset and EnvRootDirRead reset, so the default applies until setRootDir
    // replaces it.
    FileRegistry::RootDir = "/var/opt/ardeno/etc/freg";
    const ScopedVariable unset("ARDENO_FREG_DIR", std::nullopt);
    FileRegistry::EnvRootDirRead = false;
    EXPECT_EQ(FileRegistry::getRootDir(), "/var/opt/ardeno/etc/freg");
    FileRegistry::setRootDir(registry.root);
    EXPECT_EQ(FileRegistry::getRootDir(), registry.root);
    FileRegistry::RootDir = saved;
}

TEST_F(FileRegistryTest, TheEnvironmentOverrideWinsAndIsReadOnce) {
    const ScratchRegistry fromEnvironment;
    {
        const ScopedVariable variable("ARDENO_FREG_DIR", fromEnvironment.root);
        // Resetting EnvRootDirRead makes the next call read ARDENO_FREG_DIR again. While it is
        // set, it wins over setRootDir.
        FileRegistry::EnvRootDirRead = false;
        FileRegistry::setRootDir(registry.root);
        ASSERT_EQ(FileRegistry::set(Key, "from the environment").getCode(), 0u);
    }
    // The variable is out of scope here, but the root read from it stays in use because the flag
    // is still set.
    EXPECT_EQ(FileRegistry::getRootDir(), fromEnvironment.root) << "a later change is not seen";
    EXPECT_EQ(contentOf(fromEnvironment / "Resources/ConfigurationDir/string"), "from the environment\n");
    EXPECT_FALSE(std::filesystem::exists(registry / "Resources"));

    // After a reset, an empty variable counts as unset, and the root given by setRootDir applies
    // again.
    const ScopedVariable empty("ARDENO_FREG_DIR", "");
    FileRegistry::EnvRootDirRead = false;
    EXPECT_EQ(FileRegistry::getRootDir(), registry.root);
}

TEST_F(FileRegistryTest, KeysCannotReachOutsideTheRoot) {
    // The root sits three levels deep, so a key climbing with ".." would land in the scratch
    // directory rather than fail on the file system. The variable adds keys whose "$" part holds
    // "../../x".
    const ScratchRegistry nested("a/b/freg");
    const ScopedVariable upwards("QUORVEL_TEST_UPWARDS", "../../x");
    const std::vector<std::string> keys = {
        "Resources\\..\\..\\x",
        "..\\x",
        "..\\..\\x",
        "a\\..\\..\\x",
        "Resources\\..",
        "\\",
        ".",
        "$QUORVEL_TEST_UPWARDS",
        "Resources\\$QUORVEL_TEST_UPWARDS",
    };
    ASSERT_EQ(FileRegistry::set("Resources\\x", "inside").getCode(), 0u);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        std::string value;
        long long number = 0;
        std::set<std::string> subKeys;
        // Every operation refuses every one of these keys, including keys that resolve to the root
        // itself, such as "\\", "." and "Resources\\..".
        EXPECT_EQ(FileRegistry::set(key, "outside").getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::setRaw(key, 3, "1", false).getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::modify(key, 1LL).getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::get(key, value).getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::get(key, number, false).getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::getSubKeys(key, subKeys).getCode(), FileRegistry::InvalidKey);
        EXPECT_EQ(FileRegistry::removeKey(key).getCode(), FileRegistry::InvalidKey);
    }
    // Only the value written from inside exists; no refused key created a file or directory, above
    // the root or below it.
    const std::vector<std::string> expected = {
        "a", "a/b", "a/b/freg", "a/b/freg/Resources", "a/b/freg/Resources/x", "a/b/freg/Resources/x/string"};
    EXPECT_EQ(treeOf(nested.directory.path), expected);

    std::string value;
    // "Resources\\sub\\..\\x" resolves to Resources\\x, even though "sub" does not exist.
    EXPECT_EQ(FileRegistry::get("Resources\\sub\\..\\x", value).getCode(), FileRegistry::Done)
        << "a \"..\" that stays inside is fine";
    EXPECT_EQ(value, "inside");
}

// Eight forked children each add 1 to one int32 counter 500 times. A total of 4000 shows that no
// read-add-write of one process overwrote another's.
TEST_F(FileRegistryTest, ModifyLosesNoUpdateBetweenProcesses) {
    constexpr int Processes = 8;
    constexpr int Rounds = 500;
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < Rounds; ++i)
                failures += FileRegistry::modify("counter", 1).getCode() == FileRegistry::Done ? 0 : 1;
            ::_exit(std::min(failures, 255));
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed modify calls in one process";
    }
    int total = 0;
    EXPECT_EQ(FileRegistry::get("counter", total, true).getCode(), FileRegistry::Done);
    EXPECT_EQ(total, Processes * Rounds);
}

// Waits the full 10 s of the registry's lock wait.
TEST_F(FileRegistryTest, ALockHeldElsewhereMakesALockedReadGiveUp) {
    ASSERT_EQ(FileRegistry::set(Key, "value").getCode(), 0u);
    // Holds the lock of this key's directory for the rest of the test.
    const LockHeldElsewhere other(registry / "Resources/ConfigurationDir");

    std::string raw = "unchanged";
    EXPECT_EQ(FileRegistry::getRaw(Key, 0, raw, false).getCode(), FileRegistry::Done)
        << "an unlocked read goes ahead";
    EXPECT_EQ(raw, "value");
    raw = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    // A locked read waits at least LockWaitMs, then gives LockTimeout and leaves raw unchanged.
    EXPECT_EQ(FileRegistry::getRaw(Key, 0, raw, true).getCode(), FileRegistry::LockTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(FileRegistry::LockWaitMs));
    EXPECT_EQ(raw, "unchanged");
}

// A value file granted to a user in a key directory that user may not write is rewritten in place.
TEST_F(FileRegistryTest, AValueFileWritableWhereItsDirectoryIsNotIsRewrittenInPlace) {
    ASSERT_EQ(FileRegistry::set("Granted", "old").getCode(), FileRegistry::Done);
    const std::string file = registry / "Granted/string";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // With the key directory at 0555 and its value file at 0666, another user can write into the
    // file but cannot create or rename entries in the directory.
    ASSERT_EQ(::chmod(registry.directory.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((registry / "Granted").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The superuser may write anywhere: the grant is tried as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(FileRegistry::set("Granted", "new").getCode() == FileRegistry::Done &&
                        FileRegistry::set("Granted\\Sub", "x").getCode() == FileRegistry::FileError
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The same inode shows the content was rewritten into the existing file rather than replaced
    // by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contentOf(file), "new\n");
    EXPECT_EQ(treeOf(registry.root), (std::vector<std::string>{"Granted", "Granted/string"}));
    // Restores write permission so the scratch directory can be removed.
    ASSERT_EQ(::chmod((registry / "Granted").c_str(), 0755), 0);
}

TEST_F(FileRegistryTest, AFailedWriteTakesBackTheLevelsItMadeAndAKeyWithoutTheValueGetsNone) {
    ASSERT_EQ(FileRegistry::set("Kept\\Value", "old").getCode(), FileRegistry::Done);
    Outcome<> replaced;
    {
        // FileSizeLimit(0) makes every file write fail for as long as it is in scope.
        const FileSizeLimit limit(0);
        // The deep write must remove the levels New and Deeper that it created, and the failed
        // replacement must keep the old value.
        EXPECT_EQ(FileRegistry::set("Kept\\New\\Deeper", "x").getCode(), FileRegistry::FileError);
        replaced = FileRegistry::set("Kept\\Value", "new");
    }
    EXPECT_EQ(replaced.getCode(), FileRegistry::FileError);
    // The cause includes the errno of the failed write.
    EXPECT_NE(replaced.getCause().find("(errno=27: "), std::string::npos) << replaced.getCause();
    EXPECT_EQ(treeOf(registry.root), (std::vector<std::string>{"Kept", "Kept/Value", "Kept/Value/string"}));
    EXPECT_EQ(contentOf(registry / "Kept/Value/string"), "old\n");

    // Neither failing modify creates an int64 file: Kept holds only sub-keys, and Kept\\Value
    // holds only a string.
    EXPECT_EQ(FileRegistry::modify("Kept", 3LL).getCode(), FileRegistry::NoSuchType)
        << "holds sub-keys, no value";
    EXPECT_EQ(FileRegistry::modify("Kept\\Value", 1LL).getCode(), FileRegistry::NoSuchType)
        << "holds a string";
    EXPECT_EQ(treeOf(registry.root), (std::vector<std::string>{"Kept", "Kept/Value", "Kept/Value/string"}));
}

TEST_F(FileRegistryTest, TheRootIsCanonicalAndNeverEmpty) {
    ASSERT_EQ(FileRegistry::set("Key", "v").getCode(), FileRegistry::Done);
    std::string value;
    // A root with a trailing "/./" names the same directory and finds the stored key.
    FileRegistry::setRootDir(registry.root + "/./");
    EXPECT_EQ(FileRegistry::get("Key", value).getCode(), FileRegistry::Done);
    EXPECT_EQ(value, "v");
    // An empty root is InvalidKey for reads and writes, with its own cause.
    FileRegistry::setRootDir("");
    const Outcome<> emptyRoot = FileRegistry::get("Key", value);
    EXPECT_EQ(emptyRoot.getCode(), FileRegistry::InvalidKey);
    EXPECT_EQ(emptyRoot.getCause(), "the registry root is empty");
    EXPECT_EQ(FileRegistry::set("Key", "w").getCode(), FileRegistry::InvalidKey);
    // A missing root is NoSuchKey for a read but InvalidKey for a write, and it is never created.
    FileRegistry::setRootDir(registry / "missing");
    const Outcome<> missingRoot = FileRegistry::get("Key", value);
    EXPECT_EQ(missingRoot.getCode(), FileRegistry::NoSuchKey);
    EXPECT_EQ(missingRoot.getCause(), "the registry root \"" + (registry / "missing") + "\" does not exist");
    EXPECT_EQ(FileRegistry::set("Key", "w").getCode(), FileRegistry::InvalidKey);
    EXPECT_FALSE(std::filesystem::exists(registry / "missing"));
}

} // namespace
