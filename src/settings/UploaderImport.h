// Adds a custom uploader from a .sxcu file the user chose, dropped or opened with Shotlyn.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class CustomUploader;
class Destinations;
class Prompter;

// Reads the file, asks before an uploader that sends in clear text to another machine is kept, adds it to
// the destinations (in place of one of the same name) and offers to make it the active destination. What
// keeps a file out, and what in it has no effect, is said in a message. Questions are asked without a modal
// loop of their own: the import goes on when they are answered.
class UploaderImport {
public:
    UploaderImport(Destinations &destinations, Prompter &prompter);

    // The list of uploaders or the active destination changed and was saved.
    std::function<void()> destinationsChanged;

    void importFile(const QString &path);

private:
    void add(const QString &path, const CustomUploader &uploader, const QStringList &notices);
    void makeActive(const QString &name);
    bool save();

    Destinations &m_destinations;
    Prompter &m_prompter;
};
