#include "settings/DestinationDialog.h"

#include "platform/Prompter.h"
#include "service/CustomUploaderList.h"
#include "service/Destinations.h"
#include "settings/UploaderImport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kImgur = kImageServiceDestination;
constexpr int kCurrentApi = 0;
constexpr int kOldApi = 1;

} // namespace

QString destinationSummary(const Destinations &destinations) {
    const DestinationSettings settings = destinations.effective();
    if (customUploaderActive(settings))
        return settings.active;
    return settings.imgur.usesApiV2() ? QStringLiteral("Imgur (old API)")
                                      : QStringLiteral("Imgur (current API)");
}

void chooseUploaderFile(QWidget *parent, std::function<void(const QString &path)> chosen) {
    auto *chooser = new QFileDialog(parent, QStringLiteral("Add uploader"), QString(),
                                    QStringLiteral("Custom uploaders (*.sxcu *.json);;All files (*)"));
    chooser->setObjectName(QStringLiteral("uploaderFileChooser"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                     [chosen = std::move(chosen)](const QString &path) { chosen(path); });
    chooser->open();
}

DestinationDialog::DestinationDialog(Destinations &destinations, Prompter &prompter, UploaderImport &import,
                                     QWidget *parent)
    : QDialog(parent), m_destinations(destinations), m_prompter(prompter), m_import(import) {
    setObjectName(QStringLiteral("DestinationDialog"));
    setWindowTitle(QStringLiteral("Upload destination"));

    m_destinationList = new QComboBox(this);
    m_destinationList->setObjectName(QStringLiteral("destinationList"));
    connect(m_destinationList, &QComboBox::currentIndexChanged, this,
            &DestinationDialog::onDestinationSelected);
    m_addButton = new QPushButton(QStringLiteral("Add uploader..."), this);
    m_addButton->setObjectName(QStringLiteral("addUploaderButton"));
    m_addButton->setToolTip(QStringLiteral("Add a custom uploader from a .sxcu file"));
    connect(m_addButton, &QPushButton::clicked, this,
            [this] { chooseUploaderFile(this, [this](const QString &path) { m_import.importFile(path); }); });
    m_removeButton = new QPushButton(QStringLiteral("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeUploaderButton"));
    m_removeButton->setToolTip(QStringLiteral("Remove the chosen custom uploader"));
    connect(m_removeButton, &QPushButton::clicked, this, &DestinationDialog::onRemoveClicked);
    m_apiList = new QComboBox(this);
    m_apiList->setObjectName(QStringLiteral("apiList"));
    m_apiList->addItem(QStringLiteral("Current API (version 3)"));
    m_apiList->addItem(QStringLiteral("Old API (version 2)"));
    m_clientIdEdit = new QLineEdit(this);
    m_clientIdEdit->setObjectName(QStringLiteral("clientIdEdit"));
    m_clientSecretEdit = new QLineEdit(this);
    m_clientSecretEdit->setObjectName(QStringLiteral("clientSecretEdit"));
    m_clientSecretEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);

    auto *explanation = new QLabel(
        QStringLiteral("Uploads through the current API need the Client ID of an application registered with "
                       "Imgur; logging in also needs its Client secret. "
                       "<a href=\"%1\">Register an application</a>. A change of API counts for uploads at "
                       "once and for the login at the next start.")
            .arg(kRegistrationPage),
        this);
    explanation->setObjectName(QStringLiteral("registrationLink"));
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::RichText);
    explanation->setOpenExternalLinks(true);
    m_overrideNote = new QLabel(this);
    m_overrideNote->setObjectName(QStringLiteral("overrideNote"));
    m_overrideNote->setWordWrap(true);

    auto *destinationRow = new QHBoxLayout;
    destinationRow->addWidget(m_destinationList, 1);
    destinationRow->addWidget(m_addButton);
    destinationRow->addWidget(m_removeButton);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Destination"), destinationRow);
    form->addRow(QStringLiteral("API"), m_apiList);
    form->addRow(QStringLiteral("Client ID"), m_clientIdEdit);
    form->addRow(QStringLiteral("Client secret"), m_clientSecretEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(m_overrideNote);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    loadFromStore();
}

void DestinationDialog::fillDestinationList(const QString &selected) {
    QSignalBlocker blocker(m_destinationList);
    m_destinationList->clear();
    m_destinationList->addItem(kImgur);
    m_destinationList->addItems(customUploaderNames(m_destinations.stored()));
    const auto name = destinationNamed(m_destinations.stored(), selected);
    m_destinationList->setCurrentIndex(name ? std::max(0, m_destinationList->findText(*name)) : 0);
    blocker.unblock();
    onDestinationSelected();
}

void DestinationDialog::refreshDestinationList() {
    fillDestinationList(m_destinationList->count() > 0 ? m_destinationList->currentText()
                                                       : m_destinations.effective().active);
}

// The image service's rows count only for it.
void DestinationDialog::onDestinationSelected() {
    const bool imageService = m_destinationList->currentIndex() <= 0;
    m_removeButton->setEnabled(!imageService);
    for (QWidget *control : {static_cast<QWidget *>(m_apiList), static_cast<QWidget *>(m_clientIdEdit),
                             static_cast<QWidget *>(m_clientSecretEdit)})
        control->setEnabled(imageService);
}

void DestinationDialog::onRemoveClicked() {
    const QString name = m_destinationList->currentText();
    if (m_destinationList->currentIndex() <= 0)
        return;
    m_prompter.ask(QStringLiteral("Remove the uploader \"%1\"?").arg(name), [this, name](bool yes) {
        if (!yes || !removeCustomUploader(m_destinations.stored(), name))
            return;
        if (!m_destinations.save()) {
            m_prompter.notify(QStringLiteral("The upload destination could not be saved: ") +
                                  m_destinations.lastError(),
                              Prompter::Icon::Error, {});
            return;
        }
        fillDestinationList(m_destinations.stored().active);
        emit destinationChanged();
    });
}

void DestinationDialog::loadFromStore() {
    const DestinationSettings &stored = m_destinations.stored();
    fillDestinationList(m_destinations.effective().active);
    m_apiList->setCurrentIndex(stored.imgur.usesApiV2() ? kOldApi : kCurrentApi);
    m_clientIdEdit->setText(stored.imgur.clientId);
    m_clientSecretEdit->setText(stored.imgur.clientSecret);
    updateOverrideNote();
}

void DestinationDialog::updateOverrideNote() {
    const DestinationOverrides &overrides = m_destinations.overrides();
    QStringList names;
    if (overrides.active)
        names << QStringLiteral("--destination");
    if (overrides.api)
        names << QStringLiteral("SHOTLYN_SERVICE");
    if (overrides.clientId)
        names << QStringLiteral("SHOTLYN_CLIENT_ID");
    if (overrides.clientSecret)
        names << QStringLiteral("SHOTLYN_CLIENT_SECRET");
    m_overrideNote->setText(
        names.isEmpty()
            ? QString()
            : QStringLiteral("Set in the environment or on the command line, and used in place of "
                             "the value here while it is: %1.")
                  .arg(names.join(QStringLiteral(", "))));
    m_overrideNote->setVisible(!names.isEmpty());
}

bool DestinationDialog::save() {
    DestinationSettings &stored = m_destinations.stored();
    const DestinationSettings before = stored;
    stored.active = m_destinationList->currentIndex() <= 0 ? kImgur : m_destinationList->currentText();
    stored.imgur.api = m_apiList->currentIndex() == kOldApi ? QStringLiteral("v2") : QStringLiteral("v3");
    stored.imgur.clientId = m_clientIdEdit->text().trimmed();
    stored.imgur.clientSecret = m_clientSecretEdit->text().trimmed();
    // The user's choice here counts over a destination the command line chose for this run.
    const bool runChoiceDropped = m_destinations.overrides().active.has_value();
    m_destinations.setRunDestination(std::nullopt);
    updateOverrideNote();
    if (stored == before) {
        if (runChoiceDropped)
            emit destinationChanged();
        return true;
    }
    if (!m_destinations.save()) {
        m_prompter.notify(QStringLiteral("The upload destination could not be saved: ") +
                              m_destinations.lastError(),
                          Prompter::Icon::Error, {});
        return false;
    }
    emit destinationChanged();
    return true;
}
