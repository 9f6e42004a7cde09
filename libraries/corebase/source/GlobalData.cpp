// Process-wide quit state: the first quit, restart or signal request and its reason.

#include "GlobalData.h"

namespace ArdenoCorelib {

volatile std::sig_atomic_t GlobalData::SCode = GlobalData::Running;
std::string GlobalData::SReason;
volatile std::sig_atomic_t GlobalData::Signal = 0;
volatile std::sig_atomic_t GlobalData::PendingSignalReason = 0;

// Only the first request since start or reset is kept. Once the code has left Running, later quit,
// restart or signal requests change neither the code nor the reason.
void GlobalData::request(int code, const std::string& reason) {
    if (SCode != Running)
        return;
    SCode = code;
    SReason = reason;
}

void GlobalData::quit(const std::string& reason) {
    request(QuitRequested, reason);
}

void GlobalData::restart(const std::string& reason) {
    request(RestartRequested, reason);
}

void GlobalData::setSignal(int signal, const std::string& reason) {
    Signal = signal;
    request(SignalIntercepted, reason);
}

// Sets only sig_atomic_t fields and builds no string; the signal number waits in
// PendingSignalReason for takePendingReason. Signal is overwritten even when a quit is already
// pending.
void GlobalData::setSignalInHandler(int signal) {
    Signal = signal;
    if (SCode != Running)
        return;
    SCode = SignalIntercepted;
    PendingSignalReason = signal;
}

void GlobalData::takePendingReason() {
    const int signal = PendingSignalReason;
    if (signal == 0)
        return;
    PendingSignalReason = 0;
    SReason = "Intercepted signal " + std::to_string(signal);
}

// Returns false while running. Otherwise it first turns a pending signal into the reason text, for
// example 15 becomes "Intercepted signal 15".
bool GlobalData::mustQuit(std::string& reason) {
    if (SCode == Running)
        return false;
    takePendingReason();
    reason = SReason;
    return true;
}

void GlobalData::reset() {
    SCode = Running;
    SReason.clear();
    Signal = 0;
    PendingSignalReason = 0;
}

} // namespace ArdenoCorelib
