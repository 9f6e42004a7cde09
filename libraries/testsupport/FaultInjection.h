// FaultInjection: runs a command with the fault-injection library (faultinjection/) preloaded.
#pragma once

#include "ChildProcess.h"
#include "TemporaryDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Which calls a run counts, and which of them fails.
struct FaultPlan {
    std::string calls;        // families, comma separated: alloc, read, open, write, fsync, rename
    unsigned long failAt = 0; // the counted call that fails, from 1; 0 only counts
    std::string error = "EIO";
};

// A shell command that a run makes once, before the first open of a path that ends in
// beforeOpening, with that path as $1: it changes the file system at a known point of the
// command's work.
struct FaultHook {
    std::string command;
    std::string beforeOpening;
};

// What a run did, and the calls it made of the counted families.
struct FaultRun {
    ChildProcess::Result result;
    unsigned long calls = 0;
    std::string trace; // one letter per counted call: m alloc, r read, o open, w write, s fsync,
                       // d fsync of a directory, n rename
};

// Runs commands under fault plans. The command's own environment changes are kept; the library is
// put in front of the sanitizer runtime, whose link-order check is switched off for it.
class FaultInjection {
public:
    explicit FaultInjection(std::string library) : library(std::move(library)) {}

    FaultRun run(const std::vector<std::string>& command, const FaultPlan& plan,
                 const ChildProcess::Environment& environment = {}, const FaultHook& hook = {}) const {
        const std::string reportPath = reports / "report";
        std::remove(reportPath.c_str());
        ChildProcess::Environment hooked = preloaded(plan, "", environment);
        hooked["FAULT_INJECTION_HOOK"] = hook.command;
        hooked["FAULT_INJECTION_HOOK_OPEN"] = hook.beforeOpening;
        FaultRun run;
        run.result = runCommand(command, hooked);
        std::ifstream report(reportPath);
        std::string line;
        while (std::getline(report, line)) {
            if (line.rfind("calls=", 0) == 0) {
                run.calls = std::stoul(line.substr(6));
            } else if (line.rfind("trace=", 0) == 0) {
                run.trace = line.substr(6);
            }
        }
        return run;
    }

    // The command's environment with the library preloaded to fail nothing, but to stop the
    // process (SIGSTOP) just before its first open of path: for a test that starts the command
    // itself and acts at that moment of its run (ChildProcess::waitUntilStopped).
    ChildProcess::Environment stoppingBeforeOpening(const std::string& path,
                                                    const ChildProcess::Environment& environment) const {
        return preloaded({}, path, environment);
    }

private:
    ChildProcess::Environment preloaded(const FaultPlan& plan, const std::string& stopAt,
                                        ChildProcess::Environment environment) const {
        environment["LD_PRELOAD"] = library;
        environment["ASAN_OPTIONS"] = sanitizerOptions();
        environment["FAULT_INJECTION_CALLS"] = plan.calls;
        environment["FAULT_INJECTION_AT"] = std::to_string(plan.failAt);
        environment["FAULT_INJECTION_ERRNO"] = plan.error;
        environment["FAULT_INJECTION_STOP_AT"] = stopAt;
        environment["FAULT_INJECTION_REPORT"] = reports / "report";
        return environment;
    }

    static std::string sanitizerOptions() {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        const std::string options = inherited != nullptr ? inherited : "";
        return (options.empty() ? "" : options + ":") + "verify_asan_link_order=0";
    }

    std::string library;
    TemporaryDirectory reports;
};
