// ConfSplice: writes an edited tree back into the text it was read from, changing only the lines
// of what was edited.
#pragma once

#include "ConfLayout.h"
#include "ConfNode.h"
#include "Exception.h"
#include "SmartPointer.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

/// Turns the text of a configuration file and the tree it was edited into into the file's new
/// text. Every byte outside the smallest region that holds each change stays as it was: layout,
/// indentation, blank lines, order, line ends and a byte-order mark, whatever layout the reader
/// accepts (braces on the names' lines, keys on brace lines, closing braces side by side,
/// hand-written list text). A changed value, type, separator or attribute rewrites its own
/// "key=value" text; a new one goes beside its neighbours and one that is gone is removed, leaving
/// what shares its line. A node that is gone takes its own text; a new node is written after its
/// last sibling, or before its parent's closing brace, in the file's own indentation and line ends.
/// A node is written whole only when it was renamed, its children were reordered, or it is a list
/// whose list text changed (type, separator, elements): in that layout, or in the writer's own where
/// quoted list text holds line feeds. A text that toText wrote gives exactly toText of the edited
/// tree.
///
/// The original is read strictly: a text of which the tree does not keep everything (see
/// ConfLayout's warnings) is refused, as rewriting it would lose that text. The new text is read
/// back before it is returned and must give the edited tree; when it does not, or the check itself
/// fails, the splice is refused and no other text is tried.
///
/// Failure: Splice_LossyText naming the first line at fault, Splice_NotReadBack (with the load
/// failure of the new text as its cause, if any), the load failures of ConfFile for an original
/// that does not load, ConfWriter::Save_NotRepresentable for an edited node that no text reads back
/// as, and lack of memory (std::bad_alloc, or an Exception that reports it) as it arose. Nothing is
/// written by this class. Threads: none shared.
class ConfSplice {
public:
    ARDENO_EXCEPTION(Splice_LossyText);
    ARDENO_EXCEPTION(Splice_NotReadBack);

    /// The new text of the file whose bytes (as ConfFile::loadText takes them) are `original`,
    /// holding `edited`. `sourceName` names the file in failures. Its loads of the original and of
    /// the new text end with ConfFile::Load_Interrupted once `stopCondition` holds (ConfFile::stopWhen).
    [[nodiscard]] static std::string splice(const std::string& original, const ConfNode& edited,
                                            const std::string& sourceName,
                                            const std::function<bool()>& stopCondition = {});

private:
    // Bytes [begin, end) of the original replaced by the text; an insertion when both are equal.
    struct Edit {
        std::size_t begin;
        std::size_t end;
        std::string replacement;
    };
    // A node of the original tree, its counterpart in the edited tree, and its depth.
    struct Pair {
        const ConfNode* before;
        const ConfNode* after;
        unsigned int depth;
    };

    ConfSplice(const std::string& original, const std::string& sourceName,
               const std::function<bool()>& stopCondition);

    std::string spliced(const ConfNode& edited);
    void compare(const Pair& pair, std::vector<Pair>& pending);
    void editChildren(const Pair& pair, std::vector<Pair>& pending);
    void editOwnLines(const Pair& pair);
    std::optional<std::size_t> listTextStart(const ConfNode& node) const;
    void removeGoneKeyLines(const ConfLayout::NodeSpan& span,
                            const std::vector<std::pair<std::string, std::string>>& wanted);
    std::string keyIndent(const Pair& pair) const;
    void replaceBlock(const Pair& pair);
    std::string rendered(const ConfNode& node, unsigned int depth, const std::string& indent) const;
    std::string indentOfNode(const ConfNode& node, unsigned int depth) const;
    std::string indentInside(const ConfNode& node, unsigned int depth) const;
    std::size_t blockBegin(const ConfLayout::NodeSpan& span) const;
    std::size_t blockEnd(const ConfLayout::NodeSpan& span) const;
    Edit removal(const ConfLayout::NodeSpan& span) const;
    std::size_t lineEndAfter(std::size_t offset) const;
    std::size_t valueEnd(const ConfLayout::KeyLine& line) const;
    std::size_t lineStart(std::size_t offset) const;
    std::size_t blanksBefore(std::size_t offset) const;
    bool onlyBlanksBefore(std::size_t offset) const;
    std::string applied() const;
    void checkReadsBack(const std::string& text, const ConfNode& edited) const;

    const std::string& original;
    const std::string& sourceName;
    const std::function<bool()>& stopCondition;
    ConfLayout layout;
    SmartPointer<ConfNode> tree;
    std::string lineEnd;
    std::string indentUnit;
    std::vector<Edit> edits;
};

} // namespace ArdenoCorelib
