// Command-line parser: the options and plain arguments an application accepts, parsing, queries and
// the usage text.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ArdenoCorelib {

// Declares the options and plain arguments of an application, parses a command line against them,
// answers queries about the parsed result and renders the usage text.
//
// Threads: no lock of its own; a parser is used by one thread at a time. A parse that meets the
// "debug" option sets the process-wide Logger::MainLevel.
// Failure: nothing throws on bad input. A refused declaration answers false and changes nothing; a
// parse error answers false with its text in the caller's string, and the options parsed before the
// faulty word stay recorded.
class CmdParser {
public:
    using ArgumentType = int;
    static constexpr ArgumentType TypeValue = 0;       // plain (positional) argument
    static constexpr ArgumentType TypeOptionOnly = 1;  // flag
    static constexpr ArgumentType TypeWithValue = 2;   // option followed by a value word
    static constexpr ArgumentType TypeFixedValues = 3; // the value must be one of a fixed set
    static constexpr ArgumentType TypeEqualsValue = 4; // word of the form name=value
    static constexpr ArgumentType TypeRemainder = 5;   // takes all following words as its value

    // Wrap width of the help document lines.
    static constexpr unsigned LineWidth = 60;

    // One declared argument.
    struct ArgumentSpec {
        unsigned sequence = 0; // options declared before it: the order of the usage text
        ArgumentType type = TypeValue;
        char shortName = 0; // 0: none
        std::string longName;
        std::set<std::string> allowedValues;
        std::string help;

        // Three-way order of the option table: type; then a short name before none, short names
        // ascending; then a long name before none, long names byte-wise. 0 means the same option.
        int compare(const ArgumentSpec& other) const;
        bool operator<(const ArgumentSpec& other) const { return compare(other) < 0; }
        bool takesValue() const { return type >= TypeWithValue; }
    };

    // One parsed argument: its spec and the value given (empty for flags).
    struct ArgumentDef : ArgumentSpec {
        std::string value;
    };

    CmdParser();
    // Initialises at once with the program name and, when asked, the standard options.
    CmdParser(const std::string& programName, bool standardOptions);
    virtual ~CmdParser() = default;
    CmdParser(const CmdParser&) = default;
    CmdParser& operator=(const CmdParser&) = default;

    // A non-empty program name makes the first word of every parse the executable. The configuration
    // options ("-c" and "filereg") come only with the standard ones. Only the first call counts.
    void init(const std::string& programName, bool standardOptions, bool acceptExtraArguments,
              bool configurationOptions);

    // Declarations; false when refused (see specify).
    bool specify(const std::string& help, ArgumentType type, char shortName, const std::string& longName,
                 const std::set<std::string>& allowedValues);
    bool specifyValueArg(const std::string& help);
    bool specifyOptionOnlyArg(const std::string& help, char shortName, const std::string& longName);
    bool specifyOptionWithValueArg(const std::string& help, char shortName, const std::string& longName,
                                   const std::set<std::string>& allowedValues = {});
    bool specifyRequiredOptionWithFixedValuesArg(const std::string& help, char shortName,
                                                 const std::string& longName,
                                                 const std::set<std::string>& allowedValues);
    bool specifyOptionEqualsValue(const std::string& help, const std::string& longName);
    bool specifyRemainder(const std::string& help, const std::string& longName);

    // A help line shown after the options, wrapped at LineWidth with its indent kept.
    void addDocLine(std::string line);

    // Parse the process arguments, one command-line string or a list of words. `result` receives the
    // error text (answer false) or the usage, version or revision text that was asked for; words listed
    // in the comma-separated `skip` are ignored.
    bool parse(int argc, const char* const* argv, std::string& result, const std::string& skip = "");
    bool parse(const std::string& commandLine, std::string& result, const std::string& skip = "");
    bool parse(const std::vector<std::string>& words, std::string& result, const std::string& skip = "");

    // Whether the option word ("-x" or "--name") names a declared option that takes the next word as
    // its value; false for any other word.
    [[nodiscard]] bool takesValueWord(const std::string& optionWord) const;
    // The declaration of the option with that long name, for a usage text of a part of the options;
    // null when none is declared.
    [[nodiscard]] const ArgumentSpec* findOption(const std::string& longName) const;

    // Queries on the last parse. getOptionValue copies the value of the first matching option and
    // answers true only when its type takes a value; the mapped form also needs the value in the map.
    bool haveOption(char shortName) const;
    bool haveOption(const std::string& longName) const;
    bool getOptionValue(char shortName, std::string& value) const;
    bool getOptionValue(const std::string& longName, std::string& value) const;
    bool getOptionValue(char shortName, int& value, const std::map<std::string, int>& mapping) const;
    bool getOptionValue(const std::string& longName, int& value,
                        const std::map<std::string, int>& mapping) const;
    // The parsed plain arguments in command-line order; false after the last.
    bool getNextValueArg(std::string& value);

    std::string getUsageText() const;
    // The texts printed for "version" and "revision", fixed when the library was built.
    const std::string& getVersionText() const { return versionText; }
    const std::string& getRevisionText() const { return revisionText; }

private:
    // Transient state of one parse.
    struct ParserArgs {
        const std::vector<std::string>& words;
        std::size_t position;
        bool optionsAllowed;
        std::string cluster; // the short options of the current word not yet handled
        std::size_t valueSpecPosition;
        std::string& error;
    };

    bool handleWord(ParserArgs& args);
    bool handleOptionWord(ParserArgs& args);
    bool handleShortOption(ParserArgs& args, char shortName);
    bool handleOptionEqualsWord(ParserArgs& args);
    bool handlePlainArgument(ParserArgs& args, const std::string& word);
    bool handleOption(ParserArgs& args, const ArgumentSpec& spec, const std::string& name);
    bool takeOptionValue(ParserArgs& args, const ArgumentSpec& spec, const std::string& name,
                         std::string& value);
    bool handleUnknownOption(ParserArgs& args, const std::string& name);
    void applyRequestedOutput(std::string& result) const;

    template <class Name> const ArgumentSpec* findSpec(const Name& name) const;
    template <class Name> const ArgumentDef* findParsed(const Name& name) const;
    template <class Name> bool getValue(const Name& name, std::string& value) const;
    template <class Name>
    bool getMappedValue(const Name& name, int& value, const std::map<std::string, int>& mapping) const;

    std::string usageEntry(const ArgumentSpec& spec) const;
    std::string allowedValuesLines(const std::set<std::string>& values) const;

    std::vector<std::string> words;
    std::set<ArgumentSpec> optionSpecs;
    unsigned optionWidth = 4;
    std::vector<ArgumentSpec> valueSpecs;
    bool acceptExtraArguments = false;
    std::string programName;
    std::set<ArgumentDef> parsedOptions;
    std::vector<ArgumentDef> parsedValues;
    std::size_t nextValue = 0;
    std::string executable;
    std::string versionText;
    std::string revisionText;
    std::vector<std::string> docLines;
    bool initialised = false;
};

} // namespace ArdenoCorelib
