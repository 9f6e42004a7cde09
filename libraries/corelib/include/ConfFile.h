// ConfFile: reads configuration files into ConfNode trees and writes trees back.
#pragma once

#include "ConfLayout.h"
#include "ConfNode.h"
#include "ConfWriter.h"
#include "Exception.h"
#include "ImsAgent.h"
#include "Logger.h"
#include "SmartPointer.h"
#include "StringStream.h"
#include "Throws.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ArdenoFilelib {
class File;
} // namespace ArdenoFilelib

namespace ArdenoCorelib {

/// Loads a file of nested "name { key=value ... }" blocks into a tree, from its text read whole, and
/// saves a tree in the same layout as ConfWriter writes it: every save reads back as the tree saved,
/// or is refused with Save_NotRepresentable before anything is written. It can also hand a loaded
/// tree to the configuration base as a ("conf", "data") message.
///
/// Nodes may be nested at most MaxNodeDepth levels (the top node is level 1); a deeper file fails to
/// load with Load_NestingTooDeep. The reader keeps its open nodes on a list of its own rather than
/// on the call stack, and the tree's own operations work in loops; the limit bounds what still grows
/// with the depth (the failure trail gets one location per level) and keeps the trees handed out
/// fit for callers that walk them recursively.
///
/// Threads: an object and the tree it is building belong to one thread. State: each load replaces
/// `root`; a successful loadFile or loadText leaves it null, a failed load leaves the part built so
/// far (or the previous tree when the file did not open or could not be read). The file is closed
/// whichever way a load ends, and no other state outlives a call, so one failed load never affects
/// the next. Failure: the nested classes below; an error inside a child node reaches the caller as
/// a plain Exception carrying the first class's typeName, except Load_Interrupted, which always
/// arrives as itself.
///
/// Interruption: a load asks the condition given to stopWhen before it starts and again at least
/// once for every megabyte it reads and parses (a single value line is read whole), and ends with
/// Load_Interrupted as soon as the condition holds.
class ConfFile : public ImsAgent, public Throws {
public:
    ARDENO_EXCEPTION(Load_FileNotFound);
    ARDENO_EXCEPTION(Load_FileError);
    ARDENO_EXCEPTION(Load_InvalidNodeName);
    ARDENO_EXCEPTION(Load_MissingNodeName);
    ARDENO_EXCEPTION(Load_PrematureEndOfFile);
    ARDENO_EXCEPTION(Load_MissingAttributeName);
    ARDENO_EXCEPTION(Load_InvalidNodeType);
    ARDENO_EXCEPTION(Load_NestingTooDeep);
    ARDENO_EXCEPTION(Load_FailedToSendToBase);
    ARDENO_EXCEPTION(Load_Interrupted);
    ARDENO_EXCEPTION(Save_FileError);
    using Save_NotRepresentable = ConfWriter::Save_NotRepresentable;

    static constexpr unsigned int MaxNodeDepth = 1000;

    /// How many bytes a load reads or parses at most between two questions to its stop condition.
    static constexpr std::size_t InterruptionCheckBytes = std::size_t(1) << 20;

    ConfFile();
    ~ConfFile() override;

    /// The loads that follow end with Load_Interrupted once the condition holds (a signal came, for
    /// a command); none is asked without one.
    ConfFile& stopWhen(std::function<bool()> condition);

    /// The tree of the file, owned by the caller alone: `root` lets go of it before it is returned.
    SmartPointer<ConfNode> loadFile(std::string path);
    /// The tree of a file's bytes held in memory (decompressed, byte-order mark and all), read as
    /// loadFile reads the file, with the same failures; they name `sourceName` where loadFile names
    /// the file.
    SmartPointer<ConfNode> loadText(const std::string& bytes, const std::string& sourceName);
    /// The same loads, recording in `layout` where each node and key line stands in the text and
    /// what of the text the tree does not keep (its warnings): the strict reading of a file that
    /// is about to be rewritten. A failed load leaves the layout incomplete.
    SmartPointer<ConfNode> loadFile(std::string path, ConfLayout& layout);
    SmartPointer<ConfNode> loadText(const std::string& bytes, const std::string& sourceName,
                                    ConfLayout& layout);
    /// The bytes of the configuration file a user named, for loadText: read as FileTools::readNamedFile
    /// reads them, so that nothing of the name is converted (loadFile makes the path valid first) and
    /// the file is the one a save through TargetFile replaces. Throws Load_FileNotFound when the path
    /// names no file, Load_FileError with the cause when the file cannot be read; a pipe's read that
    /// SIGINT or SIGTERM ended passes FileTools::FileToString_Interrupted on as it is.
    [[nodiscard]] static std::string readNamedFile(const std::string& path);
    /// Parses the file into a fresh tree held in `root`.
    void loadFileIntoMemory(const std::string& path);
    /// The file text of the tree, as saveFile writes it (ConfWriter::toText).
    [[nodiscard]] static std::string toText(const ConfNode& tree);
    /// The text of part of a tree as it is shown (ConfWriter::subtreeText).
    [[nodiscard]] static std::string subtreeText(const ConfNode& node);
    /// Writes toText of the tree over path through FileTools' durable replacement. A refused tree
    /// or a failed write (Save_FileError) leaves path as it was.
    void saveFile(std::string path, SmartPointer<ConfNode> tree);
    /// Writes the text over path as saveFile writes the text of a tree.
    void saveText(std::string path, const std::string& text);

    /// The line, counted from 1, at which a load failed to parse; 0 for a failure that names no line.
    [[nodiscard]] static unsigned long failedLine(const Exception& failure);

    void loadFileIntoBase(std::string path, bool clearOld);
    void sendToBase(bool clearOld);
    void sendToBase(StringStream& data, bool clearOld);

    Logger logger;
    SmartPointer<ConfNode> root;

private:
    // The layout the load in progress fills, if any.
    ConfLayout* recording = nullptr;
    std::function<bool()> stopCondition;

    struct TextCursor;
    struct CollectedText;
    struct OpenNode;

    SmartPointer<ConfNode> releaseRoot();
    void parse(std::string_view bytes, std::size_t start, const std::string& sourceName);
    std::string readAll(ArdenoFilelib::File& file, const std::string& path) const;
    void stopIfAsked(const std::string& sourceName) const;
    void askAtIntervals(TextCursor& text) const;
    void loadNode(SmartPointer<ConfNode>& node, TextCursor& text);
    void getNodeName(std::string& name, TextCursor& text);
    void readNodeMembers(SmartPointer<ConfNode>& node, TextCursor& text, ConfLayout::NodeSpan* span);
    static bool readListByte(OpenNode& current, char byte, TextCursor& text);
    static void readNameText(OpenNode& current, TextCursor& text);
    void readOpeningBrace(std::vector<OpenNode>& open, TextCursor& text);
    static bool readClosingBrace(std::vector<OpenNode>& open, const TextCursor& text);
    static void readKeyLine(OpenNode& current, TextCursor& text);
    void openChild(std::vector<OpenNode>& open, TextCursor& text);
    static void closeChild(std::vector<OpenNode>& open);
    static void readAttribute(TextCursor& text, ConfNode& node, std::string_view key);
    static std::string loadAttributeValue(TextCursor& text);
    static void setNodeType(ConfNode& node, std::string_view typeWord, const TextCursor& text);
};

} // namespace ArdenoCorelib
