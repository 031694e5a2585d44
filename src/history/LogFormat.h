// Writes and reads the bytes of SendLog.log, the file of the upload history.
#pragma once

#include "history/LogRecord.h"

#include <QByteArray>
#include <QList>

// The log file's text: seven lines a record ("<LVItem>", one field line per column, "</LVItem>"), each line
// ending in CR LF, in the system's 8-bit encoding without a byte-order mark, values written as they are.

QByteArray logRecordBytes(const LogRecord &record);
QByteArray logBytes(const QList<LogRecord> &records);

struct LogContents {
    QList<LogRecord> records;
    // False when some bytes could not be decoded or the record lines did not pair up: the file holds
    // more than the records read from it.
    bool intact = true;
};

// Reads a log file's bytes. A byte-order mark selects UTF-8 or UTF-16, otherwise the 8-bit encoding is used.
// A record opens at a line containing "<LVItem>" and closes at the next line containing "</LVItem>", both in
// any case; a record whose closing line is missing before the next opening line is left out. In each record a
// field's value is taken from the first line that holds its opening tag in any case; "<![CDATA[" and "]]>"
// are removed from that line and the value lies between the tags written exactly as the column caption. A
// missing field is empty.
LogContents parseLog(const QByteArray &bytes);
