// Runs the built freg command on a scratch registry and checks what it prints, returns and stores.
#include "ChildProcess.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

const std::string Freg = std::string(QUORVEL_COMMANDS_DIR) + "/freg";
// Far below the 10 s that a lock is waited for, and far above the start of a command on a busy machine.
constexpr std::chrono::seconds NoWait(5);

class FregTest : public testing::Test {
protected:
    // The registry's lock files of this root are removed with it.
    ~FregTest() override { ArdenoCorelibTest::ScratchRegistry::removeLockFiles(root.path); }

    ChildProcess::Result freg(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {Freg, "--root", root.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runCommand(command, {{"ARDENO_FREG_DIR", "/nonexistent-registry"}});
    }

    // An "ERROR: " line is expected on standard error, any other text on standard output.
    void expectRun(const std::vector<std::string>& arguments, const std::string& text, int exitValue) const {
        const ChildProcess::Result result = freg(arguments);
        const bool error = text.rfind("ERROR: ", 0) == 0;
        EXPECT_EQ(result.out, error ? "" : text);
        EXPECT_EQ(result.exitValue, exitValue);
        EXPECT_EQ(result.err, error ? text : "");
    }

    TemporaryDirectory root;
};

TEST_F(FregTest, SetThenGetEveryType) {
    struct Row {
        std::string type;
        std::vector<std::string> values;
        std::string stored;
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
        std::vector<std::string> set = {"set", "Resources\\Key", "--type", row.type};
        set.insert(set.end(), row.values.begin(), row.values.end());
        expectRun(set, "", 0);
        EXPECT_EQ(readFile(root / ("Resources/Key/" + row.type)), row.stored);
        expectRun({"get", "Resources\\Key", "--type", row.type}, row.shown, 0);
    }
    expectRun({"list"}, "Resources:\n", 0);
    expectRun({"list", "Resources"}, "Key: string int32 uint32 int64 uint64 double list\n", 0);
}

TEST_F(FregTest, AddCountsFromNothingAndRemoveTakesTheKey) {
    expectRun({"add", "Counters/runs", "5"}, "", 0);
    expectRun({"add", "Counters/runs", "-2"}, "", 0);
    expectRun({"get", "Counters/runs", "--type", "int64"}, "3\n", 0);
    expectRun({"remove", "Counters"}, "", 0);
    EXPECT_FALSE(std::filesystem::exists(root / "Counters"));
    expectRun({"get", "Counters/runs"}, "ERROR: No key \"Counters/runs\" in registry \"" + root.path + "\"\n",
              1);
}

TEST_F(FregTest, ConcurrentAddsLoseNothing) {
    std::vector<std::unique_ptr<ChildProcess>> workers;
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
        {"amount not a number", {"add", "Kept", "1.5"}, "ERROR: \"1.5\" is not a valid int64 value\n", 4},
        {"unknown type", {"get", "Kept", "--type", "text"}, "ERROR: Unknown value type 'text'\n", 4},
        {"unknown command", {"put", "Kept"}, "ERROR: Unknown command 'put'; see --help\n", 4},
        {"missing words", {"set", "Kept"}, "ERROR: Usage: freg set KEY VALUE [--type TYPE]\n", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRun(row.arguments, row.out, row.exitValue);
    }
    EXPECT_EQ(readFile(root / "Kept/string"), "old\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root.path).parent_path() / outside));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 1)
        << "only Kept was written";
}

TEST_F(FregTest, WordsAfterTheCommandArriveAsTyped) {
    struct Row {
        std::vector<std::string> set; // the words after "set"
        std::string key;
        std::string shown;
    };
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
        expectRun({"--type",
                   listed    ? "list"
                   : counted ? "int64"
                             : "string",
                   "get", "--", row.key},
                  row.shown, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(root / "Jobs/0/string")) << "a backslash separates the key's names";
}

TEST_F(FregTest, OptionErrorsEndTheRunBeforeAnythingIsWritten) {
    struct Row {
        std::vector<std::string> command;
        std::string out;
    };
    const std::vector<Row> rows = {
        {{Freg, "set", "Key", "v", "--root"}, "ERROR: Missing argument to 'root' option\n"},
        {{Freg, "set", "Key", "v", "--type"}, "ERROR: Missing argument to 'type' option\n"},
        {{Freg, "--bogus", "set", "Key", "v"}, "ERROR: Unknown option 'bogus'\n"},
        {{Freg, "set", "Key", "-v"}, "ERROR: Unknown option 'v'\n"},
        {{Freg, "set", "Key", "v", "--type", "text"}, "ERROR: Unknown value type 'text'\n"},
        {{Freg, "-tr", "x", "set", "Key", "v"},
         "ERROR: Option 't' requires argument but is located inside an options token\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        const ChildProcess::Result result =
            runCommand(row.command, {{"ARDENO_FREG_DIR", root.path}, {"ARDENO_FREG", std::nullopt}});
        EXPECT_EQ(result.err, row.out);
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0) << "nothing was written";
}

TEST_F(FregTest, RootComesFromTheEnvironmentWithoutTheOption) {
    const ChildProcess::Result result = runCommand(
        {Freg, "set", "Key", "value"}, {{"ARDENO_FREG_DIR", root.path}, {"ARDENO_FREG", std::nullopt}});
    EXPECT_EQ(result.exitValue, 0) << result.out;
    EXPECT_EQ(readFile(root / "Key/string"), "value\n");
}

// A root that is empty or missing is refused before anything is touched; the message names it.
TEST_F(FregTest, AnEmptyOrMissingRootIsRefused) {
    const std::string key = "quorvel-freg-test-" + std::to_string(::getpid());
    const std::string missing = root / "missing";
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
         "ERROR: Invalid key \"" + key + "\" in registry \"\": the registry root is empty\n",
         4},
        {"empty variables",
         {Freg, "set", key, "v"},
         {{"ARDENO_FREG_DIR", ""}, {"ARDENO_FREG", ""}},
         "ERROR: Invalid key \"" + key + "\" in registry \"\": the registry root is empty\n",
         4},
        {"missing root listed",
         {Freg, "--root", missing, "list"},
         {},
         "ERROR: No key \"\" in registry \"" + missing + "\": the registry root \"" + missing +
             "\" does not exist\n",
         1},
        {"missing root written",
         {Freg, "--root", missing, "set", key, "v"},
         {},
         "ERROR: Invalid key \"" + key + "\" in registry \"" + missing + "\": the registry root \"" +
             missing + "\" does not exist\n",
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChildProcess::Result result = runCommand(row.command, row.environment);
        EXPECT_EQ(result.err, row.out);
        EXPECT_EQ(result.exitValue, row.exitValue);
    }
    EXPECT_FALSE(std::filesystem::exists("/" + key));
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Nothing outside the root is read, written or removed through a link planted inside it.
TEST_F(FregTest, LinksInsideTheRootAreNeverFollowed) {
    const TemporaryDirectory outside;
    writeFile(outside / "string", "secret\n");
    writeFile(outside / "int64", "41\n");
    std::filesystem::create_directories(outside / "x");
    writeFile(outside / "x/string", "kept\n");
    const auto sentinel = [&outside] {
        std::ostringstream tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.path)) {
            tree << entry.path().string() << "=" << (entry.is_regular_file() ? readFile(entry.path()) : "")
                 << ";";
        }
        return tree.str();
    };
    const std::string before = sentinel();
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
        EXPECT_NE(result.err.find(": \"" + root.path + "/"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("\" is a symbolic link, which is not followed\n"), std::string::npos)
            << result.err;
    }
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
    const std::string key = "Long\\" + std::string(300, 'k');
    const auto start = std::chrono::steady_clock::now();
    expectRun({"set", key, "v"},
              "ERROR: Invalid key \"" + key + "\" in registry \"" + root.path +
                  "\": the key is too long for the name of its lock file\n",
              4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path), {}), 0) << "nothing created";
}

TEST_F(FregTest, AFailedWriteLeavesTheKeyAsItWas) {
    const std::string script = "trap '' XFSZ; ulimit -f 0; exec \"$0\" --root \"$1\" add New\\\\Counter 1";
    const ChildProcess::Result failed =
        runCommand({"/bin/sh", "-c", script, Freg, root.path}, {{"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(failed.exitValue, 4);
    EXPECT_EQ(failed.err.rfind("ERROR: Cannot read or write the int64 value of key \"New\\Counter\"", 0), 0u)
        << failed.err;
    EXPECT_FALSE(std::filesystem::exists(root / "New")) << "the levels the write made are taken back";

    expectRun({"add", "New\\Counter", "1"}, "", 0);
    expectRun({"get", "New\\Counter", "--type", "int64"}, "1\n", 0);
    std::filesystem::create_directories(root / "Empty");
    expectRun({"add", "Empty", "2"}, "", 0);
    expectRun({"get", "Empty", "--type", "int64"}, "2\n", 0);
}

TEST_F(FregTest, ALockFileThatCannotBeUsedIsNamedWithoutWaiting) {
    expectRun({"set", "Planted", "old"}, "", 0);
    const std::string lockFile = ArdenoCorelibTest::ScratchRegistry::lockFileOf(root / "Planted");
    std::filesystem::remove(lockFile);
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const ChildProcess::Result result = freg({"get", "Planted"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait);
    EXPECT_EQ(result.exitValue, 4);
    EXPECT_EQ(result.err.rfind("ERROR: Cannot take the lock of key \"Planted\" in registry \"" + root.path +
                                   "\": Cannot open lock file \"" + lockFile + "\"",
                               0),
              0u)
        << result.err;
}

} // namespace
