#pragma once
// Request parameter of the "conf" keyword messages: a keyword to register with the configuration base.

#include "ImsMessageParameter.h"

#include <string>

namespace ArdenoCorelib {

// Sent by ConfAgent::registerKeyword; the sender owns it.
class ConfKeywordParam : public ImsMessageParameter {
public:
    ConfKeywordParam(const std::string& keyword, const std::string& value) : keyword(keyword), value(value) {}

    std::string keyword;
    std::string value;
};

} // namespace ArdenoCorelib
