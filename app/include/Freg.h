#pragma once
// Freg: reads and changes the file registry from the command line.

#include "CommandApp.h"
#include "FileRegistry.h"
#include "Outcome.h"

#include <cstddef>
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
// Keys are taken as typed: one that the registry would take as another key (expanded from the
// environment, contracted, cleaned) is refused. --type is refused where it would be ignored, and
// values above MaxValueBytes are refused before anything is touched.
class Freg : public CommandApp {
public:
    Freg(int argc, char** argv);

    bool construct() override;

    // The largest value that set and add take, in bytes (for a list, of all its elements).
    static constexpr std::size_t MaxValueBytes = 1024 * 1024;
    // The most bytes of a value that an error line shows.
    static constexpr std::size_t ShownValueBytes = 200;

protected:
    int runCommand(const std::string& command, const std::vector<std::string>& words) override;

private:
    // Runs the named sub-command with its words and the value type.
    int dispatch(const std::string& command, const std::vector<std::string>& words, int type);
    int get(const std::string& key, int type);
    int set(const std::string& key, int type, const std::vector<std::string>& values);
    int add(const std::string& key, const std::string& amount, int type);
    int remove(const std::string& key, int type);
    int list(const std::string& key);

    // The registry type given with --type ("string" when not given); -1 when it names none.
    int requestedType();
    bool typeGiven();
    // ExitSuccess when the registry uses the key as it is typed ("\" and "/" alike); otherwise the
    // exit value of the error line that names both forms.
    int checkKeyAsTyped(const std::string& key);
    // ExitSuccess when removing the key takes exactly its value of the type: the key holds that
    // value alone and no sub-key.
    int checkRemovesOnly(const std::string& key, int type);
    // The value types the key holds, each after a blank; an entry that is not a regular file is
    // marked as such.
    static std::string typesOf(const std::string& key);
    // The same for the sub-key name of the key, read from the entry as listed.
    static std::string typesOf(const std::string& key, const std::string& name);
    // The types as typesOf shows them, or why the entries could not be seen.
    static std::string typesIn(const ArdenoCorelib::Outcome<>& seen,
                               const ArdenoCorelib::FileRegistry::ValueEntries& entries);
    // The value quoted for an error line, cut after ShownValueBytes with its length told.
    static std::string shownValue(const std::string& value);
    // The refusal of a value of that many bytes, above MaxValueBytes.
    static std::string tooLarge(std::size_t bytes);
    // The exit value of a registry outcome; a failure is reported as one line, with the registry's
    // cause, and failedTo says what could not be done ("read the string value of").
    int result(const ArdenoCorelib::Outcome<>& outcome, const std::string& key, int type,
               const std::string& failedTo);
};

} // namespace Ardeno
