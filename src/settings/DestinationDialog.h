// Lets the user choose where uploads go and enter the image service's application keys.
#pragma once

#include <QDialog>
#include <functional>

class Destinations;
class Prompter;
class UploaderImport;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Upload destination" window: the destination (the image service or a custom uploader, which can be
// added from a .sxcu file or removed here), the API the image service is spoken to with, and the Client ID
// and secret of the application the user registered with the service. Saving writes destinations.json; a
// value the environment or the command line overrides is shown as such and still kept for later runs.
class DestinationDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString kRegistrationPage = QStringLiteral("https://api.imgur.com/oauth2/addclient");

    DestinationDialog(Destinations &destinations, Prompter &prompter, UploaderImport &import,
                      QWidget *parent = nullptr);

    // Fills the controls from the stored values.
    void loadFromStore();
    // Fills the destination list again (an uploader was added or removed), keeping the other controls.
    void refreshDestinationList();
    // Stores the controls' values and saves the file; false when it could not be written (the user is told).
    bool save();

signals:
    // The stored destination changed and was saved.
    void destinationChanged();

private:
    void updateOverrideNote();
    void fillDestinationList(const QString &selected);
    void onDestinationSelected();
    void onRemoveClicked();

    Destinations &m_destinations;
    Prompter &m_prompter;
    UploaderImport &m_import;
    QComboBox *m_destinationList = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QComboBox *m_apiList = nullptr;
    QLineEdit *m_clientIdEdit = nullptr;
    QLineEdit *m_clientSecretEdit = nullptr;
    QLabel *m_overrideNote = nullptr;
};

// How a destination is named in the settings window: "Imgur (current API)", "Imgur (old API)", or the custom
// uploader's name.
QString destinationSummary(const Destinations &destinations);

// Lets the user choose a .sxcu file ("*.sxcu *.json") in a file chooser that does not block the caller;
// chosen runs with the file's path once one is chosen.
void chooseUploaderFile(QWidget *parent, std::function<void(const QString &path)> chosen);
