// Names captures after the user's pattern, with the date or a counter that skips names already taken.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

class Prompter;
class QRandomGenerator;
class SettingsStore;

// Builds the base names (no folder, no extension) of screen and window captures from the user's name pattern.
// One namer lives for the whole run: its counter starts at 0 with the program and is never stored.
class CaptureNamer {
public:
    using Clock = std::function<QDateTime()>;

    explicit CaptureNamer(Clock clock = &QDateTime::currentDateTime);

    // dataFolder ends in "/". A pattern without "$date" gets a counter suffix (" ~ 00001") that skips the
    // numbers whose PNG files already lie in the default captures folder under dataFolder, even when the
    // user stores captures elsewhere.
    QString captureFileName(const QString &pattern, const QString &dataFolder);

    // The name before any counter: the date put in, characters a file name cannot hold and video extensions
    // taken out.
    static QString cleanName(const QString &pattern, const QDateTime &now);

private:
    Clock m_clock;
    int m_counter = 0;
};

// Where captures are stored, ending in "/" (or empty: relative to the working directory).
QString capturesFolderFor(const SettingsStore &settings, const QString &dataFolder);

// Writes a capture's PNG bytes as name + ".png" in capturesFolder (which ends in "/" or is empty), never over
// an existing file: a taken name gets a random number and a space put in front, as often as needed. A failure
// is told to the user through the prompter and is otherwise ignored. Returns the path written, or an empty
// text on failure.
QString storeCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter);
QString storeCapture(const QByteArray &png, const QString &name, const QString &capturesFolder,
                     Prompter &prompter, QRandomGenerator &random);
