#pragma once
// Parameter of the ("conf", "data") messages: a configuration tree in its stream form.

#include "ImsMessageParameter.h"
#include "StringStream.h"

namespace ArdenoCorelib {

// Sent by ConfFile to the configuration base. Points at the sender's stream and does not own it.
class ConfDataParam : public ImsMessageParameter {
public:
    explicit ConfDataParam(StringStream* data) : data(data) {}

    StringStream* data = nullptr;
};

} // namespace ArdenoCorelib
