/*
 * Implements the application frame. The constructor records the process identity and prepares the
 * signal notice. setup, parseCmd and configure then apply the instance kind, the command line and
 * the registry root, and runApp runs the application under one exception report and turns quit
 * requests into the exit value. Output and reports share static state: NoPopupOutput makes every
 * later write carry the display name, OutputLost collects failed or undelivered writes, and
 * ReportsOnStandardError moves reports and the signal notice to standard error. The signal handler
 * reads only the prepared line buffers and writes with write(2), so prepareSignalLine runs again
 * whenever the name or instance changes. Instance numbers are kept as a list in local
 * configuration, changed only under the application's enumeration lock.
 */
#include "AppFrame.h"

#include "EnvTools.h"
#include "FileRegistry.h"
#include "GlobalData.h"
#include "StringTools.h"
#include "SystemTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <new>
#include <unistd.h>

namespace ArdenoCorelib {

int AppFrame::CommandLineC = 0;
char** AppFrame::CommandLineV = nullptr;
std::string AppFrame::DisplayName;
std::string AppFrame::AppVersion;
std::string AppFrame::Vendor;
AppFrame::AppInstanceDefs AppFrame::AppInstance;
volatile std::sig_atomic_t AppFrame::NoPopupOutput = false;
bool AppFrame::AppQuitOnLogOff = false;
// Only noteOutputFlushed sets it and nothing in this file clears it, so one lost write makes
// runApp fail even when later writes succeed.
bool AppFrame::OutputLost = false;
bool AppFrame::StandardOutputWasClosed = false;
volatile std::sig_atomic_t AppFrame::ReportsOnStandardError = false;

namespace {

constexpr char SourceName[] = "libraries/appframe/source/AppFrame";
// Given to Logger::formatSource as the source line of the unknown-exception log record; the tests
// expect exactly this number in that record.
constexpr unsigned int UnknownExceptionLine = 831;
constexpr int SystemAppNameDetail = 0;
// Flags of the enumeration list: 2 of them trims the elements.
constexpr int EnumListFlags = 6;
// Instance numbers run from 0 up to this bound; updateEnum never stores a number above it.
constexpr unsigned int HighestInstanceNumber = 999999;
// Passed to singleInstanceLock.lock by ensureSingleInstance; when that call fails, the frame
// throws AlreadyRunning.
constexpr unsigned long long SingleInstanceWaitMs = 100;
// 500 × 1000 × 1000 nanoseconds, half a second: the sleep signalQuit takes on SIGABRT before
// ending the process.
constexpr long AbortGraceNanoseconds = 500L * 1000 * 1000;

// The interception line up to its signal number, prepared outside signal context because the
// handler may neither allocate nor use stdio. Room is left for the number and the line feed.
constexpr std::size_t SignalLineCapacity = 512;
// An unsigned 32-bit value has at most 10 digits, so 16 bytes hold the number and the line feed
// after the longest prefix.
constexpr std::size_t SignalNumberRoom = 16;

// The text is not NUL-terminated: length counts the bytes in use, and the handler copies by length
// alone.
struct SignalLinePrefix {
    char text[SignalLineCapacity];
    std::size_t length;
};

// Two buffers: a new prefix is written into the one the handler does not use and then made the
// active one, so a signal arriving meanwhile still finds a whole line. Until a frame exists the
// line is the one of an application without names.
constexpr SignalLinePrefix unnamedSignalLinePrefix() {
    // Built by a constexpr function so that slot 0 holds a whole line from static initialization
    // on, before any constructor runs. The loop stops at the NUL, which is not copied.
    constexpr char text[] = ": #0: Intercepted signal ";
    SignalLinePrefix prefix{};
    for (prefix.length = 0; text[prefix.length] != '\0'; ++prefix.length) {
        prefix.text[prefix.length] = text[prefix.length];
    }
    return prefix;
}

// Slot 0 starts as the active slot. Slot 1 stays empty until the constructor's prepareSignalLine
// fills it and switches to it.
SignalLinePrefix SignalLinePrefixes[2] = {unnamedSignalLinePrefix(), {}};
// The index of the buffer signalQuit reads. It is a sig_atomic_t, so a switch is one store that
// the handler sees either before or after, never half done.
volatile std::sig_atomic_t ActiveSignalLinePrefix = 0;

// Writes the whole buffer with write(2) alone, retrying interrupted and partial writes.
void writeAll(int descriptor, const char* data, std::size_t length) {
    // A failed write with any error but EINTR ends the loop silently, because signal context has
    // nowhere to report it.
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A partial write moves past the bytes written and loops for the rest.
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Appends the decimal digits of a non-negative number; safe in signal context.
std::size_t appendDecimal(char* out, int number) {
    // Digits come out least significant first and are then copied in reverse: 407 yields 7, 0, 4
    // and then "407" with count 3. The do-while writes "0" for zero, and a negative number prints
    // as 0.
    char digits[SignalNumberRoom];
    std::size_t count = 0;
    unsigned int rest = number < 0 ? 0U : static_cast<unsigned int>(number);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    for (std::size_t index = 0; index < count; ++index) {
        out[index] = digits[count - 1 - index];
    }
    return count;
}

// Gives the instance text that setup stores: the process id, the number, the name, or "0". The
// kind is compared as a whole value, so None, and any combination such as ByName|Enumerated (5),
// falls to "0".
std::string instanceText(const AppFrame::AppInstanceDefs& instance) {
    switch (instance.kind) {
    case AppFrame::AppInstanceDefs::ByProcessId:
        return std::to_string(::getpid());
    case AppFrame::AppInstanceDefs::Enumerated:
        return std::to_string(instance.number);
    case AppFrame::AppInstanceDefs::ByName:
        return instance.name;
    default:
        return "0";
    }
}

} // namespace

// The order matters: DisplayName and the system app name are set before cmdParser.init and before
// prepareSignalLine, whose prefix reads both.
AppFrame::AppFrame(const std::string& displayName, const std::string& appName, const std::string& version,
                   const std::string& moduleType, bool standardOptions, const std::string& vendor)
    : ImsAgent("appframe"), frameLogger("appframe") {
    Vendor = vendor;
    DisplayName = displayName;
    SystemTools::setAppName(appName);
    SystemTools::getHostName(true);
    AppVersion = version;
    // An empty module type leaves the environment variable as it was.
    if (!moduleType.empty()) {
        EnvTools::set("ArdenoModuleType", moduleType);
    }
    startState = StartOk;
    cmdParser.init(appName, standardOptions, false, false);
    prepareSignalLine();
}

// The single-instance lock is released only if it was taken, and an enumerated number is given
// back. An Exception from removeEnum is logged instead of being let out of the destructor.
AppFrame::~AppFrame() {
    if (singleInstanceLock.holdCount != 0) {
        singleInstanceLock.unlock();
    }
    if ((AppInstance.kind & AppInstanceDefs::Enumerated) != 0) {
        try {
            removeEnum();
        } catch (const Exception& e) {
            frameLogger.fatal(e);
        }
    }
}

// Maps the application's bool to the message code. The defaults below return true, so an
// application that overrides neither handler handles every message.
MessageHandleCode AppFrame::handleMessage(const ImsMessage& message) {
    return handleDirectMsg(message) ? Handled : NotHandled;
}

MessageHandleCode AppFrame::hookMessage(unsigned long long hookId, const ImsMessage& message) {
    return handleHookedMsg(hookId, message) ? Handled : NotHandled;
}

// By default there is no instance identity, so setup leaves the instance text as it was.
bool AppFrame::setAppInstance() {
    return false;
}

bool AppFrame::handleDirectMsg(const ImsMessage&) {
    return true;
}

bool AppFrame::handleHookedMsg(unsigned long long, const ImsMessage&) {
    return true;
}

// Only a wanted identity changes the instance text. The signal line is rebuilt because its prefix
// names the instance.
void AppFrame::setup() {
    if (setAppInstance()) {
        SystemTools::setAppInstance(instanceText(AppInstance));
        prepareSignalLine();
    }
}

// A parse failure is reported but leaves startState as it was, so the caller decides whether to go
// on. Requested texts are joined with line feeds into one output with no final line feed, always
// in the order usage, version, revision: "--revision --version" prints "Version=…\nRevision=…".
bool AppFrame::parseCmd() {
    std::string resultText;
    if (!cmdParser.parse(CommandLineC, CommandLineV, resultText, "")) {
        report("ERROR: " + resultText + "\n");
        return false;
    }
    std::list<std::string> lines;
    if (cmdParser.haveOption('?')) {
        lines.push_back(cmdParser.getUsageText());
    }
    if (cmdParser.haveOption("version")) {
        lines.push_back("Version=" + cmdParser.getVersionText());
    }
    if (cmdParser.haveOption("revision")) {
        lines.push_back("Revision=" + cmdParser.getRevisionText());
    }
    if (!lines.empty()) {
        startState = StartHelpShown;
        output(StringTools::join(lines, "\n"), false);
    }
    return true;
}

// Always succeeds; the registry root is only chosen, not checked.
bool AppFrame::configure() {
    specifyFileRegistry();
    return true;
}

// The option wins: || stops at a found option, so the variable is read only when the option is
// absent. With neither, the root stays as it was.
void AppFrame::specifyFileRegistry() {
    std::string root;
    if (cmdParser.getOptionValue("filereg", root) || EnvTools::get("ARDENO_FREG", root)) {
        FileRegistry::setRootDir(root);
    }
}

// Each catch reports through the report channel, logs at fatal and returns ExitFailure at once.
// After an exception, neither the ending info line nor quit handling takes place.
int AppFrame::runApp() {
    int result = ExitSuccess;
    try {
        result = run();
    } catch (const std::bad_alloc&) {
        // Lack of memory is the process entry's to report ("ERROR: OUT OF MEMORY", exit value 4):
        // the report below would need the memory that is missing, and would print "STD ERROR".
        throw;
    } catch (const Exception& e) {
        report(e.getFullMessage(false) + "\n");
        appLogger.fatal(e);
        return ExitFailure;
    } catch (const std::exception& e) {
        report(std::string("STD ERROR: ") + e.what() + "\n");
        appLogger.fatal(e.what());
        return ExitFailure;
    } catch (const char* text) {
        report(std::string("ERROR: ") + text + "\n");
        appLogger.fatal(text);
        return ExitFailure;
    } catch (const std::string& text) {
        report("ERROR: " + text + "\n");
        appLogger.fatal(text);
        return ExitFailure;
    } catch (...) {
        report("ERROR: Unknown exception\n");
        appLogger.fatal("@unknown-exception{Unknown exception};" +
                        Logger::formatSource(SourceName, UnknownExceptionLine));
        return ExitFailure;
    }
    // outputDelivered flushes first, so a failure still sitting in stdio's buffer is caught here
    // too.
    if (!outputDelivered()) {
        // Output nobody received is not a success, whatever the run thought.
        result = ExitFailure;
    }
    appLogger.info("Application ending with exit value %", ParamStream() << result);
    std::string reason;
    // A restart request turns any result, even a failing one, into ExitRestart. A plain quit only
    // logs its reason and keeps the result.
    if (GlobalData::mustQuit(reason)) {
        appLogger.info("Quitting because: %", ParamStream() << reason);
        if (GlobalData::SCode == GlobalData::RestartRequested) {
            appLogger.info("Going to signal parent process to restart us");
            result = ExitRestart;
        }
    }
    return result;
}

// Only StartFailed gives a failure; StartHelpShown ends with success.
int AppFrame::exitProgram() {
    return startState == StartFailed ? ExitFailure : ExitSuccess;
}

int AppFrame::exitValueAfterRun(int runResult) {
    if (runResult != ExitSuccess) {
        return runResult;
    }
    if (GlobalData::Signal == SIGINT) {
        return ExitInterrupted;
    }
    if (GlobalData::Signal == SIGTERM) {
        return ExitTerminated;
    }
    return ExitSuccess;
}

void AppFrame::output(const std::string& text, bool popup) {
    output(text.c_str(), popup);
}

void AppFrame::output(const char* text, bool) {
    writeOutput(text, std::strlen(text));
}

void AppFrame::outputBytes(const std::string& bytes) {
    writeOutput(bytes.data(), bytes.size());
}

// Writes to stdout through stdio and flushes on every call, so no application text is left
// buffered when the handler writes its notice straight to descriptor 1. With NoPopupOutput, even
// empty text writes the prefix, which is why the prefix counts as written text.
void AppFrame::writeOutput(const char* bytes, std::size_t size) {
    if (NoPopupOutput) {
        std::fwrite(DisplayName.data(), 1, DisplayName.size(), stdout);
        std::fwrite(": ", 1, 2, stdout);
    }
    std::fwrite(bytes, 1, size, stdout);
    noteOutputFlushed(size != 0 || NoPopupOutput);
}

// Output is marked lost on a failed flush, on the stream's error indicator, or on text written to
// the /dev/null that replaced a closed standard output. ferror stays set once set, so a later good
// flush does not undo it.
void AppFrame::noteOutputFlushed(bool wroteText) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || (wroteText && StandardOutputWasClosed)) {
        OutputLost = true;
    }
}

bool AppFrame::outputDelivered() {
    noteOutputFlushed(false);
    return !OutputLost;
}

// A descriptor counts as closed only when F_GETFD fails with EBADF. Descriptors are checked from 0
// up, and any open result other than the expected descriptor is closed again and reported as
// failure.
bool AppFrame::openClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower descriptors are open by now, so the lowest free one is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != descriptor) {
            if (opened >= 0) {
                ::close(opened);
            }
            return false;
        }
        // Only a replaced descriptor 1 counts, and a later call never clears the flag.
        StandardOutputWasClosed = StandardOutputWasClosed || descriptor == STDOUT_FILENO;
    }
    return true;
}

// After conversion the text goes through the narrow output, so it is likewise printed only up to
// its first NUL.
void AppFrame::output(const std::wstring& text, bool popup) {
    output(StringTools::convert(text), popup);
}

void AppFrame::report(const std::string& text) {
    report(text.c_str());
}

// On standard output a report shares output's prefix and lost-output tracking; on standard error
// it bypasses both.
void AppFrame::report(const char* text) {
    if (!ReportsOnStandardError) {
        output(text, false);
        return;
    }
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void AppFrame::reportOnStandardError() {
    ReportsOnStandardError = true;
}

// Builds a line such as "Frame Test: AppFrameTest123#0: Intercepted signal ", cut at
// SignalLineCapacity bytes, in the slot the handler is not reading. The signal fence keeps the
// copy ordered before the index store, as a handler interrupting this thread sees them.
void AppFrame::prepareSignalLine() {
    const std::string prefix = DisplayName + ": " + SystemTools::obtain(SystemAppNameDetail) + "#" +
                               SystemTools::getAppInstance() + ": Intercepted signal ";
    const int spare = 1 - ActiveSignalLinePrefix;
    SignalLinePrefix& target = SignalLinePrefixes[spare];
    target.length = std::min(prefix.size(), SignalLineCapacity);
    std::memcpy(target.text, prefix.data(), target.length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ActiveSignalLinePrefix = spare;
}

// errno is saved and restored because write and nanosleep in the handler may change it under the
// interrupted code. SIGINT writes two backspaces first; SIGCHLD then returns with no notice and no
// record.
void AppFrame::signalQuit(int signal) {
    const int savedErrno = errno;
    const int noticeDescriptor = ReportsOnStandardError ? STDERR_FILENO : STDOUT_FILENO;
    if (signal == SIGINT) {
        writeAll(noticeDescriptor, "\b\b", 2);
    }
    if (signal == SIGCHLD) {
        errno = savedErrno;
        return;
    }
    // Only a notice on standard output makes later output carry the prefix.
    if (!ReportsOnStandardError) {
        NoPopupOutput = true;
    }
    // The stack buffer holds the longest prefix plus SignalNumberRoom, enough for the digits and
    // the line feed.
    char line[SignalLineCapacity + SignalNumberRoom];
    const SignalLinePrefix& prefix = SignalLinePrefixes[ActiveSignalLinePrefix];
    std::memcpy(line, prefix.text, prefix.length);
    std::size_t length = prefix.length + appendDecimal(line + prefix.length, signal);
    line[length++] = '\n';
    writeAll(noticeDescriptor, line, length);
    // The signal is recorded after its notice is written, so GlobalData learns of it only once the
    // line is out.
    GlobalData::setSignalInHandler(signal);
    // SIGABRT never returns: after the half-second sleep, _exit ends the process with 3 and runs
    // no atexit handlers or destructors.
    if (signal == SIGABRT) {
        const timespec grace{0, AbortGraceNanoseconds};
        ::nanosleep(&grace, nullptr);
        ::_exit(ExitAborted);
    }
    errno = savedErrno;
}

void AppFrame::detachFromParentProcess(int, char**) {}

// For example "AppFrameTest123:0"; ensureSingleInstance appends "@host" to name its lock.
std::string AppFrame::getAppID() {
    return SystemTools::obtain(SystemAppNameDetail) + ":" + SystemTools::getAppInstance();
}

// Lower-cases the name and drops everything up to the first colon: "Ardeno:Quorvel" gives
// "quorvel", "a:B:c" gives "b:c", and ":" gives "".
std::string AppFrame::getAppNameForConf() {
    std::string name = SystemTools::obtain(SystemAppNameDetail);
    StringTools::lower(name);
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Either returns true with the lock held until the destructor, or throws AlreadyRunning; it never
// returns false.
bool AppFrame::ensureSingleInstance() {
    const std::string appId = getAppID();
    const std::string hostName = SystemTools::getHostName(true);
    singleInstanceLock.setName(appId + "@" + hostName);
    if (singleInstanceLock.lock(SingleInstanceWaitMs)) {
        return true;
    }
    // An "@" ends a template's text, so the "@" between the two placeholders never shows; it travels
    // with the application id instead, and the message names the lock as "id@host".
    throw AlreadyRunning("@appframe.already-running{Another instance of the \"%@%\" is already running - "
                         "cannot start another};",
                         ParamStream() << appId + "@" << hostName);
}

// For example "AppFrameTest123-enum". The same name without the suffix names the enumeration lock
// in useEnum and removeEnum.
std::string AppFrame::enumKey() const {
    return SystemTools::obtain(SystemAppNameDetail) + "-enum";
}

// Reads the numbers in use, takes or gives back this instance's number and writes the set back;
// the caller holds the enumeration lock.
void AppFrame::updateEnum(bool take) {
    // A missing key counts as an empty list, so the first instance finds every number free.
    std::set<unsigned int> numbers;
    std::list<std::string> stored;
    try {
        stored = confAgent.getLocalConfList(enumKey(), EnumListFlags);
    } catch (const ConfAgent::GetLocal_NotFound&) {
    }
    for (const std::string& entry : stored) {
        numbers.insert(StringTools::toUInt32(entry));
    }
    if (take) {
        // The search starts at the current number, with a negative one counted as 0. With 0, 1 and
        // 3 in use, a start at 0 takes 2 and a start at 3 takes 4.
        unsigned int number = static_cast<unsigned int>(std::max(AppInstance.number, 0));
        while (number <= HighestInstanceNumber && numbers.count(number) != 0) {
            ++number;
        }
        AppInstance.number = static_cast<int>(number);
        if (number <= HighestInstanceNumber) {
            numbers.insert(number);
        }
    } else {
        // Giving back erases only this number. The whole set is written back in ascending order,
        // because std::set iterates sorted.
        numbers.erase(static_cast<unsigned int>(AppInstance.number));
    }
    std::list<std::string> updated;
    for (const unsigned int number : numbers) {
        updated.push_back(std::to_string(number));
    }
    confAgent.setLocalConf(enumKey(), updated, EnumListFlags);
}

// Failing to take the lock throws rather than returning false. Only a successful update sets the
// kind to Enumerated, which is what makes the destructor give the number back; an update failure
// is logged, marks the start failed and releases the lock.
bool AppFrame::useEnum() {
    ProcessLock enumLock(SystemTools::obtain(SystemAppNameDetail));
    if (!enumLock.lock(true)) {
        throw ProcessLock::LockFailed();
    }
    try {
        updateEnum(true);
    } catch (const Exception& e) {
        frameLogger.fatal(e);
        startState = StartFailed;
        enumLock.unlock();
        return false;
    }
    enumLock.unlock();
    AppInstance.kind = AppInstanceDefs::Enumerated;
    return true;
}

// An update failure is logged and marks the start failed; the lock is released either way.
void AppFrame::removeEnum() {
    ProcessLock enumLock(SystemTools::obtain(SystemAppNameDetail));
    if (!enumLock.lock(true)) {
        throw ProcessLock::LockFailed();
    }
    try {
        updateEnum(false);
    } catch (const Exception& e) {
        frameLogger.fatal(e);
        startState = StartFailed;
    }
    enumLock.unlock();
}

void AppFrame::nameAppLogger(const std::string& name) {
    appLogger.moduleName = name.substr(0, 10);
}

} // namespace ArdenoCorelib
