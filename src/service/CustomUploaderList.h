// Keeps the custom uploaders in the destinations' list: reading a .sxcu file, adding, finding and removing.
#pragma once

#include "service/CustomUploader.h"
#include "service/Destinations.h"

#include <QString>
#include <QStringList>
#include <optional>

// The name of the image service as a destination; no custom uploader may take it.
inline const QString kImageServiceDestination = QStringLiteral("Imgur");

// A .sxcu file as read for import: the uploader, or the problem that keeps it out; notices about what it
// holds that has no effect.
struct UploaderFileRead {
    std::optional<CustomUploader> uploader;
    QString problem;
    QStringList notices;
};

// Reads and checks a .sxcu file (at most 1 MiB). The problem says what is wrong without naming the file.
UploaderFileRead readUploaderFile(const QString &path);

// What the user is told before an uploader that sends over plain HTTP to another machine is added.
QString plainHttpWarning(const CustomUploader &uploader);

// The names of the custom uploaders, in the order of the list (an entry that is no usable uploader is left
// out).
QStringList customUploaderNames(const DestinationSettings &settings);
// The custom uploader of that name: the exact name first, else the only one whose name differs in case alone.
std::optional<CustomUploader> customUploaderNamed(const DestinationSettings &settings, const QString &name);
// The destination a name means, spelled as stored ("Imgur" or an uploader's name); nothing for an unknown
// name.
std::optional<QString> destinationNamed(const DestinationSettings &settings, const QString &name);
// "no upload destination is named ...; there are: ...", naming those there are.
QString unknownDestinationText(const DestinationSettings &settings, const QString &name);
// The custom uploader uploads go to, when the active destination is one.
std::optional<CustomUploader> activeCustomUploader(const DestinationSettings &settings);
bool customUploaderActive(const DestinationSettings &settings);

// Adds the uploader under its name, in place of one of the same name; the name it was stored under.
QString addCustomUploader(DestinationSettings &settings, const CustomUploader &uploader);
// Removes the uploader of that name; the image service becomes active when it was. False when none was there.
bool removeCustomUploader(DestinationSettings &settings, const QString &name);
