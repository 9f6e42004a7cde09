#pragma once
// Polymorphic base of every parameter object carried by an in-process message.

namespace ArdenoCorelib {

// Requests derive from this class; the receiver knows the concrete class from the message's types.
// The answer is written back into the object, which the sender owns and reads after the send.
class ImsMessageParameter {
public:
    ImsMessageParameter() = default;
    ImsMessageParameter(const ImsMessageParameter&) = default;
    ImsMessageParameter& operator=(const ImsMessageParameter&) = default;
    virtual ~ImsMessageParameter() = default;

    // Opaque context that travels with the request; relays copy it and nothing else reads it.
    void* userData = nullptr;
};

} // namespace ArdenoCorelib
