#pragma once
// runApplication: the process entry shared by the commands built on the application frame.

#include "AppFrame.h"

#include <csignal>
#include <new>
#include <string>

namespace Ardeno {

// Printed as it stands: printing it must not need memory when there is none left.
constexpr char OutOfMemoryLine[] = "ERROR: OUT OF MEMORY\n";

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
        AppFrame::report(OutOfMemoryLine);
    } catch (const ArdenoCorelib::Exception& e) {
        // The libraries report some allocation failures as their own out-of-memory exceptions.
        if (e.reportsOutOfMemory()) {
            AppFrame::report(OutOfMemoryLine);
        }
    } catch (...) {
    }
    return AppFrame::ExitFailure;
}

// Opens /dev/null on closed standard descriptors before anything else, installs the frame's signal
// handler, ignores SIGXFSZ, constructs the application with the command line, and runs it through the frame's
// lifecycle. Returns the process's exit value: 0 after help, version or revision; 4 when
// construction or configuration fails or anything escapes; otherwise the run's value, or the value
// of an intercepted SIGINT or SIGTERM after a run that returned 0. Lack of memory anywhere, as
// std::bad_alloc or as a library's out-of-memory exception, prints "ERROR: OUT OF MEMORY" and gives
// 4. Output that could not be written, or had nowhere to go, gives 4 in every case.
template <class Application> int runApplication(int argc, char** argv) {
    using ArdenoCorelib::AppFrame;
    if (!AppFrame::openClosedStandardDescriptors()) {
        return AppFrame::ExitFailure;
    }
    const int exitValue = runLifecycle<Application>(argc, argv);
    return AppFrame::outputDelivered() ? exitValue : AppFrame::ExitFailure;
}

} // namespace Ardeno
