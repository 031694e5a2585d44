#include "capture/CaptureNaming.h"

#include "platform/Prompter.h"
#include "settings/SettingsStore.h"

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

void removeRepeatedly(QString &name, const QString &piece) {
    for (qsizetype at; (at = name.indexOf(piece, 0, Qt::CaseInsensitive)) >= 0;)
        name.remove(at, piece.size());
}

QString counterSuffix(int counter) {
    return QStringLiteral(" ~ %1").arg(counter, 5, 10, QLatin1Char('0'));
}

enum class WriteResult { Written, Taken, Failed };

// Creates the file exclusively, so a file that appeared since the name was chosen is never overwritten.
WriteResult writeNewFile(const QString &path, const QByteArray &bytes, QString &error) {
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

CaptureNamer::CaptureNamer(Clock clock) : m_clock(std::move(clock)) {}

QString CaptureNamer::cleanName(const QString &pattern, const QDateTime &now) {
    QString name = pattern;
    const qsizetype at = name.indexOf(kDateVariable);
    if (at >= 0)
        name.replace(at, kDateVariable.size(), QLocale::c().toString(now, kDateFormat));
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.remove(c);
    for (const char *extension : kVideoExtensions)
        removeRepeatedly(name, QLatin1String(extension));
    if (name.size() > kPlayerTitle.size()) {
        const qsizetype title = name.indexOf(kPlayerTitle);
        if (title >= 0)
            name.remove(title, kPlayerTitle.size());
    }
    return name;
}

QString CaptureNamer::captureFileName(const QString &pattern, const QString &dataFolder) {
    const QString name = cleanName(pattern, m_clock());
    if (pattern.contains(kDateVariable))
        return name;
    const QString folder = dataFolder + QStringLiteral("Captures/");
    QString candidate;
    do
        candidate = name + counterSuffix(++m_counter);
    while (QFile::exists(folder + candidate + QStringLiteral(".png")));
    return candidate;
}

QString capturesFolderFor(const SettingsStore &settings, const QString &dataFolder) {
    if (settings.value(BoolSetting::CapturesInDataFolder))
        return dataFolder + QStringLiteral("Captures/");
    QString folder = settings.value(StringSetting::CustomFolder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString storeCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter) {
    return storeCapture(png, name, capturesFolder, prompter, *QRandomGenerator::global());
}

QString storeCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter, QRandomGenerator &random) {
    QString fileName = name + QStringLiteral(".png");
    QString error;
    for (;;) {
        if (!QFile::exists(capturesFolder + fileName)) {
            const WriteResult result = writeNewFile(capturesFolder + fileName, png, error);
            if (result == WriteResult::Written)
                return capturesFolder + fileName;
            if (result == WriteResult::Failed)
                break;
        }
        fileName = QString::number(random.bounded(99999)) + QLatin1Char(' ') + fileName;
    }
    prompter.message(QStringLiteral("Error storing file: ") + error);
    prompter.message(QStringLiteral("Filename: ") + fileName);
    return {};
}
