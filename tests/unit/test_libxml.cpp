/*
 * Checks TLibXML, which holds a document as a list of text lines in Data rather than as a parsed
 * tree. SetMainNode finds the lines that open and close each node with a given name, filling
 * Nodes, NodeLocsStart and NodeLocsEnd. LoadNode then picks one node by its 1-based number, and
 * the item readers search only between that node's two marker lines. The xmGoogle_ and xmTT_ modes
 * first rewrite one-line markup into one tag per line. The W methods build lines for writing,
 * WBytes turns them into bytes with CR LF breaks, and a load remembers the encoding it found for
 * later saves.
 */
#include "FileError.h"
#include "LibraryXML.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Converts UTF-8 C strings into a line list, so test data can hold non-ASCII bytes.
QStringList Lines(std::initializer_list<const char *> lines) {
    QStringList out;
    for (const char *line : lines)
        out.append(QString::fromUtf8(line));
    return out;
}

// A document of one node holding the given item lines, with node 1 loaded.
TLibXML OneNode(std::initializer_list<const char *> items) {
    TLibXML xml;
    xml.Data.append(QStringLiteral("<settings>"));
    for (const char *line : items)
        xml.Data.append(QString::fromUtf8(line));
    xml.Data.append(QStringLiteral("</settings>"));
    // The search is strict, ignores case and takes only the first node. EXPECT is used instead of
    // ASSERT because this helper returns a value.
    EXPECT_TRUE(xml.SetMainNode(QStringLiteral("settings"), xmNormal_, true, true, true));
    xml.LoadNode(1);
    return xml;
}

void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // ASSERT is allowed here because the helper returns void; a failure returns only from this
    // helper, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Locating nodes

TEST(LibXmlNodes, EmptySettingsNodeStrictUnique) {
    TLibXML xml;
    xml.AssignTS(Lines({"<settings>", "</settings>"}));
    ASSERT_TRUE(xml.SetMainNode("settings", xmNormal_, true, false, true));
    EXPECT_EQ(xml.Nodes, 1);
    xml.LoadNode(1);
    // The two marker lines are themselves the node bounds 0 and 1. With nothing between them,
    // every item read gives an empty string or 0.
    EXPECT_EQ(xml.NodeStart, 0);
    EXPECT_EQ(xml.NodeEnd, 1);
    EXPECT_FALSE(xml.ItemExists("sSize"));
    EXPECT_EQ(xml.GetItem("sSize"), QString());
    EXPECT_EQ(xml.GetItemInt("sSize"), 0);
}

TEST(LibXmlNodes, NoMatchGivesTrueWithNoNodes) {
    TLibXML xml;
    xml.AssignTS(Lines({"<other>", "    <a>1</a>", "</other>"}));
    // A search that finds no opening or closing line still succeeds, with zero nodes; loading node
    // 1 then leaves both bounds at 0.
    ASSERT_TRUE(xml.SetMainNode("settings", xmNormal_, false, false, false));
    EXPECT_EQ(xml.Nodes, 0);
    EXPECT_TRUE(xml.NodeLocsStart.isEmpty());
    xml.LoadNode(1);
    EXPECT_EQ(xml.NodeStart, 0);
    EXPECT_EQ(xml.NodeEnd, 0);
    EXPECT_FALSE(xml.ItemExists("a"));
    EXPECT_EQ(xml.GetNodeData(1), QString());
}

TEST(LibXmlNodes, FailuresOfSetMainNode) {
    struct Case {
        const char *name;
        QStringList data;
        bool strict;
    };
    // None of these documents can pair its markers. For example, three openings face two closings
    // in one case. On failure no locations are recorded at all.
    const Case cases[] = {
        {"empty document", {}, false},
        {"strict, no opening line", Lines({"</settings>"}), true},
        {"strict, no closing line", Lines({"<settings>"}), true},
        {"more openings than closings", Lines({"<s>", "</s>", "<s>", "<s>", "</s>"}), false},
        {"more closings than openings", Lines({"<s>", "</s>", "</s>"}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TLibXML xml;
        xml.AssignTS(c.data);
        EXPECT_FALSE(xml.SetMainNode(c.strict ? "settings" : "s", xmNormal_, c.strict, false, false));
        EXPECT_TRUE(xml.NodeLocsStart.isEmpty());
        EXPECT_EQ(xml.NodeLocsStart.size(), xml.NodeLocsEnd.size());
    }
}

TEST(LibXmlNodes, CountMismatchNeverReadsUnrecordedLocations) {
    TLibXML xml;
    xml.AssignTS(Lines(
        {"<LVItem>", "    <a>1</a>", "</LVItem>", "<LVItem>", "<LVItem>", "    <a>2</a>", "</LVItem>"}));
    // Three opening lines face two closing ones, so the call fails. Nodes still holds the opening
    // count 3, yet no locations are stored. Any LoadNode, even -1 or a number past 3, must
    // therefore leave both bounds at 0 and read nothing.
    EXPECT_FALSE(xml.SetMainNode("LVItem", xmNormal_, false, false, false));
    EXPECT_EQ(xml.Nodes, 3);
    EXPECT_TRUE(xml.NodeLocsStart.isEmpty());
    EXPECT_TRUE(xml.NodeLocsEnd.isEmpty());
    for (int node = -1; node <= 4; ++node) {
        xml.LoadNode(node);
        EXPECT_EQ(xml.NodeStart, 0);
        EXPECT_EQ(xml.NodeEnd, 0);
        EXPECT_EQ(xml.GetNodeData(node), QString());
    }
    EXPECT_EQ(xml.GetItem("a"), QString());
}

TEST(LibXmlNodes, LocationsOfRepeatedNodes) {
    TLibXML xml;
    xml.AssignTS(Lines({"// log", "<LVItem>", "    <n>a</n>", "</LVItem>", "", "<LVItem>", "    <n>b</n>",
                        "    <m>c</m>", "</LVItem>"}));
    // Locations are 0-based line indexes. The comment line is index 0, so the first node spans 1
    // to 3 and the second, after the blank line, spans 5 to 8.
    ASSERT_TRUE(xml.SetMainNode("LVItem", xmNormal_, false, false, false));
    ASSERT_EQ(xml.Nodes, 2);
    EXPECT_EQ(xml.NodeLocsStart, (QList<quint32>{1, 5}));
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{3, 8}));
    xml.LoadNode(2);
    EXPECT_EQ(xml.GetItem("n"), "b");
    EXPECT_EQ(xml.GetItem("m"), "c");
    xml.LoadNode(1);
    EXPECT_EQ(xml.GetItem("n"), "a");
    EXPECT_FALSE(xml.ItemExists("m")) << "item lookups stay inside the current node";
    // GetNodeData returns the node's lines, markers included, each ended with CR LF. Node numbers
    // are 1-based, so 0 and anything past Nodes give an empty string.
    EXPECT_EQ(xml.GetNodeData(1), "<LVItem>\r\n    <n>a</n>\r\n</LVItem>\r\n");
    EXPECT_EQ(xml.GetNodeData(0), QString());
    EXPECT_EQ(xml.GetNodeData(3), QString());

    // With UniqueNode only the first node is located.
    ASSERT_TRUE(xml.SetMainNode("LVItem", xmNormal_, false, false, true));
    EXPECT_EQ(xml.Nodes, 1);
    EXPECT_EQ(xml.NodeLocsStart, (QList<quint32>{1}));
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{3}));
}

TEST(LibXmlNodes, OneLineNodeMatchesBothMarkers) {
    // A line holding both markers opens a node whose closing line is the next matching line after it.
    TLibXML xml;
    xml.AssignTS(Lines({"<x>v</x>", "<x>", "    <a>1</a>", "</x>"}));
    ASSERT_TRUE(xml.SetMainNode("x", xmNormal_, false, false, false));
    ASSERT_EQ(xml.Nodes, 2);
    // Index 0 holds both markers, so the openings are indexes 0 and 1 and the closings are indexes
    // 0 and 3, two of each. The first node's end is the next closing after it, index 3, which it
    // shares with the second node.
    EXPECT_EQ(xml.NodeLocsStart, (QList<quint32>{0, 1}));
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{3, 3}));

    xml.AssignTS(Lines({"<x>v</x>"}));
    ASSERT_TRUE(xml.SetMainNode("x", xmNormal_, false, false, false));
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{0})) << "no closing line follows";
    // Indented markers still match outside strict mode, so this document has two openings and one
    // closing and the search fails.
    xml.AssignTS(Lines({"  <x>", "  </x>", "<x>"}));
    EXPECT_FALSE(xml.SetMainNode("x", xmNormal_, false, false, false));
}

TEST(LibXmlNodes, StrictMatchesWholeLines) {
    // The first lines holding the markers become the markers; other spellings of the node do not count.
    TLibXML xml;
    xml.AssignTS(Lines({"<s> // first", "    <a>1</a>", "</s>", "<s>", "    <a>2</a>", "</s>", "<s> // first",
                        "    <a>3</a>", "</s>"}));
    // The opening marker is the whole first line holding <s>, "<s> // first". Only indexes 0 and 6
    // equal it, while the bare <s> at index 3 is an ordinary line. The closings are indexes 2, 5
    // and 8, so two openings face three closings and the search fails, though Nodes is set to 2.
    EXPECT_FALSE(xml.SetMainNode("s", xmNormal_, true, false, false)) << "2 opening lines, 3 closing lines";
    EXPECT_EQ(xml.Nodes, 2);

    // Removing the closing at index 5 moves the later lines up. The openings are then 0 and 5 and
    // the closings 2 and 7, so node 1 runs across the bare <s> line and node 2 holds a = 3.
    xml.Data.removeAt(5);
    ASSERT_TRUE(xml.SetMainNode("s", xmNormal_, true, false, false));
    ASSERT_EQ(xml.Nodes, 2);
    EXPECT_EQ(xml.NodeLocsStart, (QList<quint32>{0, 5}));
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{2, 7}));
    xml.LoadNode(2);
    EXPECT_EQ(xml.GetItem("a"), "3");
}

TEST(LibXmlNodes, IgnoreCase) {
    struct Case {
        bool ignoreCase;
        int nodes;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.ignoreCase);
        TLibXML xml;
        xml.AssignTS(Lines({"<Settings>", "    <sSize>2</sSize>", "</SETTINGS>"}));
        // Ignoring case lets <Settings> and </SETTINGS> match. Without it neither line matches,
        // and the call still succeeds with no node. Either way, an item tag must match the
        // requested spelling to give a value.
        ASSERT_TRUE(xml.SetMainNode("settings", xmNormal_, false, c.ignoreCase, true));
        EXPECT_EQ(xml.Nodes, c.nodes);
        xml.LoadNode(1);
        EXPECT_EQ(xml.GetItemInt("ssize"), 0) << "the tag is spelled in another case";
        EXPECT_EQ(xml.GetItemInt("sSize"), c.nodes == 1 ? 2 : 0);
    }
    // Also in strict mode, and the document itself is left in its own case.
    TLibXML xml;
    xml.AssignTS(Lines({"<Settings>", "</Settings>"}));
    ASSERT_TRUE(xml.SetMainNode("SETTINGS", xmNormal_, true, true, true));
    EXPECT_EQ(xml.Nodes, 1);
    EXPECT_EQ(xml.Data.first(), "<Settings>");
}

TEST(LibXmlNodes, IgnoreCaseComparesLowerCaseForms) {
    // Ignoring case means comparing lower-case forms, also for lines that are not ASCII: the Kelvin sign
    // lower-cases to "k", while the long s stays as it is and so never equals "s".
    const QString kelvin = QString(QChar(0x212A));
    const QString longS = QString(QChar(0x017F));
    TLibXML xml;
    xml.AssignTS({QStringLiteral("<Node> // Gr\u00F6\u00DFe"), "    <" + kelvin + ">1</" + kelvin + ">",
                  "    <s>2</s>", "</NODE>"});
    // Strict mode takes the whole first line, with its comment and non-ASCII text, as the opening
    // marker.
    ASSERT_TRUE(xml.SetMainNode("node", xmNormal_, true, true, true));
    ASSERT_EQ(xml.Nodes, 1);
    EXPECT_EQ(xml.NodeLocsEnd, (QList<qint32>{3}));
    xml.LoadNode(1);
    EXPECT_TRUE(xml.ItemExists("k"));
    EXPECT_TRUE(xml.ItemExists(kelvin));
    EXPECT_EQ(xml.GetItem(kelvin), "1");
    EXPECT_FALSE(xml.ItemExists(longS));

    xml.AssignTS({"<" + kelvin + ">", "</k>"});
    // Kelvin and k lower-case alike, so the node named K matches both lines. The long s does not,
    // so no node is found and the call still succeeds.
    ASSERT_TRUE(xml.SetMainNode("K", xmNormal_, false, true, false));
    EXPECT_EQ(xml.Nodes, 1);
    xml.AssignTS({"<s>", "</s>"});
    ASSERT_TRUE(xml.SetMainNode(longS, xmNormal_, false, true, false));
    EXPECT_EQ(xml.Nodes, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Reading items

TEST(LibXmlItems, ValueExtraction) {
    const TLibXML xml = OneNode({
        "    <sSize>0</sSize>",
        "    <sNameBox>$date ~ capture</sNameBox> // the file name",
        "    <url><![CDATA[http://h/a?b=1&c=2]]></url>",
        "    <amp>a &amp; b</amp>",
        "    <SSIZE2>3</SSIZE2>",
        "    <open>no closing tag",
        "    <empty></empty>",
        "<twice>first</twice>",
        "<twice>second</twice>",
        "    <half><![CDATA[x</half>",
        "    <cdataUpper><![cdata[v]]></cdataUpper>",
    });
    // A value is the text between the exact opening and closing tags on the first matching line.
    // Text after the closing tag is ignored, entities are not decoded, and a missing closing tag
    // gives an empty value. A CDATA opening is removed even without its ]]> end, as for half.
    const std::pair<const char *, const char *> cases[] = {
        {"sSize", "0"},
        {"sNameBox", "$date ~ capture"},
        {"url", "http://h/a?b=1&c=2"},
        {"amp", "a &amp; b"},
        {"sSize2", ""}, // line found without regard to case, but the tags are spelled otherwise
        {"open", ""},
        {"empty", ""},
        {"twice", "first"},
        {"half", "x"},
        {"cdataUpper", "<![cdata[v"}, // GetItem removes the CDATA markers with exact case only
        {"missing", ""},
    };
    for (const auto &[item, value] : cases) {
        SCOPED_TRACE(item);
        EXPECT_EQ(xml.GetItem(item), QString::fromUtf8(value));
    }
    // ItemExists ignores case, so it finds lines whose tags GetItem cannot read.
    EXPECT_TRUE(xml.ItemExists("ssize2"));
    EXPECT_TRUE(xml.ItemExists("SNAMEBOX"));
    EXPECT_FALSE(xml.ItemExists("missing"));
    EXPECT_FALSE(xml.ItemExists("settings")) << "the node's own lines are not searched";
}

TEST(LibXmlItems, ExactCaseLookups) {
    const TLibXML xml =
        OneNode({"    <SSIZE>3</SSIZE>", "    <Big>9000000000</Big>", "    <c><![cdata[v]]></c>"});
    // ItemExists accepts SSIZE for sSize, but both GetItem and GetItemCase need the tag spelled
    // exactly as requested.
    EXPECT_TRUE(xml.ItemExists("sSize"));
    EXPECT_EQ(xml.GetItem("sSize"), QString());
    EXPECT_EQ(xml.GetItemCase("sSize"), QString());
    EXPECT_EQ(xml.GetItemCase("SSIZE"), "3");
    EXPECT_EQ(xml.GetItemIntCase("SSIZE"), 3);
    EXPECT_EQ(xml.GetItemIntCase("ssize"), 0);
    // 9000000000 is past the 32-bit range, and the Int64 reader returns it whole.
    EXPECT_EQ(xml.GetItemInt64Case("Big"), 9000000000LL);
    EXPECT_EQ(xml.GetItemInt64Case("big"), 0);
    EXPECT_EQ(xml.GetItemCase("c"), "v") << "GetItemCase removes CDATA markers in any case";
}

TEST(LibXmlItems, NumbersAndBooleans) {
    struct Case {
        const char *value;
        qint32 int32;
        qint64 int64;
        bool boolean;
    };
    // Only an optional leading minus followed by ASCII digits parses. Spaces, a plus, hex,
    // decimals and a non-ASCII digit all give 0, while leading zeros are accepted. A value outside
    // the target range gives 0 rather than wrapping: 2147483648 reads as 0 for 32 bits but is kept
    // for 64. A boolean is true only for exactly 1, so 01 is false though it reads as the number
    // 1.
    const Case cases[] = {
        {"12", 12, 12, false},
        {"-5", -5, -5, false},
        {"", 0, 0, false},
        {"-", 0, 0, false},
        {"1.5", 0, 0, false},
        {" 7", 0, 0, false},
        {"7 ", 0, 0, false},
        {"+7", 0, 0, false},
        {"0x10", 0, 0, false},
        {"1-2", 0, 0, false},
        {"--5", 0, 0, false},
        {"5-", 0, 0, false},
        {"007", 7, 7, false},
        {"-0", 0, 0, false},
        {"2147483647", 2147483647, 2147483647, false},
        {"-2147483648", -2147483647 - 1, -2147483648LL, false},
        {"2147483648", 0, 2147483648LL, false},
        {"9223372036854775807", 0, 9223372036854775807LL, false},
        {"9223372036854775808", 0, 0, false},
        {"-9223372036854775809", 0, 0, false},
        {"99999999999999999999999999999", 0, 0, false},
        {"\xd9\xa3", 0, 0, false}, // a non-ASCII digit
        {"1", 1, 1, true},
        {"0", 0, 0, false},
        {"01", 1, 1, false},
        {"true", 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QByteArray line = QByteArray("    <v>") + c.value + "</v>";
        const TLibXML xml = OneNode({line.constData()});
        EXPECT_EQ(xml.GetItemInt("v"), c.int32);
        EXPECT_EQ(xml.GetItemInt64("v"), c.int64);
        EXPECT_EQ(xml.GetItemIntCase("v"), c.int32);
        EXPECT_EQ(xml.GetItemBool("v"), c.boolean);
    }
    // Absent items read as false and 0.
    const TLibXML xml = OneNode({});
    EXPECT_FALSE(xml.GetItemBool("absent"));
    EXPECT_EQ(xml.GetItemInt64("absent"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Reshaping

TEST(LibXmlReshape, GoogleCutsAndFlattensNodes) {
    struct Case {
        const char *name;
        QStringList input;
        QStringList lines;
    };
    // xmGoogle_ rewrites Data to keep only nodes that open and close on one line. Each kept node
    // becomes an opening line, one line per direct child, and a closing line. A self-closing child
    // gets a matching closing tag, a nested child loses its contents, and CDATA is unwrapped. Text
    // outside the nodes is dropped, and so is a node spread over several lines.
    const Case cases[] = {
        {"self-closing and nested children",
         Lines({"<r><image><hash>ab</hash><title/><links><x>1</x></links></image></r>"}),
         Lines({"<image>", "<hash>ab</hash>", "<title/></title/>", "<links></links>", "</image>"})},
        {"several nodes spread over lines, CDATA value",
         Lines({"<?xml version=\"1.0\"?>", "<r><image><a><![CDATA[x<y]]></a></image>",
                "<image><b>2</b></image></r>"}),
         Lines({"<image>", "<a>x<y</a>", "</image>", "<image>", "<b>2</b>", "</image>"})},
        {"a node over several lines is dropped", Lines({"<r><image>", "<a>1</a>", "</image></r>"}), {}},
        {"a closing tag before the first opening is skipped", Lines({"</image><image><a>1</a></image>"}),
         Lines({"<image>", "<a>1</a>", "</image>"})},
        {"opening without closing", Lines({"<r><image><a>1</a></r>"}), {}},
        {"other spelling of the node name", Lines({"<Image><a>1</a></Image>"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TLibXML xml;
        xml.AssignTS(c.input);
        // The case-ignoring flag is passed, yet <Image> is not taken, so the rewrite needs the
        // exact name. The result is true only when some node is left.
        const bool found = xml.SetMainNode("image", xmGoogle_, false, true, false);
        EXPECT_EQ(xml.Data, c.lines);
        EXPECT_EQ(found, !c.lines.isEmpty());
    }
}

TEST(LibXmlReshape, GoogleAnswerReadsItems) {
    TLibXML xml;
    xml.AssignTS(Lines({"<rsp stat=\"ok\"><image><hash>ab</hash><deletehash>cd</deletehash>"
                        "<title/><link><![CDATA[http://i/ab.png]]></link></image></rsp>"}));
    // The whole answer on one line becomes a single image node, which the usual item readers then
    // read.
    ASSERT_TRUE(xml.SetMainNode("image", xmGoogle_, false, true, true));
    ASSERT_EQ(xml.Nodes, 1);
    xml.LoadNode(1);
    EXPECT_EQ(xml.GetItem("hash"), "ab");
    EXPECT_EQ(xml.GetItem("deletehash"), "cd");
    EXPECT_EQ(xml.GetItem("link"), "http://i/ab.png");
    // The self-closing tag becomes the item name title/, so asking for title gives nothing.
    EXPECT_TRUE(xml.ItemExists("title/"));
    EXPECT_EQ(xml.GetItem("title"), QString());
}

TEST(LibXmlReshape, TTLineByLine) {
    struct Case {
        const char *name;
        QStringList input;
        QStringList lines;
    };
    // xmTT_ flattens each line that holds a whole node in the same way. Text after the last child
    // is dropped, and a child lacking its closing tag, or a CDATA lacking its end, becomes empty.
    const Case cases[] = {
        {"one node per line",
         Lines({"<list>", "<n><a>1</a><b><![CDATA[two]]></b></n>", "<n><a>3</a></n>", "</list>"}),
         Lines({"<n>", "<a>1</a>", "<b>two</b>", "</n>", "<n>", "<a>3</a>", "</n>"})},
        {"self-closing child", Lines({"<n><t/><a>1</a></n>"}),
         Lines({"<n>", "<t/></t/>", "<a>1</a>", "</n>"})},
        {"text after the last tag", Lines({"<n><a>1</a>tail</n>"}), Lines({"<n>", "<a>1</a>", "</n>"})},
        {"child without closing tag", Lines({"<n><a>val</n>"}), Lines({"<n>", "<a></a>", "</n>"})},
        {"CDATA without end", Lines({"<n><a><![CDATA[val</n>"}), Lines({"<n>", "<a></a>", "</n>"})},
        {"a node spanning several lines is dropped", Lines({"<n>", "<a>1</a>", "</n>"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TLibXML xml;
        xml.AssignTS(c.input);
        const bool found = xml.SetMainNode("n", xmTT_, false, false, false);
        EXPECT_EQ(xml.Data, c.lines);
        EXPECT_EQ(found, !c.lines.isEmpty());
        // When every node is dropped, Nodes is 0 as well.
        if (c.lines.isEmpty()) {
            EXPECT_EQ(xml.Nodes, 0);
        }
    }
}

TEST(LibXmlReshape, UnterminatedTagsEnd) {
    // A "<" with no ">" after it ends the line's items; text before a ">" counts as a tag.
    struct Case {
        const char *line;
        QStringList tt;
        QStringList google;
    };
    // The two modes part only on the third line: xmTT_ keeps "x>y" before the added "</>", while
    // xmGoogle_ keeps "x>".
    const Case cases[] = {
        {"<n><a>1</a><b</n>", Lines({"<n>", "<a>1</a>", "</n>"}), Lines({"<n>", "<a>1</a>", "</n>"})},
        {"<n><<<<<<</n>", Lines({"<n>", "</n>"}), Lines({"<n>", "</n>"})},
        {"<n>x>y<</n>", Lines({"<n>", "x>y</>", "</n>"}), Lines({"<n>", "x></>", "</n>"})},
        {"<n>><a>1</a></n>", Lines({"<n>", "></>", "<a>1</a>", "</n>"}),
         Lines({"<n>", "></>", "<a>1</a>", "</n>"})},
        {"<n><></n>", Lines({"<n>", "<></>", "</n>"}), Lines({"<n>", "<></>", "</n>"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        for (XML2Modes mode : {xmTT_, xmGoogle_}) {
            TLibXML xml;
            xml.AssignTS({QString::fromUtf8(c.line)});
            EXPECT_TRUE(xml.SetMainNode("n", mode, false, false, false));
            EXPECT_EQ(xml.Data, mode == xmTT_ ? c.tt : c.google);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Writing

TEST(LibXmlWrite, LinesAndReadBack) {
    TLibXML xml;
    xml.Data.append("left over");
    // WNew drops any lines already in Data.
    xml.WNew();
    xml.WOpenNode("settings");
    xml.WAddComment("written by us");
    xml.WAddChild("sSize", "0");
    xml.WAddChild("sNameBox", "$date ~ capture", "the name");
    xml.WOpenSubNode("a", "note");
    xml.WAddChild("k", "v", {}, true);
    xml.WAddChildBool("on", true);
    xml.WAddChildBool("off", false, "c", true);
    xml.WCloseSubNode("a");
    xml.WCloseNode("settings");
    // Nodes open at the margin, sub-nodes at two spaces and children at four. A comment follows
    // after //, a trailing true wraps the value in CDATA, and booleans are written as 1 and 0.
    EXPECT_EQ(xml.Data, Lines({"<settings>", "// written by us", "    <sSize>0</sSize>",
                               "    <sNameBox>$date ~ capture</sNameBox> // the name", "  <a> // note",
                               "    <k><![CDATA[v]]></k>", "    <on>1</on>",
                               "    <off><![CDATA[0]]></off> // c", "  </a>", "</settings>"}));

    ASSERT_TRUE(xml.SetMainNode("settings", xmNormal_, true, true, true));
    xml.LoadNode(1);
    EXPECT_EQ(xml.GetItem("sNameBox"), "$date ~ capture");
    EXPECT_EQ(xml.GetItem("k"), "v");
    EXPECT_TRUE(xml.GetItemBool("on"));
    EXPECT_FALSE(xml.GetItemBool("off"));
    EXPECT_TRUE(xml.ItemExists("off"));
    // The non-strict search finds the indented sub-node line along with its comment, so the
    // sub-node can be loaded as a node of its own.
    ASSERT_TRUE(xml.SetMainNode("a", xmNormal_, false, false, false));
    xml.LoadNode(1);
    EXPECT_EQ(xml.GetItem("k"), "v");
}

TEST(LibXmlWrite, BytesPerEncoding) {
    TLibXML xml;
    xml.WOpenNode("s");
    xml.WAddChild("n", QString::fromUtf8("\xc3\xa9"));
    xml.WCloseNode("s");
    // Every line, the last one included, ends in CR LF.
    const QByteArray utf8Body = "<s>\r\n    <n>\xc3\xa9</n>\r\n</s>\r\n";
    EXPECT_EQ(xml.WBytes(), utf8Body) << "never loaded: local 8-bit code page (UTF-8 here), no BOM";
    EXPECT_EQ(xml.WBytes(TextEncoding::Local8Bit), utf8Body);
    // Only the explicit Unicode encodings add a byte-order mark: EF BB BF for UTF-8, FF FE for
    // UTF-16LE and FE FF for UTF-16BE.
    EXPECT_EQ(xml.WBytes(TextEncoding::Utf8), "\xEF\xBB\xBF" + utf8Body);
    const QByteArray utf16 = xml.WBytes(TextEncoding::Utf16LE);
    EXPECT_TRUE(utf16.startsWith("\xFF\xFE"));
    EXPECT_EQ(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData() + 2), (utf16.size() - 2) / 2),
        QString::fromUtf8(utf8Body));
    EXPECT_EQ(xml.WBytes(TextEncoding::Utf16BE).left(4), QByteArray("\xFE\xFF\0<", 4));

    // No lines give no bytes, while one empty line still gives a single CR LF.
    xml.WNew();
    EXPECT_EQ(xml.WBytes(), QByteArray());
    xml.Data.append(QString());
    EXPECT_EQ(xml.WBytes(), "\r\n");
}

TEST(LibXmlWrite, SaveUsesLoadedEncoding) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.xml");
    const QString out = dir.filePath("out.xml");
    // The input is a UTF-16LE file with an LF break. The save keeps that encoding and its mark but
    // writes CR LF.
    WriteFile(in, QByteArray("\xFF\xFE<\0s\0>\0\n\0", 10));
    TLibXML xml;
    xml.LoadFromFile(in);
    xml.WSave(out);
    EXPECT_EQ(ReadFile(out), QByteArray("\xFF\xFE<\0s\0>\0\r\0\n\0", 12));
    // The saved file is not readable by group or others.
    EXPECT_EQ(QFile::permissions(out) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // An explicit encoding overrides the one found at load.
    xml.WSave(out, TextEncoding::Local8Bit);
    EXPECT_EQ(ReadFile(out), "<s>\r\n");
    // A path that cannot be written throws FileError.
    EXPECT_THROW(xml.WSave(dir.filePath("no/such/folder/x.xml")), FileError);
}

// ---------------------------------------------------------------------------------------------------------
// Loading

TEST(LibXmlLoad, FileEncodingsAndLineBreaks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString expectedText = QString::fromUtf8("<s>\n    <n>\xc3\xa9\xe2\x82\xac</n>\n</s>");
    const QStringList expected = Lines({"<s>", "    <n>\xc3\xa9\xe2\x82\xac</n>", "</s>"});
    struct Case {
        const char *name;
        QByteArray bytes;
        TextEncoding saved;
    };
    QString crText = expectedText;
    crText.replace(u'\n', u'\r');
    // The string's raw UTF-16 code units, with no mark; the UTF-16LE case prefixes its own.
    const QByteArray utf16 =
        QByteArray(reinterpret_cast<const char *>(expectedText.utf16()), expectedText.size() * 2);
    // CR, LF and CR LF breaks all split lines, and a final break adds no empty line. WBytes with
    // no argument then matches the encoding that was detected.
    const Case cases[] = {
        {"UTF-16LE BOM", "\xFF\xFE" + utf16, TextEncoding::Utf16LE},
        {"UTF-8 BOM, CR LF",
         "\xEF\xBB\xBF" + QString(expectedText).replace(u'\n', QLatin1String("\r\n")).toUtf8() + "\r\n",
         TextEncoding::Utf8},
        {"no BOM, CR", crText.toUtf8(), TextEncoding::Local8Bit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("f.xml");
        WriteFile(path, c.bytes);
        TLibXML xml;
        xml.LoadFromFile(path);
        EXPECT_EQ(xml.Data, expected);
        EXPECT_EQ(xml.WBytes(), xml.WBytes(c.saved));
        ASSERT_TRUE(xml.SetMainNode("s", xmNormal_, true, true, true));
        xml.LoadNode(1);
        EXPECT_EQ(xml.GetItem("n"), QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    }
}

TEST(LibXmlLoad, MissingFileThrows) {
    QTemporaryDir dir;
    TLibXML xml;
    xml.AssignTS(Lines({"kept"}));
    // A failed load throws FileError and leaves the previous lines in place.
    EXPECT_THROW(xml.LoadFromFile(dir.filePath("missing.xml")), FileError);
    EXPECT_EQ(xml.Data, Lines({"kept"}));
    EXPECT_THROW(xml.LoadFromFile(dir.path()), FileError) << "a folder cannot be read as a file";
}

TEST(LibXmlLoad, Streams) {
    QByteArray bytes("<s>\r\n<n>1</n>\r\n</s>\r\n");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The position is left at the end, so the load can only see the text if it reads from the
    // start.
    buffer.seek(buffer.size());
    TLibXML xml;
    xml.LoadFromStream(buffer);
    EXPECT_EQ(xml.Data, Lines({"<s>", "<n>1</n>", "</s>"})) << "the stream is rewound first";

    // A given encoding decodes and skips its own byte-order mark; it is then used for saving.
    QByteArray utf16("\xFE\xFF\0a\0\n\0b", 8);
    QBuffer utf16Buffer(&utf16);
    ASSERT_TRUE(utf16Buffer.open(QIODevice::ReadOnly));
    xml.LoadFromStream(utf16Buffer, TextEncoding::Utf16BE);
    EXPECT_EQ(xml.Data, Lines({"a", "b"}));
    EXPECT_TRUE(xml.WBytes().startsWith("\xFE\xFF"));

    // Errors leave an empty document.
    QBuffer closed;
    // Unlike a failed file load, which throws and keeps the old lines, a stream that cannot be
    // read empties Data.
    xml.LoadFromStream(closed);
    EXPECT_TRUE(xml.Data.isEmpty());
}

TEST(LibXmlLoad, ClearData) {
    TLibXML xml;
    xml.AssignTS(Lines({"<s>", "</s>"}));
    ASSERT_TRUE(xml.SetMainNode("s", xmNormal_, false, false, false));
    // ClearData resets the lines and the node locations, so a later search on the empty document
    // fails like any empty document.
    xml.ClearData();
    EXPECT_TRUE(xml.Data.isEmpty());
    EXPECT_EQ(xml.Nodes, 0);
    EXPECT_TRUE(xml.NodeLocsStart.isEmpty());
    EXPECT_TRUE(xml.NodeLocsEnd.isEmpty());
    EXPECT_FALSE(xml.SetMainNode("s", xmNormal_, false, false, false));
}

// ---------------------------------------------------------------------------------------------------------

TEST(LibXmlGetXMLItem, ReadsTheOnlyNode) {
    struct Case {
        const char *name;
        const char *text;
        const char *node;
        XML2Modes mode;
        const char *value;
    };
    // GetXMLItem reads one item from the first node of a text in a single call. The text is split
    // on either line break, and in xmNormal_ the node name matches in any case. Any failure to
    // find or pair the node gives an empty value.
    const Case cases[] = {
        {"service answer", "<rsp><image><hash>ab</hash><title/></image></rsp>", "image", xmGoogle_, "ab"},
        {"line form, node in any case", "<Upload>\r\n  <hash>cd</hash>\n</upload>", "upload", xmNormal_,
         "cd"},
        {"several nodes: the first", "<u>\n<hash>1</hash>\n</u>\n<u>\n<hash>2</hash>\n</u>", "u", xmNormal_,
         "1"},
        {"no node", "<rsp><error>bad</error></rsp>", "image", xmGoogle_, ""},
        {"opening without closing", "<u>\n<hash>1</hash>\n", "u", xmNormal_, ""},
        {"closing without opening", "<hash>1</hash>\n</u>", "u", xmNormal_, ""},
        {"empty text", "", "u", xmTT_, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetXMLItem(QString::fromUtf8(c.text), "hash", c.node, c.mode), QString::fromUtf8(c.value));
    }
}
