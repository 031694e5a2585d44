// Lets the user choose where uploads go and enter the image service's application keys.
#pragma once

#include <QDialog>

class Destinations;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;

// The "Upload destination" window: the destination, the API the image service is spoken to with, and the
// Client ID and secret of the application the user registered with the service. Saving writes
// destinations.json; a value the environment overrides is shown as such and still kept for later runs.
class DestinationDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString kRegistrationPage = QStringLiteral("https://api.imgur.com/oauth2/addclient");

    DestinationDialog(Destinations &destinations, Prompter &prompter, QWidget *parent = nullptr);

    // Fills the controls from the stored values.
    void loadFromStore();
    // Stores the controls' values and saves the file; false when it could not be written (the user is told).
    bool save();

signals:
    // The stored destination changed and was saved.
    void destinationChanged();

private:
    void updateOverrideNote();

    Destinations &m_destinations;
    Prompter &m_prompter;
    QComboBox *m_destinationList = nullptr;
    QComboBox *m_apiList = nullptr;
    QLineEdit *m_clientIdEdit = nullptr;
    QLineEdit *m_clientSecretEdit = nullptr;
    QLabel *m_overrideNote = nullptr;
};

// How a destination is named in the settings window: "Imgur (current API)", "Imgur (old API)".
QString destinationSummary(const Destinations &destinations);
