#include "CommandLineUpload.h"

#include "AnonymousUploader.h"
#include "AppGlobals.h"
#include "CommandLine.h"
#include "Prompter.h"
#include "SingleInstance.h"
#include "UploadDriver.h"
#include "UploadHistory.h"
#include "xSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

void PrintLine(FILE *stream, const QString &text) {
    fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    fflush(stream);
}

// Messages go to standard error; nobody is there to answer a question.
class ConsolePrompter : public Prompter {
public:
    void Message(const QString &text, Icon) override {
        PrintLine(stderr, QStringLiteral("shotlyn: ") + text);
    }
    bool Confirm(const QString &text) override {
        Message(text, Icon::None);
        return false;
    }
    bool Input(const QString &, const QString &, QString &) override { return false; }
};

// The queue's view without a window: no preview, no buttons, no clipboard.
class ConsoleView : public UploadDriverView {
public:
    void SetStatus(const QString &) override {}
    int ClientWidth() const override { return TUploadDriver::kNarrowWidth; }
    void SetClientWidth(int) override {}
    void SetCancelEnabled(bool) override {}
    void SetProgress(qint64, qint64) override {}
    void SetSlotsLabel(const QString &) override {}
    void LoadPic(const Bitmap &) override {}
    void EnableLinkButtons(bool) override {}
    void ShowBalloon(const QString &, const QString &, int) override {}
    void CopyToClipboard(const QString &) override {}
    void OpenUrl(const QString &) override {}
    void EndLoopWithoutClose() override { QCoreApplication::quit(); }
};

// The history is the first instance's: uploads are recorded only while no other instance runs, which the
// instance lock held for the whole run tells.
std::unique_ptr<TUploadHistory> OpenHistory(std::optional<TSingleInstance> &lock,
                                            const TSettingsStore &settings, Prompter &prompter) {
    const QString runtimeFolder = TSingleInstance::DefaultRuntimeFolder();
    if (!runtimeFolder.isEmpty())
        lock.emplace(QStringLiteral("Shotlyn"), runtimeFolder);
    if (lock && !lock->TryLock()) {
        prompter.Message(QStringLiteral("another instance is running: these uploads are not logged"),
                         Prompter::Icon::Information);
        return nullptr;
    }
    auto history = std::make_unique<TUploadHistory>(settings, Globals().DataFolder, false);
    history->Report = [&prompter](const QString &text) { prompter.Message(text, Prompter::Icon::Warning); };
    history->LoadLoggingLog();
    return history;
}

} // namespace

int RunCommandLineUpload(int argc, char *argv[], const QStringList &files) {
    QCoreApplication app(argc, argv);
    if (files.isEmpty()) {
        PrintLine(stderr, QStringLiteral("shotlyn: --upload needs at least one file"));
        return 2;
    }
    ConsolePrompter prompter;
    AppGlobals &g = Globals();
    g.DataFolder =
        ResolveDataFolder({}, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                          QCoreApplication::applicationDirPath());
    g.CapturesFolder = g.DataFolder + QStringLiteral("Captures/");
    TSettingsStore settings;
    settings.SetDataFolder(g.DataFolder);
    if (!settings.LoadSettings())
        prompter.Message(settings.LastError() + QStringLiteral(" (using the default settings)"),
                         Prompter::Icon::Warning);

    ConsoleView view;
    TAnonymousUploader uploader(ServiceConfig::FromEnvironment());
    TUploadDriver driver(settings, prompter, view, uploader, nullptr);
    std::optional<TSingleInstance> lock;
    const std::unique_ptr<TUploadHistory> history = OpenHistory(lock, settings, prompter);
    if (history) {
        driver.AddLog = [&history](const QString &original, const QString &deletepage) {
            history->AddLog(original, deletepage);
        };
    }
    int failures = 0;
    QObject::connect(&driver, &TUploadDriver::entryEnded, [&failures](const EntryResult &result) {
        if (result.uploaded) {
            PrintLine(stdout, result.links.Original);
            return;
        }
        ++failures;
        PrintLine(stderr, QStringLiteral("shotlyn: %1: not uploaded").arg(result.path));
    });
    QObject::connect(&driver, &TUploadDriver::queueDrained, &app, &QCoreApplication::quit);

    driver.AppendFiles(AbsoluteParams(files, QDir::currentPath()));
    QCoreApplication::exec();
    return failures == 0 ? 0 : 1;
}
