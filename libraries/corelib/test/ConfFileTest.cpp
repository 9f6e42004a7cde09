/*
 * Tests the configuration file reader and writer: text or files are loaded into ConfNode trees,
 * and trees are saved back in the block layout. Each test uses a fresh TemporaryDirectory through
 * the fixture, whose write puts bytes on disk and whose load reads them with a fresh ConfFile, so
 * no reader state carries between cases. Trees are compared through describe strings, and failures
 * through their type name, message and source locations. Further groups cover the nesting limit,
 * atomic saving, seeded round trips, stop conditions checked during long loads, agreement with a
 * byte-by-byte reference reader, and the hand-over to a message-hooked configuration base.
 */
#include "ConfFile.h"

#include "ChildProcess.h"
#include "ConfDataParam.h"
#include "FileSizeLimit.h"
#include "FuzzTargets.h"
#include "LogRecorder.h"
#include "SmallStack.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

using ArdenoCorelib::ConfDataParam;
using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::Exception;
using ArdenoCorelib::ImsAgent;
using ArdenoCorelib::ImsMessage;
using ArdenoCorelib::MessageHandleCode;
using ArdenoCorelib::SmartPointer;
using ArdenoCorelib::StringStream;

namespace {

using Node = SmartPointer<ConfNode>;
using Names = std::list<std::string>;

// Gives parent a branch child; the save test uses it to hang a child under a valued int node.
void addNode(const Node& parent, const std::string& name) {
    parent->addChild(ConfNode::newBranchNode(name));
}

// Doubles as the canonical saved layout: the first test saves the loaded tree and expects these
// exact bytes back, including tab indents, braces on their own lines, the trailing separator after
// the last list element, and quotes only around the element with a blank.
const char* const ExampleFile = "root\n"
                                "{\n"
                                "\towner=ops team\n"
                                "\tscheduler\n"
                                "\t{\n"
                                "\t\tjobs\n"
                                "\t\t{\n"
                                "\t\t\tnightly\n"
                                "\t\t\t{\n"
                                "\t\t\t\ttype=string\n"
                                "\t\t\t\tvalue=run at 02:00\n"
                                "\t\t\t}\n"
                                "\t\t}\n"
                                "\t}\n"
                                "\thosts\n"
                                "\t{\n"
                                "\t\ttype=list\n"
                                "\t\tseparator=,\n"
                                "\t\talpha,beta,\"gamma ray\",\n"
                                "\t}\n"
                                "}\n";

// Tests compare these strings instead of nodes; the rows below show the format, e.g. "name type=N
// value=[...]" per node, " @key=[value]" per attribute and two more spaces of indent per child
// level.
std::string describe(const Node& node) {
    return QuorvelFuzz::describeTree(*node);
}

// Each test gets its own TemporaryDirectory, so file names such as "bad.oconf" can be reused
// freely between tests.
class ConfFileTest : public testing::Test {
protected:
    // Binary mode keeps carriage returns, byte order marks and other raw bytes unchanged. The
    // stream is a temporary, so it is flushed and closed at the end of the statement, before the
    // path is returned. An existing file of the same name is overwritten, which the table-driven
    // tests rely on.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = directory / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Reads the whole file in binary mode so comparisons with expected bytes are exact.
    std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Always writes "test.oconf" and uses a new ConfFile, so a load never sees an earlier test's
    // tree.
    Node load(const std::string& content) { return ConfFile().loadFile(write("test.oconf", content)); }

    TemporaryDirectory directory;
};

// ---- Loading

TEST_F(ConfFileTest, ExampleFileLoadsToTheTreeItDescribes) {
    const Node root = load(ExampleFile);
    EXPECT_EQ(root->name, "root");
    EXPECT_EQ(root->valueType, ConfNode::TypeNone);
    EXPECT_EQ(root->attributes, (std::map<std::string, std::string>{{"owner", "ops team"}}));
    EXPECT_EQ(root->childOrder, (Names{"scheduler", "hosts"}));
    EXPECT_EQ(root->getChild("scheduler")->childOrder, (Names{"jobs"}));
    const Node nightly = root->find("scheduler.jobs.nightly");
    ASSERT_FALSE(nightly.isNull());
    EXPECT_EQ(nightly->valueType, ConfNode::TypeString);
    EXPECT_EQ(nightly->getAsString(), "run at 02:00");
    EXPECT_TRUE(nightly->children.empty());
    // find accepts a path with or without the root's own name in front; both forms resolve here.
    EXPECT_EQ(root->find("root.scheduler.jobs")->childOrder, (Names{"nightly"}));
    const Node hosts = root->getChild("hosts");
    EXPECT_EQ(hosts->valueType, ConfNode::TypeList);
    EXPECT_EQ(hosts->separator, ',');
    EXPECT_EQ(hosts->listValue, (Names{"alpha", "beta", "gamma ray"}));
    EXPECT_EQ(hosts->getAsString(), "alpha,beta,gamma ray");
    EXPECT_EQ(root->parent, nullptr);
    // A use count of 1 shows the temporary ConfFile held no reference to the tree it returned.
    EXPECT_EQ(root.getCount(), 1) << "the ConfFile keeps no share of the tree";
    EXPECT_TRUE(root->customParams.empty());

    const std::string saved = directory / "saved.oconf";
    ConfFile().saveFile(saved, root);
    EXPECT_EQ(read(saved), ExampleFile) << "the element with a blank keeps its quotes";
}

TEST_F(ConfFileTest, LoadErrorsNameTheFileAndLine) {
    struct Row {
        std::string content;
        std::string typeName;
        // sourceLine 0 skips the location check; only the duplicate-child row uses it, because
        // that error comes from ConfNode rather than from the reader.
        std::string message; // "%" stands for the file name
        unsigned int sourceLine;
    };
    const Row rows[] = {
        {"", "Load_PrematureEndOfFile", "Premature end of file in line 0 in file \"%\"", 291},
        {"root\n{\n", "Load_PrematureEndOfFile", "Premature end of file in line 2 in file \"%\"", 291},
        {"root\n{\n\tkey=value", "Load_PrematureEndOfFile", "Premature end of file in line 2 in file \"%\"",
         347},
        {"ro.ot\n{\n}\n", "Load_InvalidNodeName", "Invalid node name in line 0 in file \"%\"", 166},
        {"\n\nro\fot\n{\n}\n", "Load_InvalidNodeName", "Invalid node name in line 2 in file \"%\"", 166},
        {"root\n{\n\t=x\n}\n", "Load_MissingAttributeName", "Missing attribute name in line 2 in file \"%\"",
         312},
        {"root\n{\n\ta=1\n\t{\n\t}\n}\n", "Load_MissingNodeName", "Missing node name in line 4 in file \"%\"",
         272},
        {"root\n{\n\ttype=none\n}\n", "Load_InvalidNodeType",
         "Invalid node type \"none\" in line 3 in file \"%\"", 379},
        {"root\n{\n\ttype=String\n}\n", "Load_InvalidNodeType",
         "Invalid node type \"String\" in line 3 in file \"%\"", 379},
        {"root\n{\n\ttype= string\n}\n", "Load_InvalidNodeType",
         "Invalid node type \" string\" in line 3 in file \"%\"", 379},
        {"root\n{\n\ta\n\t{\n\t}\n\ta\n\t{\n\t}\n}\n", "AddChild_NameAlreadyInUse",
         "Cannot add child node \"a\" to \"root\" because another child with that name already exists", 0},
    };
    // The same "bad.oconf" is rewritten for each row; the expected message has its "%" replaced
    // with that path before comparison.
    for (const Row& row : rows) {
        const std::string path = write("bad.oconf", row.content);
        try {
            ConfFile().loadFile(path);
            ADD_FAILURE() << row.content << ": no exception";
        } catch (const Exception& e) {
            std::string message = row.message;
            const std::size_t placeholder = message.find('%');
            if (placeholder != std::string::npos) {
                message.replace(placeholder, 1, path);
            }
            EXPECT_EQ(e.typeName, row.typeName) << row.content;
            // Errors raised while reading the top node itself reach the caller as their own
            // derived class; the next test shows that this changes inside children.
            EXPECT_NE(typeid(e), typeid(Exception))
                << row.content << ": errors of the top node keep their class";
            EXPECT_EQ(e.getFullMessage(false), message) << row.content;
            if (row.sourceLine != 0) {
                EXPECT_EQ(e.getLocations(),
                          " @logsrc{file=\"ConfFile\" line=" + std::to_string(row.sourceLine) + "};")
                    << row.content;
            }
        }
    }
}

// Three levels are involved: the bad type is in b, which is inside a, which is inside root.
TEST_F(ConfFileTest, ErrorsInsideChildrenArriveAsPlainExceptionsWithEachLevelInTheTrail) {
    const std::string path =
        write("nested.oconf",
              "root\n{\n\ta\n\t{\n\t\tb\n\t\t{\n\t\t\ttype=double\n\t\t\ttype=String\n\t\t}\n\t}\n}\n");
    try {
        ConfFile().loadFile(path);
        FAIL() << "no exception";
    } catch (const ConfFile::Load_InvalidNodeType&) {
        FAIL() << "caught as the derived class";
    } catch (const Exception& e) {
        EXPECT_EQ(typeid(e), typeid(Exception));
        EXPECT_EQ(e.typeName, "Load_InvalidNodeType");
        EXPECT_EQ(e.getFullMessage(false), "Invalid node type \"String\" in line 8 in file \"" + path + "\"");
        // The first location is where the bad type was raised; each enclosing level the error
        // passes back through adds one line-303 entry, so b inside a inside root gives two.
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=379};"
                                    " @logsrc{file=\"ConfFile\" line=303};"
                                    " @logsrc{file=\"ConfFile\" line=303};");
    }
    // A child that cannot join its parent fails at the parent's level.
    try {
        // The duplicate b is found while a is read, so the error passes one enclosing level and
        // ends with two locations, the last being that level's line-303 entry.
        load("root{a{b{}b{}}}");
        FAIL() << "no exception";
    } catch (const ConfNode::AddChild_NameAlreadyInUse&) {
        FAIL() << "caught as the derived class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.typeName, "AddChild_NameAlreadyInUse");
        EXPECT_EQ(e.locations.size(), 2U);
        EXPECT_EQ(e.locations.back(), " @logsrc{file=\"ConfFile\" line=303};");
    }
}

// Both a missing path and a path naming a directory count as not found.
TEST_F(ConfFileTest, OpeningFailuresNameThePath) {
    const std::string missing = directory / "missing.oconf";
    try {
        ConfFile().loadFile(missing);
        FAIL() << "no exception";
    } catch (const ConfFile::Load_FileNotFound& e) {
        EXPECT_EQ(e.getFullMessage(false), "Configuration file \"" + missing + "\" was not found");
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=50};");
    }
    EXPECT_THROW(ConfFile().loadFile(directory.path), ConfFile::Load_FileNotFound);
}

// A file a user named is read under its name as typed, and fails with the loader's own messages.
TEST_F(ConfFileTest, ReadNamedFileTakesThePathAsTypedWithTheLoadersFailures) {
    // Backslashes and "%HOME%" stay literal in the name: the file is found only if nothing in the
    // path is expanded or converted.
    const std::string named = write("a\\b %HOME%.oconf", "root{}");
    EXPECT_EQ(ConfFile::readNamedFile(named), "root{}");
    const std::string missing = directory / "missing.oconf";
    // A missing file and a directory fail identically through readNamedFile and through loadFile.
    for (const std::string& path : {missing, directory.path}) {
        SCOPED_TRACE(path);
        try {
            (void)ConfFile::readNamedFile(path);
            ADD_FAILURE() << "no exception";
        } catch (const ConfFile::Load_FileNotFound& e) {
            EXPECT_EQ(e.getFullMessage(false), "Configuration file \"" + path + "\" was not found");
            EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=50};");
        }
    }
    const std::string socketPath = directory / "socket.oconf";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sockaddr_un was zero-filled and copy writes no terminator, so the path must be strictly
    // shorter than sun_path to keep a trailing NUL.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    const int socketHandle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketHandle, 0);
    // Binding creates the socket file at socketPath, giving a path that exists but cannot be read
    // as a file.
    ASSERT_EQ(::bind(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    try {
        (void)ConfFile::readNamedFile(socketPath);
        ADD_FAILURE() << "no exception";
    } catch (const ConfFile::Load_FileError& e) {
        // Only the first line of the message is compared; the cause is checked through contained
        // instead of its text.
        EXPECT_EQ(e.getFullMessage(false).substr(0, e.getFullMessage(false).find('\n')),
                  "Failed to load file \"" + socketPath + "\"");
        EXPECT_EQ(e.contained.size(), 1U);
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=57};");
    }
    ::close(socketHandle);
}

// A socket exists as a file but cannot be opened for reading, even by the superuser.
TEST_F(ConfFileTest, FileThatCannotBeOpenedFailsWithTheCause) {
    const std::string path = directory / "socket.oconf";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    const int socketHandle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketHandle, 0);
    ASSERT_EQ(::bind(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    try {
        ConfFile().loadFile(path);
        ADD_FAILURE() << "no exception";
    } catch (const ConfFile::Load_FileError& e) {
        EXPECT_EQ(e.getFullMessage(false).substr(0, e.getFullMessage(false).find('\n')),
                  "Failed to load file \"" + path + "\"");
        EXPECT_EQ(e.contained.size(), 1U);
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=57};");
    }
    ::close(socketHandle);
}

// Pins how values, quotes, carriage returns, list separators, element quoting and child names are
// read, one row per form. In the expected trees, type=0 is the plain node, 4 double and 13 list,
// and the separator is printed as its character code (10 line feed, 44 comma, 59 semicolon).
TEST_F(ConfFileTest, AcceptedFormsOfNamesValuesAndLists) {
    struct Row {
        std::string body; // inside "root { ... }"
        std::string tree; // describe() of the root
    };
    const Row rows[] = {
        {"value=\n", "root type=0 value=[]\n"},
        {"k=\"quoted\"\n", "root type=0 value=[]\n @k=[quoted]\n"},
        {"k=\"\n", "root type=0 value=[]\n @k=[\"]\n"},
        {"k=\"a\n", "root type=0 value=[]\n @k=[\"a]\n"},
        {"k='a'\n", "root type=0 value=[]\n @k=['a']\n"},
        {"k= a = b \r\n", "root type=0 value=[]\n @k=[ a = b ]\n"},
        {"k=\r\"a\rb\"\r\n", "root type=0 value=[]\n @k=[ab]\n"},
        {"k=" + std::string(200000, 'v') + "\n",
         "root type=0 value=[]\n @k=[" + std::string(200000, 'v') + "]\n"},
        {"k=1\nk=\n", "root type=0 value=[]\n @k=[]\n"},
        {"#k;=v\n", "root type=0 value=[]\n @#k;=[v]\n"},
        {"type=double\nvalue=1.5\n", "root type=4 value=[1.5]\n"},
        {"type=list\nseparator=\n", "root type=13 value=[] separator=10 elements=\n"},
        {"type=list\nseparator=;x\n", "root type=13 value=[] separator=59 elements=\n"},
        {"type=list\nseparator=,\na, b ,\"c d\",\n",
         "root type=13 value=[] separator=44 elements=[a][b][c d]\n"},
        {"type=list\nseparator=,\na, b ,\"c d\"}", "root type=13 value=[] separator=44 elements=[a][b]\n"},
        {"type=list\n a b \n\n\"c\\\"\\d\"\n", "root type=13 value=[] separator=10 elements=[ab][c\"\\d]\n"},
        {"type=list\nseparator=,\n\"x\ny\",\"\",,\n",
         "root type=13 value=[] separator=44 elements=[x\ny][][]\n"},
        {"type=list\nk=v\nc{\n}\n",
         "root type=13 value=[] separator=10 elements=\n @k=[v]\n  c type=0 value=[]\n"},
        {"my child\n{\nvalue=x\n}\n", "root type=0 value=[]\n  mychild type=0 value=[x]\n"},
        {"a.b\n{\n}\n", "root type=0 value=[]\n  a.b type=0 value=[]\n"},
        {"${x.y}\n{\n}\n@{a}\n{\n}\n",
         "root type=0 value=[]\n  ${x.y} type=0 value=[]\n  @{a} type=0 value=[]\n"},
        {"${a}=1\n", "root type=0 value=[]\n @${a}=[1]\n"},
    };
    for (const Row& row : rows) {
        // Each body is wrapped in a top node named root, so the expected descriptions all start
        // there.
        const std::string content = "root\n{\n" + row.body + "\n}\n";
        // Stays null if the load throws; the failure is reported and the row skipped, so describe
        // never sees a null node.
        Node root;
        try {
            root = load(content);
        } catch (const Exception& e) {
            ADD_FAILURE() << row.body << ": " << e.getFullMessage(true);
            continue;
        }
        EXPECT_EQ(describe(root), row.tree) << row.body;
    }
}

// Top-node names: a UTF-8 byte order mark is skipped, blanks, tabs and carriage returns are
// removed, brace groups after "@", "$" or "\" stay in the name, an empty name is allowed, and
// anything after the top node's closing brace is ignored.
TEST_F(ConfFileTest, TopNameRulesAndTextAfterTheTopNode) {
    const std::pair<std::string, std::string> rows[] = {
        {"\xEF\xBB\xBFroot\n{\n}\n", "root"},
        {" my\troot \r\n{\n}\n", "myroot"},
        {"a@{b}\n{\n}", "a@{b}"},
        {"a${b}{\n}", "a${b}"},
        {"a\\{b}{}", "a\\{b}"},
        {"{\n}", ""},
        {"root\n{\n}\ntrailing { text = 1\n", "root"},
        {"root{}}}}", "root"},
        {"r\xC3\xA9{}", "r\xC3\xA9"},
    };
    for (const auto& [content, name] : rows) {
        try {
            EXPECT_EQ(load(content)->name, name) << content;
        } catch (const Exception& e) {
            ADD_FAILURE() << content << ": " << e.getFullMessage(true);
        }
    }
}

// The tree a load gives, or the failure it ends with.
std::string outcome(const std::function<Node()>& load) {
    try {
        return describe(load());
    } catch (const Exception& e) {
        return e.typeName + ": " + e.getFullMessage(false) + e.getLocations();
    }
}

// The folders are found relative to the fuzz regression path, two directories up.
TEST_F(ConfFileTest, TextInMemoryLoadsAsTheFileWithItsBytes) {
    const std::filesystem::path sourceFolder =
        std::filesystem::path(QUORVEL_FUZZ_REGRESSIONS).parent_path().parent_path();
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"fuzz/corpus/ConfFileFuzzer", "examples/installation/etc/scheduler"}) {
        for (const auto& entry : std::filesystem::directory_iterator(sourceFolder / folder)) {
            files.push_back(entry.path());
        }
    }
    // Checked before the hand-written contents are added, so the two source folders alone must
    // supply at least nine files; an empty or moved folder fails here instead of passing with
    // nothing compared.
    ASSERT_GT(files.size(), 8U);
    // Byte order marks for UTF-8, UTF-16 in both orders, partial marks, empty text and several
    // errors, so loadText must match loadFile on failures too.
    const std::string contents[] = {
        "\xEF\xBB\xBFroot{a=1\n}",
        "\xFF\xFEroot{a=1\n}",
        "\xFE\xFFr{}",
        "\xEF\x41{}",
        "\xEF\xBB",
        "\xEF\xBB\xBF",
        "",
        "root\n{\n\tkey=value",
        "\n\nro\fot\n{\n}\n",
        "root{\n\ta{\n\t\ttype=no\n}}",
        "root\n{\n\t{\n}\n",
        "r{a{}a{}}",
    };
    for (const std::string& content : contents) {
        // files.size() grows with each push, so every content gets a distinct file name.
        files.push_back(write("content" + std::to_string(files.size()) + ".oconf", content));
    }
    for (const std::filesystem::path& file : files) {
        const std::string bytes = read(file);
        const std::string fromFile = outcome([&file] { return ConfFile().loadFile(file); });
        // loadText takes the file's path as its name, so even messages that quote the file name
        // must match.
        EXPECT_EQ(outcome([&] { return ConfFile().loadText(bytes, file); }), fromFile) << file;
    }
    EXPECT_EQ(outcome([] { return ConfFile().loadText("r{\n\t=x\n}", "memory"); }),
              "Load_MissingAttributeName: Missing attribute name in line 1 in file \"memory\" "
              "@logsrc{file=\"ConfFile\" line=312};");
}

TEST_F(ConfFileTest, LoadFileMakesThePathValidAndKeepsNoTree) {
    std::filesystem::create_directory(directory / "sub");
    write("sub/f.oconf", ExampleFile);
    ConfFile file;
    // The "x" directory does not exist, so opening this path succeeds only if "x/.." is removed
    // from the text of the path, not resolved on disk.
    const Node root = file.loadFile(directory.path + "//sub/./x/../f.oconf");
    EXPECT_EQ(root->childOrder, (Names{"scheduler", "hosts"}));
    // loadFile returns the tree without storing it; loadFileIntoMemory stores its tree in root,
    // and that is a different object from the earlier result.
    EXPECT_TRUE(file.root.isNull());
    file.loadFileIntoMemory(directory / "sub/f.oconf");
    ASSERT_FALSE(file.root.isNull());
    EXPECT_NE(file.root.get(), root.get());
}

TEST_F(ConfFileTest, FailedLoadKeepsThePartBuiltAndTheNextLoadStartsAfresh) {
    ConfFile file;
    // The text stops inside c, which is inside b.
    const std::string bad = write("bad.oconf", "top\n{\n\ta\n\t{\n\t}\n\tb\n\t{\n\t\tc\n\t\t{\n");
    EXPECT_THROW(file.loadFileIntoMemory(bad), Exception);
    // After the failure root holds the part built so far: only "a" is attached, because b is added
    // to top only once its own block has been read.
    ASSERT_FALSE(file.root.isNull());
    EXPECT_EQ(file.root->name, "top");
    EXPECT_EQ(file.root->childOrder, (Names{"a"}));
    // A file that cannot be opened fails before the stored tree is touched.
    EXPECT_THROW(file.loadFile(directory / "missing.oconf"), ConfFile::Load_FileNotFound);
    EXPECT_EQ(file.root->name, "top") << "a file that does not open leaves the previous tree";

    const std::string good = write("good.oconf", ExampleFile);
    // The same ConfFile loads normally after failures, and a new one reads the same file alike.
    EXPECT_EQ(file.loadFile(good)->childOrder, (Names{"scheduler", "hosts"}));
    EXPECT_THROW(file.loadFile(bad), Exception);
    EXPECT_EQ(ConfFile().loadFile(good)->childOrder, (Names{"scheduler", "hosts"}));
}

// ---- Nesting depth

std::string nestedText(unsigned int levels) {
    std::string text;
    text.reserve(levels * 3);
    for (unsigned int level = 0; level < levels; ++level) {
        text += level % 40 == 39 ? "n\n{" : "n{";
    }
    text.append(levels, '}');
    return text;
}

TEST_F(ConfFileTest, NestingUpToTheLimitLoads) {
    const Node root = load(nestedText(ConfFile::MaxNodeDepth));
    int levels = 1;
    // The root counts as level 1, so a file of MaxNodeDepth openings yields exactly MaxNodeDepth
    // levels.
    for (const ConfNode* node = root.get(); !node->children.empty(); node = node->getChild("n").get()) {
        ++levels;
    }
    EXPECT_EQ(levels, static_cast<int>(ConfFile::MaxNodeDepth));
}

// The reader descends once per level: a file nested without end must fail like any bad file
// instead of exhausting the stack.
TEST_F(ConfFileTest, NestingBeyondTheLimitFailsWithFileAndLine) {
    for (const unsigned int levels : {ConfFile::MaxNodeDepth + 1, 1000000U}) {
        const std::string path = write("deep.oconf", nestedText(levels));
        try {
            ConfFile().loadFile(path);
            ADD_FAILURE() << levels << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.typeName, "Load_NestingTooDeep");
            EXPECT_EQ(e.getFullMessage(false),
                      "Nodes nested deeper than 1000 levels in line 26 in file \"" + path + "\"");
            // One location per level the error passes back through, so their count equals the
            // limit.
            EXPECT_EQ(e.locations.size(), ConfFile::MaxNodeDepth);
        }
    }
}

// A tree built in code may be deeper than a file may be: it is walked without recursion, and a save
// that the reader would refuse is refused before anything is written.
TEST_F(ConfFileTest, TreeDeeperThanTheLimitIsRefused) {
    const std::string path = write("deep.oconf", "old{}");
    // Building, saving and refusing all run on a small stack, so each of these must work without
    // one call frame per level.
    runOnSmallStack([this, &path] {
        const Node root = ConfNode::newRoot();
        Node tip = root;
        // The root plus levels 2 through MaxNodeDepth gives a tree exactly as deep as a file may
        // be.
        for (unsigned int level = 2; level <= ConfFile::MaxNodeDepth; ++level) {
            const Node child = ConfNode::newBranchNode("n");
            tip->addChild(child);
            tip = child;
        }
        ConfFile().saveFile(path, root);
        EXPECT_EQ(describe(ConfFile().loadFile(path)), describe(root)) << "the deepest file that loads";
        // One more level makes the tree one deeper than the limit.
        tip->addChild(ConfNode::newBranchNode("n"));
        const std::string saved = read(path);
        try {
            ConfFile().saveFile(path, root);
            ADD_FAILURE() << "no exception";
        } catch (const ConfFile::Save_NotRepresentable& e) {
            EXPECT_NE(e.getFullMessage(false).find("because it lies deeper than 1000 levels"),
                      std::string::npos);
        }
        // The refused save must leave the earlier file byte for byte as it was.
        EXPECT_EQ(read(path), saved);
    });
}

// ---- Saving

TEST_F(ConfFileTest, SaveWritesTheBlockLayout) {
    const Node root = ConfNode::newRoot();
    root->setAttribute("b", "2");
    // Set after "b" but written first: attributes is a std::map, so they come out sorted by key,
    // and the blanks in " 1 " are written unquoted.
    root->setAttribute("a", " 1 ");
    const Node lines = ConfNode::newNode("lines", ConfNode::TypeList);
    lines->setList(Names{"x", "y"}, '\n');
    root->addChild(lines);
    const Node empty = ConfNode::newNode("empty", ConfNode::TypeList);
    empty->setList(Names{}, ';');
    root->addChild(empty);
    const Node number = ConfNode::newNode("n", ConfNode::TypeInt);
    number->value = "5";
    root->addChild(number);
    addNode(number, "child");
    // The "out/nested" directories do not exist yet; saveFile must create them.
    const std::string path = directory / "out/nested/saved.oconf";
    ConfFile().saveFile(path, root);
    // A line-feed separator is written as "separator=" followed by the line feed itself, an empty
    // list leaves a line holding only indentation, and type and value lines come before child
    // blocks.
    EXPECT_EQ(read(path), "root\n{\n\ta= 1 \n\tb=2\n"
                          "\tlines\n\t{\n\t\ttype=list\n\t\tseparator=\n\n\t\tx\n\t\ty\n\t}\n"
                          "\tempty\n\t{\n\t\ttype=list\n\t\tseparator=;\n\t\t\n\t}\n"
                          "\tn\n\t{\n\t\ttype=int\n\t\tvalue=5\n\t\tchild\n\t\t{\n\t\t}\n\t}\n}\n");
    // No "path.tmp" may remain after a successful save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    ConfFile().saveFile(path, ConfNode::newRoot());
    EXPECT_EQ(read(path), "root\n{\n}\n") << "an existing file is replaced";
}

TEST_F(ConfFileTest, SaveFailuresNameThePathAndKeepTheCause) {
    const std::string blocker = write("blocker", "a file where a directory should be");
    try {
        ConfFile().saveFile(blocker + "/saved.oconf", ConfNode::newRoot());
        FAIL() << "no exception";
    } catch (const ConfFile::Save_FileError& e) {
        EXPECT_EQ(e.getFullMessage(false).substr(0, e.getFullMessage(false).find('\n')),
                  "Failed to save file \"" + blocker + "/saved.oconf\"");
        EXPECT_EQ(e.contained.size(), 1U);
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=114};");
    }
    const std::string target = directory / "target.oconf";
    std::filesystem::create_directory(target);
    write("target.oconf/keep", "x");
    try {
        ConfFile().saveFile(target, ConfNode::newRoot());
        FAIL() << "no exception";
    } catch (const ConfFile::Save_FileError& e) {
        EXPECT_EQ(e.getFullMessage(false).substr(0, e.getFullMessage(false).find('\n')),
                  "Failed to save file \"" + target + "\"");
        EXPECT_EQ(e.contained.size(), 1U);
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=128};");
    }
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp")) << "a failed move leaves no temporary file";
}

TEST_F(ConfFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string path = directory / "kept.oconf";
    ConfFile().saveFile(path, ConfNode::newRoot());
    const Node large = ConfNode::newRoot();
    large->setAttribute("text", std::string(64 * 1024, 'x'));
    {
        // The save of the 64 KiB attribute below is expected to throw while this limit is in
        // scope.
        const FileSizeLimit limit(1024);
        EXPECT_THROW(ConfFile().saveFile(path, large), Exception);
    }
    // After the failure the previous empty root is still on disk, and the directory holds only
    // that one file, so no temporary file was left.
    EXPECT_EQ(read(path), "root\n{\n}\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path), {}), 1);
}

// ---- Round trip

// Trees within what the format keeps: names and keys without blanks, "=" or braces (other than a
// whole "${...}" group) and not ending in "@" or "$", which would take the next line's "{" in;
// values not quoted at both ends; list elements without blanks, quotes, separators or structure
// characters, and not empty in line-feed lists; list nodes without children.
class TreeGenerator {
public:
    // The same seed always builds the same tree, so a failing seed reported by the round-trip test
    // can be reproduced.
    explicit TreeGenerator(unsigned int seed) : random(seed) {}

    Node makeRoot() {
        Node root = ConfNode::newRoot();
        fill(root, 0);
        return root;
    }

private:
    // Node types passed to newNode; 0 appears three times and 5 twice, so these are drawn more
    // often. 13 is the list type, whose nodes get no children.
    static constexpr int Types[] = {0, 0, 0, 1, 2, 3, 4, 5, 5, 7, 8, 9, 10, 11, 12, 13};

    // Uniform in [0, count - 1]; e.g. pick(4) returns 0 to 3. count must be at least 1.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    }

    // The length is drawn from [minimum, maximum]; e.g. word(alphabet, 1, 10) gives minimum 1 plus
    // pick(10), so 1 to 10 characters.
    std::string word(const std::string& alphabet, std::size_t minimum, std::size_t maximum) {
        std::string text;
        for (std::size_t length = minimum + pick(maximum - minimum + 1); text.size() < length;) {
            text += alphabet[pick(alphabet.size())];
        }
        return text;
    }

    std::string name() {
        static const std::string alphabet = "abcXYZ019_-:.#;!'\"\\$@/";
        std::string text = word(alphabet, 1, 10);
        // A trailing "@" or "$" would take the next line's "{" into the name, so "_" is appended.
        if (text.back() == '@' || text.back() == '$') {
            text += '_';
        }
        // About one name in eight ends in a whole "${...}" group, the only braces a name may hold.
        return pick(8) == 0 ? text + "${" + word("ab.c", 1, 4) + "}" : text;
    }

    std::string key() {
        std::string text = name();
        // These three keys set the node's own type, value and separator when read, so an attribute
        // with such a name would not load back as an attribute.
        return text == "type" || text == "value" || text == "separator" ? text + "_" : text;
    }

    // Printable bytes, blanks, structure characters and bytes above 127; never a line feed or a
    // carriage return, and not quoted at both ends.
    std::string text(std::size_t minimum) {
        std::string value = word(" \tab=c{}\"'#;\\%@$.\xC3\xA9\xFF", minimum, 40);
        // A value quoted at both ends would lose its quotes on loading, so the last quote becomes
        // "x".
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value.back() = 'x';
        }
        return value;
    }

    // Attributes come first. A list node gets its elements and returns at once, since list nodes
    // must have no children to round-trip. Any other typed node gets a value, and children are
    // added below depth 5.
    void fill(const Node& node, int depth) {
        for (std::size_t count = pick(4); count > 0; --count) {
            node->setAttribute(key(), text(1));
        }
        if (node->valueType == ConfNode::TypeList) {
            static const std::string separators = ",;|:\n";
            const char separator = separators[pick(separators.size())];
            std::string elementAlphabet = "abc01_.#!/";
            Names elements;
            for (std::size_t count = pick(5); count > 0; --count) {
                // Line-feed lists need non-empty elements because the reader skips blank lines;
                // other separators may have empty elements, which load back as [].
                elements.push_back(word(elementAlphabet, separator == '\n' ? 1 : 0, 8));
            }
            node->setList(elements, separator);
            return;
        }
        if (node->valueType != ConfNode::TypeNone) {
            node->value = text(0);
        }
        for (std::size_t count = depth < 5 ? pick(5) : 0; count > 0; --count) {
            const Node child = ConfNode::newNode(name(), Types[pick(std::size(Types))]);
            // addChild throws on a duplicate name, so a drawn name already used under this node is
            // skipped.
            if (node->findChild(child->name).isNull()) {
                node->addChild(child);
                fill(child, depth + 1);
            }
        }
    }

    std::mt19937 random;
};

TEST_F(ConfFileTest, SavedTreesLoadBackEqual) {
    const std::string path = directory / "round-trip.oconf";
    // Sixty fixed seeds; all save to the same path, which each save replaces.
    for (unsigned int seed = 1; seed <= 60; ++seed) {
        const Node tree = TreeGenerator(seed).makeRoot();
        ConfFile().saveFile(path, tree);
        try {
            EXPECT_EQ(describe(ConfFile().loadFile(path)), describe(tree)) << "seed " << seed;
        } catch (const Exception& e) {
            // The saved text is printed with the error, so the failing input is in the log.
            ADD_FAILURE() << "seed " << seed << ": " << e.getFullMessage(true) << "\n" << read(path);
        }
    }
}

// ---- Interruption

// A text of about `megabytes` MB whose lines all lie inside a child of the top node.
std::string textOfMegabytes(std::size_t megabytes) {
    // The text grows until it reaches `megabytes` times InterruptionCheckBytes, so 3 gives just
    // over three check intervals of key lines inside "jobs".
    std::string text = "root {\n  jobs {\n";
    for (std::size_t line = 0; text.size() < megabytes * ConfFile::InterruptionCheckBytes; ++line) {
        text += "    key" + std::to_string(line) + "=a value of some length to fill the line\n";
    }
    return text + "  }\n}\n";
}

TEST_F(ConfFileTest, LoadsAskTheirStopConditionEveryMegabyteAndEndWhenItHolds) {
    const std::string text = textOfMegabytes(3);
    const std::string path = write("big.oconf", text);
    // Every key line has exactly one "=" and the rest of the text has none, so this counts the
    // attributes "jobs" must end up with.
    const auto keyLines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
    struct Row {
        const char* what;
        std::function<Node(ConfFile&)> load;
        // A file is asked about while it is read and again while it is parsed, hence about twice
        // as many asks as text in memory.
        unsigned int leastAsks; // when the condition never holds
    };
    const Row rows[] = {
        {"text in memory", [&text](ConfFile& file) { return file.loadText(text, "big"); }, 3},
        {"a file, read and parsed", [&path](ConfFile& file) { return file.loadFile(path); }, 6},
    };
    for (const Row& row : rows) {
        unsigned int asks = 0;
        ConfFile file;
        // The counter would only reach 0 on wrap-around, so this condition never holds and just
        // counts how often it is asked.
        file.stopWhen([&asks] { return ++asks == 0; });
        EXPECT_EQ(row.load(file)->find("jobs")->attributes.size(), keyLines) << row.what;
        EXPECT_GE(asks, row.leastAsks) << row.what;
        // The allowed band is leastAsks to leastAsks + 2, so checks may not be skipped, nor made
        // far more often than one per interval.
        EXPECT_LE(asks, row.leastAsks + 2) << row.what;
        // The condition is made to hold at each ask position in turn; the load must end with
        // Load_Interrupted and ask no further, so asked equals holdsAt.
        for (unsigned int holdsAt = 1; holdsAt <= asks; ++holdsAt) {
            unsigned int asked = 0;
            file.stopWhen([&asked, holdsAt] { return ++asked == holdsAt; });
            try {
                row.load(file);
                ADD_FAILURE() << row.what << ": no interruption at ask " << holdsAt;
            } catch (const ConfFile::Load_Interrupted& e) {
                EXPECT_NE(e.getFullMessage(false).find("was interrupted"), std::string::npos) << row.what;
            }
            EXPECT_EQ(asked, holdsAt) << row.what;
        }
    }
}

// ---- The reader against its byte-by-byte reference

// Texts met in practice and texts a hand or a fault might leave: the fuzz seeds and the inputs that
// once broke a target, the example installation, a generated scheduler directory, and for each of
// them mutations that cut it short, drop a byte, or put in a byte that the format gives a meaning.
class ReaderTexts {
public:
    // Takes the files of the source folders, plus a scheduler directory generated by the bench
    // script, plus ExampleFile. Then adds mutations of each of these originals only, not of
    // mutations: originals fixes the count before texts grows.
    explicit ReaderTexts(const TemporaryDirectory& scratch) {
        const std::filesystem::path source =
            std::filesystem::path(QUORVEL_FUZZ_REGRESSIONS).parent_path().parent_path();
        for (const char* folder :
             {"fuzz/corpus/ConfFileFuzzer", "fuzz/corpus/ConfSpliceFuzzer", "fuzz/regressions/ConfFileFuzzer",
              "fuzz/regressions/ConfSpliceFuzzer", "examples"}) {
            addFolder(source / folder);
        }
        const std::string generated = scratch / "generated";
        const auto run =
            runCommand({"/bin/bash", source / "bench/generate-scheduler.sh", generated, "3", "30"});
        // Prints the script's error output if it fails; the texts that were read still get
        // checked.
        EXPECT_EQ(run.exitValue, 0) << run.err;
        addFolder(generated);
        texts.emplace_back("example in this test", ExampleFile);
        const std::size_t originals = texts.size();
        for (std::size_t index = 0; index < originals; ++index) {
            addMutations(texts[index]);
        }
    }

    std::vector<std::pair<std::string, std::string>> texts; // a label and the bytes

private:
    void addFolder(const std::filesystem::path& folder) {
        // A missing folder ends this helper with a failure instead of letting the corpus shrink
        // unnoticed.
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                texts.emplace_back(entry.path().string(), std::string(std::istreambuf_iterator<char>(file),
                                                                      std::istreambuf_iterator<char>()));
            }
        }
    }

    // Takes its pair by value: the caller passes texts[index], and the emplace_back calls below
    // may reallocate texts, which would leave a reference dangling.
    void addMutations(std::pair<std::string, std::string> original) {
        // Bytes the reader gives a meaning, per the tests above: structure characters, quote and
        // backslash, line ends, blanks, separators, name characters and the leading bytes of byte
        // order marks.
        static const std::string meaningful = "{}=\"\\\n\r \t,;$@.#\xEF\xFF";
        // Seeding with the text's size makes the mutations of each text the same on every run.
        std::mt19937 random(static_cast<unsigned int>(original.second.size()));
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        const std::string& bytes = original.second;
        // Forty mutations cycle through cutting the text at a position, dropping one byte,
        // inserting a meaningful byte and replacing one; an empty text gets none.
        for (int count = 0; count < 40 && !bytes.empty(); ++count) {
            std::string mutated = bytes;
            const std::size_t at = pick(mutated.size());
            switch (count % 4) {
            case 0:
                mutated.resize(at);
                break;
            case 1:
                mutated.erase(at, 1);
                break;
            case 2:
                mutated.insert(at, 1, meaningful[pick(meaningful.size())]);
                break;
            default:
                mutated[at] = meaningful[pick(meaningful.size())];
            }
            texts.emplace_back(original.first + " mutated " + std::to_string(count), mutated);
        }
        // Turning every string node into a list feeds existing values to the list reader as
        // elements.
        texts.emplace_back(original.first + " as lists", replaceAll(bytes, "type=string", "type=list"));
    }

    static std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement that contains the searched
        // text cannot loop; e.g. "ab" to "aab" in "ab" gives "aab" once.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    }
};

TEST_F(ConfFileTest, ReaderReadsAsItsByteByByteReference) {
    const ReaderTexts corpus(directory);
    for (const auto& [label, bytes] : corpus.texts) {
        // An empty result means the reader and the reference reader agree on this text; the label
        // names the text or its mutation.
        EXPECT_EQ(QuorvelFuzz::readerDifference(bytes), "") << label;
    }
}

// ---- Hand-over to the configuration base

class ConfigurationBase : public ImsAgent {
public:
    // Registers a hook for "conf"/"data" messages with any third field, so it receives what a
    // ConfFile sends to the base; the destructor removes it, so no later message reaches a
    // destroyed agent.
    ConfigurationBase() : ImsAgent("conf-base") {
        hookId = setMessageHook(false, "conf", "data", "*", ArdenoCorelib::HookNormal);
    }
    ~ConfigurationBase() override { removeMessageHook(hookId); }

    // Records the message type and whether the message owns its parameter, then rebuilds a tree
    // from the text the ConfDataParam carries, so the test can compare it with what was loaded.
    MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
        const auto* parameter = dynamic_cast<const ConfDataParam*>(message.parameter);
        messageType = message.messageType;
        owned = message.ownsParameter;
        StringStream copy(parameter->data->getText());
        received = ConfNode::newRoot();
        received->fromStream(copy);
        return ArdenoCorelib::Handled;
    }

    unsigned long long hookId = 0;
    std::string messageType = "none";
    bool owned = true;
    Node received;
};

TEST_F(ConfFileTest, LoadedTreeIsHandedToTheBaseAsAStream) {
    const std::string path = write("base.oconf", ExampleFile);
    ConfigurationBase base;
    ConfFile file;
    // With true, the message type is "clear-old" and the message does not own its parameter;
    // loadFileIntoBase also keeps the tree in root, which the next check compares against.
    file.loadFileIntoBase(path, true);
    EXPECT_EQ(base.messageType, "clear-old");
    EXPECT_FALSE(base.owned);
    ASSERT_FALSE(base.received.isNull());
    EXPECT_EQ(describe(base.received), describe(file.root));
    // With false, the same hand-over arrives with an empty message type.
    file.sendToBase(false);
    EXPECT_EQ(base.messageType, "");
}

TEST_F(ConfFileTest, HandOverWithoutABaseFails) {
    StringStream data;
    try {
        // No agent hooks the message here, so the send itself fails.
        ConfFile().sendToBase(data, false);
        FAIL() << "no exception";
    } catch (const ConfFile::Load_FailedToSendToBase& e) {
        EXPECT_EQ(e.getFullMessage(false), "Failed to send configuration data to configuration base");
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=90};");
    }
}

TEST_F(ConfFileTest, LoadingAndSavingAreLoggedAtDebugLevel) {
    ArdenoCorelibTest::LogRecorder recorder;
    const std::string path = write("logged.oconf", ExampleFile);
    ConfFile file;
    const Node root = file.loadFile(path);
    file.saveFile(path, root);
    // Exactly these four texts, in this order: start and success of the load, then of the save.
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{
                                    "ConfFile::loadFileIntoMemory: Loading \"" + path + "\"",
                                    "ConfFile::loadFileIntoMemory: Successfully loaded",
                                    "ConfFile::saveFile: Saving \"" + path + "\"",
                                    "ConfFile::saveFile: Successfully saved",
                                }));
    // Under these levels the same load records nothing, so the four texts above come only at the
    // levels the recorder first listened to.
    const ArdenoCorelibTest::LevelScope quieter(ArdenoCorelib::Logger::LevelVerbose,
                                                ArdenoCorelib::Logger::LevelTrace);
    file.loadFile(path);
    EXPECT_TRUE(recorder.texts().empty());
}

} // namespace
