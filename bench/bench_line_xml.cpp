/*
 * Times LineXmlDocument on upload logs and service answers of 1,000, 10,000 and 100,000 records.
 * writeLog builds a log through startDocument, writeOpenNode, writeItem and writeCloseNode.
 * BM_ReadLog turns it into UTF-8 bytes once, outside the timed loop, then on each iteration loads
 * them from a QBuffer, selects the LVItem nodes and reads every item of every record. BM_WriteLog
 * times building and serialising the log. BM_ReshapeGoogle times selectNodes in cut mode on a
 * single line of nested nodes. A wrong node count stops a run with an error, so a broken parse is
 * never timed as a fast one.
 */
#include "xml/LineXmlDocument.h"

#include <QBuffer>
#include <QByteArray>
#include <benchmark/benchmark.h>

namespace {

// BM_ReadLog reads exactly these names from each record; they must stay in step with the five
// writeItem calls in writeLog.
const char *const kItems[] = {"Date", "File", "Link", "Thumb", "Delete"};

// An upload log of the given number of records, as the history writes it.
void writeLog(LineXmlDocument &xml, int records) {
    xml.startDocument();
    for (int k = 0; k < records; ++k) {
        xml.writeOpenNode(QStringLiteral("LVItem"));
        // k % 60 keeps the seconds within 0 to 59, and arg does not pad them, so k = 61 gives
        // "12:34:1".
        xml.writeItem(QStringLiteral("Date"), QStringLiteral("2024-05-06 12:34:%1").arg(k % 60));
        xml.writeItem(QStringLiteral("File"), QStringLiteral("capture %1.png").arg(k));
        xml.writeItem(QStringLiteral("Link"), QStringLiteral("http://i.example/abc%1.png").arg(k));
        xml.writeItem(QStringLiteral("Thumb"), QStringLiteral("http://i.example/abc%1s.png").arg(k));
        xml.writeItem(QStringLiteral("Delete"), QStringLiteral("http://example/delete/%1").arg(k));
        xml.writeCloseNode(QStringLiteral("LVItem"));
    }
}

// Load from a stream, locate the records and read every item of every record.
void BM_ReadLog(benchmark::State &state) {
    const int records = int(state.range(0));
    LineXmlDocument writer;
    writeLog(writer, records);
    // The bytes are made once, so the timed loop covers only loading and reading.
    QByteArray bytes = writer.toBytes(TextEncoding::Utf8);
    // The names are turned into QStrings here so the inner loop does not build them again on every
    // read.
    QList<QString> items;
    for (const char *item : kItems)
        items.append(QString::fromLatin1(item));

    for (auto _ : state) {
        // A fresh buffer on each iteration starts reading at position 0; QBuffer takes a pointer,
        // which is why bytes is not const.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        LineXmlDocument xml;
        xml.loadFromStream(buffer);
        // Finding the nodes is not enough: the count must equal the number of records written, or
        // the run stops.
        if (!xml.selectNodes(QStringLiteral("LVItem"), XmlReshape::None, {.ignoreCase = true}) ||
            xml.nodeCount != records) {
            state.SkipWithError("records not found");
            break;
        }
        qsizetype total = 0;
        // selectNode is called with 1 to nodeCount, one-based, as this loop counts.
        for (int k = 1; k <= xml.nodeCount; ++k) {
            xml.selectNode(k);
            for (const QString &item : items)
                total += xml.item(item).size();
        }
        // Summing the item lengths gives the reads a result to keep, so they are not optimised
        // away.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * records);
    // Each iteration counts the whole serialised log as bytes processed.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel("items = records");
}
BENCHMARK(BM_ReadLog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Build the same log with the writing calls and turn it into bytes.
void BM_WriteLog(benchmark::State &state) {
    const int records = int(state.range(0));
    for (auto _ : state) {
        LineXmlDocument xml;
        writeLog(xml, records);
        benchmark::DoNotOptimize(xml.toBytes(TextEncoding::Utf8));
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetLabel("items = records");
}
BENCHMARK(BM_WriteLog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A service answer of many one-line nodes, reshaped by the cut mode.
void BM_ReshapeGoogle(benchmark::State &state) {
    const int nodes = int(state.range(0));
    QString text = QStringLiteral("<rsp>");
    for (int k = 0; k < nodes; ++k)
        text += QStringLiteral("<image><hash>h%1</hash><title/><link><![CDATA[http://i/%1.png]]></link>"
                               "<links><x>1</x></links></image>")
                    .arg(k);
    text += QStringLiteral("</rsp>");
    // All the nodes sit in one list element, a single line, so selectNodes must find them inside
    // it.
    const QStringList lines{text};
    for (auto _ : state) {
        LineXmlDocument xml;
        xml.assignLines(lines);
        // Only nodeCount is checked afterwards; the value returned by selectNodes is ignored here.
        xml.selectNodes(QStringLiteral("image"), XmlReshape::CutNodes, {.ignoreCase = true});
        if (xml.nodeCount != nodes) {
            state.SkipWithError("nodes not found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * nodes);
    state.SetLabel("items = nodes");
}
BENCHMARK(BM_ReshapeGoogle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
