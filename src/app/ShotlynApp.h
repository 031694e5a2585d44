#pragma once

#include "HotKeyIds.h"
#include "ServiceConfig.h"
#include "TaskbarProgress.h"
#include "xSettings.h"

#include <QStringList>
#include <memory>

class Prompter;
class PictureUploader;
class TShotlynMain;
class TSingleInstance;
class TUploadHistory;
class TUploadsForm;

// The running program from the resolution of its data folder to the writing of its settings at the end:
// start-up, the message loop and the exit path. main() decides the instance role before it builds this.
class TShotlynApp {
public:
    TShotlynApp(const QStringList &params, bool extraInstance, const ServiceConfig &config,
                const QString &programFolder, Prompter &prompter);
    ~TShotlynApp();

    // Folders, stock pictures, hot-key ids, settings, windows, history and login, in this order.
    void Start();
    // Lets later starts reach the main window.
    void AttachInstance(TSingleInstance &instance);
    // Shows the main window and runs the message loop until it closes.
    int Exec();
    // Writes the settings and releases the hot-key ids.
    void Finish();

    TShotlynMain *MainWindow() const { return fMain.get(); }
    TUploadsForm *UploadsWindow() const { return fUploads.get(); }
    TUploadHistory *History() const { return fHistory.get(); }
    // The main window's "Uploads" button: shows the uploads window beside the main window.
    void ShowUploads();
    TSettingsStore &Settings() { return fSettings; }
    const THotKeyIds &HotKeyIds() const { return fHotKeyIds; }

private:
    void ReportSettingsError();
    void RestoreLogin();
    void CreateHistory();

    const QStringList fParams;
    const ServiceConfig fConfig;
    const QString fTitle;
    const QString fProgramFolder;
    Prompter &fPrompter;
    TSettingsStore fSettings;
    THotKeyIds fHotKeyIds;
    TTaskbarProgress fTaskbar;
    std::unique_ptr<PictureUploader> fUploader;
    std::unique_ptr<TShotlynMain> fMain;
    std::unique_ptr<TUploadHistory> fHistory;
    std::unique_ptr<TUploadsForm> fUploads;
    bool fSettingsErrorReported = false;
};
