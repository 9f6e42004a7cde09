// Wrapper parameter of a message relayed towards another message system as an "ems" message.

#include "EmsMessageParameter.h"

namespace ArdenoCorelib {

EmsMessageParameter::EmsMessageParameter(const std::string& generalType, const std::string& toFirst,
                                         const std::string& toSecond, const std::string& from, void* userData)
    : generalType(generalType), toFirst(toFirst), toSecond(toSecond), from(from) {
    this->userData = userData;
}

} // namespace ArdenoCorelib
