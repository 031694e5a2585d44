#include "CommandLineUpload.h"

#include "AnonymousUploader.h"
#include "AppGlobals.h"
#include "AtomicFile.h"
#include "CommandLine.h"
#include "Prompter.h"
#include "SingleInstance.h"
#include "UploadDriver.h"
#include "UploadHistory.h"
#include "xSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <memory>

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

// Records the uploads in the history the first instance keeps. The instance lock is held only while a record
// is written, so other --upload runs take turns with this one and a window started meanwhile is turned away
// for no longer than that; while a first instance runs, the uploads are not logged.
class CommandLineHistory {
public:
    CommandLineHistory(const TSettingsStore &settings, Prompter &prompter)
        : fPrompter(prompter), fRuntimeFolder(QuietRuntimeFolder()),
          fHistory(settings, Globals().DataFolder, false) {
        fHistory.Report = [&prompter](const QString &text) {
            prompter.Message(text, Prompter::Icon::Warning);
        };
    }

    void AddLog(const QString &url, const QString &delUrl) {
        if (fOff)
            return;
        const std::unique_ptr<TSingleInstance> lock = WaitForLock();
        if (!lock) {
            fOff = true;
            fPrompter.Message(QStringLiteral("another instance is running: these uploads are not logged"),
                              Prompter::Icon::Information);
            return;
        }
        // The program's first start makes the data folder; an upload from the command line may come first.
        CreatePrivateFolder(Globals().DataFolder);
        fHistory.LoadLoggingLog();
        fHistory.AddLog(url, delUrl);
    }

private:
    static constexpr int kLockWaitMs = 3000;
    static constexpr int kLockRetryMs = 20;

    // The instance lock's folder. Without XDG_RUNTIME_DIR Qt falls back to a private folder of its own, the
    // one the window uses too, and says so; that notice is noise on a script's standard error.
    static QString QuietRuntimeFolder() {
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (!text.startsWith(QLatin1String("QStandardPaths:")))
                    previous(type, context, text);
            });
        const QString folder = TSingleInstance::DefaultRuntimeFolder();
        qInstallMessageHandler(previous);
        return folder;
    }

    std::unique_ptr<TSingleInstance> WaitForLock() const {
        auto lock = std::make_unique<TSingleInstance>(QStringLiteral("Shotlyn"), fRuntimeFolder);
        if (fRuntimeFolder.isEmpty())
            return lock; // no instance can run without it either
        for (QDeadlineTimer deadline(kLockWaitMs); !lock->TryLock(); QThread::msleep(kLockRetryMs)) {
            if (deadline.hasExpired())
                return nullptr;
        }
        return lock;
    }

    Prompter &fPrompter;
    const QString fRuntimeFolder;
    TUploadHistory fHistory;
    bool fOff = false;
};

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
    CommandLineHistory history(settings, prompter);
    driver.AddLog = [&history](const QString &original, const QString &deletepage) {
        history.AddLog(original, deletepage);
    };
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
