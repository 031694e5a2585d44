#include "ShotlynApp.h"

#include "AnonymousUploader.h"
#include "AppGlobals.h"
#include "CommandLine.h"
#include "DataFolders.h"
#include "Prompter.h"
#include "ShotlynMain.h"
#include "SingleInstance.h"
#include "ToolTipDuration.h"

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
                                           fConfig.siteUrl.host(), fParams);
    // The settings window and the uploads window are created here once they exist.
    fMain->ApplySettingsAfterCreate();
    // The upload history is loaded here (not in an extra instance) once the history lands.
    RestoreLogin();
    if (g.ExtraInstance)
        fMain->ShowBalloon(QString(), QStringLiteral("Logging disabled while extra instance is running"), 2);
    qApp->installEventFilter(new TToolTipDuration(kHintDisplayMs, qApp));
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
