// Feeds arbitrary bytes through the XML reader: loading, locating nodes in every mode, reading items.
#include "LibraryXML.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the mode, the flags, the node name and the encoding; the rest is the document.
    const uint8_t control = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const XML2Modes mode = XML2Modes(control % 3);
    const bool strict = control & 0x04;
    const bool ignoreCase = control & 0x08;
    const bool unique = control & 0x10;
    static const QString kNodes[] = {QStringLiteral("n"), QStringLiteral("image"), QStringLiteral("LVItem"),
                                     QString()};
    const QString node = kNodes[(control >> 5) & 0x03];
    static const QString kItems[] = {QStringLiteral("a"), QStringLiteral("hash"),
                                     QStringLiteral("N"), QStringLiteral("/a"),
                                     QString(),           QStringLiteral("![CDATA[")};
    const bool explicitEncoding = control & 0x80;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TLibXML xml;
    if (explicitEncoding)
        xml.LoadFromStream(buffer, TextEncoding::Utf16LE);
    else
        xml.LoadFromStream(buffer);
    const QString text = xml.Data.join(QLatin1Char('\n'));

    xml.SetMainNode(node, mode, strict, ignoreCase, unique);
    // Node numbers around and beyond the valid range, also after a count mismatch.
    for (int k = -1; k <= xml.Nodes + 1 && k <= 64; ++k) {
        xml.LoadNode(k);
        for (const QString &item : kItems) {
            (void)xml.ItemExists(item);
            (void)xml.GetItem(item);
            (void)xml.GetItemCase(item);
            (void)xml.GetItemBool(item);
            (void)xml.GetItemInt(item);
            (void)xml.GetItemInt64(item);
            (void)xml.GetItemIntCase(item);
            (void)xml.GetItemInt64Case(item);
        }
        (void)xml.GetNodeData(k);
        xml.CloseNode();
    }
    (void)xml.WBytes();

    for (const QString &item : kItems)
        (void)GetXMLItem(text, item, node, mode);
    return 0;
}
