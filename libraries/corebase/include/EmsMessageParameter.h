#pragma once
// Wrapper parameter of a message relayed towards another message system as an "ems" message.

#include "ImsMessageParameter.h"

#include <string>

namespace ArdenoCorelib {

// Built by ImsAgent::sendMessageThroughEMS for the duration of one send; a relay hooks "ems" messages.
class EmsMessageParameter : public ImsMessageParameter {
public:
    EmsMessageParameter(const std::string& generalType, const std::string& toFirst,
                        const std::string& toSecond, const std::string& from, void* userData);

    std::string generalType; // the message's general type before it was wrapped
    std::string toFirst;
    std::string toSecond;
    std::string from;
};

} // namespace ArdenoCorelib
