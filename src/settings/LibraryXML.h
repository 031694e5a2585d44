#pragma once

#include "TextEncoding.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reshaping modes of SetMainNode.
enum XML2Modes {
    xmNormal_ = 0, // no reshaping
    xmTT_ = 1,     // one line per item, line by line
    xmGoogle_ = 2, // cut the nodes out of the whole text, then one line per item
};

// Reader and writer of our line-oriented XML dialect: a document is a list of lines, a node is the stretch
// between an opening-tag line and a closing-tag line, an item is one line inside a node with its value
// between an opening and a closing tag. Not a general XML parser: no attributes, no entities, no escaping.
class TLibXML {
public:
    QStringList Data;             // the document; line indexes are 0-based
    qint32 Nodes = 0;             // nodes found by the last SetMainNode
    QList<quint32> NodeLocsStart; // opening line of node k at k-1
    QList<qint32> NodeLocsEnd;    // closing line of node k at k-1; 0 when none followed
    qint32 NodeStart = 0;         // current node, set by LoadNode
    qint32 NodeEnd = 0;

    // Loading. LoadFromFile throws FileError on open or read errors; LoadFromStream swallows them.
    void LoadFromFile(const QString &tf);
    void LoadFromStream(QIODevice &st, std::optional<TextEncoding> Encoding = std::nullopt);
    void AssignTS(const QStringList &ts);
    void ClearData();

    // Reading.
    bool SetMainNode(const QString &it, XML2Modes Mode, bool StrictNodes, bool IgnoreCase, bool UniqueNode);
    void LoadNode(int itm);
    void CloseNode() {}
    bool ItemExists(const QString &it) const;
    QString GetItem(const QString &it) const;
    QString GetItemCase(const QString &it) const;
    bool GetItemBool(const QString &it) const;
    qint32 GetItemInt(const QString &it) const;
    qint64 GetItemInt64(const QString &it) const;
    qint32 GetItemIntCase(const QString &it) const;
    qint64 GetItemInt64Case(const QString &it) const;
    QString GetNodeData(int node) const;

    // Writing: each call appends one line.
    void WNew();
    void WOpenNode(const QString &node, const QString &comment = {});
    void WOpenSubNode(const QString &node, const QString &comment = {});
    void WAddChild(const QString &child, const QString &xmldata, const QString &comment = {},
                   bool IncludeCData = false);
    void WAddChildBool(const QString &child, bool xmldata, const QString &comment = {},
                       bool IncludeCData = false);
    void WAddComment(const QString &comment);
    void WCloseSubNode(const QString &node);
    void WCloseNode(const QString &node);
    // Writes every line followed by CR LF. Without an encoding, the one the document was last loaded with.
    // The file is replaced atomically and readable by its owner only. Throws FileError.
    void WSave(const QString &fl, std::optional<TextEncoding> Encoding = std::nullopt) const;
    // The bytes WSave would write.
    QByteArray WBytes(std::optional<TextEncoding> Encoding = std::nullopt) const;

private:
    TextEncoding fEncoding = TextEncoding::Local8Bit;
};

// Reads one item of the only node of that name in a text; empty unless exactly one node is found.
QString GetXMLItem(const QString &text, const QString &item, const QString &node, XML2Modes mode);
