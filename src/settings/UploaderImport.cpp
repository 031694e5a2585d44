#include "settings/UploaderImport.h"

#include "platform/Prompter.h"
#include "service/CustomUploaderList.h"

UploaderImport::UploaderImport(Destinations &destinations, Prompter &prompter)
    : m_destinations(destinations), m_prompter(prompter) {}

void UploaderImport::importFile(const QString &path) {
    const UploaderFileRead read = readUploaderFile(path);
    if (!read.uploader) {
        m_prompter.notify(QStringLiteral("The uploader was not added.\n%1: %2").arg(path, read.problem),
                          Prompter::Icon::Error, {});
        return;
    }
    if (!read.uploader->needsPlainHttpConsent()) {
        add(path, *read.uploader, read.notices);
        return;
    }
    const QString question = QStringLiteral("%1: %2.\n\nAdd the uploader \"%3\" anyway?")
                                 .arg(path, plainHttpWarning(*read.uploader), read.uploader->name());
    m_prompter.ask(question, [this, path, read](bool yes) {
        if (!yes)
            return;
        CustomUploader uploader = *read.uploader;
        uploader.allowPlainHttp();
        add(path, uploader, read.notices);
    });
}

void UploaderImport::add(const QString &path, const CustomUploader &uploader, const QStringList &notices) {
    const QString name = addCustomUploader(m_destinations.stored(), uploader);
    if (!save())
        return;
    QString text = QStringLiteral("The uploader \"%1\" was added from %2.").arg(name, path);
    for (const QString &notice : notices)
        text += QStringLiteral("\nNote: ") + notice + QLatin1Char('.');
    if (m_destinations.stored().active == name) {
        m_prompter.notify(text, Prompter::Icon::Information, {});
        return;
    }
    m_prompter.ask(text + QStringLiteral("\n\nMake it the active destination?"), [this, name](bool yes) {
        if (yes)
            makeActive(name);
    });
}

void UploaderImport::makeActive(const QString &name) {
    // Another window may have removed it meanwhile.
    if (!customUploaderNamed(m_destinations.stored(), name))
        return;
    m_destinations.stored().active = name;
    // The user's choice counts over a destination the command line chose for this run.
    m_destinations.setRunDestination(std::nullopt);
    save();
}

bool UploaderImport::save() {
    if (!m_destinations.save()) {
        m_prompter.notify(QStringLiteral("The upload destinations could not be saved: ") +
                              m_destinations.lastError(),
                          Prompter::Icon::Error, {});
        return false;
    }
    if (destinationsChanged)
        destinationsChanged();
    return true;
}
