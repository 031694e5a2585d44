#pragma once

#include "platform/TextEncoding.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reshaping modes of selectNodes.
enum class XmlReshape {
    None = 0,      // no reshaping
    ItemLines = 1, // one line per item, line by line
    CutNodes = 2,  // cut the nodes out of the whole text, then one line per item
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
    void loadFromFile(const QString &tf);
    void loadFromStream(QIODevice &st, std::optional<TextEncoding> encoding = std::nullopt);
    void assignLines(const QStringList &ts);
    void clear();

    // Reading.
    bool selectNodes(const QString &it, XmlReshape mode, bool strictNodes, bool ignoreCase, bool uniqueNode);
    void selectNode(int itm);
    void closeNode() {}
    bool hasItem(const QString &it) const;
    QString item(const QString &it) const;
    QString itemExactCase(const QString &it) const;
    bool itemBool(const QString &it) const;
    qint32 itemInt(const QString &it) const;
    qint64 itemInt64(const QString &it) const;
    qint32 itemIntExactCase(const QString &it) const;
    qint64 itemInt64ExactCase(const QString &it) const;
    QString nodeText(int node) const;

    // Writing: each call appends one line.
    void startDocument();
    void writeOpenNode(const QString &node, const QString &comment = {});
    void writeOpenSubNode(const QString &node, const QString &comment = {});
    void writeItem(const QString &child, const QString &xmldata, const QString &comment = {},
                   bool includeCData = false);
    void writeBoolItem(const QString &child, bool xmldata, const QString &comment = {},
                       bool includeCData = false);
    void writeComment(const QString &comment);
    void writeCloseSubNode(const QString &node);
    void writeCloseNode(const QString &node);
    // Writes every line followed by CR LF. Without an encoding, the one the document was last loaded with.
    // The file is replaced atomically and readable by its owner only. Throws FileError.
    void save(const QString &fl, std::optional<TextEncoding> encoding = std::nullopt) const;
    // The bytes save would write.
    QByteArray toBytes(std::optional<TextEncoding> encoding = std::nullopt) const;

private:
    TextEncoding m_encoding = TextEncoding::Local8Bit;
};

// Reads one item of the only node of that name in a text; empty unless exactly one node is found.
QString readXmlItem(const QString &text, const QString &item, const QString &node, XmlReshape mode);
