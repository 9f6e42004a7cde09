#pragma once
// AppFrame: the base of every command-line application of the library.

#include "CmdParser.h"
#include "ConfAgent.h"
#include "Exception.h"
#include "ImsAgent.h"
#include "Logger.h"
#include "ProcessLock.h"
#include "SystemBase.h"

#include <csignal>
#include <cstddef>
#include <set>
#include <string>

namespace ArdenoCorelib {

// Fixes the process's application identity, owns the command-line parser with the standard
// options, points the file registry at another root when asked, runs the application under a
// uniform exception report and turns quit requests and intercepted signals into exit values.
//
// Everything runs on the main thread, except signalQuit, which runs in signal context: it only
// writes a line prepared in advance with one write(2) and records the signal in GlobalData.
// An application constructs the frame, calls setup, its own construct and parseCmd, checks the
// start state, then calls configure and runApp.
class AppFrame : public ImsAgent {
public:
    // Raised by ensureSingleInstance when another process of the application holds the lock.
    ARDENO_EXCEPTION(AlreadyRunning);

    struct AppInstanceDefs {
        enum Kind { None = 0, ByName = 1, ByProcessId = 2, Enumerated = 4 };
        int kind = None;
        std::string name;
        int number = 0;
    };

    enum StartState { StartOk = 0, StartHelpShown = 2, StartFailed = 3 };

    enum ExitValue {
        ExitSuccess = 0,
        ExitRestart = 2,
        ExitAborted = 3,
        ExitFailure = 4,
        ExitTerminated = 5,
        ExitInterrupted = 6
    };

    static int CommandLineC;
    static char** CommandLineV;
    static std::string DisplayName;
    static std::string AppVersion;
    static std::string Vendor;
    static AppInstanceDefs AppInstance;
    // Set by signalQuit when its notice went to standard output, so of the type that a signal
    // handler may write.
    static volatile std::sig_atomic_t NoPopupOutput;
    static bool AppQuitOnLogOff;

    AppFrame(const std::string& displayName, const std::string& appName, const std::string& version,
             const std::string& moduleType, bool standardOptions, const std::string& vendor);
    ~AppFrame() override;

    MessageHandleCode handleMessage(const ImsMessage& message) override;
    MessageHandleCode hookMessage(unsigned long long hookId, const ImsMessage& message) override;
    // Whether the application wants an instance identity (set AppInstance before returning true).
    virtual bool setAppInstance();
    virtual bool construct() = 0;
    virtual bool destruct() = 0;
    virtual int run() = 0;
    virtual bool handleDirectMsg(const ImsMessage& message);
    virtual bool handleHookedMsg(unsigned long long hookId, const ImsMessage& message);

    void setup();
    // Parses the stored command line; prints help, version or revision when asked.
    bool parseCmd();
    // Chooses the file registry root ("filereg" option, else ARDENO_FREG).
    bool configure();
    // run() under the uniform exception report; returns the exit value. std::bad_alloc is not
    // reported here but passed on to the process entry, which prints "ERROR: OUT OF MEMORY".
    int runApp();
    int exitProgram();
    // The process's exit value for a run that returned runResult: the result itself when it is not
    // 0, otherwise 6 after an intercepted SIGINT, 5 after an intercepted SIGTERM, else 0.
    static int exitValueAfterRun(int runResult);
    int getStartState() const { return startState; }

    // Writes text to standard output up to its first NUL and flushes; after a signal notice on
    // standard output every text is prefixed with the display name and ": ". The flag has no
    // effect here. A write or flush that fails, or text for a standard output that was closed at
    // start-up, is noted: see outputDelivered.
    static void output(const std::string& text, bool popup);
    // The same for text that must be printed without allocating (when memory has run out).
    static void output(const char* text, bool popup);
    static void output(const std::wstring& text, bool popup);
    // The same for every byte of the text, NUL included: records that a NUL ends.
    static void outputBytes(const std::string& bytes);
    // Writes one of the frame's reports (an "ERROR: " line, an exception report) where reports go:
    // through output, or to standard error after reportOnStandardError.
    static void report(const std::string& text);
    static void report(const char* text);
    // Sends the reports and the signal notice to standard error from now on, so that standard
    // output carries the application's output alone and is never prefixed: for commands whose
    // output other programs read.
    static void reportOnStandardError();
    // Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
    // process opens later receives one of them and with it a stray print. Called before anything
    // else is opened; false when /dev/null cannot be opened.
    [[nodiscard]] static bool openClosedStandardDescriptors();
    // Flushes standard output; false when any output so far failed or went nowhere.
    [[nodiscard]] static bool outputDelivered();
    static void signalQuit(int signal);
    static void detachFromParentProcess(int argc, char** argv);

    bool ensureSingleInstance();
    bool useEnum();
    void removeEnum();
    std::string getAppID();
    std::string getAppNameForConf();
    void specifyFileRegistry();

protected:
    // Names the application logger; names are cut to 10 characters.
    void nameAppLogger(const std::string& name);

    Logger frameLogger;
    SystemBase systemBase;
    ProcessLock singleInstanceLock;
    Logger appLogger;
    int startState = StartOk;
    CmdParser cmdParser;
    ConfAgent confAgent;

private:
    // Writes the bytes, with the prefix that output puts in front after a signal notice.
    static void writeOutput(const char* bytes, std::size_t size);
    static void noteOutputFlushed(bool wroteText);
    static void prepareSignalLine();

    // Whether an output was lost, and whether descriptor 1 was closed when the process started.
    static bool OutputLost;
    static bool StandardOutputWasClosed;
    // Read by signalQuit: where the notice goes.
    static volatile std::sig_atomic_t ReportsOnStandardError;
    std::string enumKey() const;
    void updateEnum(bool take);
};

} // namespace ArdenoCorelib
