#pragma once
// CheckReport: the lines oconf check prints for what it finds, as text, JSON or workflow annotations.

#include <optional>
#include <string>

namespace Ardeno {

// One finding a line. Text: "FILE: ok", "FILE:LINE: MESSAGE" or "FILE: MESSAGE" for an error,
// "FILE: warning: MESSAGE" for a warning, escaped as CommandApp::escaped escapes. JSON: an object
// with "file", "line" (null for none), "severity" ("ok", "warning", "error") and "message". GitHub:
// "::error file=FILE,line=LINE::MESSAGE" or "::warning ...", escaped as workflow commands read them,
// and nothing for a file that is ok. Quiet leaves out the lines of files that are ok.
class CheckReport {
public:
    enum class Format { Text, Json, Github };
    enum class Severity { Ok, Warning, Error };

    struct Finding {
        const std::string& file;
        unsigned long line; // counted from 1; 0 for none
        Severity severity;
        std::string message;
    };

    // The format that --format names ("text", "github"); empty for any other name.
    static std::optional<Format> formatNamed(const std::string& name);

    CheckReport(Format format, bool quiet) : format(format), quiet(quiet) {}

    // The line of a finding without its line feed; empty when the report leaves it out.
    [[nodiscard]] std::optional<std::string> line(const Finding& finding) const;

    // Workflow command data: "%", carriage return and line feed as "%25", "%0D" and "%0A"; a
    // property value also ":" and "," as "%3A" and "%2C". A NUL, which no line can carry, as "%00".
    static std::string annotationData(const std::string& text);
    static std::string annotationProperty(const std::string& text);

private:
    static std::string textLine(const Finding& finding);
    static std::string jsonLine(const Finding& finding);
    static std::string annotationLine(const Finding& finding);

    Format format;
    bool quiet;
};

} // namespace Ardeno
