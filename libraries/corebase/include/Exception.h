// Root of every error thrown by the libraries: a message template with its parameters, the
// trail of source locations it passed and the exceptions that caused it.
#pragma once

#include "ParamStream.h"

#include <list>
#include <string>
#include <utility>

namespace ArdenoCorelib {

/// An error carrying a message template ("@id{text with %};"), its `params`, the location trail
/// and nested causes, rendered only when shown (`getFullMessage`). Throw by value, catch by
/// reference. Building, copying and rendering throw nothing of their own (allocation failures
/// propagate as std::bad_alloc), and rendering accepts any template, however malformed.
/// Derived classes are declared with ARDENO_EXCEPTION and add no fields.
class Exception {
public:
    Exception();
    explicit Exception(const std::string& message);
    explicit Exception(const std::wstring& messageW);
    Exception(const std::string& message, const std::string& location);
    Exception(const std::wstring& messageW, const std::string& location);
    Exception(const std::string& message, ParamStream params);
    Exception(const std::wstring& messageW, ParamStream params);
    Exception(const std::string& message, const std::string& location, ParamStream params);
    Exception(const std::wstring& messageW, const std::string& location, ParamStream params);
    /// A wrapper: no message of its own, one location and a copy of the cause.
    Exception(const std::string& location, const Exception& contained);
    Exception(const Exception& other);
    Exception(Exception&& other) noexcept;
    Exception& operator=(const Exception& other);
    Exception& operator=(Exception&& other) noexcept;
    virtual ~Exception();

    /// The unrendered template: `message`, else `messageW` made narrow, else "". Like the rendering
    /// below, these never fail.
    std::string getMessage() const;
    std::wstring getMessageW() const;
    /// All trail entries joined, oldest first.
    std::string getLocations() const;
    std::string getMessageWithLocation() const;

    /// Appends a space and `text` to the template; the second forms also append parameters.
    void addToMessage(const std::string& text);
    void addToMessage(const std::wstring& text);
    void addToMessage(const std::string& text, ParamStream more);
    void addToMessage(const std::wstring& text, ParamStream more);

    /// True when this exception or a cause at any depth reports an allocation failure (its template
    /// is the shared "@out-of-memory{...};"). Allocates nothing, so it can be asked when memory is out.
    bool reportsOutOfMemory() const;

    /// Looks among the direct causes only.
    bool haveContainedException(const std::string& name) const;
    Exception* getContained(const std::string& name);
    const Exception* getContained(const std::string& name) const;

    /// The rendered text: optionally "typeName:", the template text with its parameters filled in,
    /// then each cause on its own line with its name. A wide-only exception always shows its name.
    /// The location trail is never part of it.
    std::string getFullMessage(bool withName) const;
    std::wstring getFullMessageW(bool withName) const;

    std::string typeName;
    std::string message;
    std::wstring messageW;
    ParamStream params;
    std::list<std::string> locations;
    std::list<Exception> contained;

private:
    template <typename Char>
    std::basic_string<Char> composeFullMessage(const std::basic_string<Char>& messageTemplate,
                                               const std::basic_string<Char>& name, bool withName) const;
};

} // namespace ArdenoCorelib

/// Declares, inside the body of the throwing class, the nested exception class `Name` with every
/// constructor form of Exception; each names the exception "Name". Works in class templates too.
/// Usage: ARDENO_EXCEPTION(Load_FileNotFound);
#define ARDENO_EXCEPTION(Name)                                                                               \
    class Name : public ::ArdenoCorelib::Exception {                                                         \
    public:                                                                                                  \
        Name() { typeName = #Name; }                                                                         \
        explicit Name(const std::string& message) : ::ArdenoCorelib::Exception(message) {                    \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        explicit Name(const std::wstring& messageW) : ::ArdenoCorelib::Exception(messageW) {                 \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::string& message, const std::string& location)                                        \
            : ::ArdenoCorelib::Exception(message, location) {                                                \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::wstring& messageW, const std::string& location)                                      \
            : ::ArdenoCorelib::Exception(messageW, location) {                                               \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::string& message, ::ArdenoCorelib::ParamStream params)                                \
            : ::ArdenoCorelib::Exception(message, std::move(params)) {                                       \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::wstring& messageW, ::ArdenoCorelib::ParamStream params)                              \
            : ::ArdenoCorelib::Exception(messageW, std::move(params)) {                                      \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::string& message, const std::string& location, ::ArdenoCorelib::ParamStream params)   \
            : ::ArdenoCorelib::Exception(message, location, std::move(params)) {                             \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::wstring& messageW, const std::string& location, ::ArdenoCorelib::ParamStream params) \
            : ::ArdenoCorelib::Exception(messageW, location, std::move(params)) {                            \
            typeName = #Name;                                                                                \
        }                                                                                                    \
        Name(const std::string& location, const ::ArdenoCorelib::Exception& contained)                       \
            : ::ArdenoCorelib::Exception(location, contained) {                                              \
            typeName = #Name;                                                                                \
        }                                                                                                    \
    }
