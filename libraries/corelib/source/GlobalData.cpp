// Process-wide quit state: the first quit, restart or signal request and its reason.

#include "GlobalData.h"

namespace ArdenoCorelib {

// The state starts at Running, and request moves it away only once, so every later quit, restart
// or signal request is ignored until reset.
int GlobalData::SCode = GlobalData::Running;
std::string GlobalData::SReason;
int GlobalData::Signal = 0;

void GlobalData::request(int code, const std::string& reason) {
    // The first request wins: quit("a") followed by restart("b") keeps QuitRequested with the
    // reason "a".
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
    // The signal number is stored even when an earlier request has already fixed the code and the
    // reason.
    Signal = signal;
    request(SignalIntercepted, reason);
}

bool GlobalData::mustQuit(std::string& reason) {
    if (SCode == Running)
        return false;
    reason = SReason;
    return true;
}

void GlobalData::reset() {
    SCode = Running;
    SReason.clear();
    Signal = 0;
}

} // namespace ArdenoCorelib
