#include "CommandLineUpload.h"

#include "AnonymousUploader.h"
#include "AppGlobals.h"
#include "CommandLine.h"
#include "Prompter.h"
#include "UploadDriver.h"
#include "xSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>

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
