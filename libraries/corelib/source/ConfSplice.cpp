// Writing an edited tree back into the text it was read from.
#include "ConfSplice.h"

#include "ConfFile.h"
#include "ConfWriter.h"
#include "Logger.h"
#include "ParamStream.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace ArdenoCorelib {

namespace {

const char* const SourceName = "libraries/corelib/source/ConfSplice";

std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

// The bytes that may stand before a name or key on its line and make up its indentation.
bool isIndentation(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\v';
}

bool isListLike(const ConfNode& node) {
    return node.valueType == ConfNode::TypeList || !node.listValue.empty();
}

bool sameOwnValues(const ConfNode& left, const ConfNode& right) {
    return left.valueType == right.valueType && left.value == right.value &&
           left.separator == right.separator && left.listValue == right.listValue &&
           left.attributes == right.attributes;
}

// Whether what a "key=value" line sets differs between the two nodes.
bool keyChanged(const std::string& key, const ConfNode& before, const ConfNode& after) {
    if (key == "type") {
        return before.valueType != after.valueType;
    }
    if (key == "value") {
        return before.value != after.value;
    }
    if (key == "separator") {
        return before.separator != after.separator;
    }
    const auto old = before.attributes.find(key);
    const auto now = after.attributes.find(key);
    if (old == before.attributes.end() || now == after.attributes.end()) {
        return (old == before.attributes.end()) != (now == after.attributes.end());
    }
    return old->second != now->second;
}

// Names, values, attributes and children in order; without recursion, as deep trees are allowed.
bool sameTree(const ConfNode& left, const ConfNode& right) {
    std::vector<std::pair<const ConfNode*, const ConfNode*>> pending{{&left, &right}};
    while (!pending.empty()) {
        const auto [one, other] = pending.back();
        pending.pop_back();
        if (one->name != other->name || !sameOwnValues(*one, *other) ||
            one->childOrder != other->childOrder) {
            return false;
        }
        for (const std::string& name : one->childOrder) {
            pending.emplace_back(one->children.at(name).get(), other->children.at(name).get());
        }
    }
    return true;
}

// The children of `from` that `other` holds too, in the order of `from`.
std::vector<std::string> sharedChildren(const ConfNode& from, const ConfNode& other) {
    std::vector<std::string> names;
    std::copy_if(from.childOrder.begin(), from.childOrder.end(), std::back_inserter(names),
                 [&other](const std::string& name) { return other.children.count(name) != 0; });
    return names;
}

// The "key=value" lines of a node that is not a list, as (key, line) in the writer's order.
std::vector<std::pair<std::string, std::string>> keyLinesOf(const std::string& ownLines) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t begin = 0;
    while (begin < ownLines.size()) {
        const std::size_t end = ownLines.find('\n', begin);
        std::string line = ownLines.substr(begin, end - begin);
        lines.emplace_back(line.substr(0, line.find('=')), std::move(line));
        begin = end + 1;
    }
    return lines;
}

} // namespace

std::string ConfSplice::splice(const std::string& original, const ConfNode& edited,
                               const std::string& sourceName) {
    ConfSplice splice(original, sourceName);
    return splice.spliced(edited);
}

// The file's line end is that of its first line; its indentation step is how far the top node's
// first line inside is indented beyond the top node's name, a tab when that cannot be told.
ConfSplice::ConfSplice(const std::string& original, const std::string& sourceName)
    : original(original), sourceName(sourceName) {
    tree = ConfFile().loadText(original, sourceName, layout);
    if (!layout.warnings().empty()) {
        const ConfLayout::Warning& first = layout.warnings().front();
        throw Splice_LossyText("@conf-splice.splice.lossy-text{%:%: %; the file is left as it is, as "
                               "rewriting it would lose that text};",
                               sourceLine(__LINE__),
                               ParamStream() << sourceName << static_cast<unsigned long long>(first.line)
                                             << first.message);
    }
    const std::size_t firstLineFeed = original.find('\n');
    const bool crlf =
        firstLineFeed != std::string::npos && firstLineFeed > 0 && original[firstLineFeed - 1] == '\r';
    lineEnd = crlf ? "\r\n" : "\n";
    indentUnit = "\t";
    const std::string outer = indentOfNode(*tree, 0);
    const std::string inner = indentInside(*tree, 0);
    if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0) {
        indentUnit = inner.substr(outer.size());
    }
}

// Nodes written whole are given the file's indentation and line ends, unless that changes them:
// quoted list text may hold line feeds, which are no line ends. Then they are written as the
// writer writes them.
std::string ConfSplice::spliced(const ConfNode& edited) {
    for (const bool inFileLayout : {true, false}) {
        writersLayout = !inFileLayout;
        edits.clear();
        std::vector<Pair> pending{{tree.get(), &edited, 0}};
        while (!pending.empty()) {
            const Pair pair = pending.back();
            pending.pop_back();
            compare(pair, pending);
        }
        std::string text = applied();
        if (readsBackAs(text, edited)) {
            return text;
        }
    }
    throw Splice_NotReadBack(
        "@conf-splice.splice.not-read-back{The new text of \"%\" would not read back as the "
        "edited tree, so nothing was written};",
        sourceLine(__LINE__), ParamStream() << sourceName);
}

// A node is changed in place where it can be: its own key lines, children removed, children added
// after the others. Otherwise it is written whole.
void ConfSplice::compare(const Pair& pair, std::vector<Pair>& pending) {
    const bool ownChanged = !sameOwnValues(*pair.before, *pair.after);
    std::vector<Edit> found;
    std::vector<Pair> children;
    const bool inPlace = pair.before->name == pair.after->name &&
                         !(ownChanged && (isListLike(*pair.before) || isListLike(*pair.after))) &&
                         editChildren(pair, children, found) && (!ownChanged || editOwnLines(pair, found));
    if (!inPlace) {
        replaceBlock(pair);
        return;
    }
    edits.insert(edits.end(), found.begin(), found.end());
    pending.insert(pending.end(), children.begin(), children.end());
}

bool ConfSplice::editChildren(const Pair& pair, std::vector<Pair>& pending, std::vector<Edit>& found) const {
    const ConfNode& before = *pair.before;
    const ConfNode& after = *pair.after;
    const std::vector<std::string> kept = sharedChildren(before, after);
    if (sharedChildren(after, before) != kept ||
        !std::equal(kept.begin(), kept.end(), after.childOrder.begin())) {
        return false; // reordered, or a new child before an old one
    }
    for (const std::string& name : before.childOrder) {
        if (after.children.count(name) == 0) {
            const ConfLayout::NodeSpan& gone = *layout.find(*before.children.at(name));
            found.push_back({blockBegin(gone), blockEnd(gone), std::string()});
        }
    }
    if (after.childOrder.size() > kept.size()) {
        std::size_t at = 0;
        std::string indent;
        if (!kept.empty()) {
            const ConfNode& last = *before.children.at(kept.back());
            at = blockEnd(*layout.find(last));
            if (original[at - 1] != '\n') {
                return false;
            }
            indent = indentOfNode(last, pair.depth + 1);
        } else {
            const std::size_t closingBrace = layout.find(before)->closingBrace;
            if (!onlyBlanksBefore(closingBrace)) {
                return false;
            }
            at = lineStart(closingBrace);
            indent = indentInside(before, pair.depth);
        }
        std::string text;
        for (auto name = std::next(after.childOrder.begin(), static_cast<std::ptrdiff_t>(kept.size()));
             name != after.childOrder.end(); ++name) {
            text += rendered(*after.children.at(*name), pair.depth + 1, indent);
        }
        found.push_back({at, at, std::move(text)});
    }
    for (const std::string& name : kept) {
        pending.push_back({before.children.at(name).get(), after.children.at(name).get(), pair.depth + 1});
    }
    return true;
}

// The node's key lines become those the writer writes for it: a line whose value changed is
// rewritten in place, a missing one goes after the line of the key the writer puts before it (or
// first in the body), and one the writer would not write goes. Lines that stay keep their bytes.
bool ConfSplice::editOwnLines(const Pair& pair, std::vector<Edit>& found) const {
    const ConfNode& before = *pair.before;
    const ConfNode& after = *pair.after;
    const ConfLayout::NodeSpan& span = *layout.find(before);
    std::map<std::string_view, const ConfLayout::KeyLine*> lastOf;
    for (const ConfLayout::KeyLine& line : span.keyLines) {
        lastOf[line.key] = &line;
    }
    std::optional<std::size_t> anchor;
    std::optional<std::string> indent;
    const auto wanted = keyLinesOf(ConfWriter::ownLinesText(after));
    for (const auto& [key, line] : wanted) {
        const auto old = lastOf.find(key);
        if (old != lastOf.end()) {
            const ConfLayout::KeyLine& oldLine = *old->second;
            if (keyChanged(key, before, after)) {
                const bool carriageReturn =
                    oldLine.lineFeed > oldLine.keyEnd && original[oldLine.lineFeed - 1] == '\r';
                found.push_back({oldLine.keyBegin, oldLine.lineFeed - (carriageReturn ? 1 : 0), line});
            }
            anchor = std::max(anchor.value_or(0), oldLine.lineFeed + 1);
            continue;
        }
        if (!anchor) {
            const std::size_t lineFeed = original.find_first_not_of(" \t\v\r", span.openBrace + 1);
            if (lineFeed == std::string::npos || original[lineFeed] != '\n') {
                return false;
            }
            anchor = lineFeed + 1;
        }
        if (!indent) {
            const auto first = std::find_if(
                span.keyLines.begin(), span.keyLines.end(),
                [this](const ConfLayout::KeyLine& keyLine) { return onlyBlanksBefore(keyLine.keyBegin); });
            indent = first != span.keyLines.end()
                         ? original.substr(lineStart(first->keyBegin),
                                           first->keyBegin - lineStart(first->keyBegin))
                         : indentInside(before, pair.depth);
        }
        found.push_back({*anchor, *anchor, *indent + line + lineEnd});
    }
    for (const ConfLayout::KeyLine& oldLine : span.keyLines) {
        const bool gone = std::none_of(wanted.begin(), wanted.end(), [&oldLine](const auto& keyLine) {
            return keyLine.first == oldLine.key;
        });
        if (gone) {
            const std::size_t begin =
                onlyBlanksBefore(oldLine.keyBegin) ? lineStart(oldLine.keyBegin) : oldLine.keyBegin;
            found.push_back({begin, oldLine.lineFeed + 1, std::string()});
        }
    }
    return true;
}

void ConfSplice::replaceBlock(const Pair& pair) {
    const ConfLayout::NodeSpan& span = *layout.find(*pair.before);
    const std::string indent = indentOfNode(*pair.before, pair.depth);
    std::string text = rendered(*pair.after, pair.depth, indent);
    const std::size_t begin = blockBegin(span);
    if (begin == span.nameBegin) {
        // The block starts inside a line, after its indentation.
        text.erase(0, writersLayout ? pair.depth : indent.size());
    }
    edits.push_back({begin, blockEnd(span), std::move(text)});
}

// The writer's text of the node at its depth, its tabs turned into the file's indentation below
// `indent` and its line feeds into the file's line ends.
std::string ConfSplice::rendered(const ConfNode& node, unsigned int depth, const std::string& indent) const {
    const std::string canonical = ConfWriter::textAtDepth(node, depth);
    if (writersLayout) {
        return canonical;
    }
    std::string text;
    text.reserve(canonical.size() + canonical.size() / 4);
    std::size_t begin = 0;
    while (begin < canonical.size()) {
        const std::size_t end = canonical.find('\n', begin);
        const std::size_t tabs = std::min(canonical.find_first_not_of('\t', begin), end) - begin;
        if (end > begin) { // the line a line feed separator leaves empty stays empty
            text += indent;
            for (std::size_t level = depth; level < tabs; ++level) {
                text += indentUnit;
            }
        }
        text.append(canonical, begin + tabs, end - begin - tabs);
        text += lineEnd;
        begin = end + 1;
    }
    return text;
}

// The indentation of the node's name line, or the file's step times the depth where the name does
// not begin its line.
std::string ConfSplice::indentOfNode(const ConfNode& node, unsigned int depth) const {
    const std::size_t nameBegin = layout.find(node)->nameBegin;
    if (onlyBlanksBefore(nameBegin)) {
        return original.substr(lineStart(nameBegin), nameBegin - lineStart(nameBegin));
    }
    std::string indent;
    for (unsigned int level = 0; level < depth; ++level) {
        indent += indentUnit;
    }
    return indent;
}

// The indentation of the node's first key line or child that begins its line, or one step further
// in than the node itself.
std::string ConfSplice::indentInside(const ConfNode& node, unsigned int depth) const {
    const ConfLayout::NodeSpan& span = *layout.find(node);
    std::vector<std::size_t> firstBytes;
    for (const ConfLayout::KeyLine& line : span.keyLines) {
        firstBytes.push_back(line.keyBegin);
    }
    for (const std::string& name : node.childOrder) {
        firstBytes.push_back(layout.find(*node.children.at(name))->nameBegin);
    }
    std::sort(firstBytes.begin(), firstBytes.end());
    for (const std::size_t first : firstBytes) {
        if (onlyBlanksBefore(first)) {
            return original.substr(lineStart(first), first - lineStart(first));
        }
    }
    return indentOfNode(node, depth) + indentUnit;
}

// A node's block takes its whole lines where nothing else stands on them.
std::size_t ConfSplice::blockBegin(const ConfLayout::NodeSpan& span) const {
    return onlyBlanksBefore(span.nameBegin) ? lineStart(span.nameBegin) : span.nameBegin;
}

std::size_t ConfSplice::blockEnd(const ConfLayout::NodeSpan& span) const {
    const std::size_t afterBrace = span.closingBrace + 1;
    const std::size_t next = original.find_first_not_of(" \t\v\r", afterBrace);
    return next != std::string::npos && original[next] == '\n' ? next + 1 : afterBrace;
}

std::size_t ConfSplice::lineStart(std::size_t offset) const {
    const std::size_t lineFeed = offset == 0 ? std::string::npos : original.rfind('\n', offset - 1);
    return lineFeed == std::string::npos ? 0 : lineFeed + 1;
}

bool ConfSplice::onlyBlanksBefore(std::size_t offset) const {
    const std::size_t begin = lineStart(offset);
    return std::all_of(original.begin() + static_cast<std::ptrdiff_t>(begin),
                       original.begin() + static_cast<std::ptrdiff_t>(offset), isIndentation);
}

// The original with the edits made, in the order of the text; an insertion goes before a
// replacement that starts where it does.
std::string ConfSplice::applied() const {
    std::vector<Edit> ordered = edits;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Edit& left, const Edit& right) {
        return left.begin != right.begin ? left.begin < right.begin : left.end < right.end;
    });
    std::string text;
    text.reserve(original.size());
    std::size_t copied = 0;
    for (const Edit& edit : ordered) {
        if (edit.begin < copied) {
            throw Splice_NotReadBack("@conf-splice.splice.overlapping-edits{Changes to \"%\" overlap, so "
                                     "nothing was written};",
                                     sourceLine(__LINE__), ParamStream() << sourceName);
        }
        text.append(original, copied, edit.begin - copied);
        text += edit.replacement;
        copied = edit.end;
    }
    text.append(original, copied, std::string::npos);
    return text;
}

bool ConfSplice::readsBackAs(const std::string& text, const ConfNode& edited) const {
    try {
        return sameTree(*ConfFile().loadText(text, sourceName), edited);
    } catch (const Exception&) {
        return false;
    }
}

} // namespace ArdenoCorelib
