#include "ClipboardKeeper.h"
#include "CommandLine.h"
#include "CommandLineUpload.h"
#include "Prompter.h"
#include "ServiceConfig.h"
#include "ShotlynApp.h"
#include "ShotlynMain.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <optional>

namespace {

constexpr int kForwardTimeoutMs = 10000;

const char kUsage[] =
    "Usage: shotlyn [FILE...] [/portable]\n"
    "       shotlyn --upload FILE...\n"
    "\n"
    "Captures pictures, uploads them to the image host and hands you the links.\n"
    "\n"
    "  FILE...           queue the files for upload; when Shotlyn already runs, the running\n"
    "                    instance takes them\n"
    "  /portable         keep settings, history and captures beside the program\n"
    "  --upload FILE...  upload the files without a window and print each direct link\n"
    "                    (exit status 0 only when every file was uploaded)\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

QStringList Parameters(int argc, char *argv[]) {
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params.append(QString::fromLocal8Bit(argv[i]));
    return params;
}

// A later start hands its file names to the first instance and ends; it opens no window and touches no file.
int Forward(int argc, char *argv[], const QStringList &params, const QString &title,
            const QString &socketPath) {
    QCoreApplication app(argc, argv);
    const QString text = ForwardText(AbsoluteParams(params, QDir::currentPath()));
    TSingleInstance::Send(socketPath, {title, kMsgCopyData, kForwardId, CopyDataBuffer(text)},
                          kForwardTimeoutMs);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    const QStringList params = Parameters(argc, argv);
    const QString first = params.value(0);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (first == QLatin1String("--version")) {
        fputs("Shotlyn 3.1\n", stdout);
        return 0;
    }
    if (first == QLatin1String("--upload"))
        return RunCommandLineUpload(argc, argv, params.mid(1));
    if (first == QLatin1String("--keep-clipboard"))
        return RunClipboardKeeper(argc, argv);

    const ServiceConfig config = ServiceConfig::FromEnvironment();
    const QString title = ApplicationTitle(config);

    const QString runtimeFolder = TSingleInstance::DefaultRuntimeFolder();
    std::optional<TSingleInstance> instance;
    bool anotherRuns = false;
    if (!runtimeFolder.isEmpty()) {
        instance.emplace(QStringLiteral("Shotlyn"), runtimeFolder);
        anotherRuns = !instance->TryLock();
    }
    const InstanceRole role = DecideRole(anotherRuns, params);
    if (role == InstanceRole::Forwarding)
        return Forward(argc, argv, params, title, instance->SocketPath());

    // X11 first: under a Wayland session the program runs on XWayland, where hot-keys and window lists work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Shotlyn"));
    QApplication::setQuitOnLastWindowClosed(false);
    visualstyles::Apply(visualstyles::kDefault);
    QtPrompter prompter(title);
    TShotlynApp app(params, role == InstanceRole::Extra, config, QCoreApplication::applicationDirPath(),
                    prompter);
    app.Start();
    prompter.SetParentWindow(app.MainWindow());
    if (role == InstanceRole::First && instance)
        app.AttachInstance(*instance);

    // A signal from a terminal or the session's end takes the same path as closing the window.
    TTerminationSignals termination;
    QObject::connect(&termination, &TTerminationSignals::terminationRequested, app.MainWindow(),
                     &QWidget::close);
    QObject::connect(&qtApp, &QGuiApplication::commitDataRequest, app.MainWindow(), &QWidget::close);

    app.Exec();
    app.Finish();
    HandOffClipboard(QCoreApplication::applicationFilePath());
    return 0;
}
