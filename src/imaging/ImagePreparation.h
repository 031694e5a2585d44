// Shapes a picture for upload as the settings ask: its width, its format and its size limit.
#pragma once

#include <QByteArray>
#include <QString>

class Prompter;
class StatusLine;
class SettingsStore;

// The settings that shape a picture for upload, as item indexes of the settings window's lists.
struct PreparationSettings {
    int size = 0;          // sSize: 0 original, 1..4 max width 800, 1200, 1600, 1920
    int quality = 0;       // sQuality: 0 PNG, 1 JPEG 100, 2 JPEG 85
    bool lowerSize = true; // sLowerSize
    int sizeLimit = 3;     // sSizeLimit: 50 KB .. 5 MB

    static PreparationSettings from(const SettingsStore &settings);
};

constexpr int kUploadMaxHeight = 9999;

// The size limit of an sSizeLimit index in KB; -1 for an index outside the list (no limit).
int sizeLimitKb(int sizeLimitIndex);

// Brings a picture's file bytes into the shape the settings ask for (maximum width, format, size limit).
// memory holds the complete PNG or JPEG file, type its lower-case extension with the dot; both are replaced
// when the picture is re-encoded. On failure memory is emptied and the error's text is shown through the
// prompter.
void processResize(QByteArray &memory, QString &type, const PreparationSettings &settings, StatusLine &status,
                   Prompter &prompter);
