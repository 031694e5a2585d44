#include "history/LogMerge.h"

#include <QHash>
#include <optional>

namespace {

// What tells records apart: everything but the comment, which either side may edit.
QString identity(const LogRecord &record) {
    return record.date + u'\n' + record.fileName + u'\n' + record.url + u'\n' + record.deleteUrl;
}

// The records of a list by identity, with their comments; each is taken once, in list order.
class RecordPool {
public:
    explicit RecordPool(const QList<LogRecord> &records) {
        for (const LogRecord &record : records)
            m_comments[identity(record)].append(record.comment);
    }

    std::optional<QString> take(const QString &id) {
        const auto it = m_comments.find(id);
        if (it == m_comments.end() || it->isEmpty())
            return std::nullopt;
        return it->takeFirst();
    }

private:
    QHash<QString, QList<QString>> m_comments;
};

} // namespace

QList<LogRecord> mergeLogRecords(const QList<LogRecord> &base, const QList<LogRecord> &ours,
                                 const QList<LogRecord> &theirs, bool theirsWhole) {
    RecordPool baseLeft(base);
    RecordPool theirsLeft(theirs);
    QList<LogRecord> merged;
    QList<LogRecord> oursAdded;
    merged.reserve(ours.size() + theirs.size());
    for (const LogRecord &record : ours) {
        const QString id = identity(record);
        const std::optional<QString> baseComment = baseLeft.take(id);
        if (!baseComment) {
            oursAdded.append(record);
            continue;
        }
        const std::optional<QString> theirComment = theirsLeft.take(id);
        if (!theirComment && theirsWhole)
            continue; // the other process removed it
        merged.append(record);
        if (theirComment && record.comment == *baseComment)
            merged.last().comment = *theirComment;
    }
    RecordPool known(base);
    for (const LogRecord &record : theirs) {
        if (!known.take(identity(record)))
            merged.append(record);
    }
    merged.append(oursAdded);
    return merged;
}
