#pragma once
// Freg: reads and changes the file registry from the command line.

#include "CommandApp.h"
#include "Outcome.h"

#include <string>
#include <vector>

namespace Ardeno {

// Sub-commands, every access through the registry class and its per-key inter-process locks:
//   get KEY                  print the value (--type string by default; a list one element a line)
//   set KEY VALUE            store the value (a list takes zero or more VALUE words)
//   add KEY N                add N to the key's int64 counter, creating it at N
//   remove KEY               remove the key and its sub-keys
//   list [KEY]               the sub-keys and the value types each holds
// The root is the registry's own (ARDENO_FREG_DIR, ARDENO_FREG or the default), or --root DIR.
// Keys are taken as typed: one that the registry would expand from the environment is refused.
class Freg : public CommandApp {
public:
    Freg(int argc, char** argv);

    bool construct() override;

protected:
    int runCommand(const std::string& command, const std::vector<std::string>& words) override;

private:
    // Runs the named sub-command with its words and the value type.
    int dispatch(const std::string& command, const std::vector<std::string>& words, int type);
    int get(const std::string& key, int type);
    int set(const std::string& key, int type, const std::vector<std::string>& values);
    int add(const std::string& key, const std::string& amount);
    int remove(const std::string& key);
    int list(const std::string& key);

    // The registry type given with --type ("string" when not given); -1 when it names none.
    int requestedType();
    // The value types the key holds, each after a blank; an entry that is not a regular file is
    // marked as such.
    static std::string typesOf(const std::string& key);
    // The exit value of a registry outcome; a failure is reported as one line, with the registry's
    // cause, and failedTo says what could not be done ("read the string value of").
    int result(const ArdenoCorelib::Outcome<>& outcome, const std::string& key, int type,
               const std::string& failedTo);
};

} // namespace Ardeno
