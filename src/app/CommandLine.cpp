#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kPortable = QStringLiteral("/portable");

bool isExistingFile(const QString &name) {
    return !name.isEmpty() && QFileInfo(name).isFile();
}

QString withSlash(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

std::optional<Command> commandSwitch(const QString &arg) {
    if (!arg.startsWith(QLatin1String("--")))
        return std::nullopt;
    return commandNamed(arg.mid(2));
}

// The switches that choose a mode; they count only first on the line.
bool isModeSwitch(const QString &arg) {
    for (const char *name : {"--help", "-h", "--version", "--upload", "--add-uploader"}) {
        if (arg == QLatin1String(name))
            return true;
    }
    return commandSwitch(arg).has_value();
}

// An option out of place or unknown; with isOption false, text is the problem itself.
StartRequest badUsage(const QString &text, bool isOption = true) {
    StartRequest request;
    request.mode = StartRequest::Mode::BadUsage;
    if (!isOption)
        request.problem = text;
    else if (isModeSwitch(text))
        request.problem = QStringLiteral("%1 must come first").arg(text);
    else if (text == QLatin1String("--allow-plain-http"))
        request.problem = QStringLiteral("--allow-plain-http goes only with --add-uploader");
    else
        request.problem = QStringLiteral("unknown option '%1'").arg(text);
    return request;
}

} // namespace

std::optional<Command> commandNamed(const QString &name) {
    const std::string spelled = name.toStdString();
    return commandNamed(std::string_view(spelled));
}

StartRequest parseStartRequest(const QStringList &args) {
    using Mode = StartRequest::Mode;
    StartRequest request;
    const QString first = args.value(0);
    if (first == QLatin1String("--help") || first == QLatin1String("-h"))
        request.mode = Mode::Help;
    else if (first == QLatin1String("--version"))
        request.mode = Mode::Version;
    else if (first == QLatin1String("--keep-clipboard"))
        request.mode = Mode::KeepClipboard;
    if (request.mode != Mode::Window)
        return request;

    qsizetype next = 0;
    if (first == QLatin1String("--upload")) {
        request.mode = Mode::Upload;
        next = 1;
    } else if (first == QLatin1String("--add-uploader")) {
        request.mode = Mode::AddUploader;
        next = 1;
    } else if ((request.command = commandSwitch(first))) {
        next = 1;
    }
    // A mistyped switch taken as a file name would start the program to do nothing the user meant.
    bool options = true;
    const QStringList rest = args.mid(next);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &arg = rest.at(i);
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && request.mode != Mode::AddUploader &&
                   (arg == QLatin1String("--destination") ||
                    arg.startsWith(QLatin1String("--destination=")))) {
            QString name = arg.section(QLatin1Char('='), 1);
            if (!arg.contains(QLatin1Char('=')))
                name = ++i < rest.size() ? rest.at(i) : QString();
            if (name.trimmed().isEmpty())
                return badUsage(QStringLiteral("--destination needs the name of a destination"), false);
            if (!request.destination.isEmpty())
                return badUsage(QStringLiteral("--destination is given more than once"), false);
            request.destination = name;
        } else if (options && request.mode == Mode::AddUploader &&
                   arg == QLatin1String("--allow-plain-http")) {
            request.allowPlainHttp = true;
        } else if (options && arg.startsWith(QLatin1Char('-'))) {
            return badUsage(arg);
        } else {
            request.params.append(arg);
        }
    }
    if (request.mode == Mode::AddUploader && request.params.size() != 1)
        return badUsage(QStringLiteral("--add-uploader needs one uploader file (.sxcu)"), false);
    return request;
}

bool hasParam(const QStringList &params, const QString &text) {
    const QString wanted = text.toLower();
    for (const QString &p : params) {
        if (p.toLower() == wanted)
            return true;
    }
    return false;
}

InstanceRole decideRole(bool anotherInstanceRuns, const QStringList &params) {
    if (!anotherInstanceRuns)
        return InstanceRole::First;
    const bool onlyPortable = params.size() == 1 && params.front().toLower() == kPortable;
    return params.isEmpty() || onlyPortable ? InstanceRole::Extra : InstanceRole::Forwarding;
}

QStringList absoluteParams(const QStringList &params, const QString &workingFolder) {
    QStringList result;
    const QDir base(workingFolder);
    for (const QString &p : params) {
        const bool keep = p.isEmpty() || p.toLower() == kPortable || p.startsWith(QLatin1Char('"')) ||
                          QFileInfo(p).isAbsolute();
        result.append(keep ? p : QDir::cleanPath(base.absoluteFilePath(p)));
    }
    return result;
}

QString forwardText(const QStringList &params) {
    QString text;
    for (const QString &p : params)
        text += QLatin1Char('"') + p + QStringLiteral("\"\r\n");
    return text;
}

QString unforwardableParam(const QStringList &params) {
    for (const QString &p : params) {
        QString inner = p;
        if (inner.startsWith(QLatin1Char('"')))
            inner.remove(0, 1);
        if (inner.endsWith(QLatin1Char('"')))
            inner.chop(1);
        if (inner.contains(QLatin1Char('"')))
            return p;
    }
    return {};
}

QByteArray copyDataBuffer(const QString &text) {
    QByteArray buffer(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    buffer.append(2, '\0');
    return buffer;
}

QString copyDataText(const QByteArray &buffer) {
    const auto *chars = reinterpret_cast<const char16_t *>(buffer.constData());
    const qsizetype count = buffer.size() / 2;
    qsizetype length = 0;
    while (length < count && chars[length] != u'\0')
        ++length;
    return QString(reinterpret_cast<const QChar *>(chars), length);
}

QStringList filesFromForwardedText(const QString &text) {
    QStringList files;
    for (const QString &piece : text.split(QLatin1Char('"'))) {
        if (isExistingFile(piece))
            files.append(piece);
    }
    return files;
}

QStringList filesFromParams(const QStringList &params) {
    QStringList files;
    for (QString p : params) {
        if (p.startsWith(QLatin1Char('"')))
            p.remove(0, 1);
        if (p.endsWith(QLatin1Char('"')))
            p.chop(1);
        if (isExistingFile(p))
            files.append(p);
    }
    return files;
}

QString resolveDataFolder(const QStringList &params, const QString &appDataFolder,
                          const QString &programFolder) {
    if (!params.isEmpty() && hasParam(params, kPortable))
        return withSlash(programFolder);
    const QString base = appDataFolder.isEmpty() ? QString() : withSlash(appDataFolder);
    return base + QStringLiteral("Shotlyn/");
}

QPoint moveOntoDesktop(QPoint topLeft, const QRect &desktop) {
    if (topLeft.x() < desktop.left())
        topLeft.setX(desktop.left());
    if (topLeft.y() < desktop.top())
        topLeft.setY(desktop.top());
    if (topLeft.x() > desktop.left() + desktop.width())
        topLeft.setX(desktop.left());
    if (topLeft.y() > desktop.top() + desktop.height())
        topLeft.setY(desktop.top());
    return topLeft;
}
