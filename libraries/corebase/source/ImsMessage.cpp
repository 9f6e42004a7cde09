// A message of the in-process message system: three type strings and a parameter object.

#include "ImsMessage.h"

#include "ImsMessageParameter.h"

#include <utility>

namespace ArdenoCorelib {

// Stores the given parameter pointer as it is; the object is not copied here.
ImsMessage::ImsMessage(const std::string& generalType, const std::string& groupType,
                       const std::string& messageType, ImsMessageParameter* parameter)
    : generalType(generalType), groupType(groupType), messageType(messageType), parameter(parameter) {}

// A copy takes over the parameter and its ownership from `other` and leaves `other` with none.
// This works on a const reference only because takeParameterFrom changes members that must be
// mutable.
ImsMessage::ImsMessage(const ImsMessage& other)
    : generalType(other.generalType), groupType(other.groupType), messageType(other.messageType),
      parameter(nullptr), source(other.source) {
    takeParameterFrom(other);
}

ImsMessage& ImsMessage::operator=(const ImsMessage& other) {
    if (this == &other)
        return *this;
    generalType = other.generalType;
    groupType = other.groupType;
    messageType = other.messageType;
    source = other.source;
    // The current parameter is released first, so an owned one is deleted before it is replaced.
    releaseParameter();
    takeParameterFrom(other);
    return *this;
}

ImsMessage::~ImsMessage() {
    releaseParameter();
}

// The message types are compared in order (general, group, message) and the first that differs
// decides. Example: ("debug", "level", "5") against ("debug", "level", "7") returns the sign of
// "5" compared with "7".
int ImsMessage::compare(const ImsMessage& other) const {
    if (const int order = generalType.compare(other.generalType))
        return order;
    if (const int order = groupType.compare(other.groupType))
        return order;
    return messageType.compare(other.messageType);
}

std::string ImsMessage::getLogString() const {
    return "\tGeneral type: " + generalType + "\n\tGroup type  : " + groupType +
           "\n\tMessage type: " + messageType;
}

void ImsMessage::takeParameterFrom(const ImsMessage& other) {
    parameter = std::exchange(other.parameter, nullptr);
    ownsParameter = std::exchange(other.ownsParameter, false);
}

// A parameter that is not owned is only forgotten, never deleted.
void ImsMessage::releaseParameter() {
    if (ownsParameter)
        delete parameter;
    parameter = nullptr;
    ownsParameter = false;
}

} // namespace ArdenoCorelib
