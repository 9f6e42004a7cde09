#pragma once
// Quorvel: the application that reports the license poller handles of an installation.

#include "AppFrame.h"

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
    void printReport(const class Scanner& scanner) const;
};

} // namespace Ardeno
