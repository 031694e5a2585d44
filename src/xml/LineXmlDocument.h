// Reads and writes the line-oriented XML of settings.xml and of the image service's answers.
#pragma once

#include "text/TextEncoding.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How selectNodes reshapes the document before it looks for nodes; a reshaped document replaces the lines.
enum class XmlReshape {
    None = 0,      // the lines as they are
    ItemLines = 1, // each line holding both tags becomes one line per item, line by line
    CutNodes = 2,  // the nodes are cut out of the whole text, then one line per item
};

// How selectNodes recognises the opening and closing lines of a node.
struct NodeSelectionOptions {
    // The first line holding the opening tag and the first holding the closing tag are the markers, and only
    // lines equal to them open and close a node. Otherwise every line holding a tag is an opening or closing
    // line.
    bool wholeLineMarkers = false;
    // Tags and lines are compared in lower case.
    bool ignoreCase = false;
    // Only the first node is selected: at least one opening and one closing line suffice, however many
    // follow.
    bool firstNodeOnly = false;
};

// Reader and writer of our line-oriented XML dialect: a document is a list of lines, a node is the stretch
// between an opening-tag line and a closing-tag line, an item is one line inside a node with its value
// between an opening and a closing tag. Not a general XML parser: no attributes, no entities, no escaping.
class LineXmlDocument {
public:
    QStringList lines;             // the document; line indexes are 0-based
    qint32 nodeCount = 0;          // nodes found by the last selectNodes
    QList<quint32> nodeStartLines; // opening line of node k at k-1
    QList<qint32> nodeEndLines;    // closing line of node k at k-1; 0 when none followed
    qint32 nodeStart = 0;          // current node, set by selectNode
    qint32 nodeEnd = 0;

    // Loading. loadFromFile throws FileError on open or read errors; loadFromStream swallows them. Bytes
    // the encoding cannot decode are kept (see textenc::decodeKeepingBytes), so saving writes them back.
    void loadFromFile(const QString &path);
    void loadFromStream(QIODevice &device, std::optional<TextEncoding> encoding = std::nullopt);
    void assignLines(const QStringList &documentLines);
    void clear();

    // Reading. selectNodes finds the nodes of a name; it is false for an empty document, for a missing marker
    // line and when the opening lines are not as many as the closing lines. selectNode makes
    // node 1..nodeCount the current one, whose items the lookups below read.
    bool selectNodes(const QString &name, XmlReshape reshape, NodeSelectionOptions options);
    void selectNode(int node);
    bool hasItem(const QString &name) const;
    QString item(const QString &name) const;
    QString itemExactCase(const QString &name) const;
    bool itemAsBoolean(const QString &name) const;
    qint32 itemAsInteger(const QString &name) const;
    qint64 itemAsInteger64(const QString &name) const;
    qint32 itemAsIntegerExactCase(const QString &name) const;
    qint64 itemAsInteger64ExactCase(const QString &name) const;
    QString nodeText(int node) const;

    // Writing: each call appends one line.
    void startDocument();
    void writeOpenNode(const QString &name, const QString &comment = {});
    void writeOpenSubNode(const QString &name, const QString &comment = {});
    void writeItem(const QString &name, const QString &value, const QString &comment = {},
                   bool wrapInCData = false);
    void writeBooleanItem(const QString &name, bool value, const QString &comment = {},
                          bool wrapInCData = false);
    void writeComment(const QString &comment);
    void writeCloseSubNode(const QString &name);
    void writeCloseNode(const QString &name);
    // Writes every line followed by CR LF. Without an encoding, the one the document was last loaded with.
    // The file is replaced atomically and readable by its owner only. Throws FileError.
    void save(const QString &path, std::optional<TextEncoding> encoding = std::nullopt) const;
    // The bytes save would write.
    QByteArray toBytes(std::optional<TextEncoding> encoding = std::nullopt) const;

private:
    TextEncoding m_encoding = TextEncoding::Local8Bit;
};

// Reads one item of the only node of that name in a text; empty unless exactly one node is found.
QString readXmlItem(const QString &text, const QString &item, const QString &node, XmlReshape reshape);
