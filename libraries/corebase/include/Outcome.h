#pragma once
// Outcome: what an operation whose failures its caller expects and handles gives back.

#include <string>
#include <utility>

namespace ArdenoCorelib {

// A code and, when the code is not the one of success, the cause in words for the user. Success is
// the value-initialised code: 0 for a status number, the first enumerator of an enumeration.
// An outcome reads as its code wherever a code is expected, so that a caller interested in the code
// alone uses it as a plain status; a test of it as a truth value is therefore a test of the code
// (true on failure for a number), and succeeded() says what it means.
// Operations whose failures nobody handles where they occur throw instead.
// Threads: a plain value.
template <typename Code = unsigned> class [[nodiscard]] Outcome {
public:
    Outcome() = default;
    Outcome(Code code, std::string cause) : code(code), cause(std::move(cause)) {}

    [[nodiscard]] bool succeeded() const { return code == Code{}; }
    operator Code() const { return code; }
    [[nodiscard]] Code getCode() const { return code; }
    [[nodiscard]] const std::string& getCause() const { return cause; }

private:
    Code code{};
    std::string cause;
};

// The code of an outcome that fails in one way only, its failures told apart by their causes.
enum class Acceptance { Accepted, Refused };

inline Outcome<Acceptance> refused(std::string cause) {
    return {Acceptance::Refused, std::move(cause)};
}

} // namespace ArdenoCorelib
