// Makes the allocations, reads, opens, writes, flushes and renames of the commands fail one at a
// time, through the fault-injection library, and checks what every run leaves: a complete report
// or "ERROR: OUT OF MEMORY", a failing file passed over, a one-line error with the saved file or
// registry value whole and nothing left beside it, or a change of the registry made whole or not at
// all.
//
// Each sweep first counts the calls of a clean run, from the first allocation of the process on,
// then fails every one of them in turn (every QUORVEL_FAULT_STRIDE-th one when that variable is
// set, for a quicker look; the signal sweep takes QUORVEL_SIGNAL_RUNS). The commands are those of this build,
// or those of the directory that QUORVEL_SWEPT_COMMANDS_DIR names (the optimised build that is packaged).
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string sweptCommandsDir() {
    const char* dir = std::getenv("QUORVEL_SWEPT_COMMANDS_DIR");
    return dir != nullptr ? dir : QUORVEL_COMMANDS_DIR;
}

const std::string CommandsDir = sweptCommandsDir();
const std::string OutOfMemory = "ERROR: OUT OF MEMORY\n";
const std::string OutOfMemoryAfterChange =
    "WARNING: OUT OF MEMORY after the change was made; the change stands\n";
constexpr int AllocationShards = 4;

const FaultInjection& injection() {
    static const FaultInjection instance(FAULT_INJECTION_LIBRARY);
    return instance;
}

unsigned long stride() {
    const char* text = std::getenv("QUORVEL_FAULT_STRIDE");
    const unsigned long value = text != nullptr ? std::strtoul(text, nullptr, 10) : 1;
    return value > 0 ? value : 1;
}

// The numbers of the calls a sweep makes fail: every stride-th of 1..count, and of those every
// shards-th starting at the shard's index.
std::vector<unsigned long> sweepPoints(unsigned long count, int shard = 0, int shards = 1) {
    std::vector<unsigned long> points;
    for (unsigned long k = static_cast<unsigned long>(shard); 1 + k * stride() <= count;
         k += static_cast<unsigned long>(shards)) {
        points.push_back(1 + k * stride());
    }
    return points;
}

// Collects the runs that broke a rule and reports them together, a few in full.
class Findings {
public:
    void add(const std::string& plan, const FaultRun& run, const std::string& problem) {
        if (findings.size() < 8) {
            findings.push_back(plan + ": " + problem + "\n  exit " + std::to_string(run.result.exitValue) +
                               ", signal " + std::to_string(run.result.signal) + "\n  out: " +
                               run.result.out.substr(0, 600) + "\n  err: " + run.result.err.substr(0, 1200));
        }
        ++count;
    }

    void expectNone(std::size_t runs) const {
        std::string text;
        for (const std::string& finding : findings) {
            text += finding + "\n";
        }
        EXPECT_EQ(count, 0u) << count << " of " << runs << " runs broke a rule; the first:\n" << text;
    }

private:
    std::vector<std::string> findings;
    std::size_t count = 0;
};

std::string describePlan(const FaultPlan& plan) {
    return plan.calls + " call " + std::to_string(plan.failAt) + " fails with " + plan.error;
}

// ---- quorvel -c DIR

struct HandleRecord {
    std::string product;
    std::string handle;
};

struct SchedulerFile {
    std::string name;
    std::string text;
    std::vector<HandleRecord> records; // what the report shows of the file, in its order
};

// Two files with poller jobs, sharing a handle, and a malformed file between them.
std::vector<SchedulerFile> schedulerFiles() {
    return {
        {"10-pollers.oconf",
         schedulerFileText({{"poll:Beta", pollerArguments("source=H2")},
                            {"poll:Alpha", pollerArguments("source=H1;x=2")},
                            {"report", "--daily"}}),
         {{"Alpha", "H1"}, {"Beta", "H2"}}},
        {"20-broken.oconf",
         "root\n{\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n\t\t\tx\n\t\t\t{\n\t\t\t\ttype=nonsense\n",
         {}},
        {"30-more.oconf",
         schedulerFileText(
             {{"poll:Gamma", pollerArguments("source=H1")}, {"poll:Delta", pollerArguments("source=H3")}}),
         {{"Delta", "H3"}, {"Gamma", "H1"}}},
    };
}

constexpr std::size_t NoneSkipped = static_cast<std::size_t>(-1);

// The report of the files, leaving out the one at index skipped.
std::string reportOf(const std::vector<SchedulerFile>& files, std::size_t skipped = NoneSkipped) {
    const std::string rule = std::string(60, '-') + "\n";
    std::string report = "For use in Brantide handle configuration, copy the handle part and paste as\n"
                         "value for \"centralized-license\" element under the \"licenses\" section\n\n"
                         "Product\n    Handle\n" +
                         rule;
    std::set<std::string> seen;
    for (std::size_t index = 0; index < files.size(); ++index) {
        for (const HandleRecord& record :
             index == skipped ? std::vector<HandleRecord>() : files[index].records) {
            report += record.product + "\n    " + record.handle + "\n";
            if (!seen.insert(record.handle).second) {
                report += "    WARNING: Duplicate handle. Consider modifying configuration!\n";
            }
        }
    }
    return report + rule;
}

class QuorvelSweep {
public:
    QuorvelSweep() : files(schedulerFiles()) {
        for (const SchedulerFile& file : files) {
            writeFile(directory / file.name, file.text);
        }
    }

    FaultRun run(const FaultPlan& plan) const {
        return injection().run({CommandsDir + "/quorvel", "-c", directory.path}, plan,
                               {{"ARDENO_FREG", "/nonexistent-registry"}, {"ARDENO_FREG_DIR", std::nullopt}});
    }

    // A clean run, which must print the whole report.
    FaultRun count(const std::string& calls) const {
        const FaultRun clean = run({calls});
        EXPECT_EQ(clean.result.out, reportOf(files));
        EXPECT_EQ(clean.result.exitValue, 0);
        EXPECT_GT(clean.calls, 0u) << "the fault-injection library saw no call: is it preloaded?";
        return clean;
    }

    std::vector<SchedulerFile> files;
    TemporaryDirectory directory;
};

// A run under allocation failures ends with the whole report, or with "ERROR: OUT OF MEMORY" and
// exit value 4, after nothing or after the whole report (when memory ran out on the way out).
std::string allocationProblem(const FaultRun& run, const std::string& report) {
    const ChildProcess::Result& result = run.result;
    if (result.signal != 0) {
        return "ended by a signal";
    }
    if (!result.err.empty()) {
        return "wrote to standard error";
    }
    if (result.exitValue == 0) {
        return result.out == report ? "" : "exit value 0 without the whole report";
    }
    if (result.exitValue == 4 && (result.out == OutOfMemory || result.out == report + OutOfMemory)) {
        return "";
    }
    return "neither the whole report nor \"ERROR: OUT OF MEMORY\" with exit value 4";
}

// glibc 2.36 cannot survive the failure of an allocation that sets up its name services (a null
// pointer read in nss_database_check_reload_and_get, an assertion in nss_database_reload_1), which
// the first host lookup of every run makes while the frame is constructed. A run failing inside
// that lookup ('N' in the trace) may end any way but hang; those that end badly are named.
struct CallRange {
    unsigned long first = 0;
    unsigned long last = 0;
    bool holds(unsigned long point) const { return point >= first && point <= last; }
};

CallRange firstNameLookup(const std::string& trace) {
    const std::size_t start = trace.find('N');
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = std::min(trace.find_first_not_of('N', start), trace.size());
    return {start + 1, end};
}

// Fails every allocation of the shard's share of a clean run's calls in turn; problemOf runs the
// plan and says what the run broke ("" for nothing). Runs that fail inside the C library's first
// name lookup and end badly are only named.
void sweepAllocations(const FaultRun& clean, int shard,
                      const std::function<std::string(const FaultPlan&, FaultRun&)>& problemOf) {
    const CallRange nameLookup = firstNameLookup(clean.trace);
    Findings findings;
    std::string leftToTheCLibrary;
    const std::vector<unsigned long> points = sweepPoints(clean.calls, shard, AllocationShards);
    for (const unsigned long point : points) {
        const FaultPlan plan{"alloc", point, "ENOMEM"};
        FaultRun run;
        const std::string problem = problemOf(plan, run);
        if (problem.empty()) {
            continue;
        }
        if (nameLookup.holds(point)) {
            leftToTheCLibrary += " " + std::to_string(point) + " (" + problem + ")";
        } else {
            findings.add(describePlan(plan), run, problem);
        }
    }
    findings.expectNone(points.size());
    if (!leftToTheCLibrary.empty()) {
        testing::Test::RecordProperty("left_to_the_C_library", leftToTheCLibrary);
        std::cout << "Allocations failed inside the C library's first name lookup (calls " << nameLookup.first
                  << " to " << nameLookup.last << ") that ended badly:" << leftToTheCLibrary << "\n";
    }
}

std::string shardName(const testing::TestParamInfo<int>& info) {
    return "Quarter" + std::to_string(info.param + 1);
}

class FaultSweepTestAllocationShard : public testing::TestWithParam<int> {};

TEST_P(FaultSweepTestAllocationShard, QuorvelEndsWithTheWholeReportOrOutOfMemory) {
    const QuorvelSweep sweep;
    const FaultRun clean = sweep.count("alloc");
    const std::string report = reportOf(sweep.files);
    sweepAllocations(clean, GetParam(), [&](const FaultPlan& plan, FaultRun& run) {
        run = sweep.run(plan);
        return allocationProblem(run, report);
    });
}

INSTANTIATE_TEST_SUITE_P(Allocations, FaultSweepTestAllocationShard, testing::Range(0, AllocationShards),
                         shardName);

// ---- freg add, set and remove under allocation failures

// Every entry below a directory with what it is: a regular file's content, "/" for a directory.
std::string treeOf(const std::string& directory) {
    std::string tree;
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        entries.push_back(entry.path().string().substr(directory.size()) +
                          (entry.is_directory() ? "/" : "=" + readFile(entry.path())));
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        tree += entry + "\n";
    }
    return tree;
}

// One change of the registry: the keys before it, and the command's words after the root.
struct RegistryChange {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // path below the root, content
    std::vector<std::string> words;
};

const std::vector<RegistryChange>& registryChanges() {
    static const std::vector<RegistryChange> changes = {
        {"Add", {{"Stats/Runs/int64", "41\n"}}, {"add", "Stats\\Runs", "1"}},
        {"Set",
         {{"Resources/ConfigurationDir/string", "/opt/old/etc\n"}},
         {"set", "New\\Deep", "/opt/new/etc"}},
        {"Remove",
         {{"A/string", "a\n"}, {"A/B/string", "b\n"}, {"A/C/D/int64", "4\n"}, {"Kept/string", "k\n"}},
         {"remove", "A"}},
    };
    return changes;
}

class RegistrySweep {
public:
    explicit RegistrySweep(const RegistryChange& change) : change(change) {}

    // The registry as the keys stand before the change.
    std::string before() const {
        const TemporaryDirectory root;
        prepare(root);
        return treeOf(root.path);
    }

    // Runs the change on a fresh copy of the keys; tree receives the registry afterwards.
    FaultRun run(const FaultPlan& plan, std::string& tree) const {
        const TemporaryDirectory root;
        prepare(root);
        std::vector<std::string> command = {CommandsDir + "/freg", "--root", root.path};
        command.insert(command.end(), change.words.begin(), change.words.end());
        const FaultRun run = injection().run(command, plan, {{"ARDENO_FREG_DIR", std::nullopt}});
        ArdenoCorelibTest::ScratchRegistry::removeLockFiles(root.path);
        tree = treeOf(root.path);
        return run;
    }

private:
    void prepare(const TemporaryDirectory& root) const {
        for (const auto& [path, content] : change.files) {
            std::filesystem::create_directories(std::filesystem::path(root / path).parent_path());
            writeFile(root / path, content);
        }
    }

    const RegistryChange& change;
};

// A change under an allocation failure is made whole (exit value 0, nothing printed, or the warning
// that memory ran out after the change was made) or ends with "ERROR: OUT OF MEMORY" and exit value
// 4, the registry then as it was before or as the change makes it, with nothing left beside.
std::string changeProblem(const FaultRun& run, const std::string& tree, const std::string& before,
                          const std::string& after) {
    const ChildProcess::Result& result = run.result;
    const std::string printed = result.out + result.err;
    if (result.signal != 0) {
        return "ended by a signal";
    }
    if (result.exitValue == 0) {
        return (printed.empty() || printed == OutOfMemoryAfterChange) && tree == after
                   ? ""
                   : "exit value 0 without the whole change";
    }
    if (result.exitValue != 4 || printed != OutOfMemory) {
        return "neither success nor \"ERROR: OUT OF MEMORY\" with exit value 4";
    }
    return tree == before || tree == after ? "" : "the registry is neither as before nor as after:\n" + tree;
}

class FaultSweepTestRegistryAllocationShard : public testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(FaultSweepTestRegistryAllocationShard, FregChangesAllOrNothingOrOutOfMemory) {
    const RegistrySweep sweep(registryChanges()[std::get<0>(GetParam())]);
    const std::string before = sweep.before();
    std::string after;
    const FaultRun clean = sweep.run({"alloc"}, after);
    ASSERT_EQ(clean.result.exitValue, 0) << clean.result.out << clean.result.err;
    ASSERT_GT(clean.calls, 0u) << "the fault-injection library saw no call: is it preloaded?";
    ASSERT_NE(before, after);
    sweepAllocations(clean, std::get<1>(GetParam()), [&](const FaultPlan& plan, FaultRun& run) {
        std::string tree;
        run = sweep.run(plan, tree);
        return changeProblem(run, tree, before, after);
    });
}

INSTANTIATE_TEST_SUITE_P(Allocations, FaultSweepTestRegistryAllocationShard,
                         testing::Combine(testing::Range<std::size_t>(0, 3),
                                          testing::Range(0, AllocationShards)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, int>>& info) {
                             return std::string(registryChanges()[std::get<0>(info.param)].name) + "Quarter" +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

TEST(FaultSweepTest, QuorvelPassesOverTheFileThatCannotBeOpenedOrRead) {
    const QuorvelSweep sweep;
    const FaultRun clean = sweep.count("read,open");
    // Each file is opened once and then read: the opens tell whose call a number is.
    ASSERT_TRUE(std::regex_match(clean.trace, std::regex("(or+){3}"))) << clean.trace;
    Findings findings;
    std::size_t runs = 0;
    for (const std::string error : {"EIO", "EACCES"}) {
        for (const unsigned long point : sweepPoints(clean.calls)) {
            const FaultPlan plan{"read,open", point, error};
            const FaultRun run = sweep.run(plan);
            ++runs;
            const auto opens =
                std::count(clean.trace.begin(), clean.trace.begin() + static_cast<long>(point), 'o');
            const std::string expected = reportOf(sweep.files, static_cast<std::size_t>(opens - 1));
            if (run.result.signal != 0 || run.result.exitValue != 0 || run.result.out != expected ||
                !run.result.err.empty()) {
                findings.add(describePlan(plan), run, "the failing file was not passed over as unreadable");
            }
        }
    }
    findings.expectNone(runs);
}

// ---- oconf set and freg set

// One line on standard error, starting with prefix, and nothing on standard output.
bool printsOneLine(const ChildProcess::Result& result, const std::string& prefix) {
    return result.err.rfind(prefix, 0) == 0 && result.err.size() > prefix.size() + 1 &&
           result.err.back() == '\n' && std::count(result.err.begin(), result.err.end(), '\n') == 1 &&
           result.out.empty();
}

// A save whose failing call comes after its commit point (the directory's flush after the rename)
// succeeds with one "WARNING: " line and the new file.
std::string committedSaveProblem(const FaultRun& run, const std::string& content,
                                 const std::string& newContent, const std::set<std::string>& names,
                                 const std::set<std::string>& expectedNames) {
    if (run.result.signal != 0 || run.result.exitValue != 0) {
        return "a save that was made was not reported as success";
    }
    if (!printsOneLine(run.result, "WARNING: ")) {
        return "not one \"WARNING: \" line on standard error";
    }
    if (content != newContent || names != expectedNames) {
        return "the new file is not in place alone";
    }
    return "";
}

// A save under write, flush and rename failures fails with one "ERROR: " line on standard error and
// a non-zero exit value, and leaves the file byte for byte old or new, with nothing beside it.
std::string saveProblem(const FaultRun& run, const std::string& content, const std::string& oldContent,
                        const std::string& newContent, const std::set<std::string>& names,
                        const std::set<std::string>& expectedNames) {
    const ChildProcess::Result& result = run.result;
    if (result.signal != 0) {
        return "ended by a signal";
    }
    if (result.exitValue == 0) {
        return "a failed save was reported as success";
    }
    if (result.err.rfind("ERROR: ", 0) != 0 || result.err.size() < 9 || result.err.back() != '\n' ||
        std::count(result.err.begin(), result.err.end(), '\n') != 1 || !result.out.empty()) {
        return "not one \"ERROR: \" line on standard error";
    }
    if (content != oldContent && content != newContent) {
        return "the file is neither the old nor the new one: [" + content + "]";
    }
    if (names != expectedNames) {
        return "files were left beside the saved one";
    }
    return "";
}

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// One save command on a fresh copy of the old file: the file's path and the command.
struct SaveCase {
    std::string name;
    // Whether the command passes its commit point at the rename, before the directory's flush.
    bool commitsAtTheRename;
    std::string oldContent;
    // Writes the old state into the directory; returns the path of the file the command saves.
    std::string (*prepare)(const std::string& directory, const std::string& oldContent);
    std::vector<std::string> (*command)(const std::string& directory);
};

std::string prepareConfiguration(const std::string& directory, const std::string& oldContent) {
    writeFile(directory + "/nightly.oconf", oldContent);
    return directory + "/nightly.oconf";
}

std::vector<std::string> oconfSet(const std::string& directory) {
    return {CommandsDir + "/oconf", "set", directory + "/nightly.oconf", "scheduler.owner", "night shift"};
}

const std::string RegistryKeyDir = "/Resources/ConfigurationDir";

std::string prepareRegistry(const std::string& directory, const std::string& oldContent) {
    std::filesystem::create_directories(directory + RegistryKeyDir);
    writeFile(directory + RegistryKeyDir + "/string", oldContent);
    return directory + RegistryKeyDir + "/string";
}

std::vector<std::string> fregSet(const std::string& directory) {
    return {CommandsDir + "/freg", "--root", directory, "set", "Resources\\ConfigurationDir", "/opt/new/etc"};
}

const std::vector<SaveCase>& saveCases() {
    static const std::vector<SaveCase> cases = {
        {"oconf set", true, schedulerFileText({{"poll:Alpha", pollerArguments("source=H1")}}),
         prepareConfiguration, oconfSet},
        {"freg set", false, "/opt/old/etc\n", prepareRegistry, fregSet},
    };
    return cases;
}

// Runs the case's command on a fresh old state, removing the lock files a registry run leaves.
FaultRun runSave(const SaveCase& saveCase, const FaultPlan& plan, std::string& content,
                 std::set<std::string>& names) {
    const TemporaryDirectory directory;
    const std::string path = saveCase.prepare(directory.path, saveCase.oldContent);
    const FaultRun run =
        injection().run(saveCase.command(directory.path), plan, {{"ARDENO_FREG_DIR", std::nullopt}});
    ArdenoCorelibTest::ScratchRegistry::removeLockFiles(directory.path);
    content = contentOf(path);
    names = namesIn(std::filesystem::path(path).parent_path().string());
    return run;
}

TEST(FaultSweepTest, SavesFailWithOneLineAndKeepTheOldOrTheNewFileWhole) {
    for (const SaveCase& saveCase : saveCases()) {
        SCOPED_TRACE(saveCase.name);
        std::string newContent;
        std::set<std::string> expectedNames;
        const FaultRun clean = runSave(saveCase, {"write,fsync,rename"}, newContent, expectedNames);
        ASSERT_EQ(clean.result.exitValue, 0) << clean.result.out << clean.result.err;
        ASSERT_NE(newContent, saveCase.oldContent);
        Findings findings;
        std::size_t runs = 0;
        for (const std::string error : {"ENOSPC", "EIO"}) {
            for (const unsigned long point : sweepPoints(clean.calls)) {
                const FaultPlan plan{"write,fsync,rename", point, error};
                std::string content;
                std::set<std::string> names;
                const FaultRun run = runSave(saveCase, plan, content, names);
                ++runs;
                const bool afterCommit = saveCase.commitsAtTheRename && clean.trace[point - 1] == 'd';
                const std::string problem =
                    afterCommit
                        ? committedSaveProblem(run, content, newContent, names, expectedNames)
                        : saveProblem(run, content, saveCase.oldContent, newContent, names, expectedNames);
                if (!problem.empty()) {
                    findings.add(describePlan(plan), run, problem);
                }
            }
        }
        findings.expectNone(runs);
    }
}

// A set under allocation failures ends with the change saved and exit value 0, silent or with the
// warning of a lack of memory after the change, or with "ERROR: OUT OF MEMORY", exit value 4 and
// the old file; nothing is left beside it.
std::string setAllocationProblem(const FaultRun& run, const std::string& content,
                                 const std::string& oldContent, const std::string& newContent,
                                 const std::set<std::string>& names,
                                 const std::set<std::string>& expectedNames) {
    const ChildProcess::Result& result = run.result;
    const std::string printed = result.out + result.err;
    if (result.signal != 0) {
        return "ended by a signal";
    }
    if (names != expectedNames) {
        return "files were left beside the saved one";
    }
    if (result.exitValue == 0) {
        return content == newContent && (printed.empty() || printed == OutOfMemoryAfterChange)
                   ? ""
                   : "exit value 0 without the change alone";
    }
    if (result.exitValue != 4 || printed != OutOfMemory) {
        return "neither success nor \"ERROR: OUT OF MEMORY\" with exit value 4";
    }
    return content == oldContent ? "" : "exit value 4, but the file was changed";
}

class FaultSweepTestSetAllocationShard : public testing::TestWithParam<int> {};

TEST_P(FaultSweepTestSetAllocationShard, OconfSetSavesOrEndsWithOutOfMemory) {
    const SaveCase& set = saveCases().front();
    std::string newContent;
    std::set<std::string> expectedNames;
    const FaultRun clean = runSave(set, {"alloc"}, newContent, expectedNames);
    ASSERT_EQ(clean.result.exitValue, 0) << clean.result.out << clean.result.err;
    ASSERT_GT(clean.calls, 0u) << "the fault-injection library saw no call: is it preloaded?";
    sweepAllocations(clean, GetParam(), [&](const FaultPlan& plan, FaultRun& run) {
        std::string content;
        std::set<std::string> names;
        run = runSave(set, plan, content, names);
        return setAllocationProblem(run, content, set.oldContent, newContent, names, expectedNames);
    });
}

INSTANTIATE_TEST_SUITE_P(Allocations, FaultSweepTestSetAllocationShard, testing::Range(0, AllocationShards),
                         shardName);

// ---- oconf set under signals

std::string signalProblem(const ChildProcess::Result& result, int signal, const std::string& content,
                          const std::string& oldContent, const std::string& newContent,
                          const std::set<std::string>& names) {
    if (result.signal != 0 && result.signal != signal) {
        return "ended by another signal";
    }
    if (names != std::set<std::string>{"nightly.oconf"}) {
        return "files were left beside the saved one";
    }
    if (!result.out.empty()) {
        return "wrote to standard output";
    }
    if (result.signal != 0) {
        // Before the process could install its handler, while the program was being loaded.
        return content == oldContent ? "" : "ended by the signal, but the file was changed";
    }
    if (result.exitValue == 0) {
        return content == newContent ? "" : "exit value 0 without the change";
    }
    if (result.exitValue != (signal == SIGINT ? 6 : 5)) {
        return "neither success nor the exit value of the signal";
    }
    return content == oldContent ? "" : "the exit value of the signal, but the file was changed";
}

// The signals of the signal sweep: 200 over the optimised commands as packaged; 40 over this build's
// own, which may carry sanitizers that make each run many times slower; QUORVEL_SIGNAL_RUNS for
// another count.
int signalRuns() {
    const int fallback = std::getenv("QUORVEL_SWEPT_COMMANDS_DIR") != nullptr ? 200 : 40;
    const char* text = std::getenv("QUORVEL_SIGNAL_RUNS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
    return value > 0 ? static_cast<int>(value) : fallback;
}

// SIGINT and SIGTERM at random moments of a set of a 5 MB file, from the start of the process to
// a little after a clean set would have ended: the exit value 0 comes with the new file, 5 or 6
// with the old one, and a signal after the change is told on standard error only.
TEST(FaultSweepTest, OconfSetUnderSignalsChangesTheFileExactlyWhenItSaysSo) {
    std::vector<FixtureJob> jobs;
    for (int job = 0; std::string(schedulerFileText(jobs)).size() < 5 * 1024 * 1024; job += 1000) {
        for (int added = job; added < job + 1000; ++added) {
            jobs.push_back(
                {"poll:" + std::to_string(added), pollerArguments("source=H" + std::to_string(added))});
        }
    }
    const std::string oldContent = schedulerFileText(jobs);
    const auto setOnce = [&oldContent](const TemporaryDirectory& directory) {
        writeFile(directory / "nightly.oconf", oldContent);
        return std::make_unique<ChildProcess>(oconfSet(directory.path),
                                              ChildProcess::Environment{{"ARDENO_FREG_DIR", std::nullopt}});
    };
    // The fastest of three clean sets: the first pays for a cold cache.
    std::string newContent;
    auto cleanTime = std::chrono::steady_clock::duration::max();
    for (int clean = 0; clean < 3; ++clean) {
        const TemporaryDirectory directory;
        const std::unique_ptr<ChildProcess> set = setOnce(directory);
        const auto started = std::chrono::steady_clock::now();
        const ChildProcess::Result result = set->finish();
        cleanTime = std::min(cleanTime, std::chrono::steady_clock::now() - started);
        ASSERT_EQ(result.exitValue, 0) << result.err;
        newContent = contentOf(directory / "nightly.oconf");
        ASSERT_NE(newContent, oldContent);
    }
    std::mt19937 random(20261213);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(cleanTime * 11 / 10).count());
    Findings findings;
    // How the runs ended, for a look at the spread of the moments.
    std::map<std::string, int> outcomes;
    const int Runs = signalRuns();
    for (int run = 0; run < Runs; ++run) {
        const int signal = run % 2 == 0 ? SIGINT : SIGTERM;
        const TemporaryDirectory directory;
        const std::unique_ptr<ChildProcess> set = setOnce(directory);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        set->sendSignal(signal);
        const ChildProcess::Result result = set->finish();
        const std::string problem = signalProblem(result, signal, contentOf(directory / "nightly.oconf"),
                                                  oldContent, newContent, namesIn(directory.path));
        ++outcomes[result.signal != 0 ? "signal" : std::to_string(result.exitValue)];
        if (!problem.empty()) {
            FaultRun failed;
            failed.result = result;
            findings.add("signal " + std::to_string(signal) + " in run " + std::to_string(run), failed,
                         problem);
        }
    }
    findings.expectNone(static_cast<std::size_t>(Runs));
    for (const auto& [exitValue, count] : outcomes) {
        std::cout << "ended with " << exitValue << ": " << count << " runs\n";
    }
}

TEST(FaultSweepTest, SuccessfulSaveFlushesTheFileBeforeTheMoveAndTheDirectoryAfter) {
    for (const SaveCase& saveCase : saveCases()) {
        SCOPED_TRACE(saveCase.name);
        std::string content;
        std::set<std::string> names;
        const FaultRun clean = runSave(saveCase, {"write,fsync,rename"}, content, names);
        EXPECT_EQ(clean.result.exitValue, 0);
        // Writes, the file's flush, the rename, the directory's flush: nothing in between.
        EXPECT_TRUE(std::regex_match(clean.trace, std::regex("w+snd"))) << clean.trace;
    }
}

} // namespace
