#pragma once
// Request parameter of the "databank" messages: a key of a named data bank and its list of values.

#include "ImsMessageParameter.h"

#include <list>
#include <string>
#include <utility>

namespace ArdenoCorelib {

// Sent by ConfAgent, answered by a data bank service. For a set, `values` holds the values to
// store; for a get, the answerer fills it. The sender owns the object.
class DataQueryParam : public ImsMessageParameter {
public:
    // Values of `status` that mean failure, written by the answerer.
    enum Status : int { BankNotFound = 2, KeyNotFound = 3 };

    DataQueryParam(const std::string& bank, const std::string& key, std::list<std::string> values)
        : bank(bank), key(key), values(std::move(values)) {}

    std::string bank;
    std::string key;
    std::list<std::string> values;
    int status = 0;
};

} // namespace ArdenoCorelib
