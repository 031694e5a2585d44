// Runs the program from start-up through the message loop to the exit that saves settings and history.
#pragma once

#include "app/DataFolders.h"
#include "app/PictureFile.h"
#include "desktop/HotKeyIds.h"
#include "platform/TaskbarProgress.h"
#include "service/ServiceConfig.h"
#include "settings/SettingsStore.h"

#include <QStringList>
#include <future>
#include <memory>

class Prompter;
class PictureUploader;
class MainWindow;
class SingleInstance;
class UploadHistory;
class UploadsWindow;
class SettingsEffects;
class SettingsWindow;
class GlobalHotKeys;
class Autostart;
class Account;
class G15Applet;
class ApiV3Uploader;
class Destinations;
class DestinationDialog;
class UploaderImport;

// The running program from the resolution of its data folder to the writing of its settings at the end:
// start-up, the message loop and the exit path. main() decides the instance role before it builds this.
class ShotlynApp {
public:
    ShotlynApp(const QStringList &params, bool extraInstance, const ServiceConfig &config,
               const QString &programFolder, Prompter &prompter);
    ~ShotlynApp();

    // Where this run's uploads go in place of the stored destination (--destination NAME); before start().
    void setRunDestination(const QString &name) { m_runDestination = name; }
    // Folders, stock pictures, hot-key ids, settings, windows, history and login, in this order.
    void start();
    // Lets later starts reach the main window.
    void attachInstance(SingleInstance &instance);
    // Shows the main window and runs the message loop until it closes; neither when the end was asked for
    // during start-up.
    int exec();
    // The program is to end (a termination signal, the session's end): a running loop ends the way closing
    // the window ends it; during start-up the loop never starts. Either way finish() saves as usual.
    void requestEnd();
    // Writes the settings and releases the hot-key ids.
    void finish();

    MainWindow *mainWindow() const { return m_main.get(); }
    // The uploads and settings windows are rarely opened, so each is built when it is first needed; these
    // build it then.
    UploadsWindow *uploadsWindow();
    SettingsWindow *settingsWindow();
    G15Applet *keyboardApplet() const { return m_keyboardApplet.get(); }
    UploadHistory *history() const { return m_history.get(); }
    // The main window's "Uploads" button: shows the uploads window beside the main window.
    void showUploads();
    // The main window's settings button, the tray and --settings: shows the settings window.
    void showSettings();
    SettingsStore &settings() { return m_settings; }
    // The account through the API chosen at start (destinations.json, SHOTLYN_SERVICE).
    Account *account() const { return m_account.get(); }
    Destinations &destinations() { return *m_destinations; }
    // The upload destination's window, built when first wanted.
    DestinationDialog *destinationDialog();
    const HotKeyIds &hotKeyIds() const { return m_hotKeyIds; }
    // Resolved by start().
    const DataFolders &folders() const { return m_folders; }
    // This process runs beside a first instance: it keeps no history and takes no hot-keys.
    bool extraInstance() const { return m_extraInstance; }

private:
    void reportSettingsError();
    void createUploaders();
    void showDestinationDialog();
    void chooseRunDestination();
    // The destinations changed (an uploader added or removed, another one made active): the windows follow.
    void showDestinationChange();
    void restoreLogin();
    void createHistory();
    void createSettingsEffects();
    void applySettings();
    void connectSettingsWindow();
    void connectAccount();
    void createKeyboardApplet();
    void dispatchHotKey(quint16 id);

    const QStringList m_params;
    const ServiceConfig m_config;
    const QString m_title;
    const QString m_programFolder;
    Prompter &m_prompter;
    const bool m_extraInstance;
    DataFolders m_folders;
    SettingsStore m_settings;
    HotKeyIds m_hotKeyIds;
    TaskbarProgress m_taskbar;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<Destinations> m_destinations;
    std::unique_ptr<PictureUploader> m_apiV2Uploader;
    std::unique_ptr<ApiV3Uploader> m_apiV3Uploader;
    std::unique_ptr<PictureUploader> m_anonymousUploader;
    std::unique_ptr<PictureUploader> m_imageServiceUploader;
    std::unique_ptr<PictureUploader> m_uploader;
    std::unique_ptr<UploaderImport> m_uploaderImport;
    QString m_runDestination;
    std::unique_ptr<DestinationDialog> m_destinationDialog;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<GlobalHotKeys> m_globalHotKeys;
    std::unique_ptr<Autostart> m_autostart;
    std::unique_ptr<G15Applet> m_keyboardApplet;
    std::unique_ptr<SettingsEffects> m_settingsEffects;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<UploadHistory> m_history;
    std::unique_ptr<UploadsWindow> m_uploads;
    bool m_settingsErrorReported = false;
    bool m_looping = false;
    bool m_endRequested = false;
    bool m_loginShown = false; // what the settings window's login status shows, also before it is built
    // The stored background picture, decoded on a worker thread while the main window is built.
    std::future<PictureFile> m_backgroundLoad;
    QString m_backgroundLoadPath;
};
