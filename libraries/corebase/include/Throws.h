// Marker base of classes whose operations throw Exception.
#pragma once

namespace ArdenoCorelib {

/// Empty additional base that marks a class whose operations throw; it has no behaviour.
class Throws {
public:
    virtual ~Throws() = default;
};

} // namespace ArdenoCorelib
