#include "settings/DestinationDialog.h"

#include "platform/Prompter.h"
#include "service/Destinations.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kImgur = QStringLiteral("Imgur");
constexpr int kCurrentApi = 0;
constexpr int kOldApi = 1;

} // namespace

QString destinationSummary(const Destinations &destinations) {
    const DestinationSettings settings = destinations.effective();
    if (settings.active.compare(kImgur, Qt::CaseInsensitive) != 0)
        return settings.active;
    return settings.imgur.usesApiV2() ? QStringLiteral("Imgur (old API)")
                                      : QStringLiteral("Imgur (current API)");
}

DestinationDialog::DestinationDialog(Destinations &destinations, Prompter &prompter, QWidget *parent)
    : QDialog(parent), m_destinations(destinations), m_prompter(prompter) {
    setObjectName(QStringLiteral("DestinationDialog"));
    setWindowTitle(QStringLiteral("Upload destination"));

    m_destinationList = new QComboBox(this);
    m_destinationList->setObjectName(QStringLiteral("destinationList"));
    m_destinationList->addItem(kImgur);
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

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Destination"), m_destinationList);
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

void DestinationDialog::loadFromStore() {
    const DestinationSettings &stored = m_destinations.stored();
    m_destinationList->setCurrentIndex(0);
    m_apiList->setCurrentIndex(stored.imgur.usesApiV2() ? kOldApi : kCurrentApi);
    m_clientIdEdit->setText(stored.imgur.clientId);
    m_clientSecretEdit->setText(stored.imgur.clientSecret);
    updateOverrideNote();
}

void DestinationDialog::updateOverrideNote() {
    const DestinationOverrides &overrides = m_destinations.overrides();
    QStringList names;
    if (overrides.api)
        names << QStringLiteral("SHOTLYN_SERVICE");
    if (overrides.clientId)
        names << QStringLiteral("SHOTLYN_CLIENT_ID");
    if (overrides.clientSecret)
        names << QStringLiteral("SHOTLYN_CLIENT_SECRET");
    m_overrideNote->setText(names.isEmpty() ? QString()
                                            : QStringLiteral("Set in the environment, and used in place of "
                                                             "the value here while it is: %1.")
                                                  .arg(names.join(QStringLiteral(", "))));
    m_overrideNote->setVisible(!names.isEmpty());
}

bool DestinationDialog::save() {
    DestinationSettings &stored = m_destinations.stored();
    const DestinationSettings before = stored;
    stored.active = kImgur;
    stored.imgur.api = m_apiList->currentIndex() == kOldApi ? QStringLiteral("v2") : QStringLiteral("v3");
    stored.imgur.clientId = m_clientIdEdit->text().trimmed();
    stored.imgur.clientSecret = m_clientSecretEdit->text().trimmed();
    if (stored == before)
        return true;
    if (!m_destinations.save()) {
        m_prompter.notify(QStringLiteral("The upload destination could not be saved: ") +
                              m_destinations.lastError(),
                          Prompter::Icon::Error, {});
        return false;
    }
    emit destinationChanged();
    return true;
}
