/*
 * Implements the freg command, which reads and changes the file registry through FileRegistry with
 * the commands get, set, add, remove and list. runCommand first resolves --type and --root and
 * refuses a key the registry would read differently from how it was typed. It then installs a
 * warning handler and hands off to dispatch, which checks each command's word count before calling
 * its handler. Every registry call ends in result, which turns an Outcome into an exit value and a
 * message, and names an unusable root before the key.
 */
#include "Freg.h"

#include "EnvTools.h"
#include "FileRegistry.h"
#include "PathTools.h"
#include "TypedValue.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <set>

using ArdenoCorelib::EnvTools;
using ArdenoCorelib::FileRegistry;
using ArdenoCorelib::Outcome;
using ArdenoFilelib::PathTools;

namespace Ardeno {

namespace {

// One past the highest value type.
constexpr int TypeCount = FileRegistry::TypeList + 1;

// The canonical text of a number of the registry type; false when the text is none, or when the
// canonical text, which canonical then holds, would read back as another number.
bool numberText(int type, const std::string& text, std::string& canonical) {
    // Only the variable that matches the type is filled; the others keep 0 and are never read.
    long long signedValue = 0;
    unsigned long long unsignedValue = 0;
    double floatValue = 0;
    switch (type) {
    // Both signed types parse into long long, and only int32 adds a range check: a text such as
    // 3000000000, if parseInt accepts it, is above INT32_MAX and refused as int32 but stored as
    // int64.
    case FileRegistry::TypeInt32:
    case FileRegistry::TypeInt64:
        if (!TypedValue::parseInt(text, signedValue) ||
            (type == FileRegistry::TypeInt32 && (signedValue < INT32_MIN || signedValue > INT32_MAX))) {
            return false;
        }
        // The decimal form of the parsed number is what gets stored, not the text as typed.
        canonical = std::to_string(signedValue);
        return true;
    case FileRegistry::TypeUInt32:
    case FileRegistry::TypeUInt64:
        // Same scheme for unsigned: 4294967296 is above UINT32_MAX, so it is refused as uint32 and
        // accepted as uint64.
        if (!TypedValue::parseUInt(text, unsignedValue) ||
            (type == FileRegistry::TypeUInt32 && unsignedValue > UINT32_MAX)) {
            return false;
        }
        canonical = std::to_string(unsignedValue);
        return true;
    case FileRegistry::TypeDouble:
        // The stored form has at most 16 significant digits: a number it cannot hold exactly is
        // refused rather than stored as another.
        canonical = TypedValue::storedFloatText(text);
        return TypedValue::parseFloat(text, floatValue);
    // Any other type, string and list among them, has no number text; set handles those two before
    // it calls here.
    default:
        return false;
    }
}

} // namespace

Freg::Freg(int argc, char** argv)
    : CommandApp("freg", "get KEY | set KEY VALUE... | add KEY N | remove KEY | list [KEY]") {
    start(argc, argv);
}

// Registers --type and --root, both taking a value, and the help lines shown with --help.
bool Freg::construct() {
    nameAppLogger("freg");
    cmdParser.specifyOptionWithValueArg("Value type (default string)", 't', "type", {});
    cmdParser.specifyOptionWithValueArg("Registry root directory", 'r', "root", {});
    cmdParser.addDocLine("Reads and changes the installation's file registry.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("get KEY              print the value");
    cmdParser.addDocLine("set KEY VALUE...     store the value (a list: its elements)");
    cmdParser.addDocLine("add KEY N            add N to an int64 counter");
    cmdParser.addDocLine("remove KEY           remove the key with its sub-keys");
    cmdParser.addDocLine("list [KEY]           the sub-keys and their value types");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Words after the command are taken as typed; a VALUE that starts with \"-\" goes "
                         "after \"--\", which ends the options: freg set KEY -- -VALUE.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Types: string, int32, uint32, int64, uint64, double, list. The root is --root, "
                         "else ARDENO_FREG_DIR, else ARDENO_FREG, else /var/opt/ardeno/etc/freg. Exit "
                         "values: 0 done, 1 no such key or value, 4 any other error.");
    return true;
}

int Freg::runCommand(const std::string& command, const std::vector<std::string>& words) {
    // The type is resolved before anything else, so an unknown --type name ends every command,
    // list included, with a usage exit.
    const int type = requestedType();
    if (type < 0) {
        return ExitUsage;
    }
    std::string root;
    if (cmdParser.getOptionValue("root", root)) {
        // An explicit root beats the environment's, which the registry would otherwise prefer.
        EnvTools::remove("ARDENO_FREG_DIR");
        FileRegistry::setRootDir(root);
    }
    // The empty key of list stands for the root; every other command refuses it with its cause.
    if (!words.empty() && !words.front().empty()) {
        // A key the registry would change, by separators or by expansion, stops the command before
        // any registry read or write.
        const int refused = checkKeyAsTyped(words.front());
        if (refused != ExitSuccess) {
            return refused;
        }
    }
    // The handler is installed before dispatch, so warnings from every registry call of the
    // command reach the report.
    FileRegistry::setWarningHandler(
        [](const std::string& text) { report("WARNING: " + printable(text) + "\n"); });
    return dispatch(command, words, type);
}

int Freg::dispatch(const std::string& command, const std::vector<std::string>& words, int type) {
    if (command == "get") {
        return checkWordCount(words, 1, 1, "freg get KEY [--type TYPE]") ? get(words[0], type) : ExitUsage;
    }
    if (command == "set") {
        // A list takes any number of elements after KEY: with the words KEY a b c the range is 1
        // to 4, and KEY alone stores an empty list. Every other type needs exactly KEY and VALUE.
        // The max with 1 keeps the upper bound from dropping below the lower one when no words
        // were given.
        const std::size_t most = type == FileRegistry::TypeList ? words.size() : 2;
        return checkWordCount(words, type == FileRegistry::TypeList ? 1 : 2, std::max<std::size_t>(most, 1),
                              "freg set KEY VALUE [--type TYPE]")
                   ? set(words[0], type, {words.begin() + 1, words.end()})
                   : ExitUsage;
    }
    if (command == "add") {
        return checkWordCount(words, 2, 2, "freg add KEY N") ? add(words[0], words[1], type) : ExitUsage;
    }
    if (command == "remove") {
        return checkWordCount(words, 1, 1, "freg remove KEY") ? remove(words[0], type) : ExitUsage;
    }
    if (command == "list") {
        if (typeGiven()) {
            return fail("list takes no --type: it shows every type each sub-key holds", ExitUsage);
        }
        // An absent KEY lists below the root, which is why runCommand lets the empty key through.
        return checkWordCount(words, 0, 1, "freg list [KEY]") ? list(words.empty() ? "" : words[0])
                                                              : ExitUsage;
    }
    return fail("Unknown command '" + printable(command) + "'; see --help", ExitUsage);
}

int Freg::get(const std::string& key, int type) {
    // List elements are printed one per line in the order read, and result then turns the outcome
    // into the exit value.
    if (type == FileRegistry::TypeList) {
        std::list<std::string> elements;
        const Outcome<> read = FileRegistry::get(key, elements);
        for (const std::string& element : elements) {
            printLine(element);
        }
        return result(read, key, type, "read the list value of");
    }
    std::string value;
    // Strings are read through get, every numeric type through getRaw with its type.
    const Outcome<> read = type == FileRegistry::TypeString ? FileRegistry::get(key, value)
                                                            : FileRegistry::getRaw(key, type, value, true);
    if (read.succeeded()) {
        printLine(value);
    }
    return result(read, key, type, "read the " + FileRegistry::mapType(type) + " value of");
}

int Freg::set(const std::string& key, int type, const std::vector<std::string>& values) {
    // The sizes of all values are summed, so a list is held to the same limit as a single value;
    // the check comes before any registry call.
    std::size_t bytes = 0;
    for (const std::string& value : values) {
        bytes += value.size();
    }
    if (bytes > MaxValueBytes) {
        return fail(tooLarge(bytes), ExitFailure);
    }
    if (type == FileRegistry::TypeList) {
        return result(FileRegistry::set(key, std::list<std::string>(values.begin(), values.end())), key, type,
                      "write the list value of");
    }
    if (type == FileRegistry::TypeString) {
        // values.front() exists because dispatch demands exactly KEY and VALUE for every type but
        // list.
        return result(FileRegistry::set(key, values.front()), key, type, "write the string value of");
    }
    std::string canonical;
    // A number is written in the form numberText returns, through setRaw with its type.
    if (!numberText(type, values.front(), canonical)) {
        // The stored form is shown only when numberText produced one, which for the integer types
        // never happens on refusal, canonical being empty until then.
        const std::string stored = canonical.empty() ? "" : " (it would be stored as \"" + canonical + "\")";
        return fail(shownValue(values.front()) + " is not a valid " + FileRegistry::mapType(type) + " value" +
                        stored,
                    ExitFailure);
    }
    return result(FileRegistry::setRaw(key, type, canonical, true), key, type,
                  "write the " + FileRegistry::mapType(type) + " value of");
}

int Freg::add(const std::string& key, const std::string& amount, int type) {
    // Without --type the type is string by default, which add ignores because the counter is
    // always int64; an explicit --type must name int64.
    if (typeGiven() && type != FileRegistry::TypeInt64) {
        return fail("add counts in int64 values only, not in " + FileRegistry::mapType(type) + " values",
                    ExitUsage);
    }
    // The length is checked before parsing, so an oversized amount is reported as too large and
    // not as an invalid number.
    if (amount.size() > MaxValueBytes) {
        return fail(tooLarge(amount.size()), ExitFailure);
    }
    long long delta = 0;
    if (!TypedValue::parseInt(amount, delta)) {
        return fail(shownValue(amount) + " is not a valid int64 value", ExitFailure);
    }
    // modify adds delta to the int64 value of key; its outcome goes through result like any other
    // registry call.
    return result(FileRegistry::modify(key, delta), key, FileRegistry::TypeInt64,
                  "add to the int64 value of");
}

int Freg::remove(const std::string& key, int type) {
    // Without --type the whole key goes. With it, checkRemovesOnly refuses unless that type is all
    // the key holds, because removeKey takes the key with every value and sub-key.
    if (typeGiven()) {
        const int refused = checkRemovesOnly(key, type);
        if (refused != ExitSuccess) {
            return refused;
        }
    }
    // The type passed here only feeds result's messages.
    return result(FileRegistry::removeKey(key), key, FileRegistry::TypeString, "remove");
}

int Freg::list(const std::string& key) {
    std::set<std::string> subKeys;
    // std::set yields the sub-keys sorted and without duplicates.
    const Outcome<> listed = FileRegistry::getSubKeys(key, subKeys);
    if (!listed.succeeded()) {
        return result(listed, key, FileRegistry::TypeString, "list");
    }
    for (const std::string& subKey : subKeys) {
        // An interruption is checked before each line, so a long listing stops with the
        // interruption's exit value.
        if (interruption() != 0) {
            return interruption();
        }
        // Each line is the escaped name, a colon and the held types, each with a leading space, as
        // in name: string int64.
        printLine(escaped(subKey) + ":" + typesOf(key, subKey));
    }
    return ExitSuccess;
}

int Freg::requestedType() {
    // The default name applies when --type is absent.
    std::string name = "string";
    cmdParser.getOptionValue("type", name);
    const int type = FileRegistry::mapType(name);
    // Any mapped value at or past TypeCount counts as unknown; -1 tells runCommand to exit with a
    // usage error, which fail has already reported.
    if (type >= TypeCount) {
        fail("Unknown value type '" + name + "'", ExitUsage);
        return -1;
    }
    return type;
}

bool Freg::typeGiven() {
    // Only the presence of --type matters here; its value is read by requestedType.
    std::string name;
    return cmdParser.getOptionValue("type", name);
}

int Freg::checkKeyAsTyped(const std::string& key) {
    std::string used;
    // getKeyPath gives the path the registry would actually use for the key.
    const Outcome<> converted = FileRegistry::getKeyPath(key, used);
    if (!converted.succeeded()) {
        return result(converted, key, FileRegistry::TypeString, "use");
    }
    std::string typed = key;
    // Backslashes become slashes before comparing, so a key that differs only in separators
    // passes: typed a\b becomes a/b and is accepted if the registry uses a/b.
    std::replace(typed.begin(), typed.end(), '\\', '/');
    if (used == typed) {
        return ExitSuccess;
    }
    // The message says expanded when PathTools itself would change the typed key, and used as for
    // any other rewrite by the registry.
    const bool expanded = PathTools::getExpanded(typed) != typed;
    return fail("Key \"" + printable(key) +
                    (expanded ? "\" would be expanded to \"" : "\" would be used as \"") + printable(used) +
                    "\"; keys are taken as typed",
                ExitFailure);
}

int Freg::checkRemovesOnly(const std::string& key, int type) {
    // entries is indexed by type; a type the key lacks holds Missing.
    FileRegistry::ValueEntries entries{};
    const Outcome<> seen = FileRegistry::getValueEntries(key, entries);
    if (!seen.succeeded()) {
        return result(seen, key, type, "remove");
    }
    std::set<std::string> subKeys;
    const Outcome<> listed = FileRegistry::getSubKeys(key, subKeys);
    if (!listed.succeeded()) {
        return result(listed, key, type, "remove");
    }
    const auto held = [&entries](int which) {
        return entries[static_cast<std::size_t>(which)] != FileRegistry::ValueEntry::Missing;
    };
    // A key without the requested type is reported as NoSuchType, which result maps to the
    // not-found exit along with the types the key does hold.
    if (!held(type)) {
        return result({FileRegistry::NoSuchType, ""}, key, type, "remove");
    }
    // more turns true when the key has a sub-key or holds any type besides the requested one; the
    // loop visits every type from string to list. Example: a key with string and int64 values and
    // no sub-keys, removed with --type int64, is refused and its types are listed.
    bool more = !subKeys.empty();
    for (int other = FileRegistry::TypeString; other < TypeCount; ++other) {
        more = more || (other != type && held(other));
    }
    if (!more) {
        return ExitSuccess;
    }
    // The tail of the message: nothing, " and 1 sub-key", or " and N sub-keys".
    const std::string below = subKeys.empty()       ? ""
                              : subKeys.size() == 1 ? " and 1 sub-key"
                                                    : " and " + std::to_string(subKeys.size()) + " sub-keys";
    return fail("Key \"" + printable(key) + "\" holds more than its " + FileRegistry::mapType(type) +
                    " value:" + typesIn(seen, entries) + below + "; remove takes the whole key",
                ExitUsage);
}

// Types held by the key itself, used by result's NoSuchType message.
std::string Freg::typesOf(const std::string& key) {
    FileRegistry::ValueEntries entries{};
    const Outcome<> seen = FileRegistry::getValueEntries(key, entries);
    return typesIn(seen, entries);
}

// Types held by the sub-key name below key, used for the lines of list.
std::string Freg::typesOf(const std::string& key, const std::string& name) {
    FileRegistry::ValueEntries entries{};
    const Outcome<> seen = FileRegistry::getSubKeyValueEntries(key, name, entries);
    return typesIn(seen, entries);
}

std::string Freg::typesIn(const Outcome<>& seen, const FileRegistry::ValueEntries& entries) {
    // A failed read is shown in place of the types, so list still prints one line for that
    // sub-key.
    if (!seen.succeeded()) {
        return " (cannot be read: " + escaped(oneLine(seen.getCause())) + ")";
    }
    std::string types;
    // Types are visited in their numeric order, so every line lists them in the same order.
    for (int type = FileRegistry::TypeString; type < TypeCount; ++type) {
        const FileRegistry::ValueEntry entry = entries[static_cast<std::size_t>(type)];
        if (entry != FileRegistry::ValueEntry::Missing) {
            types += " " + FileRegistry::mapType(type) +
                     (entry == FileRegistry::ValueEntry::NotRegular ? " (not a regular file)" : "");
        }
    }
    return types;
}

std::string Freg::shownValue(const std::string& value) {
    // Short values are shown whole in quotes; longer ones are cut near ShownValueBytes and
    // followed by their full length in bytes.
    if (value.size() <= ShownValueBytes) {
        return "\"" + printable(value) + "\"";
    }
    // Cut before a character, not inside one of UTF-8.
    std::size_t cut = ShownValueBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character; the cut steps back over them to that
    // character's first byte, which substr then leaves out.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return "\"" + printable(value.substr(0, cut)) + "\"... (" + std::to_string(value.size()) + " bytes)";
}

std::string Freg::tooLarge(std::size_t bytes) {
    return "The value is " + std::to_string(bytes) + " bytes long; values above 1 MiB (" +
           std::to_string(MaxValueBytes) + " bytes) are refused";
}

int Freg::result(const Outcome<>& outcome, const std::string& key, int type, const std::string& failedTo) {
    if (outcome.succeeded()) {
        return ExitSuccess;
    }
    const unsigned int code = outcome.getCode();
    // NoSuchKey and NoSuchType give the not-found exit (1 in the help); every other code gives the
    // general failure (4).
    const int exitValue =
        code == FileRegistry::NoSuchKey || code == FileRegistry::NoSuchType ? ExitNotFound : ExitFailure;
    // A root that cannot be used is named as the problem, not the key, and is no missing key.
    const Outcome<> root = FileRegistry::checkRootDir();
    if (!root.succeeded()) {
        return fail("No usable registry: " + printable(root.getCause()), ExitFailure);
    }
    const std::string where =
        "key \"" + printable(key) + "\" in registry \"" + printable(FileRegistry::getRootDir()) + "\"";
    const std::string because = outcome.getCause().empty() ? "" : ": " + printable(outcome.getCause());
    switch (code) {
    case FileRegistry::NoSuchKey:
        return fail("No " + where + because, exitValue);
    case FileRegistry::NoSuchType: {
        // The types the key does hold are appended, so asking for int64 on a key with only a
        // string value says it holds string.
        const std::string held = typesOf(key);
        return fail("No " + FileRegistry::mapType(type) + " value for " + where +
                        (held.empty() ? "" : "; it holds:" + held),
                    exitValue);
    }
    case FileRegistry::LockTimeout:
        return fail("Cannot take the lock of " + where + because, exitValue);
    case FileRegistry::FileError:
        return fail("Cannot " + failedTo + " " + where + because, exitValue);
    case FileRegistry::InvalidKey:
        return fail("Invalid " + where + because, exitValue);
    default:
        // Any code not named above is reported as an unknown value type, without a cause.
        return fail("Unknown value type for " + where, exitValue);
    }
}

} // namespace Ardeno
