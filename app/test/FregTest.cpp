// Runs the built freg command on a scratch registry and checks what it prints, returns and stores.
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "OtherProcess.h"
#include "ProcessLock.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Sets a kernel setting for its scope where the machine allows it, and restores it after.
class KernelSetting {
public:
    // Builds the path under /proc/sys from a dotless name, so "fs/protected_regular" becomes
    // "/proc/sys/fs/protected_regular". applied is true only when the current value could be read
    // and the new one written. A failed read skips the write through the short-circuit, so a
    // machine without the setting is left untouched and nothing is restored later.
    KernelSetting(const std::string& name, const std::string& value) : path("/proc/sys/" + name) {
        std::ifstream in(path);
        // Only the first whitespace-separated word of the setting is saved, and only that word is
        // written back by the destructor.
        applied = static_cast<bool>(in >> saved) && write(value);
    }
    // Copying is refused so that exactly one object restores the saved value when the scope ends.
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
    // Restores only what was changed: if the constructor's write failed, the old value is still in
    // place and nothing is written back.
    ~KernelSetting() {
        if (applied)
            write(saved);
    }

    // Public so that a test can skip itself when the setting could not be changed on this machine.
    bool applied = false;

private:
    // Opening with std::ofstream truncates the file, and the value is written followed by a
    // newline. flush() pushes the text to the kernel before the stream state is checked, so a
    // refused write shows up as a false result here instead of being lost in the destructor.
    bool write(const std::string& value) const {
        std::ofstream out(path);
        out << value << "\n";
        out.flush();
        return static_cast<bool>(out);
    }

    const std::string path;
    // Filled by the constructor's read. It is meaningful only when applied is true.
    std::string saved;
};

// The freg binary under test, found in a directory fixed at build time. Every run in this file
// starts it by this absolute path.
const std::string Freg = std::string(QUORVEL_COMMANDS_DIR) + "/freg";
// Far below the 10 s that a lock is waited for, and far above the start of a command on a busy machine.
constexpr std::chrono::seconds NoWait(5);

// Fixture giving each test a fresh scratch directory as the registry root. Its helpers start freg
// against that root and compare the printed text, the exit value and the files left on disk.
class FregTest : public testing::Test {
protected:
    // The registry's lock files of this root are removed with it.
    ~FregTest() override { ArdenoCorelibTest::ScratchRegistry::removeLockFiles(root.path); }

    // Puts "--root" and the scratch root in front of the arguments. ARDENO_FREG_DIR is pointed at
    // a path that does not exist, so a run that took its root from the variable instead of the
    // option would not reach this registry.
    ChildProcess::Result freg(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {Freg, "--root", root.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runCommand(command, {{"ARDENO_FREG_DIR", "/nonexistent-registry"}});
    }

    // The same as nobody, the superuser passing every permission check, with the file size limit
    // and the default action of SIGXFSZ.
    ChildProcess::Result fregAsNobody(const std::vector<std::string>& arguments,
                                      rlim_t fileSizeLimit = RLIM_INFINITY) const {
        std::vector<std::string> command = {Freg, "--root", root.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The lambda runs in the child before exec. command is captured by reference, which stays
        // valid because finish() waits for the child before this function returns.
        return ChildProcess([&command, fileSizeLimit] {
                   const rlimit limit{fileSizeLimit, fileSizeLimit};
                   // exec resets caught signals to their defaults but keeps ignored ones. Setting
                   // SIG_DFL here therefore guards against an ignored SIGXFSZ inherited from the
                   // test process.
                   std::signal(SIGXFSZ, SIG_DFL);
                   // The group is changed before the user, because once the process runs as nobody
                   // it may no longer change its group. Exit value 125 marks a failed setup,
                   // distinct from the 0, 1 and 4 the tests expect from freg.
                   if (::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0 ||
                       ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                       return 125;
                   ChildProcess::execute(command, {});
               })
            .finish();
    }

    // An "ERROR: " line is expected on standard error, any other text on standard output.
    void expectRun(const std::vector<std::string>& arguments, const std::string& text, int exitValue) const {
        // The runs go through freg(), so every expectation here is checked against the scratch
        // root.
        const ChildProcess::Result result = freg(arguments);
        // rfind with position 0 is a prefix test. For example, "ERROR: Unknown command 'put'; see
        // --help\n" must arrive on standard error with standard output empty. An empty text
        // expects both streams to be empty.
        const bool error = text.rfind("ERROR: ", 0) == 0;
        EXPECT_EQ(result.out, error ? "" : text);
        EXPECT_EQ(result.exitValue, exitValue);
        EXPECT_EQ(result.err, error ? text : "");
    }

    // Destroyed after the fixture's destructor body has run, so the lock files are removed while
    // the root still exists.
    TemporaryDirectory root;
};

// Every value type is written and read back through one key. Each row is checked both on disk and
// through get.
TEST_F(FregTest, SetThenGetEveryType) {
    struct Row {
        std::string type;
        std::vector<std::string> values;
        // The exact file content. For a string, a tab and a newline are stored as the escapes "\t"
        // and "\n", followed by one newline. For a list, each element ends in ";" and a ";" inside
        // an element is stored as "\:".
        std::string stored;
        // What get prints. Strings come back unescaped with a newline added, and lists print one
        // element per line, so an empty list prints nothing although its file holds a single
        // newline.
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"string", {"  /opt/x\tconf\n"}, "  /opt/x\\tconf\\n\n", "  /opt/x\tconf\n\n"},
        {"int32", {"-5"}, "-5\n", "-5\n"},
        {"uint32", {"4294967295"}, "4294967295\n", "4294967295\n"},
        {"int64", {"-9223372036854775808"}, "-9223372036854775808\n", "-9223372036854775808\n"},
        {"uint64", {"18446744073709551615"}, "18446744073709551615\n", "18446744073709551615\n"},
        {"double", {"2.5"}, "2.5\n", "2.5\n"},
        {"list", {"a;b", "c"}, "a\\:b;c;\n", "a;b\nc\n"},
        {"list", {}, "\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The same key is used in every row, so by the end of the loop it holds seven type files
        // (list is written twice).
        std::vector<std::string> set = {"set", "Resources\\Key", "--type", row.type};
        set.insert(set.end(), row.values.begin(), row.values.end());
        expectRun(set, "", 0);
        // The backslash in "Resources\Key" becomes a directory level, and each type has its own
        // file named after the type.
        EXPECT_EQ(readFile(root / ("Resources/Key/" + row.type)), row.stored);
        expectRun({"get", "Resources\\Key", "--type", row.type}, row.shown, 0);
    }
    // The root's only sub-key is listed without types, since Resources holds no values of its own.
    expectRun({"list"}, "Resources:\n", 0);
    // Key is shown with all seven types it now holds, in the order expected here.
    expectRun({"list", "Resources"}, "Key: string int32 uint32 int64 uint64 double list\n", 0);
}

// add on a missing key starts from zero: 0 + 5 = 5, then 5 - 2 = 3. remove then takes the whole
// key directory, and a later get reports the key as missing with exit value 1.
TEST_F(FregTest, AddCountsFromNothingAndRemoveTakesTheKey) {
    expectRun({"add", "Counters/runs", "5"}, "", 0);
    expectRun({"add", "Counters/runs", "-2"}, "", 0);
    expectRun({"get", "Counters/runs", "--type", "int64"}, "3\n", 0);
    expectRun({"remove", "Counters"}, "", 0);
    EXPECT_FALSE(std::filesystem::exists(root / "Counters"));
    expectRun({"get", "Counters/runs"}, "ERROR: No key \"Counters/runs\" in registry \"" + root.path + "\"\n",
              1);
}

// Four shell loops of 200 adds each run at the same time. Any add lost between reading and writing
// the counter would leave less than 4 × 200 = 800.
TEST_F(FregTest, ConcurrentAddsLoseNothing) {
    std::vector<std::unique_ptr<ChildProcess>> workers;
    // With sh -c, the words after the script become $0 and $1, here the freg path and the root.
    // "|| exit 1" stops a loop at the first failed add so that the failure shows in its exit
    // value.
    const std::string script = "for i in $(seq 200); do \"$0\" --root \"$1\" add Counter 1 || exit 1; done";
    for (int worker = 0; worker < 4; ++worker) {
        workers.push_back(
            std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", script, Freg, root.path},
                                           ChildProcess::Environment{{"ARDENO_FREG_DIR", std::nullopt}}));
    }
    for (const auto& worker : workers) {
        const ChildProcess::Result result = worker->finish();
        EXPECT_EQ(result.exitValue, 0) << result.out;
    }
    expectRun({"get", "Counter", "--type", "int64"}, "800\n", 0);
}

// Every refused command must print exactly one error line and change nothing. Missing keys and
// missing types end with exit value 1; bad keys, values, types and usage end with 4.
TEST_F(FregTest, ProblemsAreOneLineAndWriteNothing) {
    expectRun({"set", "Kept", "old"}, "", 0);
    const std::string where = "\" in registry \"" + root.path + "\"";
    // A name beside the root that nothing else uses.
    const std::string outside = std::filesystem::path(root.path).filename().string() + "-outside";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        int exitValue;
    };
    // The int32 rows include 2147483648, one above the largest int32, and blanks before, after and
    // inside a number. All of them must be refused instead of being trimmed or cut at the blank.
    const std::vector<Row> rows = {
        {"missing key", {"get", "Missing"}, "ERROR: No key \"Missing" + where + "\n", 1},
        {"missing type",
         {"get", "Kept", "--type", "int64"},
         "ERROR: No int64 value for key \"Kept" + where + "; it holds: string\n",
         1},
        {"key leaving the root",
         {"set", "Resources\\..\\..\\" + outside, "v"},
         "ERROR: Invalid key \"Resources\\..\\..\\" + outside + where + ": it leaves the registry\n",
         4},
        {"value not of the type",
         {"set", "Kept", "x", "--type", "int32"},
         "ERROR: \"x\" is not a valid int32 value\n",
         4},
        {"int32 out of range",
         {"set", "Kept", "2147483648", "--type", "int32"},
         "ERROR: \"2147483648\" is not a valid int32 value\n",
         4},
        {"int32 with a blank before",
         {"set", "Kept", " 42", "--type", "int32"},
         "ERROR: \" 42\" is not a valid int32 value\n",
         4},
        {"int64 with a blank after",
         {"set", "Kept", "42 ", "--type", "int64"},
         "ERROR: \"42 \" is not a valid int64 value\n",
         4},
        {"int64 with a blank inside",
         {"set", "Kept", "4 2", "--type", "int64"},
         "ERROR: \"4 2\" is not a valid int64 value\n",
         4},
        {"int32 with a blank inside",
         {"set", "Kept", "4 2", "--type", "int32"},
         "ERROR: \"4 2\" is not a valid int32 value\n",
         4},
        {"amount not a number", {"add", "Kept", "1.5"}, "ERROR: \"1.5\" is not a valid int64 value\n", 4},
        {"unknown type", {"get", "Kept", "--type", "text"}, "ERROR: Unknown value type 'text'\n", 4},
        {"unknown command", {"put", "Kept"}, "ERROR: Unknown command 'put'; see --help\n", 4},
        {"missing words", {"set", "Kept"}, "ERROR: Usage: freg set KEY VALUE [--type TYPE]\n", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRun(row.arguments, row.out, row.exitValue);
    }
    // Kept still holds the value from the first set, although several rows tried to overwrite it.
    EXPECT_EQ(readFile(root / "Kept/string"), "old\n");
    // The key that tried to leave the root created nothing beside it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root.path).parent_path() / outside));
    // The root holds exactly one entry, so no refused command left a directory behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 1)
        << "only Kept was written";
}

// Checks that values and keys starting with "-", empty values, quotes and backslashes reach the
// registry unchanged. It also checks that "--" ends option parsing and that --type may stand
// before or after the command.
TEST_F(FregTest, WordsAfterTheCommandArriveAsTyped) {
    struct Row {
        std::vector<std::string> set; // the words after "set"
        std::string key;
        std::string shown;
    };
    // "-5" with --type int64 is taken as a value without a "--". "--" is needed before "-Key" and
    // before "-f ...", so that these words are not read as options.
    const std::vector<Row> rows = {
        {{"Jobs\\0", "v"}, "Jobs\\0", "v\n"},
        {{"Path", "C:\\temp\\"}, "Path", "C:\\temp\\\n"},
        {{"Port", "PORT=8080"}, "Port", "PORT=8080\n"},
        {{"Arguments", "--", "-f /var/data/PollCollector*.data"},
         "Arguments",
         "-f /var/data/PollCollector*.data\n"},
        {{"--", "-Key", "-"}, "-Key", "-\n"},
        {{"Empty", ""}, "Empty", "\n"},
        {{"Quoted", "\"q\""}, "Quoted", "\"q\"\n"},
        {{"Counter", "-5", "--type", "int64"}, "Counter", "-5\n"},
        {{"--type", "list", "Elements", "--", "-a", "b=c"}, "Elements", "-a\nb=c\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        std::vector<std::string> set = {"set"};
        set.insert(set.end(), row.set.begin(), row.set.end());
        expectRun(set, "", 0);
        const bool listed = row.key == "Elements";
        const bool counted = row.key == "Counter";
        // The type is picked by key so that the int64 and list rows are read back in their own
        // type. "--" before the key lets "-Key" be read as a key and not as an option.
        expectRun({"--type",
                   listed    ? "list"
                   : counted ? "int64"
                             : "string",
                   "get", "--", row.key},
                  row.shown, 0);
    }
    // "Jobs\0" is split at the backslash into Jobs and 0, not read as an escape.
    EXPECT_TRUE(std::filesystem::exists(root / "Jobs/0/string")) << "a backslash separates the key's names";
}

// Each malformed command line must end with exit value 4 and one error line before any key is
// touched. The rows cover a missing option argument, unknown long and short options, an
// argument-taking short option inside a bundle, and options given twice.
TEST_F(FregTest, OptionErrorsEndTheRunBeforeAnythingIsWritten) {
    struct Row {
        std::vector<std::string> command;
        std::string out;
    };
    // The last two rows show that --type and -t count as the same option, and that the error names
    // the option as spelled at its second use.
    const std::vector<Row> rows = {
        {{Freg, "set", "Key", "v", "--root"}, "ERROR: Missing argument to 'root' option\n"},
        {{Freg, "set", "Key", "v", "--type"}, "ERROR: Missing argument to 'type' option\n"},
        {{Freg, "--bogus", "set", "Key", "v"}, "ERROR: Unknown option 'bogus'\n"},
        {{Freg, "set", "Key", "-v"}, "ERROR: Unknown option 'v'\n"},
        {{Freg, "set", "Key", "v", "--type", "text"}, "ERROR: Unknown value type 'text'\n"},
        {{Freg, "-tr", "x", "set", "Key", "v"},
         "ERROR: Option 't' requires argument but is located inside an options token\n"},
        {{Freg, "--root", root.path, "set", "Key", "v", "--root", "/elsewhere"},
         "ERROR: Option 'root' is given more than once\n"},
        {{Freg, "-t", "int64", "set", "Key", "5", "--type", "string"},
         "ERROR: Option 'type' is given more than once\n"},
        {{Freg, "--type", "int64", "set", "Key", "5", "-t", "int64"},
         "ERROR: Option 't' is given more than once\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        // The root comes from ARDENO_FREG_DIR here, not from --root, so a command that got past
        // its options would write into the scratch root that the final count checks.
        const ChildProcess::Result result =
            runCommand(row.command, {{"ARDENO_FREG_DIR", root.path}, {"ARDENO_FREG", std::nullopt}});
        EXPECT_EQ(result.err, row.out);
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0) << "nothing was written";
}

// Without --root, the root is taken from ARDENO_FREG_DIR, and set writes there as it would with
// the option.
TEST_F(FregTest, RootComesFromTheEnvironmentWithoutTheOption) {
    const ChildProcess::Result result = runCommand(
        {Freg, "set", "Key", "value"}, {{"ARDENO_FREG_DIR", root.path}, {"ARDENO_FREG", std::nullopt}});
    EXPECT_EQ(result.exitValue, 0) << result.out;
    EXPECT_EQ(readFile(root / "Key/string"), "value\n");
}

// A root that is empty, missing or no directory is refused before anything is touched, by every
// command alike; the message names it.
TEST_F(FregTest, AnEmptyOrMissingRootIsRefused) {
    // The pid makes the key unique to this run, so the existence checks at the end cannot be
    // fooled by leftovers of another run.
    const std::string key = "quorvel-freg-test-" + std::to_string(::getpid());
    const std::string missing = root / "missing";
    // A regular file inside the root serves as a root that is not a directory. errno 20 in its row
    // is ENOTDIR.
    writeFile(root / "file", "");
    struct Row {
        const char* name;
        std::vector<std::string> command;
        ChildProcess::Environment environment;
        std::string out;
        int exitValue;
    };
    const std::vector<Row> rows = {
        {"empty option",
         {Freg, "--root", "", "remove", key},
         {{"ARDENO_FREG_DIR", std::nullopt}},
         "ERROR: No usable registry: the registry root is empty\n",
         4},
        {"empty variables",
         {Freg, "set", key, "v"},
         {{"ARDENO_FREG_DIR", ""}, {"ARDENO_FREG", ""}},
         "ERROR: No usable registry: the registry root is empty\n",
         4},
        {"empty root listed",
         {Freg, "--root", "", "list"},
         {},
         "ERROR: No usable registry: the registry root is empty\n",
         4},
        {"missing root listed",
         {Freg, "--root", missing, "list"},
         {},
         "ERROR: No usable registry: the registry root \"" + missing + "\" does not exist\n",
         4},
        {"missing root read",
         {Freg, "--root", missing, "get", key},
         {},
         "ERROR: No usable registry: the registry root \"" + missing + "\" does not exist\n",
         4},
        {"missing root removed",
         {Freg, "--root", missing, "remove", key},
         {},
         "ERROR: No usable registry: the registry root \"" + missing + "\" does not exist\n",
         4},
        {"missing root counted",
         {Freg, "--root", missing, "add", key, "1"},
         {},
         "ERROR: No usable registry: the registry root \"" + missing + "\" does not exist\n",
         4},
        {"file as root",
         {Freg, "--root", root / "file", "get", key},
         {},
         "ERROR: No usable registry: Cannot open directory \"" + root / "file" +
             "\" (errno=20: Not a directory)\n",
         4},
        {"missing root written",
         {Freg, "--root", missing, "set", key, "v"},
         {},
         "ERROR: No usable registry: the registry root \"" + missing + "\" does not exist\n",
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChildProcess::Result result = runCommand(row.command, row.environment);
        // Standard output and standard error are joined, so the message is accepted on either
        // stream as long as nothing else is printed.
        EXPECT_EQ(result.out + result.err, row.out);
        EXPECT_EQ(result.exitValue, row.exitValue);
    }
    // An empty root must not fall back to "/" or to the working directory, and a set against a
    // missing root must not create it.
    EXPECT_FALSE(std::filesystem::exists("/" + key));
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Nothing outside the root is read, written or removed through a link planted inside it.
TEST_F(FregTest, LinksInsideTheRootAreNeverFollowed) {
    // Holds files named like value types and a sub-key x, so a followed link would find readable
    // values and a removable tree.
    const TemporaryDirectory outside;
    writeFile(outside / "string", "secret\n");
    writeFile(outside / "int64", "41\n");
    std::filesystem::create_directories(outside / "x");
    writeFile(outside / "x/string", "kept\n");
    // Records every path and regular-file content under outside. Comparing the text before and
    // after shows any read that changed access, any write and any removal.
    const auto sentinel = [&outside] {
        std::ostringstream tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.path)) {
            tree << entry.path().string() << "=" << (entry.is_regular_file() ? readFile(entry.path()) : "")
                 << ";";
        }
        return tree.str();
    };
    const std::string before = sentinel();
    // One link stands for a whole key, one sits two levels down inside a key, and one replaces a
    // value file.
    std::filesystem::create_directory_symlink(outside.path, root / "link");
    std::filesystem::create_directories(root / "Key/sub");
    std::filesystem::create_directory_symlink(outside.path, root / "Key/sub/inner");
    std::filesystem::create_symlink(outside / "string", root / "Key/string");

    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"remove", "link"},
             {"get", "link"},
             {"get", "link\\x"},
             {"set", "link\\x", "v"},
             {"set", "link\\new\\deeper", "v"},
             {"add", "link", "1"},
             {"list", "link"},
             {"get", "Key"},
             {"set", "Key", "v"},
         }) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const ChildProcess::Result result = freg(arguments);
        EXPECT_EQ(result.exitValue, 4);
        // The error must name the link by its path under the root, followed by the fixed refusal
        // text.
        EXPECT_NE(result.err.find(": \"" + root.path + "/"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("\" is a symbolic link, which is not followed\n"), std::string::npos)
            << result.err;
    }
    // remove of Key succeeds although Key contains links. The final sentinel check shows that only
    // the links were removed and none of their targets.
    expectRun({"remove", "Key"}, "", 0);
    EXPECT_FALSE(std::filesystem::exists(root / "Key"));
    EXPECT_EQ(sentinel(), before);
}

// Four spellings of one root share the keys' locks.
TEST_F(FregTest, ConcurrentAddsThroughEverySpellingOfTheRootLoseNothing) {
    const TemporaryDirectory links;
    std::filesystem::create_directory_symlink(root.path, links / "registry");
    const std::string name = std::filesystem::path(root.path).filename().string();
    const std::vector<std::string> spellings = {root.path, root.path + "/", root.path + "/../" + name,
                                                links / "registry"};
    // 4 spellings × 40 adds must give 160. If each spelling had its own lock, concurrent adds
    // through different spellings could overwrite each other and the count would come out lower.
    const std::string script = "for i in $(seq 40); do \"$0\" --root \"$1\" add Counter 1 || exit 1; done";
    std::vector<std::unique_ptr<ChildProcess>> workers;
    for (const std::string& spelling : spellings) {
        workers.push_back(
            std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", script, Freg, spelling},
                                           ChildProcess::Environment{{"ARDENO_FREG_DIR", std::nullopt}}));
    }
    for (const auto& worker : workers) {
        const ChildProcess::Result result = worker->finish();
        EXPECT_EQ(result.exitValue, 0) << result.out;
    }
    expectRun({"get", "Counter", "--type", "int64"}, "160\n", 0);
}

TEST_F(FregTest, AKeyTooLongForItsLockFileIsRefusedAtOnce) {
    // "Long\" plus 300 letters gives a key whose lock file name cannot be formed.
    const std::string key = "Long\\" + std::string(300, 'k');
    const auto start = std::chrono::steady_clock::now();
    expectRun({"set", key, "v"},
              "ERROR: Invalid key \"" + key + "\" in registry \"" + root.path +
                  "\": the key is too long for the name of its lock file\n",
              4);
    // The refusal must come well within NoWait, that is, without waiting on any lock. The root
    // must stay empty.
    EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0) << "nothing created";
}

TEST_F(FregTest, AFailedWriteLeavesTheKeyAsItWas) {
    // In the shell, "trap - XFSZ" restores the default action of the signal and "ulimit -f 0"
    // forbids any file data, so freg's first write of data fails. The C++ literal "New\\\\Counter"
    // reaches the shell as New\\Counter, which the unquoted shell word turns into New\Counter.
    // exec makes freg's exit value the shell's.
    const std::string script = "trap - XFSZ; ulimit -f 0; exec \"$0\" --root \"$1\" add New\\\\Counter 1";
    const ChildProcess::Result failed =
        runCommand({"/bin/sh", "-c", script, Freg, root.path}, {{"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(failed.exitValue, 4);
    EXPECT_EQ(failed.err.rfind("ERROR: Cannot add to the int64 value of key \"New\\Counter\"", 0), 0u)
        << failed.err;
    // The key's directory, created for the write, must be gone after the failure, so the root is
    // as it was.
    EXPECT_FALSE(std::filesystem::exists(root / "New")) << "the levels the write made are taken back";

    // Without the file size limit, the same add works from zero: 0 + 1 = 1.
    expectRun({"add", "New\\Counter", "1"}, "", 0);
    expectRun({"get", "New\\Counter", "--type", "int64"}, "1\n", 0);
    // A key without a value of the type gets none, also when it holds no value at all.
    std::filesystem::create_directories(root / "Empty");
    // An existing key with no values is not counted from zero, unlike a missing key. The add fails
    // with exit value 1 and writes no int64 file.
    const ChildProcess::Result empty = freg({"add", "Empty", "2"});
    EXPECT_EQ(empty.out + empty.err,
              "ERROR: No int64 value for key \"Empty\" in registry \"" + root.path + "\"\n");
    EXPECT_EQ(empty.exitValue, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "Empty"), {}), 0);
}

// A reader that may not write the key directory has only the lock file in "/tmp" to rely on.
TEST_F(FregTest, ALockFileThatCannotBeUsedIsNamedWithoutWaiting) {
    expectRun({"set", "Planted", "old"}, "", 0);
    // Lets nobody enter the root and read the key, but not write in it.
    ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    const std::string lockFile = ArdenoCorelibTest::ScratchRegistry::lockFileOf(root / "Planted");
    std::filesystem::remove(lockFile);
    // A FIFO replaces the lock file, so the lock file cannot be used normally. The run must fail
    // at once, naming the lock file, instead of hanging on it.
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const ChildProcess::Result result = fregAsNobody({"get", "Planted"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait);
    EXPECT_EQ(result.exitValue, 4);
    EXPECT_EQ(result.err.rfind("ERROR: Cannot take the lock of key \"Planted\" in registry \"" + root.path +
                                   "\": Cannot open lock file \"" + lockFile + "\"",
                               0),
              0u)
        << result.err;
}

// A lock file that another user made, in sticky, world-writable "/tmp", stays usable by the superuser
// where the kernel protects such files.
TEST_F(FregTest, ALockFileOfAnotherUserServesEverybody) {
    // Sets the kernel's protection of regular files in sticky directories to its strictest value.
    // The test is skipped where the setting cannot be changed.
    const KernelSetting protectedFiles("fs/protected_regular", "2");
    if (!protectedFiles.applied)
        GTEST_SKIP() << "fs.protected_regular cannot be set on this machine";
    ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    expectRun({"set", "Shared", "old"}, "", 0);
    const std::string lockFile = ArdenoCorelibTest::ScratchRegistry::lockFileOf(root / "Shared");
    // Removing the lock file makes the nobody run below create it, so the lock file belongs to
    // another user when the superuser uses it next.
    std::filesystem::remove(lockFile);

    const ChildProcess::Result other = fregAsNobody({"get", "Shared"});
    EXPECT_EQ(other.out, "old\n") << other.err;
    struct stat made {};
    ASSERT_EQ(::stat(lockFile.c_str(), &made), 0);
    // The lock file is owned by nobody, and its mode must be exactly 0622: read and write for the
    // owner, write only for group and others.
    ASSERT_EQ(made.st_uid, Nobody);
    EXPECT_EQ(made.st_mode & 07777, 0622u);

    // The superuser then reads, writes and adds through that lock file without error. The add uses
    // another key, whose lock file is a different one.
    expectRun({"get", "Shared"}, "old\n", 0);
    expectRun({"set", "Shared", "new"}, "", 0);
    expectRun({"add", "Counter", "1"}, "", 0);
    EXPECT_EQ(readFile(root / "Shared/string"), "new\n");
}

// A value file that nobody may write in a key directory nobody may not is rewritten in place; a write
// cut short puts the old value back before the failure is reported.
TEST_F(FregTest, AnInPlaceRewriteCutShortKeepsTheOldValue) {
    // 100000 bytes plus the newline is well above the 51200-byte file size limit given below.
    const std::string old(100000, 'O');
    expectRun({"set", "Granted", old}, "", 0);
    ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    // A key directory with mode 0555 lets nobody make no new file beside the value. The value file
    // with mode 0666 still lets nobody write it, so the only way to write is in place.
    ASSERT_EQ(::chmod((root / "Granted").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((root / "Granted/string").c_str(), 0666), 0);

    // The new value of 100001 bytes crosses the 51200-byte limit partway through. The report must
    // carry errno 27 (EFBIG), and the file must again hold the old value.
    const ChildProcess::Result cut = fregAsNobody({"set", "Granted", std::string(100000, 'N')}, 51200);
    EXPECT_EQ(cut.exitValue, 4) << cut.out << cut.err;
    EXPECT_NE((cut.out + cut.err).find("(errno=27: File too large)"), std::string::npos)
        << cut.out << cut.err;
    EXPECT_EQ(readFile(root / "Granted/string"), old + "\n");
    expectRun({"get", "Granted"}, old + "\n", 0);

    // "short\n" is 6 bytes and fits the limit. The file must hold exactly that afterwards, so the
    // rest of the old 100001 bytes is cut away.
    const ChildProcess::Result shorter = fregAsNobody({"set", "Granted", "short"}, 51200);
    EXPECT_EQ(shorter.exitValue, 0) << shorter.out << shorter.err;
    EXPECT_EQ(readFile(root / "Granted/string"), "short\n");
    // The key directory gets its write permission back before the scratch root is removed.
    ASSERT_EQ(::chmod((root / "Granted").c_str(), 0755), 0);
}

// add and set store the number asked for or refuse, leaving the value as it was.
TEST_F(FregTest, NumbersAreExactOrRefused) {
    const std::string where = "\" in registry \"" + root.path + "\": ";
    std::filesystem::create_directories(root / "Counter");
    // Each stored text is one that add cannot count from. "abc", " 42" and "12abc" are not clean
    // numbers, and 9223372036854775807 is the largest int64, so adding 1 would overflow. Every
    // case must fail with exit value 4, name the stored text, and leave the file unchanged.
    for (const std::string stored : {"abc", " 42", "12abc", "9223372036854775807"}) {
        SCOPED_TRACE(stored);
        writeFile(root / "Counter/int64", stored + "\n");
        const ChildProcess::Result result = freg({"add", "Counter", "1"});
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ((result.out + result.err)
                      .rfind("ERROR: Cannot add to the int64 value of key \"Counter" + where, 0),
                  0u)
            << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(stored), std::string::npos) << "names the stored text";
        EXPECT_EQ(readFile(root / "Counter/int64"), stored + "\n");
    }
    struct Row {
        std::string value;
        std::string stored;
    };
    // Each typed double would be stored as a different text, so set refuses it and shows both
    // forms. For example, 0.1234567890123456789 would be stored as "0.12345678901235" and 4e-15 as
    // "0".
    for (const Row& row : std::vector<Row>{{"4e-15", "0"},
                                           {"6.02e-13", "0.0000000000006"},
                                           {"0.1234567890123456789", "0.12345678901235"}}) {
        SCOPED_TRACE(row.value);
        expectRun({"--type", "double", "set", "D", row.value},
                  "ERROR: \"" + row.value + "\" is not a valid double value (it would be stored as \"" +
                      row.stored + "\")\n",
                  4);
    }
    // None of the refused doubles created the key.
    EXPECT_FALSE(std::filesystem::exists(root / "D"));
}

// A double is stored only when its stored text is the decimal typed, and the text get prints sets
// the same value again, the largest and the lowest double among them.
TEST_F(FregTest, DoublesAreStoredAsTheDecimalTypedAndReadBackAsStored) {
    struct Row {
        std::string value;
        std::string stored;
        bool taken;
    };
    // Refused rows would change the typed value: 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it would become 9007199254740992. 1e400 would become the largest finite
    // double. Taken rows include "1e3" and "-0", whose stored texts "1000" and "0" differ in
    // spelling but not in decimal value.
    const std::vector<Row> rows = {
        {"9007199254740993", "9.007199254740992e+15", false},
        {"0.30000000000000001", "0.3", false},
        {"1e23", "9.999999999999999e+22", false},
        {"123456789.123456789", "123456789.12345679104328", false},
        {"1e400", "1.797693134862316e+308", false},
        {"5e-324", "4.940656458412465e-324", false},
        {"9007199254740992", "9.007199254740992e+15", true},
        {"123456789.12345679104328", "123456789.12345679104328", true},
        {"1.797693134862316e+308", "1.797693134862316e+308", true},
        {"-1.797693134862316e+308", "-1.797693134862316e+308", true},
        {"4.940656458412465e-324", "4.940656458412465e-324", true},
        {"0.1", "0.1", true},
        {"1e3", "1000", true},
        {"-0", "0", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        if (!row.taken) {
            expectRun({"--type", "double", "set", "Refused", "--", row.value},
                      "ERROR: \"" + row.value + "\" is not a valid double value (it would be stored as \"" +
                          row.stored + "\")\n",
                      4);
            continue;
        }
        // Set, read the file, get, set the printed text again, and read once more. This checks
        // that the stored text reproduces itself.
        expectRun({"--type", "double", "set", "D", "--", row.value}, "", 0);
        EXPECT_EQ(readFile(root / "D/double"), row.stored + "\n");
        expectRun({"--type", "double", "get", "D"}, row.stored + "\n", 0);
        expectRun({"--type", "double", "set", "D", "--", row.stored}, "", 0);
        EXPECT_EQ(readFile(root / "D/double"), row.stored + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(root / "Refused"));
}

// A remove that cannot have the lock of every key it would remove removes nothing, and names the key.
TEST_F(FregTest, RemoveTakesEveryLockBeforeItRemovesAnything) {
    expectRun({"set", "A\\B", "b"}, "", 0);
    expectRun({"set", "A\\C", "c"}, "", 0);
    // A sub-key named with 240 letters makes "A\xxx..." too long for a lock file name. remove of A
    // must refuse the whole key, naming that sub-key, while the other sub-keys are still there.
    const std::string longName(240, 'x');
    std::filesystem::create_directories(root / ("A/" + longName));
    expectRun({"remove", "A"},
              "ERROR: Invalid key \"A\" in registry \"" + root.path + "\": the key \"A\\" + longName +
                  "\" is too long for the name of its lock file\n",
              4);
    // With the long sub-key gone, the next step tests only the busy lock.
    std::filesystem::remove(root / ("A/" + longName));

    // Holds the lock of A\B from elsewhere for the rest of the test. remove of A must fail, naming
    // A\B as busy, and leave both B and C with their values.
    const ArdenoCorelibTest::LockHeldElsewhere holder(root / "A/B");
    const ChildProcess::Result busy = freg({"remove", "A"});
    EXPECT_EQ(busy.exitValue, 4);
    EXPECT_EQ((busy.out + busy.err)
                  .rfind("ERROR: Cannot take the lock of key \"A\" in registry \"" + root.path +
                             "\": the key \"A\\B\" is busy: Lock file \"",
                         0),
              0u)
        << busy.out << busy.err;
    EXPECT_EQ(readFile(root / "A/B/string"), "b\n");
    EXPECT_EQ(readFile(root / "A/C/string"), "c\n");
}

// A set waiting on a busy key is interrupted with SIGINT. It must exit with 4 and the interruption
// message, and the key must keep its old value.
TEST_F(FregTest, ASignalEndsTheWaitForABusyKeyAndNothingIsWritten) {
    expectRun({"set", "A\\B", "old"}, "", 0);
    const std::string keyDirectory = root / "A/B";
    const ArdenoCorelibTest::LockHeldElsewhere holder(keyDirectory);

    ChildProcess waiting({Freg, "--root", root.path, "set", "A\\B", "new"},
                         {{"ARDENO_FREG_DIR", "/nonexistent-registry"}});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string lockFile = ArdenoCorelib::ProcessLock::lockFilePath(keyDirectory);
    // Polls until the waiting child has the lock file open, which shows it has reached the wait,
    // or until 60 seconds pass. The signal is sent in either case.
    while (waiting.descriptorsOn(lockFile) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    waiting.sendSignal(SIGINT);
    const ChildProcess::Result stopped = waiting.finish();
    EXPECT_EQ(stopped.exitValue, 4);
    EXPECT_NE(stopped.err.find("Interrupted while waiting for lock file \"" + lockFile + "\""),
              std::string::npos)
        << stopped.out << stopped.err;
    EXPECT_EQ(readFile(root / "A/B/string"), "old\n");
}

TEST_F(FregTest, KeysAreNotExpandedFromTheEnvironment) {
    // Each key contains a form that environment expansion would change, so set refuses it with
    // exit value 4.
    for (const std::string key : {"$HOME", "%HOME%", "x$PATH"}) {
        SCOPED_TRACE(key);
        const ChildProcess::Result result = freg({"set", key, "v"});
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ((result.out + result.err).rfind("ERROR: Key \"" + key + "\" would be expanded to \"", 0),
                  0u)
            << result.out << result.err;
    }
    // "$$" would become a single "$", so even a key naming no variable is refused when expansion
    // would change it.
    expectRun({"set", "Price$$USD", "v"},
              "ERROR: Key \"Price$$USD\" would be expanded to \"Price$USD\"; keys are taken as typed\n", 4);
    // No refused key left anything in the root.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0) << "nothing was written";
}

// list looks at the entries without reading a value, and shows what is not a value as such.
TEST_F(FregTest, ListShowsEntriesAsTheyAre) {
    expectRun({"set", "Keys\\Odd", "v"}, "", 0);
    std::filesystem::remove(root / "Keys/Odd/string");
    // Odd gets a symbolic link as its string file and a FIFO as its int64 file. list must name
    // both as "not a regular file" without following the link or opening the FIFO.
    std::filesystem::create_symlink("/etc/hostname", root / "Keys/Odd/string");
    ASSERT_EQ(::mkfifo((root / "Keys/Odd/int64").c_str(), 0666), 0);
    expectRun({"set", "Keys\\Big", "v"}, "", 0);
    // A 1 GiB value file: list must show it without reading it.
    std::filesystem::resize_file(root / "Keys/Big/string", 1ULL << 30);
    // A newline in a directory name must come out escaped as "\n", so the listing stays one line
    // per sub-key.
    std::filesystem::create_directories(root / "Keys/Line\nFeed");
    std::filesystem::create_directories(root / "Keys/Closed");
    ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    // Closed can be entered only by its owner, so a run as nobody cannot read it.
    ASSERT_EQ(::chmod((root / "Keys/Closed").c_str(), 0700), 0);

    expectRun(
        {"list", "Keys"},
        "Big: string\nClosed:\nLine\\nFeed:\nOdd: string (not a regular file) int64 (not a regular file)\n",
        0);
    // As nobody the listing still succeeds with exit value 0. Closed is shown with its reason,
    // errno 13, in place of its types.
    const ChildProcess::Result other = fregAsNobody({"list", "Keys"});
    EXPECT_EQ(other.exitValue, 0) << other.out << other.err;
    EXPECT_NE(other.out.find("\nClosed: (cannot be read: "), std::string::npos) << other.out;
    EXPECT_NE(other.out.find("(errno=13: Permission denied))\n"), std::string::npos) << other.out;

    // Nobody may not remove the root's directories, so the remove fails with exit value 4 and
    // Big's value survives.
    const ChildProcess::Result removal = fregAsNobody({"remove", "Keys"});
    EXPECT_EQ(removal.exitValue, 4);
    EXPECT_EQ((removal.out + removal.err).rfind("ERROR: Cannot remove key \"Keys\" in registry \"", 0), 0u)
        << removal.out << removal.err;
    EXPECT_TRUE(std::filesystem::exists(root / "Keys/Big/string"));
}

// The new files of writes that were killed are removed by the next write of the key.
TEST_F(FregTest, AWriteRemovesTheNewFilesOfKilledWrites) {
    expectRun({"set", "Key", "old"}, "", 0);
    // The first two names have the form "." plus type, a dot, sixteen hex digits and ".tmp", and
    // must be removed by the next write. ".notes.tmp" does not have that form and must be kept.
    writeFile(root / "Key/.string.0123456789abcdef.tmp", "half");
    writeFile(root / "Key/.int64.fedcba9876543210.tmp", "");
    writeFile(root / "Key/.notes.tmp", "kept");
    expectRun({"set", "Key", "1", "--type", "int64"}, "", 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Key"))
        names.insert(entry.path().filename().string());
    // After the int64 set, Key holds both values and only the unrelated file besides them.
    EXPECT_EQ(names, (std::set<std::string>{".notes.tmp", "int64", "string"}));
}

// The key the registry would use is the key typed, "\" and "/" alike; every other conversion is
// refused, naming both forms, before anything is read or written.
TEST_F(FregTest, KeysAreUsedExactlyAsTyped) {
    // HOME is fixed so that the expanded forms in the messages are predictable.
    const ChildProcess::Environment environment = {{"ARDENO_FREG_DIR", std::nullopt},
                                                   {"HOME", "/home/freg-test"}};
    // Like freg(), but with the environment above, so that $HOME and %HOME% expand to the known
    // path.
    const auto fregWithHome = [this, &environment](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {Freg, "--root", root.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runCommand(command, environment);
    };
    struct Row {
        std::string key;
        std::string refusal; // empty when the key is used as typed
    };
    // Keys with "\" or "/" as separators, and "%" or "C:" that change nothing, are used as typed.
    // Keys that expansion, a drive-letter form, or dropping ".", "..", doubled, leading or
    // trailing separators would change are refused with the form they would take.
    const std::vector<Row> rows = {
        {"Resources\\ConfigurationDir", ""},
        {"Stats/Runs", ""},
        {"Mixed\\Separators/Key", ""},
        {"C:", ""},
        {"100%", ""},
        {"x%NoSuchVariableOfFreg%", ""},
        {"$HOME\\x", "would be expanded to \"home/freg-test/x\""},
        {"%HOME%", "would be expanded to \"home/freg-test\""},
        {"/c:", "would be expanded to \"C:\""},
        {"\\C:", "would be expanded to \"C:\""},
        {"%%", "would be expanded to \"%\""},
        {"Resources\\NoSuchKey\\..", "would be used as \"Resources\""},
        {"Resources\\.\\ConfigurationDir", "would be used as \"Resources/ConfigurationDir\""},
        {"Resources\\\\ConfigurationDir", "would be used as \"Resources/ConfigurationDir\""},
        {"\\Resources", "would be used as \"Resources\""},
        {"Resources/", "would be used as \"Resources\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const ChildProcess::Result set = fregWithHome({"set", row.key, "v"});
        if (row.refusal.empty()) {
            EXPECT_EQ(set.out + set.err, "");
            EXPECT_EQ(set.exitValue, 0);
            std::string path = row.key;
            // The file on disk is expected under the key with every backslash turned into a
            // directory separator.
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(readFile(root / (path + "/string")), "v\n");
            continue;
        }
        EXPECT_EQ(set.out + set.err,
                  "ERROR: Key \"" + row.key + "\" " + row.refusal + "; keys are taken as typed\n");
        EXPECT_EQ(set.exitValue, 4);
    }
    std::set<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(root.path))
        made.insert(entry.path().filename().string());
    // Only the accepted keys made top-level entries. None of the refused rows created anything.
    EXPECT_EQ(made, (std::set<std::string>{"Resources", "Stats", "Mixed", "C:", "100%",
                                           "x%NoSuchVariableOfFreg%"}));

    // Every command refuses alike, and a missing key is not found.
    for (const std::string command : {"get", "remove", "list"}) {
        SCOPED_TRACE(command);
        const ChildProcess::Result result = fregWithHome({command, "Resources\\NoSuchKey\\.."});
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(result.err, "ERROR: Key \"Resources\\NoSuchKey\\..\" would be used as \"Resources\"; keys "
                              "are taken as typed\n");
    }
    expectRun({"add", "/c:", "1"},
              "ERROR: Key \"/c:\" would be expanded to \"C:\"; keys are taken as typed\n", 4);
    // Without "..", the same path is an ordinary missing key, reported with exit value 1.
    expectRun({"remove", "Resources\\NoSuchKey"},
              "ERROR: No key \"Resources\\NoSuchKey\" in registry \"" + root.path + "\"\n", 1);
    EXPECT_EQ(readFile(root / "Resources/ConfigurationDir/string"), "v\n");
    EXPECT_EQ(readFile(root / "C:/string"), "v\n");
}

// --type is taken where a command reads or writes that type, and refused where it would be ignored:
// remove takes the whole key, add counts in int64 values, list shows every type.
TEST_F(FregTest, TypeIsUsedOrRefused) {
    // Counter holds only an int64, Text only a string, Mixed a string, an int64 and a sub-key, and
    // Parent only a sub-key holding an int64.
    expectRun({"set", "Counter", "5", "--type", "int64"}, "", 0);
    expectRun({"set", "Text", "t"}, "", 0);
    expectRun({"set", "Mixed", "m"}, "", 0);
    expectRun({"set", "Mixed", "5", "--type", "int64"}, "", 0);
    expectRun({"set", "Mixed\\Sub", "s"}, "", 0);
    expectRun({"set", "Parent\\Sub", "5", "--type", "int64"}, "", 0);
    const std::string where = "\" in registry \"" + root.path + "\"";
    struct Row {
        std::vector<std::string> arguments;
        std::string out;
        int exitValue;
    };
    // remove with --type removes the key only when it holds nothing but that value. Otherwise it
    // names what else the key holds, or reports the value missing with exit value 1. add takes
    // only int64, and list takes no --type.
    const std::vector<Row> rows = {
        {{"--type", "int64", "remove", "Mixed"},
         "ERROR: Key \"Mixed\" holds more than its int64 value: string int64 and 1 sub-key; remove takes the "
         "whole key\n",
         4},
        {{"--type", "int64", "remove", "Parent"}, "ERROR: No int64 value for key \"Parent" + where + "\n", 1},
        {{"--type", "int64", "remove", "Text"},
         "ERROR: No int64 value for key \"Text" + where + "; it holds: string\n",
         1},
        {{"--type", "int64", "remove", "Missing"}, "ERROR: No key \"Missing" + where + "\n", 1},
        {{"--type", "int32", "add", "Counter", "1"},
         "ERROR: add counts in int64 values only, not in int32 values\n",
         4},
        {{"--type", "string", "add", "New", "1"},
         "ERROR: add counts in int64 values only, not in string values\n",
         4},
        {{"--type", "string", "list"},
         "ERROR: list takes no --type: it shows every type each sub-key holds\n",
         4},
        {{"--type", "int64", "add", "Counter", "1"}, "", 0},
        {{"--type", "int64", "remove", "Counter"}, "", 0},
        {{"--type", "string", "remove", "Text"}, "", 0},
        {{"--type", "string", "remove", "Parent\\Sub"},
         "ERROR: No string value for key \"Parent\\Sub" + where + "; it holds: int64\n",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[1] + " " + row.arguments[2] + " " + row.arguments.back());
        expectRun(row.arguments, row.out, row.exitValue);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "Counter"));
    EXPECT_FALSE(std::filesystem::exists(root / "Text"));
    EXPECT_FALSE(std::filesystem::exists(root / "New"));
    // Every refused row left its key intact, and Parent\Sub kept its int64 although the remove
    // asked for a string.
    EXPECT_EQ(readFile(root / "Mixed/string"), "m\n");
    EXPECT_EQ(readFile(root / "Mixed/int64"), "5\n");
    EXPECT_EQ(readFile(root / "Mixed/Sub/string"), "s\n");
    EXPECT_EQ(readFile(root / "Parent/Sub/int64"), "5\n");
}

// A sub-key's name is shown as it is listed, and its types are those of that entry, whatever the
// registry would make of the name as a key.
TEST_F(FregTest, ListShowsTheTypesOfTheEntriesAsListed) {
    // Directories made straight on disk with names that as keys would be refused, or that hold a
    // backslash.
    for (const std::string key : {"$HOME", "Keys/$HOME", "Keys/%PATH%", "Keys/a\\b", "Keys/home"}) {
        std::filesystem::create_directories(root / key);
    }
    writeFile(root / "$HOME/int32", "1\n");
    writeFile(root / "Keys/$HOME/int32", "1\n");
    writeFile(root / "Keys/%PATH%/list", "\n");
    writeFile(root / "Keys/a\\b/double", "1\n");
    writeFile(root / "Keys/home/string", "h\n");
    // Names are printed as they are on disk, with a backslash doubled, and each with the types of
    // its own directory.
    expectRun({"list", "Keys"}, "$HOME: int32\n%PATH%: list\na\\\\b: double\nhome: string\n", 0);
    // At the root, "$HOME" is listed with its int32 and Keys with no types.
    expectRun({"list"}, "$HOME: int32\nKeys:\n", 0);
}

// A value above 1 MiB is refused before anything is written, and an error line shows no more than
// the first 200 bytes of a value, cut between characters.
TEST_F(FregTest, ValuesAreBoundedAndErrorLinesShort) {
    // One word cannot exceed 128 KiB on Linux: a list holds the most.
    const std::vector<std::string> mebibyte(16, std::string(65536, 'v'));
    // 16 elements of 65536 bytes make exactly 1048576 bytes, the largest value accepted.
    std::vector<std::string> set = {"--type", "list", "set", "Big", "--"};
    set.insert(set.end(), mebibyte.begin(), mebibyte.end());
    expectRun(set, "", 0);
    // One more byte makes 1048577, which is refused. The file keeps its first content: 16 elements
    // of 65536 bytes plus ";" each, and a final newline, 16 × 65537 + 1 bytes.
    set.push_back("x");
    expectRun(set, "ERROR: The value is 1048577 bytes long; values above 1 MiB (1048576 bytes) are refused\n",
              4);
    EXPECT_EQ(std::filesystem::file_size(root / "Big/list"), 16 * 65537 + 1);

    const std::string digits(5000, '9');
    // A 5000-digit value is shown by its first 200 bytes, followed by its full length.
    expectRun({"--type", "int32", "set", "Number", digits},
              "ERROR: \"" + digits.substr(0, 200) + "\"... (5000 bytes) is not a valid int32 value\n", 4);
    expectRun({"add", "Number", digits},
              "ERROR: \"" + digits.substr(0, 200) + "\"... (5000 bytes) is not a valid int64 value\n", 4);
    // 199 letters followed by two 2-byte characters give 203 bytes. A cut at 200 would split the
    // first accented character, so only the 199 letters are shown.
    const std::string accented = std::string(199, 'a') + "\xc3\xa9\xc3\xa9";
    expectRun({"--type", "uint64", "set", "Number", accented},
              "ERROR: \"" + std::string(199, 'a') + "\"... (203 bytes) is not a valid uint64 value\n", 4);
    // Here byte 200 ends a character, so exactly 200 bytes are shown before the "...".
    const std::string exact(200, '1');
    expectRun({"--type", "double", "set", "Number", exact + "x"},
              "ERROR: \"" + exact + "\"... (201 bytes) is not a valid double value\n", 4);
    EXPECT_FALSE(std::filesystem::exists(root / "Number"));
}

// ---- Another local user against the registry's locks, and removes and kills

// Runs a shell script with its arguments as nobody, as another local user would.
ChildProcess::Result runAsNobody(const std::string& script, const std::vector<std::string>& arguments) {
    // setpriv switches the real and effective ids to nobody and nogroup and drops supplementary
    // groups before the shell starts. The given arguments become the script's $0, $1 and so on.
    std::vector<std::string> command = {
        "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command);
}

// Counts every start of "WARNING: " in the text. Searching again from one past each find counts
// each occurrence once.
std::size_t warningsIn(const std::string& text) {
    std::size_t count = 0;
    for (std::string::size_type at = text.find("WARNING: "); at != std::string::npos;
         at = text.find("WARNING: ", at + 1))
        ++count;
    return count;
}

// Tests in which another local user plants things at a key's lock path. They need the superuser to
// switch users and set up the files.
class FregAttackTest : public FregTest {
protected:
    void SetUp() override {
        // A skip in SetUp ends the set-up there, so the chmod below runs only as the superuser.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the attacks of another user need the superuser to set them up";
        // Lets nobody reach keys inside the root.
        ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
    }

    // The path of a key's lock file, for a key given relative to the root.
    [[nodiscard]] std::string lockFileOf(const std::string& key) const {
        return ArdenoCorelibTest::ScratchRegistry::lockFileOf(root / key);
    }
};

TEST_F(FregAttackTest, SwappingTheLockFileInTmpLosesNoAdd) {
    expectRun({"set", "Counter", "0", "--type", "int64"}, "", 0);
    const std::string lockFile = lockFileOf("Counter");
    std::filesystem::remove(lockFile);
    // As nobody, the lock file is created, "made" is reported, and then the file at the lock path
    // is replaced again and again by renaming a new file over it. Each rename puts a different
    // file at the path while the adds run.
    ChildProcess swapper(
        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c",
         "touch \"$0\" && echo made && while :; do touch \"$0.new\"; mv -f \"$0.new\" \"$0\"; done",
         lockFile});
    // The adds start only once the swapping has begun.
    ASSERT_TRUE(swapper.waitForOutput("made\n"));

    std::vector<std::unique_ptr<ChildProcess>> workers;
    // 4 workers × 25 adds must give exactly 100, however the file at the lock path changes under
    // them.
    const std::string script = "for i in $(seq 25); do \"$0\" --root \"$1\" add Counter 1 || exit 1; done";
    for (int worker = 0; worker < 4; ++worker) {
        workers.push_back(
            std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", script, Freg, root.path},
                                           ChildProcess::Environment{{"ARDENO_FREG_DIR", std::nullopt}}));
    }
    for (const auto& worker : workers) {
        const ChildProcess::Result result = worker->finish();
        EXPECT_EQ(result.exitValue, 0) << result.err;
    }
    // The swapper loops forever, so it is killed. Its result is not needed.
    swapper.sendSignal(SIGKILL);
    (void)swapper.finish();
    expectRun({"get", "Counter", "--type", "int64"}, "100\n", 0);
}

// With fs.protected_hardlinks=0 another user may link any file to the lock path; it is not a lock
// file, and keeps its mode.
TEST_F(FregAttackTest, ALockPathLinkedToAnotherFileLeavesThatFileAsItIs) {
    // With the value 0, a user may hard-link a file owned by someone else. The test is skipped
    // where this cannot be set.
    const KernelSetting links("fs/protected_hardlinks", "0");
    if (!links.applied)
        GTEST_SKIP() << "fs.protected_hardlinks cannot be set on this machine";
    // Beside the lock files, since a hard link cannot cross file systems and the scratch directories
    // may be on another one.
    const TemporaryDirectory besideLocks("/tmp");
    const std::string victim = besideLocks / "victim";
    writeFile(victim, "secret\n");
    // The victim is readable and writable only by its owner, the superuser, and its directory lets
    // nobody reach it to make the link.
    ASSERT_EQ(::chmod(besideLocks.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string lockFile = lockFileOf("Linked");
    std::filesystem::remove(lockFile);
    // As nobody, the victim is hard-linked at the lock path of key Linked.
    ASSERT_EQ(runAsNobody("ln \"$0\" \"$1\"", {victim, lockFile}).exitValue, 0);

    // The set still succeeds, with exactly one warning naming the lock file as having more than
    // one name. The victim keeps mode 0600 and its content.
    const ChildProcess::Result result = freg({"set", "Linked", "v"});
    EXPECT_EQ(result.exitValue, 0) << result.err;
    EXPECT_EQ(warningsIn(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("Lock file \"" + lockFile + "\" has more than one name"), std::string::npos)
        << result.err;
    struct stat after {};
    ASSERT_EQ(::stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(victim), "secret\n");
    EXPECT_EQ(readFile(root / "Linked/string"), "v\n");
}

TEST_F(FregAttackTest, AnythingPlantedAtTheLockPathIsPassedOverWithOneWarning) {
    struct Row {
        const char* name;
        std::string plant;
    };
    // Each row plants a different non-lock-file at the lock path: a directory, a symbolic link to
    // /etc/passwd, and a FIFO.
    const std::vector<Row> rows = {
        {"directory", "mkdir \"$0\""},
        {"symbolic link", "ln -s /etc/passwd \"$0\""},
        {"FIFO", "mkfifo \"$0\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row uses its own key, so each has its own lock path.
        const std::string key = std::string("Planted ") + row.name;
        const std::string lockFile = lockFileOf(key);
        std::filesystem::remove(lockFile);
        ASSERT_EQ(runAsNobody(row.plant, {lockFile}).exitValue, 0);
        const auto start = std::chrono::steady_clock::now();
        const ChildProcess::Result result = freg({"set", key, "v"});
        // The planted entry must not make set wait. set must succeed with exactly one warning,
        // which comes first on standard error and names the lock path.
        EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait);
        EXPECT_EQ(result.exitValue, 0) << result.err;
        EXPECT_EQ(warningsIn(result.err), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("WARNING: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(lockFile), std::string::npos) << result.err;
        EXPECT_EQ(readFile(root / (key + "/string")), "v\n");
        // std::filesystem::remove removes the link, the empty directory or the FIFO itself,
        // leaving the lock path clear.
        std::filesystem::remove(lockFile);
    }
}

TEST_F(FregAttackTest, AKeyLockHeldByAnotherUserIsNamedWithItsProcess) {
    expectRun({"set", "Busy", "old"}, "", 0);
    const std::string lockFile = lockFileOf("Busy");
    std::filesystem::remove(lockFile);
    const std::string lockName = root / "Busy";
    // In a child running as nobody, takes the key's lock, reports "locked", then sleeps in pause()
    // forever while holding it.
    ChildProcess holder([&lockName] {
        if (::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0)
            return 125;
        ArdenoCorelib::ProcessLock lock(lockName);
        if (!lock.lock(true))
            return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    // The waiting set starts only after the lock is held.
    ASSERT_TRUE(holder.waitForOutput("locked\n"));

    ChildProcess waiting({Freg, "--root", root.path, "set", "Busy", "new"},
                         {{"ARDENO_FREG_DIR", "/nonexistent-registry"}});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the waiting set has the lock file open, or 60 seconds pass, then interrupts it.
    while (waiting.descriptorsOn(lockFile) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    waiting.sendSignal(SIGINT);
    const ChildProcess::Result stopped = waiting.finish();
    EXPECT_EQ(stopped.exitValue, 4);
    // The interrupted set must name the process holding the lock by its pid, and the key must keep
    // its old value.
    EXPECT_NE(
        stopped.err.find("Lock file \"" + lockFile + "\" is held by process " + std::to_string(holder.pid)),
        std::string::npos)
        << stopped.err;
    EXPECT_EQ(readFile(root / "Busy/string"), "old\n");
}

// A key with many sub-keys, made directly on disk.
void makeSubKeys(const std::string& key, int count) {
    // Makes sub-keys k0 to k(count - 1) straight on disk, each with the string value "v".
    for (int index = 0; index < count; ++index) {
        const std::string subKey = key + "/k" + std::to_string(index);
        std::filesystem::create_directories(subKey);
        writeFile(subKey + "/string", "v\n");
    }
}

// Counts those sub-keys whose string value is still on disk.
int subKeysLeft(const std::string& key, int count) {
    int left = 0;
    for (int index = 0; index < count; ++index)
        left += std::filesystem::exists(key + "/k" + std::to_string(index) + "/string") ? 1 : 0;
    return left;
}

// A remove of T with 300 sub-keys runs while another process creates new sub-keys under T. Either
// every one of the 300 is gone, or the remove fails with exit value 4 and all 300 remain; none may
// be partly removed.
TEST_F(FregTest, RemoveBesideACreatorOfSubKeysRemovesAllOrNothing) {
    makeSubKeys(root / "T", 300);
    ChildProcess creator({"/bin/sh", "-c",
                          "for i in $(seq 30); do \"$0\" --root \"$1\" set \"T\\\\new$i\" v || exit 1; done",
                          Freg, root.path},
                         {{"ARDENO_FREG_DIR", std::nullopt}});
    const ChildProcess::Result removal = freg({"remove", "T"});
    const ChildProcess::Result created = creator.finish();
    // Every set in the creator must succeed, even when it finds T removed.
    EXPECT_EQ(created.exitValue, 0) << "a creator that finds the key removed makes it anew: " << created.err;
    if (removal.exitValue == 0) {
        EXPECT_EQ(subKeysLeft(root / "T", 300), 0);
    } else {
        EXPECT_EQ(removal.exitValue, 4) << removal.err;
        EXPECT_EQ(subKeysLeft(root / "T", 300), 300);
    }
    // Whatever the order, the root holds at most T, and nothing under another name.
    for (const auto& entry : std::filesystem::directory_iterator(root.path))
        EXPECT_EQ(entry.path().filename().string(), "T") << "nothing but the key under any other name";
}

// Each level of the tree holds one directory open, whatever its width.
TEST_F(FregTest, RemovingSixHundredSubKeysNeedsFewDescriptors) {
    // 600 sub-keys but at most 256 descriptors: opening every sub-key at once would run out, so
    // the remove must succeed within that limit.
    makeSubKeys(root / "T", 600);
    const ChildProcess::Result removal =
        runCommand({"/bin/sh", "-c", "ulimit -n 256 && exec \"$0\" --root \"$1\" remove T", Freg, root.path},
                   {{"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(removal.exitValue, 0) << removal.err;
    EXPECT_FALSE(std::filesystem::exists(root / "T"));
    // The root is empty afterwards, so T and everything under it were removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0);
}

// A first add killed after its value was written, before the key was renamed into place (its first
// open of /proc/self/status gives the new value file its mode), leaves no key, and the next add
// clears what it left: the key made aside and the lock file of the root.
TEST_F(FregTest, AKillDuringTheFirstAddLeavesNothingInTheWay) {
    // The add is stopped just before it opens /proc/self/status and is then killed with SIGKILL.
    // The kill must leave no Counter key behind.
    const FaultInjection injection(FAULT_INJECTION_LIBRARY);
    ChildProcess adding(
        {Freg, "--root", root.path, "add", "Counter", "5"},
        injection.stoppingBeforeOpening("/proc/self/status", {{"ARDENO_FREG_DIR", std::nullopt}}));
    ASSERT_TRUE(adding.waitUntilStopped());
    adding.sendSignal(SIGKILL);
    EXPECT_EQ(adding.finish().signal, SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(root / "Counter"));

    // The next add counts from zero, 0 + 1 = 1. Afterwards the root holds only Counter and its
    // int64 file, so whatever the killed add left is gone.
    expectRun({"add", "Counter", "1"}, "", 0);
    expectRun({"get", "Counter", "--type", "int64"}, "1\n", 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path))
        names.insert(std::filesystem::relative(entry.path(), root.path).string());
    EXPECT_EQ(names, (std::set<std::string>{"Counter", "Counter/int64"}));
}

} // namespace
