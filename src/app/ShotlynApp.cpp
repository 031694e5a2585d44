#include "ShotlynApp.h"

#include "AnonymousUploader.h"
#include "AppGlobals.h"
#include "CaptureNaming.h"
#include "CommandLine.h"
#include "DataFolders.h"
#include "PendingRowDelegate.h"
#include "Prompter.h"
#include "ShotlynMain.h"
#include "SingleInstance.h"
#include "ToolTipDuration.h"
#include "UploadHistory.h"
#include "UploadsForm.h"

#include <QApplication>
#include <QStandardPaths>

namespace {
constexpr int kHintDisplayMs = 10000;
} // namespace

TShotlynApp::TShotlynApp(const QStringList &params, bool extraInstance, const ServiceConfig &config,
                         const QString &programFolder, Prompter &prompter)
    : fParams(params), fConfig(config), fTitle(ApplicationTitle(config)), fProgramFolder(programFolder),
      fPrompter(prompter) {
    Globals().ExtraInstance = extraInstance;
}

TShotlynApp::~TShotlynApp() = default;

void TShotlynApp::Start() {
    AppGlobals &g = Globals();
    g.DataFolder = ResolveDataFolder(
        fParams, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), fProgramFolder);
    g.CapturesFolder = g.DataFolder + QStringLiteral("Captures/");
    for (const QString &failure : CreateDataFolders(g.DataFolder, g.CapturesFolder))
        fPrompter.Message(failure, Prompter::Icon::Error);
    WriteStockBackgrounds(g.DataFolder);

    if (!g.ExtraInstance)
        fHotKeyIds.Create();

    fSettings.SetDataFolder(g.DataFolder);
    if (!fSettings.LoadSettings())
        ReportSettingsError();

    fUploader = std::make_unique<TAnonymousUploader>(fConfig);
    fMain = std::make_unique<TShotlynMain>(fSettings, fPrompter, *fUploader, &fTaskbar, fTitle,
                                           fConfig.siteUrl, fParams);
    // The settings window is created here once it exists; creating it derives the captures folder.
    g.CapturesFolder = CapturesFolderFor(fSettings, g.DataFolder);
    CreateHistory();
    fMain->ApplySettingsAfterCreate();
    fHistory->LoadLoggingLog();
    RestoreLogin();
    if (g.ExtraInstance)
        fMain->ShowBalloon(QString(), QStringLiteral("Logging disabled while extra instance is running"), 2);
    qApp->installEventFilter(new TToolTipDuration(kHintDisplayMs, qApp));
}

// The history and the uploads window; every successful upload of the queue is recorded in it.
void TShotlynApp::CreateHistory() {
    const AppGlobals &g = Globals();
    fHistory = std::make_unique<TUploadHistory>(fSettings, g.DataFolder, g.ExtraInstance);
    fHistory->CaptureLabel = [] { return Globals().CaptureLabel; };
    fHistory->Report = [this](const QString &text) { fPrompter.Message(text, Prompter::Icon::Warning); };
    fUploads = std::make_unique<TUploadsForm>(*fHistory, fPrompter, new TPendingRowDelegate);
    TUploadHistory *history = fHistory.get();
    fMain->Driver().AddLog = [history](const QString &original, const QString &deletepage) {
        history->AddLog(original, deletepage);
    };
    fMain->ShowUploadsWindow = [this] { ShowUploads(); };
}

void TShotlynApp::ShowUploads() {
    fUploads->show();
    fUploads->raise();
}

void TShotlynApp::AttachInstance(TSingleInstance &instance) {
    TShotlynMain *main = fMain.get();
    instance.Listen([main](const InstanceMessage &msg) { return main->InstanceMessageReceived(msg); });
}

int TShotlynApp::Exec() {
    fMain->show();
    return QApplication::exec();
}

void TShotlynApp::Finish() {
    if (!fSettings.SaveSettings())
        ReportSettingsError();
    if (!Globals().ExtraInstance)
        fHotKeyIds.Release();
}

// A stored login is shown again only when both of its token strings are there; otherwise it is dropped.
void TShotlynApp::RestoreLogin() {
    const bool tokens = !fSettings.GetSettingString(QStringLiteral("sUsername")).isEmpty() &&
                        !fSettings.GetSettingString(QStringLiteral("sPassword")).isEmpty();
    if (!fSettings.GetSettingBool(QStringLiteral("sAuth")) || !tokens)
        fSettings.SetSettingBool(QStringLiteral("sAuth"), false);
    // With a stored login, the account controls show it and ask for the account data once they exist.
}

// One message per run: a settings file that cannot be read is usually one that cannot be written either.
void TShotlynApp::ReportSettingsError() {
    if (fSettingsErrorReported)
        return;
    fSettingsErrorReported = true;
    fPrompter.Message(
        QStringLiteral("The settings file could not be used: %1\nShotlyn goes on with the settings "
                       "it has, and changes may not be kept.")
            .arg(fSettings.LastError()),
        Prompter::Icon::Warning);
}
