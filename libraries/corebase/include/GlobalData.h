#pragma once
// Process-wide quit state: the first quit, restart or signal request and its reason.

#include <csignal>
#include <string>

namespace ArdenoCorelib {

// Written by log failures and signal handlers, read by the application frame after its run.
// The first request wins; later ones change nothing until reset(). There is no lock.
class GlobalData {
public:
    enum QuitCode { Running = 0, QuitRequested = 1, RestartRequested = 2, SignalIntercepted = 3 };

    // Code and signal are written by signal handlers, hence of the type that such a write may have.
    static volatile std::sig_atomic_t SCode;
    static std::string SReason;
    static volatile std::sig_atomic_t Signal;

    static void quit(const std::string& reason);
    static void restart(const std::string& reason);
    static void setSignal(int signal, const std::string& reason);
    // setSignal with the reason "Intercepted signal <number>", safe in signal context: it neither
    // allocates nor locks, so the reason text is made by the next mustQuit.
    static void setSignalInHandler(int signal);
    static bool mustQuit(std::string& reason);
    static void reset();

private:
    static void request(int code, const std::string& reason);
    static void takePendingReason();

    // The signal whose reason text is still to be made; 0 when none is.
    static volatile std::sig_atomic_t PendingSignalReason;
};

} // namespace ArdenoCorelib
