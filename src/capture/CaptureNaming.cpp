#include "CaptureNaming.h"

#include "Prompter.h"
#include "xSettings.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

namespace {

const QString kDateVariable = QStringLiteral("$date");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd - hh.mm.ss");
const QString kPlayerTitle = QStringLiteral(" - Media Player Classic");

// Window titles of video players end in the file's name; these extensions are dropped from capture names.
const char *const kVideoExtensions[] = {".avi", ".mpg", ".mkv", ".ogm",  ".mp4",
                                        ".mov", ".vob", ".wmv", ".divx", ".rmvb"};

void RemoveRepeatedly(QString &name, const QString &piece) {
    for (qsizetype at; (at = name.indexOf(piece, 0, Qt::CaseInsensitive)) >= 0;)
        name.remove(at, piece.size());
}

QString CounterSuffix(int counter) {
    return QStringLiteral(" ~ %1").arg(counter, 5, 10, QLatin1Char('0'));
}

enum class WriteResult { Written, Taken, Failed };

// Creates the file exclusively, so a file that appeared since the name was chosen is never overwritten.
WriteResult WriteNewFile(const QString &path, const QByteArray &bytes, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFile::exists(path))
            return WriteResult::Taken;
        error = file.errorString();
        return WriteResult::Failed;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        file.close();
        file.remove(); // a half-written capture is of no use to anyone
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

} // namespace

TCaptureNamer::TCaptureNamer(Clock clock) : fClock(std::move(clock)) {}

QString TCaptureNamer::CleanName(const QString &pattern, const QDateTime &now) {
    QString name = pattern;
    const qsizetype at = name.indexOf(kDateVariable);
    if (at >= 0)
        name.replace(at, kDateVariable.size(), QLocale::c().toString(now, kDateFormat));
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.remove(c);
    for (const char *extension : kVideoExtensions)
        RemoveRepeatedly(name, QLatin1String(extension));
    if (name.size() > kPlayerTitle.size()) {
        const qsizetype title = name.indexOf(kPlayerTitle);
        if (title >= 0)
            name.remove(title, kPlayerTitle.size());
    }
    return name;
}

QString TCaptureNamer::CaptureFileName(const QString &pattern, const QString &dataFolder) {
    const QString name = CleanName(pattern, fClock());
    if (pattern.contains(kDateVariable))
        return name;
    const QString folder = dataFolder + QStringLiteral("Captures/");
    QString candidate;
    do
        candidate = name + CounterSuffix(++fCounter);
    while (QFile::exists(folder + candidate + QStringLiteral(".png")));
    return candidate;
}

QString CapturesFolderFor(const TSettingsStore &settings, const QString &dataFolder) {
    if (settings.GetSettingBool(QStringLiteral("sAppData")))
        return dataFolder + QStringLiteral("Captures/");
    QString folder = settings.GetSettingString(QStringLiteral("sCustomFolder"));
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString StoreCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter) {
    return StoreCapture(png, name, capturesFolder, prompter, *QRandomGenerator::global());
}

QString StoreCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter, QRandomGenerator &random) {
    QString fileName = name + QStringLiteral(".png");
    QString error;
    for (;;) {
        if (!QFile::exists(capturesFolder + fileName)) {
            const WriteResult result = WriteNewFile(capturesFolder + fileName, png, error);
            if (result == WriteResult::Written)
                return capturesFolder + fileName;
            if (result == WriteResult::Failed)
                break;
        }
        fileName = QString::number(random.bounded(99999)) + QLatin1Char(' ') + fileName;
    }
    prompter.Message(QStringLiteral("Error storing file: ") + error);
    prompter.Message(QStringLiteral("Filename: ") + fileName);
    return {};
}
