#pragma once
// A message of the in-process message system: three type strings and a parameter object.

#include <string>

namespace ArdenoCorelib {

class ImsAgent;
class ImsMessageParameter;

// Copyable value compared by its three type strings only. A copy takes over the parameter (and its
// ownership), leaving the message copied from without one, so a parameter is never deleted twice.
class ImsMessage {
public:
    // Not explicit, so that messages and patterns can be written as brace lists in tables.
    ImsMessage(const std::string& generalType = "", const std::string& groupType = "",
               const std::string& messageType = "", ImsMessageParameter* parameter = nullptr);
    ImsMessage(const ImsMessage& other);
    ImsMessage& operator=(const ImsMessage& other);
    ~ImsMessage();

    // Byte-wise order by general, group, then message type: negative, 0 or positive.
    int compare(const ImsMessage& other) const;
    bool operator<(const ImsMessage& other) const { return compare(other) < 0; }
    bool operator==(const ImsMessage& other) const { return compare(other) == 0; }
    bool operator!=(const ImsMessage& other) const { return compare(other) != 0; }

    std::string getLogString() const;

    std::string generalType;
    std::string groupType;
    std::string messageType;
    // Mutable because copying from a const message still moves the parameter to the copy.
    mutable ImsMessageParameter* parameter;
    mutable bool ownsParameter = false;
    ImsAgent* source = nullptr;

private:
    void takeParameterFrom(const ImsMessage& other);
    void releaseParameter();
};

} // namespace ArdenoCorelib
