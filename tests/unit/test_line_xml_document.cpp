/*
 * Unit tests for LineXmlDocument, a line-oriented XML reader and writer. Most tests follow the
 * order the class needs: fill the lines with assignLines, loadFromFile or loadFromStream, call
 * selectNodes to record the opening and closing line of each node of a given name (after an
 * optional reshape of one-line XML), then call selectNode with a 1-based index before any item
 * lookup. Writing tests build the lines with the write calls and check them as text and as bytes
 * in several encodings, and loading tests check that the encoding and any undecodable bytes
 * survive a save. Each test builds its own documents, so no state passes between tests. The
 * helpers in the anonymous namespace build line lists, a ready one-node document and temporary
 * files.
 */
#include "platform/FileError.h"
#include "xml/LineXmlDocument.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns C string literals into a QStringList, decoding each one as UTF-8 so that test inputs can
// spell multi-byte characters as escaped bytes.
QStringList lines(std::initializer_list<const char *> lines) {
    QStringList out;
    for (const char *line : lines)
        out.append(QString::fromUtf8(line));
    return out;
}

// A document of one node holding the given item lines, with node 1 loaded.
LineXmlDocument oneNode(std::initializer_list<const char *> items) {
    // The lines are appended to the public list directly, and the items are wrapped in settings
    // marker lines that stand on their own.
    LineXmlDocument xml;
    xml.lines.append(QStringLiteral("<settings>"));
    for (const char *line : items)
        xml.lines.append(QString::fromUtf8(line));
    xml.lines.append(QStringLiteral("</settings>"));
    // EXPECT is used rather than ASSERT because a fatal gtest assertion needs a function returning
    // void; a failure here is still reported, and the document then comes back without a located
    // node.
    EXPECT_TRUE(xml.selectNodes(QStringLiteral("settings"), XmlReshape::None,
                                {.wholeLineMarkers = true, .ignoreCase = true, .firstNodeOnly = true}));
    // Node 1 is the first node found, and from here on item lookups only search the lines between
    // nodeStart and nodeEnd.
    xml.selectNode(1);
    return xml;
}

// Because this helper returns void, an ASSERT failure only returns from it, not from the calling
// test, which then goes on with whatever file exists.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Comparing the count that was written means a short write fails the test instead of leaving a
    // cut input file.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// If the open fails, a non-fatal failure is recorded and readAll on the closed file gives an empty
// array.
QByteArray readFile(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Locating nodes

TEST(LineXmlNodes, EmptySettingsNodeWholeLinesFirstOnly) {
    LineXmlDocument xml;
    xml.assignLines(lines({"<settings>", "</settings>"}));
    ASSERT_TRUE(
        xml.selectNodes("settings", XmlReshape::None, {.wholeLineMarkers = true, .firstNodeOnly = true}));
    EXPECT_EQ(xml.nodeCount, 1);
    xml.selectNode(1);
    EXPECT_EQ(xml.nodeStart, 0);
    EXPECT_EQ(xml.nodeEnd, 1);
    EXPECT_FALSE(xml.hasItem("sSize"));
    EXPECT_EQ(xml.item("sSize"), QString());
    EXPECT_EQ(xml.itemAsInteger("sSize"), 0);
}

// A name that appears nowhere is not an error: selectNodes returns true with zero nodes, selecting
// node 1 leaves both bounds at 0, and so no line is searched.
TEST(LineXmlNodes, NoMatchGivesTrueWithNoNodes) {
    LineXmlDocument xml;
    xml.assignLines(lines({"<other>", "    <a>1</a>", "</other>"}));
    ASSERT_TRUE(xml.selectNodes("settings", XmlReshape::None, {}));
    EXPECT_EQ(xml.nodeCount, 0);
    EXPECT_TRUE(xml.nodeStartLines.isEmpty());
    xml.selectNode(1);
    EXPECT_EQ(xml.nodeStart, 0);
    EXPECT_EQ(xml.nodeEnd, 0);
    EXPECT_FALSE(xml.hasItem("a"));
    EXPECT_EQ(xml.nodeText(1), QString());
}

// Every case makes selectNodes return false, and whatever the cause, both location lists end up
// empty and of equal size, so a later read cannot index past either of them.
TEST(LineXmlNodes, FailuresOfSelectNodes) {
    struct Case {
        const char *name;
        QStringList data;
        bool wholeLineMarkers;
    };
    // With wholeLineMarkers the node name is settings and whole lines must match; otherwise the
    // short name s is used and its markers are searched for inside lines.
    const Case cases[] = {
        {"empty document", {}, false},
        {"whole-line markers, no opening line", lines({"</settings>"}), true},
        {"whole-line markers, no closing line", lines({"<settings>"}), true},
        {"more openings than closings", lines({"<s>", "</s>", "<s>", "<s>", "</s>"}), false},
        {"more closings than openings", lines({"<s>", "</s>", "</s>"}), false},
    };
    // Each case uses a fresh document, so no locations are left over from a previous call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineXmlDocument xml;
        xml.assignLines(c.data);
        EXPECT_FALSE(xml.selectNodes(c.wholeLineMarkers ? "settings" : "s", XmlReshape::None,
                                     {.wholeLineMarkers = c.wholeLineMarkers}));
        EXPECT_TRUE(xml.nodeStartLines.isEmpty());
        EXPECT_EQ(xml.nodeStartLines.size(), xml.nodeEndLines.size());
    }
}

// Three opening lines against two closing lines make the call fail, yet nodeCount still reports
// the 3 openings counted while neither location list keeps an entry.
TEST(LineXmlNodes, CountMismatchNeverReadsUnrecordedLocations) {
    LineXmlDocument xml;
    xml.assignLines(lines(
        {"<LVItem>", "    <a>1</a>", "</LVItem>", "<LVItem>", "<LVItem>", "    <a>2</a>", "</LVItem>"}));
    EXPECT_FALSE(xml.selectNodes("LVItem", XmlReshape::None, {}));
    EXPECT_EQ(xml.nodeCount, 3);
    EXPECT_TRUE(xml.nodeStartLines.isEmpty());
    EXPECT_TRUE(xml.nodeEndLines.isEmpty());
    // The indexes run from below 1 to past the reported count, and include indexes the count
    // claims but no recorded location backs; every one must leave the bounds at 0.
    for (int node = -1; node <= 4; ++node) {
        xml.selectNode(node);
        EXPECT_EQ(xml.nodeStart, 0);
        EXPECT_EQ(xml.nodeEnd, 0);
        EXPECT_EQ(xml.nodeText(node), QString());
    }
    EXPECT_EQ(xml.item("a"), QString());
}

// The comment line and the blank line outside the nodes are skipped, and the lists hold zero-based
// line indexes: openings at 1 and 5, closings at 3 and 8.
TEST(LineXmlNodes, LocationsOfRepeatedNodes) {
    LineXmlDocument xml;
    xml.assignLines(lines({"// log", "<LVItem>", "    <n>a</n>", "</LVItem>", "", "<LVItem>", "    <n>b</n>",
                           "    <m>c</m>", "</LVItem>"}));
    ASSERT_TRUE(xml.selectNodes("LVItem", XmlReshape::None, {}));
    ASSERT_EQ(xml.nodeCount, 2);
    EXPECT_EQ(xml.nodeStartLines, (QList<quint32>{1, 5}));
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{3, 8}));
    xml.selectNode(2);
    EXPECT_EQ(xml.item("n"), "b");
    EXPECT_EQ(xml.item("m"), "c");
    xml.selectNode(1);
    EXPECT_EQ(xml.item("n"), "a");
    EXPECT_FALSE(xml.hasItem("m")) << "item lookups stay inside the current node";
    // nodeText joins the node's lines from its opening to its closing line with CR LF after each
    // line, the last one included; indexes 0 and 3 fall outside the two nodes and give an empty
    // string.
    EXPECT_EQ(xml.nodeText(1), "<LVItem>\r\n    <n>a</n>\r\n</LVItem>\r\n");
    EXPECT_EQ(xml.nodeText(0), QString());
    EXPECT_EQ(xml.nodeText(3), QString());

    // With firstNodeOnly only the first node is located.
    ASSERT_TRUE(xml.selectNodes("LVItem", XmlReshape::None, {.firstNodeOnly = true}));
    EXPECT_EQ(xml.nodeCount, 1);
    EXPECT_EQ(xml.nodeStartLines, (QList<quint32>{1}));
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{3}));
}

TEST(LineXmlNodes, OneLineNodeMatchesBothMarkers) {
    // A line holding both markers opens a node whose closing line is the next matching line after it.
    LineXmlDocument xml;
    xml.assignLines(lines({"<x>v</x>", "<x>", "    <a>1</a>", "</x>"}));
    ASSERT_TRUE(xml.selectNodes("x", XmlReshape::None, {}));
    ASSERT_EQ(xml.nodeCount, 2);
    EXPECT_EQ(xml.nodeStartLines, (QList<quint32>{0, 1}));
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{3, 3}));

    xml.assignLines(lines({"<x>v</x>"}));
    ASSERT_TRUE(xml.selectNodes("x", XmlReshape::None, {}));
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{0})) << "no closing line follows";
    // Indented markers still count when whole-line markers are off, and the final opening line has
    // no closing line after it, which leaves 2 openings against 1 closing, so the call fails.
    xml.assignLines(lines({"  <x>", "  </x>", "<x>"}));
    EXPECT_FALSE(xml.selectNodes("x", XmlReshape::None, {}));
}

TEST(LineXmlNodes, WholeLineMarkersMatchWholeLines) {
    // The first lines holding the markers become the markers; other spellings of the node do not count.
    LineXmlDocument xml;
    // The first opening line, with its trailing comment, sets the exact text that every opening
    // line must equal; the bare opening line at index 3 is ignored, which gives 2 openings against
    // 3 closings.
    xml.assignLines(lines({"<s> // first", "    <a>1</a>", "</s>", "<s>", "    <a>2</a>", "</s>",
                           "<s> // first", "    <a>3</a>", "</s>"}));
    EXPECT_FALSE(xml.selectNodes("s", XmlReshape::None, {.wholeLineMarkers = true}))
        << "2 opening lines, 3 closing lines";
    // Even though the call fails, nodeCount still holds the 2 openings it counted.
    EXPECT_EQ(xml.nodeCount, 2);

    xml.lines.removeAt(5);
    ASSERT_TRUE(xml.selectNodes("s", XmlReshape::None, {.wholeLineMarkers = true}));
    ASSERT_EQ(xml.nodeCount, 2);
    EXPECT_EQ(xml.nodeStartLines, (QList<quint32>{0, 5}));
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{2, 7}));
    // Node 2 holds only the a item with value 3, because the item with value 2 now lies outside
    // both nodes.
    xml.selectNode(2);
    EXPECT_EQ(xml.item("a"), "3");
}

// With ignoreCase the lower-case name matches both the capitalized opening and the upper-case
// closing; without it no node is found and the integer reads fall back to 0.
TEST(LineXmlNodes, ignoreCase) {
    struct Case {
        bool ignoreCase;
        int nodes;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.ignoreCase);
        LineXmlDocument xml;
        xml.assignLines(lines({"<Settings>", "    <sSize>2</sSize>", "</SETTINGS>"}));
        ASSERT_TRUE(xml.selectNodes("settings", XmlReshape::None,
                                    {.ignoreCase = c.ignoreCase, .firstNodeOnly = true}));
        EXPECT_EQ(xml.nodeCount, c.nodes);
        xml.selectNode(1);
        // An item lookup finds the line without regard to case, but the value is taken only
        // between tags spelled exactly as asked, so the all-lower spelling still reads 0.
        EXPECT_EQ(xml.itemAsInteger("ssize"), 0) << "the tag is spelled in another case";
        EXPECT_EQ(xml.itemAsInteger("sSize"), c.nodes == 1 ? 2 : 0);
    }
    // Also with whole-line markers, and the document itself is left in its own case.
    LineXmlDocument xml;
    xml.assignLines(lines({"<Settings>", "</Settings>"}));
    ASSERT_TRUE(xml.selectNodes("SETTINGS", XmlReshape::None,
                                {.wholeLineMarkers = true, .ignoreCase = true, .firstNodeOnly = true}));
    EXPECT_EQ(xml.nodeCount, 1);
    // Case folding is applied only to the copies being compared; the stored lines keep their own
    // spelling.
    EXPECT_EQ(xml.lines.first(), "<Settings>");
}

TEST(LineXmlNodes, IgnoreCaseComparesLowerCaseForms) {
    // Ignoring case means comparing lower-case forms, also for lines that are not ASCII: the Kelvin sign
    // lower-cases to "k", while the long s stays as it is and so never equals "s".
    const QString kelvin = QString(QChar(0x212A));
    const QString longS = QString(QChar(0x017F));
    LineXmlDocument xml;
    // The opening line carries a trailing comment with non-ASCII text, and as the first opening
    // line it must still be matched whole.
    xml.assignLines({QStringLiteral("<Node> // Gr\u00F6\u00DFe"), "    <" + kelvin + ">1</" + kelvin + ">",
                     "    <s>2</s>", "</NODE>"});
    ASSERT_TRUE(xml.selectNodes("node", XmlReshape::None,
                                {.wholeLineMarkers = true, .ignoreCase = true, .firstNodeOnly = true}));
    ASSERT_EQ(xml.nodeCount, 1);
    EXPECT_EQ(xml.nodeEndLines, (QList<qint32>{3}));
    xml.selectNode(1);
    // The plain k finds the Kelvin item because both the tag and the line are lower-cased before
    // the line is searched.
    EXPECT_TRUE(xml.hasItem("k"));
    EXPECT_TRUE(xml.hasItem(kelvin));
    EXPECT_EQ(xml.item(kelvin), "1");
    EXPECT_FALSE(xml.hasItem(longS));

    xml.assignLines({"<" + kelvin + ">", "</k>"});
    // The same folding applies to node names, so a Kelvin-sign opening and a plain k closing both
    // match K and give one node.
    ASSERT_TRUE(xml.selectNodes("K", XmlReshape::None, {.ignoreCase = true}));
    EXPECT_EQ(xml.nodeCount, 1);
    xml.assignLines({"<s>", "</s>"});
    // As a node name, the long s matches neither plain s marker, so the call succeeds with zero
    // nodes.
    ASSERT_TRUE(xml.selectNodes(longS, XmlReshape::None, {.ignoreCase = true}));
    EXPECT_EQ(xml.nodeCount, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Reading items

TEST(LineXmlItems, ValueExtraction) {
    // The node's lines mix a trailing comment, CDATA, an entity, an unclosed tag, an empty tag, a
    // repeated tag and a CDATA start without its end; the cases below give what item returns for
    // each.
    const LineXmlDocument xml = oneNode({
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
    // Entities are not decoded, a repeated tag gives the value on its first line, an unclosed tag
    // gives an empty string, and a CDATA start without its end still has its opening marker
    // removed, leaving x.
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
        {"cdataUpper", "<![cdata[v"}, // item removes the CDATA markers with exact case only
        {"missing", ""},
    };
    for (const auto &[item, value] : cases) {
        SCOPED_TRACE(item);
        EXPECT_EQ(xml.item(item), QString::fromUtf8(value));
    }
    // hasItem only needs the tag to be found on a line without regard to case, so it is true even
    // where item returns an empty string.
    EXPECT_TRUE(xml.hasItem("ssize2"));
    EXPECT_TRUE(xml.hasItem("SNAMEBOX"));
    EXPECT_FALSE(xml.hasItem("missing"));
    // Only the lines strictly between the markers are searched, so the node's own name is never
    // found as an item.
    EXPECT_FALSE(xml.hasItem("settings")) << "the node's own lines are not searched";
}

TEST(LineXmlItems, ExactCaseLookups) {
    const LineXmlDocument xml =
        oneNode({"    <SSIZE>3</SSIZE>", "    <Big>9000000000</Big>", "    <c><![cdata[v]]></c>"});
    // item and itemExactCase both need the tags spelled as given, so the lower-case spelling finds
    // the line but reads empty with either call.
    EXPECT_TRUE(xml.hasItem("sSize"));
    EXPECT_EQ(xml.item("sSize"), QString());
    EXPECT_EQ(xml.itemExactCase("sSize"), QString());
    EXPECT_EQ(xml.itemExactCase("SSIZE"), "3");
    EXPECT_EQ(xml.itemAsIntegerExactCase("SSIZE"), 3);
    EXPECT_EQ(xml.itemAsIntegerExactCase("ssize"), 0);
    // 9000000000 is past the 32-bit range and needs the 64-bit reader; a wrong-case name reads 0
    // even here.
    EXPECT_EQ(xml.itemAsInteger64ExactCase("Big"), 9000000000LL);
    EXPECT_EQ(xml.itemAsInteger64ExactCase("big"), 0);
    EXPECT_EQ(xml.itemExactCase("c"), "v") << "itemExactCase removes CDATA markers in any case";
}

TEST(LineXmlItems, NumbersAndBooleans) {
    struct Case {
        const char *value;
        qint32 int32;
        qint64 int64;
        bool boolean;
    };
    // Only an optional leading minus followed by ASCII digits parses, and values outside the
    // target type give 0 rather than wrapping or clamping: 2147483648 reads 0 as 32-bit but keeps
    // its value as 64-bit.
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
        // The raw bytes of each value go straight into the item line, so the non-ASCII case
        // reaches the parser as decoded text.
        const QByteArray line = QByteArray("    <v>") + c.value + "</v>";
        const LineXmlDocument xml = oneNode({line.constData()});
        EXPECT_EQ(xml.itemAsInteger("v"), c.int32);
        EXPECT_EQ(xml.itemAsInteger64("v"), c.int64);
        EXPECT_EQ(xml.itemAsIntegerExactCase("v"), c.int32);
        // itemAsBoolean is true only for the exact text 1: the value 01 reads as the integer 1 yet
        // as false.
        EXPECT_EQ(xml.itemAsBoolean("v"), c.boolean);
    }
    // An absent item reads as false and 0, just like an empty one.
    const LineXmlDocument xml = oneNode({});
    EXPECT_FALSE(xml.itemAsBoolean("absent"));
    EXPECT_EQ(xml.itemAsInteger64("absent"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Reshaping

TEST(LineXmlReshape, CutNodesCutsAndFlattensNodes) {
    struct Case {
        const char *name;
        QStringList input;
        QStringList lines;
    };
    // CutNodes turns each node found on a single line into an opening line, one line per direct
    // child and a closing line; nested children flatten to empty tags, a self-closing tag is
    // repeated as its own closing tag, CDATA markers are removed, and the lines around the nodes
    // are dropped.
    const Case cases[] = {
        {"self-closing and nested children",
         lines({"<r><image><hash>ab</hash><title/><links><x>1</x></links></image></r>"}),
         lines({"<image>", "<hash>ab</hash>", "<title/></title/>", "<links></links>", "</image>"})},
        {"several nodes spread over lines, CDATA value",
         lines({"<?xml version=\"1.0\"?>", "<r><image><a><![CDATA[x<y]]></a></image>",
                "<image><b>2</b></image></r>"}),
         lines({"<image>", "<a>x<y</a>", "</image>", "<image>", "<b>2</b>", "</image>"})},
        {"a node over several lines is dropped", lines({"<r><image>", "<a>1</a>", "</image></r>"}), {}},
        {"a closing tag before the first opening is skipped", lines({"</image><image><a>1</a></image>"}),
         lines({"<image>", "<a>1</a>", "</image>"})},
        {"opening without closing", lines({"<r><image><a>1</a></r>"}), {}},
        {"other spelling of the node name", lines({"<Image><a>1</a></Image>"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineXmlDocument xml;
        xml.assignLines(c.input);
        // ignoreCase is on here, yet the capitalized node name is not cut, so the reshaping step
        // matches the name exactly.
        const bool found = xml.selectNodes("image", XmlReshape::CutNodes, {.ignoreCase = true});
        EXPECT_EQ(xml.lines, c.lines);
        // found is true exactly when reshaping leaves lines, since any node that is kept is then
        // located.
        EXPECT_EQ(found, !c.lines.isEmpty());
    }
}

TEST(LineXmlReshape, CutNodesAnswerReadsItems) {
    LineXmlDocument xml;
    // A one-line service answer is cut down to its image node and then read like any node in line
    // form.
    xml.assignLines(lines({"<rsp stat=\"ok\"><image><hash>ab</hash><deletehash>cd</deletehash>"
                           "<title/><link><![CDATA[http://i/ab.png]]></link></image></rsp>"}));
    ASSERT_TRUE(xml.selectNodes("image", XmlReshape::CutNodes, {.ignoreCase = true, .firstNodeOnly = true}));
    ASSERT_EQ(xml.nodeCount, 1);
    xml.selectNode(1);
    EXPECT_EQ(xml.item("hash"), "ab");
    EXPECT_EQ(xml.item("deletehash"), "cd");
    EXPECT_EQ(xml.item("link"), "http://i/ab.png");
    // The self-closing title becomes a tag named with its slash, so hasItem finds it under that
    // name while the plain name has no value.
    EXPECT_TRUE(xml.hasItem("title/"));
    EXPECT_EQ(xml.item("title"), QString());
}

TEST(LineXmlReshape, ItemLinesLineByLine) {
    struct Case {
        const char *name;
        QStringList input;
        QStringList lines;
    };
    // ItemLines splits each line holding a whole node into opening, child and closing lines; text
    // outside tags is dropped, a child without a closing tag or with an unended CDATA gets an
    // empty value, and lines that do not hold a whole node are removed.
    const Case cases[] = {
        {"one node per line",
         lines({"<list>", "<n><a>1</a><b><![CDATA[two]]></b></n>", "<n><a>3</a></n>", "</list>"}),
         lines({"<n>", "<a>1</a>", "<b>two</b>", "</n>", "<n>", "<a>3</a>", "</n>"})},
        {"self-closing child", lines({"<n><t/><a>1</a></n>"}),
         lines({"<n>", "<t/></t/>", "<a>1</a>", "</n>"})},
        {"text after the last tag", lines({"<n><a>1</a>tail</n>"}), lines({"<n>", "<a>1</a>", "</n>"})},
        {"child without closing tag", lines({"<n><a>val</n>"}), lines({"<n>", "<a></a>", "</n>"})},
        {"CDATA without end", lines({"<n><a><![CDATA[val</n>"}), lines({"<n>", "<a></a>", "</n>"})},
        {"a node spanning several lines is dropped", lines({"<n>", "<a>1</a>", "</n>"}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineXmlDocument xml;
        xml.assignLines(c.input);
        const bool found = xml.selectNodes("n", XmlReshape::ItemLines, {});
        EXPECT_EQ(xml.lines, c.lines);
        EXPECT_EQ(found, !c.lines.isEmpty());
        if (c.lines.isEmpty()) {
            // When every line is dropped there is nothing to locate, so the node count stays 0.
            EXPECT_EQ(xml.nodeCount, 0);
        }
    }
}

TEST(LineXmlReshape, UnterminatedTagsEnd) {
    // A "<" with no ">" after it ends the line's items; text before a ">" counts as a tag.
    struct Case {
        const char *line;
        QStringList itemLines;
        QStringList cutNodes;
    };
    // The two modes differ only for a stray greater-than inside the node: ItemLines keeps x>y as a
    // tag with an empty value, while CutNodes keeps only x>.
    const Case cases[] = {
        {"<n><a>1</a><b</n>", lines({"<n>", "<a>1</a>", "</n>"}), lines({"<n>", "<a>1</a>", "</n>"})},
        {"<n><<<<<<</n>", lines({"<n>", "</n>"}), lines({"<n>", "</n>"})},
        {"<n>x>y<</n>", lines({"<n>", "x>y</>", "</n>"}), lines({"<n>", "x></>", "</n>"})},
        {"<n>><a>1</a></n>", lines({"<n>", "></>", "<a>1</a>", "</n>"}),
         lines({"<n>", "></>", "<a>1</a>", "</n>"})},
        {"<n><></n>", lines({"<n>", "<></>", "</n>"}), lines({"<n>", "<></>", "</n>"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Each mode runs on a fresh document because reshaping replaces the lines.
        for (XmlReshape mode : {XmlReshape::ItemLines, XmlReshape::CutNodes}) {
            LineXmlDocument xml;
            xml.assignLines({QString::fromUtf8(c.line)});
            EXPECT_TRUE(xml.selectNodes("n", mode, {}));
            EXPECT_EQ(xml.lines, mode == XmlReshape::ItemLines ? c.itemLines : c.cutNodes);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Writing

TEST(LineXmlWrite, LinesAndReadBack) {
    LineXmlDocument xml;
    // This leftover line shows that startDocument drops any lines already held.
    xml.lines.append("left over");
    xml.startDocument();
    xml.writeOpenNode("settings");
    xml.writeComment("written by us");
    xml.writeItem("sSize", "0");
    xml.writeItem("sNameBox", "$date ~ capture", "the name");
    // Sub-nodes are indented by two spaces and items by four whatever the nesting, and a comment
    // argument is appended as a trailing line comment.
    xml.writeOpenSubNode("a", "note");
    // The fourth argument wraps the value in CDATA; writeBooleanItem writes 1 or 0, and with its
    // own flag set the 0 is wrapped too.
    xml.writeItem("k", "v", {}, true);
    xml.writeBooleanItem("on", true);
    xml.writeBooleanItem("off", false, "c", true);
    xml.writeCloseSubNode("a");
    xml.writeCloseNode("settings");
    EXPECT_EQ(xml.lines, lines({"<settings>", "// written by us", "    <sSize>0</sSize>",
                                "    <sNameBox>$date ~ capture</sNameBox> // the name", "  <a> // note",
                                "    <k><![CDATA[v]]></k>", "    <on>1</on>",
                                "    <off><![CDATA[0]]></off> // c", "  </a>", "</settings>"}));

    // Reading back removes the CDATA markers, and a wrapped 0 still reads false while the item
    // exists.
    ASSERT_TRUE(xml.selectNodes("settings", XmlReshape::None,
                                {.wholeLineMarkers = true, .ignoreCase = true, .firstNodeOnly = true}));
    xml.selectNode(1);
    EXPECT_EQ(xml.item("sNameBox"), "$date ~ capture");
    EXPECT_EQ(xml.item("k"), "v");
    EXPECT_TRUE(xml.itemAsBoolean("on"));
    EXPECT_FALSE(xml.itemAsBoolean("off"));
    EXPECT_TRUE(xml.hasItem("off"));
    // The sub-node's markers are indented, so they are found here with whole-line markers off.
    ASSERT_TRUE(xml.selectNodes("a", XmlReshape::None, {}));
    xml.selectNode(1);
    EXPECT_EQ(xml.item("k"), "v");
}

TEST(LineXmlWrite, BytesPerEncoding) {
    LineXmlDocument xml;
    xml.writeOpenNode("s");
    xml.writeItem("n", QString::fromUtf8("\xc3\xa9"));
    xml.writeCloseNode("s");
    const QByteArray utf8Body = "<s>\r\n    <n>\xc3\xa9</n>\r\n</s>\r\n";
    // Every line, the last included, ends in CR LF, and only the UTF-8 and UTF-16 outputs begin
    // with a byte-order mark.
    EXPECT_EQ(xml.toBytes(), utf8Body) << "never loaded: local 8-bit code page (UTF-8 here), no BOM";
    EXPECT_EQ(xml.toBytes(TextEncoding::Local8Bit), utf8Body);
    EXPECT_EQ(xml.toBytes(TextEncoding::Utf8), "\xEF\xBB\xBF" + utf8Body);
    const QByteArray utf16 = xml.toBytes(TextEncoding::Utf16LE);
    EXPECT_TRUE(utf16.startsWith("\xFF\xFE"));
    // The bytes after the 2-byte mark are read back as UTF-16 code units and compared with the
    // text.
    EXPECT_EQ(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData() + 2), (utf16.size() - 2) / 2),
        QString::fromUtf8(utf8Body));
    // In big-endian form the zero high byte comes before the less-than sign.
    EXPECT_EQ(xml.toBytes(TextEncoding::Utf16BE).left(4), QByteArray("\xFE\xFF\0<", 4));

    xml.startDocument();
    // After startDocument there are no lines and so no bytes; a single empty line still gives a CR
    // LF.
    EXPECT_EQ(xml.toBytes(), QByteArray());
    xml.lines.append(QString());
    EXPECT_EQ(xml.toBytes(), "\r\n");
}

TEST(LineXmlWrite, SaveUsesLoadedEncoding) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.xml");
    const QString out = dir.filePath("out.xml");
    // The input is UTF-16LE with a byte-order mark and a lone LF, and the save writes it back in
    // the same encoding with CR LF.
    writeFile(in, QByteArray("\xFF\xFE<\0s\0>\0\n\0", 10));
    LineXmlDocument xml;
    xml.loadFromFile(in);
    xml.save(out);
    EXPECT_EQ(readFile(out), QByteArray("\xFF\xFE<\0s\0>\0\r\0\n\0", 12));
    // The saved file must not be readable by its group or by others.
    EXPECT_EQ(QFile::permissions(out) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // An explicit encoding passed to save is used instead of the loaded one.
    xml.save(out, TextEncoding::Local8Bit);
    EXPECT_EQ(readFile(out), "<s>\r\n");
    // A target in a folder that does not exist makes save throw FileError.
    EXPECT_THROW(xml.save(dir.filePath("no/such/folder/x.xml")), FileError);
}

// ---------------------------------------------------------------------------------------------------------
// Loading

TEST(LineXmlLoad, FileEncodingsAndLineBreaks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString expectedText = QString::fromUtf8("<s>\n    <n>\xc3\xa9\xe2\x82\xac</n>\n</s>");
    const QStringList expected = lines({"<s>", "    <n>\xc3\xa9\xe2\x82\xac</n>", "</s>"});
    struct Case {
        const char *name;
        QByteArray bytes;
        TextEncoding saved;
    };
    QString crText = expectedText;
    crText.replace(u'\n', u'\r');
    // The raw UTF-16 code units of the text, taken in host byte order, follow the little-endian
    // mark in the first case.
    const QByteArray utf16 =
        QByteArray(reinterpret_cast<const char *>(expectedText.utf16()), expectedText.size() * 2);
    // The same text is stored in three forms, and each must load to the same lines; toBytes
    // without an argument must then equal toBytes in the encoding the file was read with.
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
        writeFile(path, c.bytes);
        LineXmlDocument xml;
        xml.loadFromFile(path);
        EXPECT_EQ(xml.lines, expected);
        EXPECT_EQ(xml.toBytes(), xml.toBytes(c.saved));
        ASSERT_TRUE(xml.selectNodes("s", XmlReshape::None,
                                    {.wholeLineMarkers = true, .ignoreCase = true, .firstNodeOnly = true}));
        xml.selectNode(1);
        EXPECT_EQ(xml.item("n"), QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    }
}

// Loading and saving give back the bytes read, also those the 8-bit encoding (UTF-8) cannot decode; text that
// decodes is read as UTF-8.
TEST(LineXmlLoad, UndecodableBytesAreKeptForSaving) {
    // Each byte sequence is wrapped in a one-line node; valid sequences must decode exactly as
    // fromUtf8 does, while every invalid form must still load without replacement characters and
    // save back byte for byte.
    const struct {
        const char *name;
        QByteArray bytes;
        bool wellFormed;
    } cases[] = {
        {"two, three and four byte forms", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"a Latin-1 byte", "b\xE9la", false},
        {"a lone continuation byte",
         "a\x80"
         "b",
         false},
        {"an overlong form", "\xC0\xAF", false},
        {"an encoded surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a sequence cut at the end", "x\xE2\x82", false},
        {"a sequence cut by a valid one", "\xE2\xC3\xA9", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = "<v>" + c.bytes + "</v>\r\n";
        QTemporaryDir dir;
        writeFile(dir.filePath("in.xml"), file);
        LineXmlDocument xml;
        xml.loadFromFile(dir.filePath("in.xml"));
        ASSERT_EQ(xml.lines.size(), 1);
        // No replacement character may appear, even for invalid input, which is what lets the
        // original bytes be written back.
        EXPECT_EQ(xml.lines[0].contains(QChar::ReplacementCharacter), false);
        if (c.wellFormed) {
            EXPECT_EQ(xml.lines[0], QString::fromUtf8(file).trimmed());
        }
        EXPECT_EQ(xml.toBytes(), file);
    }
}

TEST(LineXmlLoad, MissingFileThrows) {
    QTemporaryDir dir;
    LineXmlDocument xml;
    xml.assignLines(lines({"kept"}));
    // A failed load throws FileError and leaves the lines that were there before.
    EXPECT_THROW(xml.loadFromFile(dir.filePath("missing.xml")), FileError);
    EXPECT_EQ(xml.lines, lines({"kept"}));
    // A folder path fails in the same way as a missing file.
    EXPECT_THROW(xml.loadFromFile(dir.path()), FileError) << "a folder cannot be read as a file";
}

TEST(LineXmlLoad, Streams) {
    QByteArray bytes("<s>\r\n<n>1</n>\r\n</s>\r\n");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The buffer is left at its end, so the expected lines show that the load reads from the
    // start.
    buffer.seek(buffer.size());
    LineXmlDocument xml;
    xml.loadFromStream(buffer);
    EXPECT_EQ(xml.lines, lines({"<s>", "<n>1</n>", "</s>"})) << "the stream is rewound first";

    // A given encoding decodes and skips its own byte-order mark; it is then used for saving.
    QByteArray utf16("\xFE\xFF\0a\0\n\0b", 8);
    QBuffer utf16Buffer(&utf16);
    ASSERT_TRUE(utf16Buffer.open(QIODevice::ReadOnly));
    // Given Utf16BE, the mark is skipped rather than kept as a character, and later saves without
    // an argument use that encoding.
    xml.loadFromStream(utf16Buffer, TextEncoding::Utf16BE);
    EXPECT_EQ(xml.lines, lines({"a", "b"}));
    EXPECT_TRUE(xml.toBytes().startsWith("\xFE\xFF"));

    // Errors leave an empty document.
    QBuffer closed;
    // The unopened buffer cannot be read; this load does not throw, and the document is left with
    // no lines.
    xml.loadFromStream(closed);
    EXPECT_TRUE(xml.lines.isEmpty());
}

TEST(LineXmlLoad, clear) {
    LineXmlDocument xml;
    xml.assignLines(lines({"<s>", "</s>"}));
    ASSERT_TRUE(xml.selectNodes("s", XmlReshape::None, {}));
    // clear empties both the lines and the node locations, so a later selectNodes fails as it
    // would on an empty document.
    xml.clear();
    EXPECT_TRUE(xml.lines.isEmpty());
    EXPECT_EQ(xml.nodeCount, 0);
    EXPECT_TRUE(xml.nodeStartLines.isEmpty());
    EXPECT_TRUE(xml.nodeEndLines.isEmpty());
    EXPECT_FALSE(xml.selectNodes("s", XmlReshape::None, {}));
}

// ---------------------------------------------------------------------------------------------------------

TEST(LineXmlReadItem, ReadsTheOnlyNode) {
    struct Case {
        const char *name;
        const char *text;
        const char *node;
        XmlReshape mode;
        const char *value;
    };
    // readXmlItem reads one tag from the first node of a text in the given mode; the text may mix
    // CR LF and LF breaks, the node name matches in any case, and any node that cannot be located
    // whole gives an empty string.
    const Case cases[] = {
        {"service answer", "<rsp><image><hash>ab</hash><title/></image></rsp>", "image", XmlReshape::CutNodes,
         "ab"},
        {"line form, node in any case", "<Upload>\r\n  <hash>cd</hash>\n</upload>", "upload",
         XmlReshape::None, "cd"},
        {"several nodes: the first", "<u>\n<hash>1</hash>\n</u>\n<u>\n<hash>2</hash>\n</u>", "u",
         XmlReshape::None, "1"},
        {"no node", "<rsp><error>bad</error></rsp>", "image", XmlReshape::CutNodes, ""},
        {"opening without closing", "<u>\n<hash>1</hash>\n", "u", XmlReshape::None, ""},
        {"closing without opening", "<hash>1</hash>\n</u>", "u", XmlReshape::None, ""},
        {"empty text", "", "u", XmlReshape::ItemLines, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the text and the expected value are decoded from UTF-8, so an empty value compares
        // equal to an empty QString.
        EXPECT_EQ(readXmlItem(QString::fromUtf8(c.text), "hash", c.node, c.mode), QString::fromUtf8(c.value));
    }
}
