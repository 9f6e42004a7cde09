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

const char* const NotReadBackTemplate =
    "@conf-splice.splice.not-read-back{The new text of \"%\" would not read "
    "back as the edited tree, so nothing was written};";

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

// Whether the list text a writer gives the node changes: what makes it list text, its separator or
// its elements.
bool listTextChanged(const ConfNode& before, const ConfNode& after) {
    if (!isListLike(before) && !isListLike(after)) {
        return false;
    }
    return before.valueType != after.valueType || before.separator != after.separator ||
           before.listValue != after.listValue;
}

// Whether quoted list text in the node's subtree holds a line feed, which is no line end: the file's
// indentation and line ends would change it.
bool holdsLineFeedInListText(const ConfNode& top) {
    const auto hasLineFeed = [](const std::string& text) { return text.find('\n') != std::string::npos; };
    bool found = false;
    top.walk(
        [&found, &hasLineFeed](const ConfNode& node, unsigned) {
            const bool nameInListText =
                node.parent != nullptr && node.parent->valueType == ConfNode::TypeList;
            found = found || (nameInListText && hasLineFeed(node.name)) ||
                    std::any_of(node.listValue.begin(), node.listValue.end(), hasLineFeed);
        },
        [](const ConfNode&, unsigned) {});
    return found;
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

// Whether the children both nodes hold stand in another order, or a new child stands before one of
// them: the node is then written whole.
bool childrenReordered(const ConfNode& before, const ConfNode& after) {
    const std::vector<std::string> kept = sharedChildren(before, after);
    return sharedChildren(after, before) != kept ||
           !std::equal(kept.begin(), kept.end(), after.childOrder.begin());
}

// Takes off the text's last line end: the file's, or the writer's line feed.
void dropFinalLineEnd(std::string& text, const std::string& lineEnd) {
    const bool fileLineEnd = text.size() >= lineEnd.size() &&
                             text.compare(text.size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0;
    text.erase(text.size() - (fileLineEnd ? lineEnd.size() : 1));
}

// The "key=value" lines of a node, as (key, line) in the writer's order.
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
                               const std::string& sourceName, const std::function<bool()>& stopCondition) {
    ConfSplice splice(original, sourceName, stopCondition);
    return splice.spliced(edited);
}

// The file's line end is that of its first line; its indentation step is how far the top node's
// first line inside is indented beyond the top node's name, a tab when that cannot be told.
ConfSplice::ConfSplice(const std::string& original, const std::string& sourceName,
                       const std::function<bool()>& stopCondition)
    : original(original), sourceName(sourceName), stopCondition(stopCondition) {
    tree = ConfFile().stopWhen(stopCondition).loadText(original, sourceName, layout);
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

std::string ConfSplice::spliced(const ConfNode& edited) {
    std::vector<Pair> pending{{tree.get(), &edited, 0}};
    while (!pending.empty()) {
        const Pair pair = pending.back();
        pending.pop_back();
        compare(pair, pending);
    }
    std::string text = applied();
    checkReadsBack(text, edited);
    return text;
}

// A node is changed in place where it can be: its own key lines, children removed, children added
// after the others. A renamed node, one whose children were reordered and a list whose list text
// changed are written whole.
void ConfSplice::compare(const Pair& pair, std::vector<Pair>& pending) {
    const ConfNode& before = *pair.before;
    const ConfNode& after = *pair.after;
    if (before.name != after.name || listTextChanged(before, after) || childrenReordered(before, after)) {
        replaceBlock(pair);
        return;
    }
    if (!sameOwnValues(before, after)) {
        editOwnLines(pair);
    }
    editChildren(pair, pending);
}

// Children that are gone leave their text; new ones follow the last child kept, or come before the
// closing brace. Where a closing brace follows the last item on its line, the new children are put
// between the two and the brace keeps following the last of them.
void ConfSplice::editChildren(const Pair& pair, std::vector<Pair>& pending) {
    const ConfNode& before = *pair.before;
    const ConfNode& after = *pair.after;
    const std::vector<std::string> kept = sharedChildren(before, after);
    for (const std::string& name : before.childOrder) {
        if (after.children.count(name) == 0) {
            edits.push_back(removal(*layout.find(*before.children.at(name))));
        }
    }
    if (after.childOrder.size() > kept.size()) {
        std::size_t at = 0;
        std::string indent;
        if (!kept.empty()) {
            const ConfNode& last = *before.children.at(kept.back());
            at = lineEndAfter(layout.find(last)->closingBrace + 1);
            indent = indentOfNode(last, pair.depth + 1);
        } else {
            const std::size_t closingBrace = layout.find(before)->closingBrace;
            at = onlyBlanksBefore(closingBrace) ? lineStart(closingBrace) : closingBrace;
            indent = indentInside(before, pair.depth);
        }
        std::string text;
        for (auto name = std::next(after.childOrder.begin(), static_cast<std::ptrdiff_t>(kept.size()));
             name != after.childOrder.end(); ++name) {
            text += rendered(*after.children.at(*name), pair.depth + 1, indent);
        }
        if (at != 0 && original[at - 1] != '\n') {
            dropFinalLineEnd(text, lineEnd);
            text.insert(0, lineEnd);
        }
        edits.push_back({at, at, std::move(text)});
    }
    for (const std::string& name : kept) {
        pending.push_back({before.children.at(name).get(), after.children.at(name).get(), pair.depth + 1});
    }
}

// The node's key lines become those the writer writes for it: a line whose value changed is
// rewritten in place, a missing one goes after the line of the key the writer puts before it (or
// first in the body), and one the writer would not write goes. Lines that stay keep their bytes,
// and so does a list's text: in a list, new lines go before the type line, as after it the body
// is list text, where a key may read otherwise. Where the first item of the body stands on the line
// of its opening brace, a new first line goes after the brace and that item moves to the line after.
void ConfSplice::editOwnLines(const Pair& pair) {
    const ConfNode& before = *pair.before;
    const ConfLayout::NodeSpan& span = *layout.find(before);
    std::map<std::string_view, const ConfLayout::KeyLine*> lastOf;
    for (const ConfLayout::KeyLine& line : span.keyLines) {
        lastOf[line.key] = &line;
    }
    const std::string indent = keyIndent(pair);
    std::optional<std::size_t> movedItem;
    const auto bodyStart = [&]() {
        const std::size_t first = original.find_first_not_of(" \t\v\r", span.openBrace + 1);
        if (original[first] == '\n') {
            return first + 1;
        }
        if (!movedItem) {
            edits.push_back({span.openBrace + 1, first, lineEnd});
            movedItem = first;
        }
        return first;
    };
    const std::optional<std::size_t> listText = listTextStart(before);
    std::optional<std::size_t> anchor;
    const auto wanted = keyLinesOf(ConfWriter::keyLinesText(*pair.after));
    for (const auto& [key, line] : wanted) {
        const auto old = lastOf.find(key);
        if (old != lastOf.end()) {
            const ConfLayout::KeyLine& oldLine = *old->second;
            if (keyChanged(key, before, *pair.after)) {
                edits.push_back({oldLine.keyBegin, valueEnd(oldLine), line});
            }
            anchor = std::max(anchor.value_or(0), oldLine.lineFeed + 1);
            continue;
        }
        const std::size_t at = anchor && !(listText && *anchor > *listText) ? *anchor : bodyStart();
        edits.push_back({at, at, indent + line + lineEnd});
    }
    if (movedItem) {
        edits.push_back({*movedItem, *movedItem,
                         *movedItem == span.closingBrace ? indentOfNode(before, pair.depth) : indent});
    }
    removeGoneKeyLines(span, wanted);
}

// Where a list node's body turns into list text: the line of its type, or the type key itself
// where other text stands before it on that line. None for other nodes.
std::optional<std::size_t> ConfSplice::listTextStart(const ConfNode& node) const {
    if (node.valueType != ConfNode::TypeList) {
        return std::nullopt;
    }
    const ConfLayout::NodeSpan& span = *layout.find(node);
    const auto typeLine = std::find_if(span.keyLines.begin(), span.keyLines.end(),
                                       [](const ConfLayout::KeyLine& line) { return line.key == "type"; });
    if (typeLine == span.keyLines.end()) {
        return std::nullopt;
    }
    return onlyBlanksBefore(typeLine->keyBegin) ? lineStart(typeLine->keyBegin) : typeLine->keyBegin;
}

// A key line the writer would not write goes: its whole line, or its text where it shares the line
// with a brace.
void ConfSplice::removeGoneKeyLines(const ConfLayout::NodeSpan& span,
                                    const std::vector<std::pair<std::string, std::string>>& wanted) {
    for (const ConfLayout::KeyLine& oldLine : span.keyLines) {
        const bool gone = std::none_of(wanted.begin(), wanted.end(), [&oldLine](const auto& keyLine) {
            return keyLine.first == oldLine.key;
        });
        if (!gone) {
            continue;
        }
        if (onlyBlanksBefore(oldLine.keyBegin)) {
            edits.push_back({lineStart(oldLine.keyBegin), oldLine.lineFeed + 1, std::string()});
        } else {
            edits.push_back({blanksBefore(oldLine.keyBegin), valueEnd(oldLine), std::string()});
        }
    }
}

// The indentation of the node's first key line that begins its line, or of the body.
std::string ConfSplice::keyIndent(const Pair& pair) const {
    const ConfLayout::NodeSpan& span = *layout.find(*pair.before);
    const auto first =
        std::find_if(span.keyLines.begin(), span.keyLines.end(), [this](const ConfLayout::KeyLine& keyLine) {
            return onlyBlanksBefore(keyLine.keyBegin);
        });
    return first != span.keyLines.end()
               ? original.substr(lineStart(first->keyBegin), first->keyBegin - lineStart(first->keyBegin))
               : indentInside(*pair.before, pair.depth);
}

void ConfSplice::replaceBlock(const Pair& pair) {
    const ConfLayout::NodeSpan& span = *layout.find(*pair.before);
    std::string text = rendered(*pair.after, pair.depth, indentOfNode(*pair.before, pair.depth));
    const std::size_t begin = blockBegin(span);
    if (begin == span.nameBegin) {
        // The block starts inside a line, after its indentation.
        text.erase(0, text.find_first_not_of(" \t\v"));
    }
    edits.push_back({begin, blockEnd(span), std::move(text)});
}

// The writer's text of the node at its depth, its tabs turned into the file's indentation below
// `indent` and its line feeds into the file's line ends; as the writer writes it where quoted list
// text holds line feeds, which are no line ends.
std::string ConfSplice::rendered(const ConfNode& node, unsigned int depth, const std::string& indent) const {
    const std::string canonical = ConfWriter::textAtDepth(node, depth);
    if (holdsLineFeedInListText(node)) {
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
    return lineEndAfter(span.closingBrace + 1);
}

// A removed node takes its lines from the start of its name's line when nothing stands before it
// there, up to the next text on the line of its closing brace or past that line's end; otherwise
// its text and the blanks before it, so that what shares its lines stays where it stands.
ConfSplice::Edit ConfSplice::removal(const ConfLayout::NodeSpan& span) const {
    const std::size_t afterBrace = span.closingBrace + 1;
    if (!onlyBlanksBefore(span.nameBegin)) {
        return {blanksBefore(span.nameBegin), afterBrace, std::string()};
    }
    const std::size_t next = original.find_first_not_of(" \t\v\r", afterBrace);
    const std::size_t end = next == std::string::npos ? original.size() : lineEndAfter(next);
    return {lineStart(span.nameBegin), end, std::string()};
}

// Past the line feed when only blanks follow the offset on its line; else the offset.
std::size_t ConfSplice::lineEndAfter(std::size_t offset) const {
    const std::size_t next = original.find_first_not_of(" \t\v\r", offset);
    return next != std::string::npos && original[next] == '\n' ? next + 1 : offset;
}

// The end of a key line's value without the carriage return of its line end.
std::size_t ConfSplice::valueEnd(const ConfLayout::KeyLine& line) const {
    const bool carriageReturn = line.lineFeed > line.keyEnd && original[line.lineFeed - 1] == '\r';
    return line.lineFeed - (carriageReturn ? 1 : 0);
}

std::size_t ConfSplice::lineStart(std::size_t offset) const {
    const std::size_t lineFeed = offset == 0 ? std::string::npos : original.rfind('\n', offset - 1);
    return lineFeed == std::string::npos ? 0 : lineFeed + 1;
}

// The offset of the blanks that stand right before the offset on its line.
std::size_t ConfSplice::blanksBefore(std::size_t offset) const {
    while (offset > 0 && isIndentation(original[offset - 1])) {
        --offset;
    }
    return offset;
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

// A text that loads as another tree, or not at all, is refused. A failure of the check itself
// (lack of memory, an interruption) reaches the caller as it arose: no other text is tried instead.
void ConfSplice::checkReadsBack(const std::string& text, const ConfNode& edited) const {
    SmartPointer<ConfNode> readBack;
    try {
        readBack = ConfFile().stopWhen(stopCondition).loadText(text, sourceName);
    } catch (const ConfFile::Load_Interrupted&) {
        throw;
    } catch (const Exception& failure) {
        if (failure.reportsOutOfMemory()) {
            throw;
        }
        Splice_NotReadBack refusal(NotReadBackTemplate, sourceLine(__LINE__), ParamStream() << sourceName);
        refusal.contained.push_back(failure);
        throw refusal;
    }
    if (!sameTree(*readBack, edited)) {
        throw Splice_NotReadBack(NotReadBackTemplate, sourceLine(__LINE__), ParamStream() << sourceName);
    }
}

} // namespace ArdenoCorelib
