/*
 * Tests the application frame through a small application whose run executes a function supplied
 * by each test. Process-wide state — the frame's statics, GlobalData, the system app name and
 * instance, and environment variables — is scoped per test or reset in TearDown, and every
 * application name carries the process id. Tests that change standard output, install signal
 * handlers or compete for locks run the code in a ChildProcess and compare its output and exit
 * value; GoAhead makes a child's run continue only after the test has sent its signal. Most tests
 * are tables of rows, each under SCOPED_TRACE.
 */
#include "AppFrame.h"

#include "LogRecorder.h"
#include "OtherProcess.h"
#include "ChildProcess.h"
#include "EnvTools.h"
#include "FileRegistry.h"
#include "GlobalData.h"
#include "ScopedVariable.h"
#include "ScratchRegistry.h"
#include "SystemTools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

const std::string Display = "Frame Test";

// An application whose run does what the test gives it. Like an application that lets the
// registry root be chosen on the command line, it declares "filereg".
class TestApplication : public AppFrame {
public:
    // Follows the start sequence the frame expects: setup, then construct, with a failed construct
    // marking the start failed. The virtual setAppInstance called from setup resolves to this
    // class's override, because the call happens in this class's own constructor.
    explicit TestApplication(
        const std::string& appName, std::function<int()> work = [] { return 0; },
        const std::string& moduleType = "")
        : AppFrame(Display, appName, "3.1", moduleType, true, "Test Vendor"), work(std::move(work)) {
        setup();
        if (!construct())
            startState = StartFailed;
    }

    // Reads a static, so a test sets wantsInstance before constructing the application.
    bool setAppInstance() override { return wantsInstance; }
    bool construct() override {
        nameAppLogger("main");
        // Declaring "filereg" is what lets configure find the option; the declaration's result
        // becomes construct's result and so decides the start state.
        return cmdParser.specifyOptionWithValueArg("Specify alternate file registry", 0, "filereg", {});
    }
    bool destruct() override { return true; }
    int run() override {
        ++runs;
        return work();
    }

    using AppFrame::cmdParser;

    static bool wantsInstance;
    std::function<int()> work;
    int runs = 0;
};

bool TestApplication::wantsInstance = false;

// The command line of the process as the entry point stores it.
class CommandLine {
public:
    // The program name is inserted before any pointer is taken, so no later insertion moves the
    // strings, and argv ends with a null pointer as a real one does. The object must outlive every
    // parseCmd that reads the stored pointers, and copying is deleted because the pointers point
    // into its own strings.
    explicit CommandLine(std::vector<std::string> words) : words(std::move(words)) {
        this->words.insert(this->words.begin(), "frame-test");
        for (std::string& word : this->words)
            pointers.push_back(&word[0]);
        pointers.push_back(nullptr);
        AppFrame::CommandLineC = static_cast<int>(this->words.size());
        AppFrame::CommandLineV = pointers.data();
    }
    // Clears the statics so that no later test reads pointers into destroyed strings.
    ~CommandLine() {
        AppFrame::CommandLineC = 0;
        AppFrame::CommandLineV = nullptr;
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// Every test gets an application name of its own, so that lock files and registry keys of tests
// running side by side never meet; the process-wide state of the frame is put back afterwards.
class AppFrameTest : public ::testing::Test {
protected:
    void TearDown() override {
        AppFrame::DisplayName.clear();
        AppFrame::AppInstance = AppFrame::AppInstanceDefs();
        AppFrame::NoPopupOutput = false;
        TestApplication::wantsInstance = false;
        GlobalData::reset();
        Logger::MainLevel = Logger::LevelTrace;
        SystemTools::setAppName("");
        SystemTools::setAppInstance("");
        // Lock files are named after the application, which is unique to this process.
        ScratchRegistry::removeLockFiles(appName);
    }

    // What output and the signal handler printed, once the frame marked the process as signalled.
    static std::string prefixed(const std::string& text) { return Display + ": " + text; }

    // These tests set no instance, so the line shows "#0": with pid 123 and SIGINT it reads "Frame
    // Test: AppFrameTest123#0: Intercepted signal 2\n".
    std::string signalLine(int signal) const {
        return prefixed(appName + "#0: Intercepted signal " + std::to_string(signal) + "\n");
    }

    // The texts of the records that a logger of the module sent at the level.
    static std::vector<std::string> textsOf(const std::vector<LogEntry>& records, const std::string& module,
                                            int level) {
        std::vector<std::string> texts;
        for (const LogEntry& entry : records) {
            if (entry.moduleName == module && entry.level == level)
                texts.push_back(entry.text);
        }
        return texts;
    }

    const std::string appName = "AppFrameTest" + std::to_string(::getpid());
    // These hold, for the length of a test, the variables the frame reads or sets, starting them
    // without a value; the "neither" registry row relies on ARDENO_FREG being unset.
    ScopedVariable instanceVariable{"ardeno_application_instance", std::nullopt};
    ScopedVariable moduleTypeVariable{"ArdenoModuleType", std::nullopt};
    ScopedVariable registryVariable{"ARDENO_FREG", std::nullopt};
    LogRecorder recorder;
};

// A non-empty module type reaches the environment, and a successful construct leaves StartOk,
// whose exit value is 0.
TEST_F(AppFrameTest, ConstructionFixesTheIdentityOfTheProcess) {
    TestApplication application(
        appName, [] { return 0; }, "Server");
    EXPECT_EQ(AppFrame::DisplayName, Display);
    EXPECT_EQ(AppFrame::AppVersion, "3.1");
    EXPECT_EQ(AppFrame::Vendor, "Test Vendor");
    EXPECT_EQ(SystemTools::obtain(SystemTools::AppName), appName);
    std::string moduleType;
    EXPECT_TRUE(EnvTools::get("ArdenoModuleType", moduleType));
    EXPECT_EQ(moduleType, "Server");
    EXPECT_EQ(application.getStartState(), AppFrame::StartOk);
    EXPECT_EQ(application.exitProgram(), 0);
}

// With wanted true and kind None the text is "0". When not wanted, setup writes nothing and the
// empty text set at row start also reads back as "0".
TEST_F(AppFrameTest, SetupStoresTheInstanceTextOfItsKind) {
    // Every row has the name "east" and the number 9; the kind picks one of them.
    struct Row {
        const char* name;
        bool wanted;
        int kind;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"by name", true, AppFrame::AppInstanceDefs::ByName, "east"},
        {"by process id", true, AppFrame::AppInstanceDefs::ByProcessId, std::to_string(::getpid())},
        {"enumerated", true, AppFrame::AppInstanceDefs::Enumerated, "9"},
        {"no kind", true, AppFrame::AppInstanceDefs::None, "0"},
        {"not wanted", false, AppFrame::AppInstanceDefs::ByName, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, because setup writes the instance text only when it is wanted.
        SystemTools::setAppInstance("");
        TestApplication::wantsInstance = row.wanted;
        AppFrame::AppInstance.kind = row.kind;
        AppFrame::AppInstance.name = "east";
        AppFrame::AppInstance.number = 9;
        TestApplication application(appName);
        EXPECT_EQ(SystemTools::getAppInstance(), row.expected);
        EXPECT_EQ(application.getAppID(), appName + ":" + row.expected);
        AppFrame::AppInstance = AppFrame::AppInstanceDefs();
    }
}

// ":" has its colon at position 0, so the part after it is empty.
TEST_F(AppFrameTest, AppNameForConfIsLowerCaseWithoutItsQualifier) {
    TestApplication application(appName);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Quorvel", "quorvel"}, {"Ardeno:Quorvel", "quorvel"}, {"a:B:c", "b:c"}, {":", ""}};
    for (const auto& [system, expected] : rows) {
        SystemTools::setAppName(system);
        EXPECT_EQ(application.getAppNameForConf(), expected) << system;
    }
}

TEST_F(AppFrameTest, ParseCmdPrintsRequestedTextsInOneOutput) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        bool parsed;
        // Built from the usage, version and revision texts of the parser.
        std::function<std::string(const std::string&, const std::string&, const std::string&)> printed;
        int startState;
        int mainLevel;
    };
    const std::vector<Row> rows = {
        {"help and version",
         {"-?", "--version"},
         true,
         [](auto& usage, auto& version, auto&) { return usage + "\nVersion=" + version; },
         AppFrame::StartHelpShown,
         Logger::LevelTrace},
        {"version and revision",
         {"--revision", "--version"},
         true,
         [](auto&, auto& version, auto& revision) { return "Version=" + version + "\nRevision=" + revision; },
         AppFrame::StartHelpShown,
         Logger::LevelTrace},
        {"revision",
         {"--revision"},
         true,
         [](auto&, auto&, auto& revision) { return "Revision=" + revision; },
         AppFrame::StartHelpShown,
         Logger::LevelTrace},
        {"debug level",
         {"--debug", "info"},
         true,
         [](auto&, auto&, auto&) { return std::string(); },
         AppFrame::StartOk,
         Logger::LevelInfo},
        {"unknown option",
         {"-z", "--version"},
         false,
         [](auto&, auto&, auto&) { return std::string("ERROR: Unknown option 'z'\n"); },
         AppFrame::StartOk,
         Logger::LevelTrace},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, because the "debug level" row changes the process-wide main level.
        Logger::MainLevel = Logger::LevelTrace;
        const CommandLine commandLine(row.words);
        TestApplication application(appName);
        const CmdParser& parser = application.cmdParser;
        // The unknown-option row prints only the error, although "--version" follows, and keeps
        // StartOk.
        testing::internal::CaptureStdout();
        EXPECT_EQ(application.parseCmd(), row.parsed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  row.printed(parser.getUsageText(), parser.getVersionText(), parser.getRevisionText()));
        EXPECT_EQ(application.getStartState(), row.startState);
        EXPECT_EQ(Logger::MainLevel, row.mainLevel);
    }
}

// The frame does not stop after a failed parse on its own: the start state stays StartOk and
// runApp still runs the application once.
TEST_F(AppFrameTest, ApplicationRunsAfterACommandLineError) {
    const CommandLine commandLine({"--nonsense"});
    TestApplication application(appName);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(application.parseCmd());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Unknown option 'nonsense'\n");
    ASSERT_EQ(application.getStartState(), AppFrame::StartOk);
    EXPECT_TRUE(application.configure());
    EXPECT_EQ(application.runApp(), 0);
    EXPECT_EQ(application.runs, 1);
}

TEST_F(AppFrameTest, ConfigureTakesTheOptionBeforeTheEnvironment) {
    const ScratchRegistry registry;
    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::optional<std::string> variable;
        std::string root;
    };
    const std::vector<Row> rows = {
        {"option and variable", {"--filereg", "/opt/from-option"}, "/opt/from-variable", "/opt/from-option"},
        {"variable", {}, "/opt/from-variable", "/opt/from-variable"},
        {"neither", {}, std::nullopt, registry.root},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The root is set again for each row, so the "neither" row can show that configure left it
        // untouched.
        FileRegistry::setRootDir(registry.root);
        const ScopedVariable variable("ARDENO_FREG", row.variable);
        const CommandLine commandLine(row.words);
        TestApplication application(appName);
        ASSERT_TRUE(application.parseCmd());
        EXPECT_TRUE(application.configure());
        EXPECT_EQ(FileRegistry::getRootDir(), row.root);
    }
}

TEST_F(AppFrameTest, RunAppTurnsWhatLeavesRunIntoAReportAndFour) {
    struct Row {
        const char* name;
        std::function<int()> work;
        std::string printed;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"library exception",
         []() -> int { throw Exception("@frame-test.broken{Disk % is broken};", ParamStream() << "sdb"); },
         "Disk sdb is broken\n", "Exception: @frame-test.broken{Disk sdb is broken};"},
        {"standard exception", []() -> int { throw std::runtime_error("bad state"); },
         "STD ERROR: bad state\n", "bad state"},
        {"character pointer", []() -> int { throw "plain text"; }, "ERROR: plain text\n", "plain text"},
        {"string", []() -> int { throw std::string("string text"); }, "ERROR: string text\n", "string text"},
        {"anything else", []() -> int { throw 42; }, "ERROR: Unknown exception\n",
         "@unknown-exception{Unknown exception}; @logsrc{file=\"AppFrame\" line=831};"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestApplication application(appName, row.work);
        // Discards the records from construction, so only runApp's records are compared.
        recorder.taken();
        testing::internal::CaptureStdout();
        EXPECT_EQ(application.runApp(), AppFrame::ExitFailure);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        const std::vector<LogEntry> records = recorder.taken();
        EXPECT_EQ(textsOf(records, "main", Logger::LevelFatal), std::vector<std::string>{row.logged});
        // An exception returns before the ending line is logged.
        EXPECT_EQ(textsOf(records, "main", Logger::LevelInfo), std::vector<std::string>{})
            << "no ending line after an exception";
    }
}

// The restart row keeps the first reason, "new version", over the later quit, and its 7 becomes
// ExitRestart. In the interrupt row, the reason recorded by the handler also stays in place of
// "later".
TEST_F(AppFrameTest, RunAppLogsTheEndingAndActsOnAQuitRequest) {
    struct Row {
        const char* name;
        std::function<int()> work;
        int result;
        std::vector<std::string> logged;
    };
    const std::vector<Row> rows = {
        {"plain run", [] { return 0; }, 0, {"Application ending with exit value 0"}},
        {"own exit value", [] { return 7; }, 7, {"Application ending with exit value 7"}},
        {"quit",
         [] {
             GlobalData::quit("tired");
             return 0;
         },
         0,
         {"Application ending with exit value 0", "Quitting because: tired"}},
        {"restart",
         [] {
             GlobalData::restart("new version");
             GlobalData::quit("later");
             return 7;
         },
         AppFrame::ExitRestart,
         {"Application ending with exit value 7", "Quitting because: new version",
          "Going to signal parent process to restart us"}},
        {"interrupt, then a quit",
         [] {
             // The handler is installed only around the raise, so the test process keeps default
             // handling for SIGINT afterwards.
             std::signal(SIGINT, AppFrame::signalQuit);
             std::raise(SIGINT);
             std::signal(SIGINT, SIG_DFL);
             GlobalData::quit("later");
             return 0;
         },
         0,
         {"Application ending with exit value 0", "Quitting because: Intercepted signal 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GlobalData::reset();
        TestApplication application(appName, row.work);
        recorder.taken();
        testing::internal::CaptureStdout();
        EXPECT_EQ(application.runApp(), row.result);
        // Discards the backspaces and the signal notice that the interrupt row writes to standard
        // output.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(textsOf(recorder.taken(), "main", Logger::LevelInfo), row.logged);
        // The interrupt row's handler set the prefix flag; clearing it keeps later rows
        // unprefixed.
        AppFrame::NoPopupOutput = false;
    }
}

TEST_F(AppFrameTest, OutputPrintsUpToTheFirstNul) {
    struct Row {
        const char* name;
        std::function<void()> print;
        bool signalled;
        std::string printed;
    };
    using namespace std::string_literals;
    // The wide row passes true to show that the flag changes nothing. In the signalled rows, the
    // prefix comes once before the text, and the text still ends at its NUL.
    const std::vector<Row> rows = {
        {"narrow", [] { AppFrame::output("before\0after"s, false); }, false, "before"},
        {"wide", [] { AppFrame::output(L"wide\0rest"s, true); }, false, "wide"},
        {"narrow after a signal", [] { AppFrame::output("line\n\0hidden"s, false); }, true,
         prefixed("line\n")},
        {"wide after a signal", [] { AppFrame::output(L"wide line\n"s, false); }, true,
         prefixed("wide line\n")},
    };
    const TestApplication application(appName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppFrame::NoPopupOutput = row.signalled;
        testing::internal::CaptureStdout();
        row.print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
    }
}

// Each row runs in a child process, since the output state is the process's own.
TEST_F(AppFrameTest, OutputThatGoesNowhereIsNotDelivered) {
    struct Row {
        const char* name;
        std::function<int()> body; // 0 when the row holds
    };
    // Each body returns 0 when the expected outcome holds, so "full device" and "closed at start,
    // then written" return 0 exactly when output is not delivered.
    const std::vector<Row> rows = {
        {"written",
         [] {
             AppFrame::output("x", false);
             return AppFrame::outputDelivered() ? 0 : 1;
         }},
        {"full device",
         [] {
             // /dev/full opens, but every write to it fails for lack of space, so the flush in
             // output fails.
             std::freopen("/dev/full", "w", stdout);
             AppFrame::output("x", false);
             return AppFrame::outputDelivered() ? 1 : 0;
         }},
        {"closed at start, nothing written",
         [] {
             ::close(STDOUT_FILENO);
             // Replacing a closed descriptor 1 is not itself a loss; only text written to it is.
             return AppFrame::openClosedStandardDescriptors() && AppFrame::outputDelivered() ? 0 : 1;
         }},
        {"closed at start, then written",
         [] {
             ::close(STDOUT_FILENO);
             // The fcntl check confirms that descriptor 1 is open again before the text is
             // written.
             if (!AppFrame::openClosedStandardDescriptors() || ::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
                 return 1;
             }
             AppFrame::output("x", false);
             return AppFrame::outputDelivered() ? 1 : 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChildProcess(row.body).finish().exitValue, 0);
    }
}

// One byte from the test lets a child's run go on, after the test has sent its signal.
class GoAhead {
public:
    GoAhead() {
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~GoAhead() {
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    GoAhead(const GoAhead&) = delete;
    GoAhead& operator=(const GoAhead&) = delete;

    // A read interrupted by the signal handler is retried, so the signal alone never lets the run
    // continue; the byte or end of file does.
    void wait() const {
        char ignored;
        while (::read(fds[0], &ignored, 1) < 0 && errno == EINTR) {
        }
    }
    void give() const {
        const char go = 'g';
        EXPECT_EQ(::write(fds[1], &go, 1), 1);
    }

private:
    int fds[2] = {-1, -1};
};

// The entry point's part: the handler for the four signals, the application's lifecycle and the
// exit value after the run.
int runAsEntryPoint(const std::string& appName, std::function<int()> work) {
    // Installs the handler for the four signals before the application exists, so a signal at any
    // moment finds a handler and at least the unnamed line. The application is destroyed before
    // exitValueAfterRun reads the signal that the handler recorded during the run.
    for (const int signal : {SIGABRT, SIGINT, SIGTERM, SIGCHLD})
        std::signal(signal, AppFrame::signalQuit);
    int result = 0;
    {
        TestApplication application(appName, std::move(work));
        if (!application.configure())
            return AppFrame::ExitFailure;
        result = application.runApp();
    }
    return AppFrame::exitValueAfterRun(result);
}

TEST_F(AppFrameTest, SignalDuringRunIsReportedAndDecidesTheExitValue) {
    struct Row {
        const char* name;
        int signal;
        int runResult;
        std::string printed; // after "running\n"
        int exitValue;
    };
    // A run's own non-zero value, 9, wins over the interrupt. SIGTERM writes no backspaces, and
    // SIGCHLD writes no notice and adds no prefix.
    const std::vector<Row> rows = {
        {"interrupt", SIGINT, 0, "\b\b" + signalLine(SIGINT) + prefixed("after\n"),
         AppFrame::ExitInterrupted},
        {"interrupt, run's own value", SIGINT, 9, "\b\b" + signalLine(SIGINT) + prefixed("after\n"), 9},
        {"terminate", SIGTERM, 0, signalLine(SIGTERM) + prefixed("after\n"), AppFrame::ExitTerminated},
        {"child ended", SIGCHLD, 0, "after\n", AppFrame::ExitSuccess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GoAhead goAhead;
        ChildProcess child([&] {
            return runAsEntryPoint(appName, [&] {
                AppFrame::output("running\n", false);
                goAhead.wait();
                AppFrame::output("after\n", false);
                return row.runResult;
            });
        });
        // Once "running\n" is seen, the run is blocked in wait or about to enter it, so the signal
        // arrives during the run.
        ASSERT_TRUE(child.waitForOutput("running\n"));
        child.sendSignal(row.signal);
        // The byte is sent only after the signal, so "after" is written once the notice and the
        // prefix flag are in place.
        goAhead.give();
        const ChildProcess::Result result = child.finish();
        EXPECT_EQ(result.out, "running\n" + row.printed);
        // Reports and notices stay on standard output here, because reportOnStandardError is never
        // called.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitValue, row.exitValue);
    }
}

TEST_F(AppFrameTest, AbortEndsTheProcessWithThreeAfterHalfASecond) {
    const GoAhead goAhead;
    ChildProcess child([&] {
        return runAsEntryPoint(appName, [&] {
            AppFrame::output("running\n", false);
            goAhead.wait();
            AppFrame::output("after\n", false);
            return 0;
        });
    });
    ASSERT_TRUE(child.waitForOutput("running\n"));
    const auto sent = std::chrono::steady_clock::now();
    child.sendSignal(SIGABRT);
    goAhead.give();
    const ChildProcess::Result result = child.finish();
    // 450 ms leaves some margin below the 500 ms sleep. "after" never appears, because the handler
    // ends the process before the run gets the byte.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(450));
    EXPECT_EQ(result.out, "running\n" + signalLine(SIGABRT));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitValue, AppFrame::ExitAborted);
}

TEST_F(AppFrameTest, SecondInstanceIsRefusedUntilTheFirstEnds) {
    const std::string host = SystemTools::getHostName(true);
    // The child builds its own application with the same name, so it computes the same lock name
    // as the first application.
    const auto tryToStart = [&] {
        return ChildProcess([&] {
                   TestApplication second(appName);
                   try {
                       return second.ensureSingleInstance() ? 0 : 2;
                   } catch (const AppFrame::AlreadyRunning& e) {
                       AppFrame::output(e.typeName + ": " + e.getFullMessage(false), false);
                       return 1;
                   }
               })
            .finish();
    };
    {
        TestApplication first(appName);
        ASSERT_TRUE(first.ensureSingleInstance());
        const ChildProcess::Result refused = tryToStart();
        EXPECT_EQ(refused.exitValue, 1);
        // The id "appName:0" carries the "@", and the host name follows it.
        EXPECT_EQ(refused.out, "AlreadyRunning: Another instance of the \"" + appName + ":0@" + host +
                                   "\" is already running - cannot start another");
    }
    // Once the first application is destroyed, another process can take the lock and a new
    // instance starts.
    EXPECT_TRUE(otherProcessCanLock(appName + ":0@" + host)) << "the destructor released the lock";
    EXPECT_EQ(tryToStart().exitValue, 0);
}

class AppFrameTestEnum : public AppFrameTest {
protected:
    // Mirrors the frame's key, the app name plus "-enum"; store and stored go straight to
    // FileRegistry.
    std::string enumKey() const { return appName + "-enum"; }

    void store(const std::list<std::string>& numbers) const {
        ASSERT_EQ(FileRegistry::set(enumKey(), numbers).getCode(), FileRegistry::Done);
    }

    std::list<std::string> stored() const {
        std::list<std::string> numbers;
        EXPECT_EQ(FileRegistry::get(enumKey(), numbers).getCode(), FileRegistry::Done);
        return numbers;
    }

    const ScratchRegistry registry;
};

TEST_F(AppFrameTestEnum, UseEnumTakesTheFirstFreeNumberAndTheDestructorGivesItBack) {
    struct Row {
        const char* name;
        std::optional<std::list<std::string>> inUse;
        int startNumber;
        int taken;
        std::list<std::string> storedWhileRunning;
        std::list<std::string> storedAfterwards;
    };
    // "nothing stored" takes 0 from a missing key and leaves an empty list behind. "from the
    // current number" starts at 3, finds 3 taken and takes 4.
    const std::vector<Row> rows = {
        {"gap", std::list<std::string>{"0", "1", "3"}, 0, 2, {"0", "1", "2", "3"}, {"0", "1", "3"}},
        {"nothing stored", std::nullopt, 0, 0, {"0"}, {}},
        {"from the current number",
         std::list<std::string>{"0", "1", "3"},
         3,
         4,
         {"0", "1", "3", "4"},
         {"0", "1", "3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)FileRegistry::removeKey(enumKey());
        if (row.inUse)
            store(*row.inUse);
        // Reset for each row, because useEnum starts its search at the current number.
        AppFrame::AppInstance = AppFrame::AppInstanceDefs();
        AppFrame::AppInstance.number = row.startNumber;
        {
            TestApplication application(appName);
            ASSERT_TRUE(application.useEnum());
            EXPECT_EQ(AppFrame::AppInstance.kind, AppFrame::AppInstanceDefs::Enumerated);
            EXPECT_EQ(AppFrame::AppInstance.number, row.taken);
            EXPECT_EQ(stored(), row.storedWhileRunning);
        }
        EXPECT_EQ(stored(), row.storedAfterwards);
    }
}

TEST_F(AppFrameTestEnum, RemoveEnumGivesTheNumberBack) {
    store({"0", "1", "2", "3"});
    TestApplication application(appName);
    AppFrame::AppInstance.number = 2;
    application.removeEnum();
    EXPECT_EQ(stored(), (std::list<std::string>{"0", "1", "3"}));
    EXPECT_EQ(application.getStartState(), AppFrame::StartOk);
}

TEST_F(AppFrameTestEnum, UnreadableNumberListFailsTheStart) {
    // A single string value rather than a number list is stored under the key.
    ASSERT_EQ(FileRegistry::set(enumKey(), std::string("0,1")).getCode(), FileRegistry::Done);
    TestApplication application(appName);
    recorder.taken();
    // The start is marked failed, the kind stays None, frameLogger logs exactly one fatal record,
    // and the enumeration lock is released, as the last check shows.
    EXPECT_FALSE(application.useEnum());
    EXPECT_EQ(application.getStartState(), AppFrame::StartFailed);
    EXPECT_EQ(application.exitProgram(), AppFrame::ExitFailure);
    EXPECT_EQ(AppFrame::AppInstance.kind, AppFrame::AppInstanceDefs::None);
    EXPECT_EQ(textsOf(recorder.taken(), "appframe", Logger::LevelFatal).size(), 1U);
    EXPECT_TRUE(otherProcessCanLock(appName)) << "the enumeration lock was released";
}

} // namespace
