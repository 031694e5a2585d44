// Feeds arbitrary bytes through the XML reader: loading, locating nodes in every mode, reading items.
#include "xml/LineXmlDocument.h"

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
    const XmlReshape mode = XmlReshape(control % 3);
    NodeSelectionOptions options;
    options.wholeLineMarkers = control & 0x04;
    options.ignoreCase = control & 0x08;
    options.firstNodeOnly = control & 0x10;
    static const QString kNodes[] = {QStringLiteral("n"), QStringLiteral("image"), QStringLiteral("LVItem"),
                                     QString()};
    const QString node = kNodes[(control >> 5) & 0x03];
    static const QString kItems[] = {QStringLiteral("a"), QStringLiteral("hash"),
                                     QStringLiteral("N"), QStringLiteral("/a"),
                                     QString(),           QStringLiteral("![CDATA[")};
    const bool explicitEncoding = control & 0x80;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineXmlDocument xml;
    if (explicitEncoding)
        xml.loadFromStream(buffer, TextEncoding::Utf16LE);
    else
        xml.loadFromStream(buffer);
    const QString text = xml.lines.join(QLatin1Char('\n'));

    xml.selectNodes(node, mode, options);
    // Node numbers around and beyond the valid range, also after a count mismatch.
    for (int k = -1; k <= xml.nodeCount + 1 && k <= 64; ++k) {
        xml.selectNode(k);
        for (const QString &item : kItems) {
            (void)xml.hasItem(item);
            (void)xml.item(item);
            (void)xml.itemExactCase(item);
            (void)xml.itemAsBoolean(item);
            (void)xml.itemAsInteger(item);
            (void)xml.itemAsInteger64(item);
            (void)xml.itemAsIntegerExactCase(item);
            (void)xml.itemAsInteger64ExactCase(item);
        }
        (void)xml.nodeText(k);
    }
    (void)xml.toBytes();

    for (const QString &item : kItems)
        (void)readXmlItem(text, item, node, mode);
    return 0;
}
