#pragma once
// Request parameter of the "conf" raw-path messages: a path for the configuration base to process.

#include "ImsMessageParameter.h"

#include <string>

namespace ArdenoCorelib {

// Sent by ConfAgent::processPath; the sender owns it and reads `processed` after the send.
class ConfPathParam : public ImsMessageParameter {
public:
    explicit ConfPathParam(const std::string& path) : path(path) {}

    std::string path;
    std::string processed;
};

} // namespace ArdenoCorelib
