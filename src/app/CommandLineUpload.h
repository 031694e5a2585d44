// Uploads the files named after --upload without a window and prints their links for scripts.
#pragma once

#include <QStringList>

// shotlyn --upload FILE...: prepares and uploads each file with the user's settings through the upload queue,
// without a window. Prints one line with the direct link per uploaded file on standard output and each
// failure, naming the file, on standard error. Returns 0 only when every file was uploaded.
int runCommandLineUpload(int argc, char *argv[], const QStringList &files);
