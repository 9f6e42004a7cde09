#pragma once
// runApplication: the process entry shared by the commands built on the application frame.

#include "AppFrame.h"
#include "CommandApp.h"
#include "CommitPoint.h"
#include "GlobalData.h"

#include <csignal>
#include <new>
#include <string>
#include <type_traits>

namespace Ardeno {

// Printed as they stand: printing them must not need memory when there is none left.
constexpr char OutOfMemoryLine[] = "ERROR: OUT OF MEMORY\n";
constexpr char OutOfMemoryAfterChangeLine[] =
    "WARNING: OUT OF MEMORY after the change was made; the change stands\n";
constexpr char SignalAfterChangeLine[] =
    "NOTICE: The signal came after the change was made; the change stands\n";

// The report of a lack of memory: once the command's change is made, it is no longer a failure.
inline void reportOutOfMemory() {
    ArdenoCorelib::AppFrame::report(ArdenoCorelib::CommitPoint::passed() ? OutOfMemoryAfterChangeLine
                                                                         : OutOfMemoryLine);
}

// The frame's lifecycle for one application, as runApplication describes it, without the final
// check of the output.
template <class Application> int runLifecycle(int argc, char** argv) {
    using ArdenoCorelib::AppFrame;
    AppFrame::detachFromParentProcess(argc, argv);
    for (const int signal : {SIGABRT, SIGINT, SIGTERM, SIGCHLD}) {
        std::signal(signal, AppFrame::signalQuit);
    }
    // A file size limit then fails the write with EFBIG, reported with its cause, instead of ending
    // the process halfway through a change.
    std::signal(SIGXFSZ, SIG_IGN);
    AppFrame::CommandLineC = argc;
    AppFrame::CommandLineV = argv;
    try {
        int result = AppFrame::ExitSuccess;
        {
            Application application(argc, argv);
            if (application.getStartState() == AppFrame::StartHelpShown) {
                return AppFrame::ExitSuccess;
            }
            if (application.getStartState() == AppFrame::StartFailed || !application.configure()) {
                return AppFrame::ExitFailure;
            }
            result = application.runApp();
        }
        return AppFrame::exitValueAfterRun(result);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
    } catch (const ArdenoCorelib::Exception& e) {
        // The libraries report some allocation failures as their own out-of-memory exceptions.
        if (e.reportsOutOfMemory()) {
            reportOutOfMemory();
        }
    } catch (...) {
    }
    return AppFrame::ExitFailure;
}

// The exit value once the command's change is made (CommitPoint): success, whatever came after;
// a signal that came after is told on standard error, since its notice alone would say otherwise.
inline int exitValueAfterChange() {
    using ArdenoCorelib::GlobalData;
    if (GlobalData::Signal == SIGINT || GlobalData::Signal == SIGTERM) {
        ArdenoCorelib::AppFrame::report(SignalAfterChangeLine);
    }
    return ArdenoCorelib::AppFrame::ExitSuccess;
}

// Opens /dev/null on closed standard descriptors before anything else, installs the frame's signal
// handler, ignores SIGXFSZ, constructs the application with the command line, and runs it through the frame's
// lifecycle. Returns the process's exit value: 0 after help, version or revision; 4 when
// construction or configuration fails or anything escapes; otherwise the run's value, or the value
// of an intercepted SIGINT or SIGTERM after a run that returned 0. Lack of memory anywhere, as
// std::bad_alloc or as a library's out-of-memory exception, prints "ERROR: OUT OF MEMORY" and gives
// 4. Output that could not be written, or had nowhere to go, gives 4 in every case.
// A command (CommandApp) reports on standard error from the first instruction on, the signal
// notice and the out-of-memory line of a failing construction included, so that its standard
// output carries its output alone. Once the command has passed its commit point, the exit value
// is 0 whatever follows: a lack of memory then prints a warning instead, a signal a notice.
template <class Application> int runApplication(int argc, char** argv) {
    using ArdenoCorelib::AppFrame;
    if constexpr (std::is_base_of_v<CommandApp, Application>) {
        AppFrame::reportOnStandardError();
    }
    if (!AppFrame::openClosedStandardDescriptors()) {
        return AppFrame::ExitFailure;
    }
    const int exitValue = runLifecycle<Application>(argc, argv);
    if (ArdenoCorelib::CommitPoint::passed()) {
        return exitValueAfterChange();
    }
    return AppFrame::outputDelivered() ? exitValue : AppFrame::ExitFailure;
}

} // namespace Ardeno
