/*
 * Turns one check finding into one output line in one of three forms: escaped plain text, a JSON
 * object, or a workflow-runner annotation. line() picks the form from the report's format and
 * drops ok findings in quiet mode and in annotation mode; the static helpers build each form from
 * the finding's file, line, severity and message. A line of zero means no line is known: text and
 * annotations leave it out, and JSON writes null.
 */
#include "CheckReport.h"

#include "CommandApp.h"

#include <nlohmann/json.hpp>

namespace Ardeno {

namespace {

const char* severityName(CheckReport::Severity severity) {
    switch (severity) {
    case CheckReport::Severity::Ok:
        return "ok";
    case CheckReport::Severity::Warning:
        return "warning";
    case CheckReport::Severity::Error:
        return "error";
    }
    // A value outside the three cases falls back to "error".
    return "error";
}

// Each byte of `special` as "%" and its two upper-case hex digits, as the workflow runner decodes it.
std::string percentEncoded(const std::string& text, const std::string& special) {
    // For example "50%" with "%" special becomes "50%25", and a newline becomes "%0A".
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char byte : text) {
        if (special.find(byte) == std::string::npos) {
            result += byte;
            continue;
        }
        const auto code = static_cast<unsigned char>(byte);
        result += '%';
        result += Digits[code >> 4];
        result += Digits[code & 0xF];
    }
    return result;
}

// The explicit length of 4 is what puts the NUL byte in the set; a plain literal would stop before
// it.
const std::string DataSpecials("%\r\n\0", 4);

} // namespace

std::optional<CheckReport::Format> CheckReport::formatNamed(const std::string& name) {
    if (name == "text") {
        return Format::Text;
    }
    if (name == "github") {
        return Format::Github;
    }
    return std::nullopt;
}

std::optional<std::string> CheckReport::line(const Finding& finding) const {
    // The caller gets no line at all, not an empty one.
    if (finding.severity == Severity::Ok && (quiet || format == Format::Github)) {
        return std::nullopt;
    }
    switch (format) {
    case Format::Json:
        return jsonLine(finding);
    case Format::Github:
        return annotationLine(finding);
    case Format::Text:
        break;
    }
    return textLine(finding);
}

std::string CheckReport::textLine(const Finding& finding) {
    if (finding.severity == Severity::Ok) {
        return CommandApp::escaped(finding.file + ": ok");
    }
    const std::string location = finding.line != 0 ? ":" + std::to_string(finding.line) : std::string();
    const std::string kind = finding.severity == Severity::Warning ? "warning: " : "";
    return CommandApp::escaped(finding.file + location + ": " + kind + finding.message);
}

std::string CheckReport::jsonLine(const Finding& finding) {
    const nlohmann::ordered_json object = {
        {"file", finding.file},
        {"line", finding.line != 0 ? nlohmann::ordered_json(finding.line) : nlohmann::ordered_json()},
        {"severity", severityName(finding.severity)},
        {"message", finding.severity == Severity::Ok ? std::string("ok") : finding.message}};
    // Names are bytes, not necessarily UTF-8: what is not valid becomes U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string CheckReport::annotationLine(const Finding& finding) {
    std::string properties = "file=" + annotationProperty(finding.file);
    if (finding.line != 0) {
        properties += ",line=" + std::to_string(finding.line);
    }
    return std::string("::") + severityName(finding.severity) + " " + properties +
           "::" + annotationData(finding.message);
}

std::string CheckReport::annotationData(const std::string& text) {
    return percentEncoded(text, DataSpecials);
}

std::string CheckReport::annotationProperty(const std::string& text) {
    // Properties also escape ":" and ",", which separate and end them, so a file "a:b" is written
    // "a%3Ab".
    return percentEncoded(text, DataSpecials + ":,");
}

} // namespace Ardeno
