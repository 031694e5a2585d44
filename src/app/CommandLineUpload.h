// Uploads the files named after --upload without a window and prints their links for scripts; adds uploaders.
#pragma once

#include <QString>
#include <QStringList>

// shotlyn --upload FILE...: prepares and uploads each file with the user's settings through the upload queue,
// without a window, to the destination given (a name as --destination takes it; empty: the stored one).
// Prints one line with the direct link per uploaded file on standard output and each failure, naming the
// file, on standard error. Returns 0 only when every file was uploaded; 1 for an unknown destination.
int runCommandLineUpload(int argc, char *argv[], const QStringList &files, const QString &destination = {});

// shotlyn --add-uploader FILE: adds the custom uploader to destinations.json and prints the name it was
// stored under (0), or says why it was not added (1). Plain HTTP off this machine needs allowPlainHttp.
int runAddUploader(int argc, char *argv[], const QString &file, bool allowPlainHttp);
