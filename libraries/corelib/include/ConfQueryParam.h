#pragma once
// Request parameter of the "conf" query messages: one typed read or change of a configuration entry.

#include "ImsMessageParameter.h"

#include <map>
#include <string>

namespace ArdenoCorelib {

// Sent by ConfAgent, answered by a configuration base. The sender owns the object and the variable
// that `result` points to; the answerer writes the value there (or, for a change, reads it from
// there) and sets `status`. What `result` points to follows from `type` alone: long long (int),
// unsigned long long (uint), double (float), bool (bool and node test), std::string (string,
// text form, dir, file, found path), DateTime (datetime), DateTimeDetails (time of day), TimeZone,
// TimeSpan, std::list<std::string> (sub-entries; a list unless the "ltype" attribute of a list
// change says "str", then a std::string) and std::map<std::string, std::string> (attributes).
class ConfQueryParam : public ImsMessageParameter {
public:
    // Values of `status` that mean failure; any other value means success.
    enum Status : int { NotFound = 3, WrongType = 4, UnknownType = 5, InvalidPath = 7, FailedToRemove = 8 };

    ConfQueryParam(const std::string& path, int type, void* result, unsigned int isSet)
        : path(path), type(type), result(result), isSet(isSet) {}

    std::string path;
    // The value of a node to set (std::string), null otherwise.
    void* extra = nullptr;
    // The type of a node to set, 0 otherwise.
    int extraInt = 0;
    // A configuration type code of ConfAgent, 1 to 19.
    int type = 0;
    void* result = nullptr;
    // The separator of a list to set.
    char separator = '\n';
    // Attributes to set on the entry.
    std::map<std::string, std::string> attributes;
    // 1 for a change of the tree, 0 for a query.
    unsigned int isSet = 0;
    int status = 0;
};

} // namespace ArdenoCorelib
