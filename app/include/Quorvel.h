#pragma once
// Quorvel: the application that reports the license poller handles of an installation.

#include "AppFrame.h"

#include <vector>

namespace Ardeno {

// Declares the "config" option and the help text, finds the scheduler directory, scans it and
// prints the handle report, flagging every repeated handle. Single-threaded.
class Quorvel : public ArdenoCorelib::AppFrame {
public:
    Quorvel(int argc, char** argv);
    ~Quorvel() override;

    bool construct() override;
    bool destruct() override;
    int run() override;

private:
    // The records of the scan, each followed by the warning when its mark in repeated is set.
    void printReport(const class Scanner& scanner, const std::vector<bool>& repeated) const;
};

} // namespace Ardeno
