#include "ClipboardKeeper.h"
#include "CommandLine.h"
#include "CommandLineUpload.h"
#include "MainWindow.h"
#include "Prompter.h"
#include "ServiceConfig.h"
#include "ShotlynApp.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "Usage.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <optional>

namespace {

constexpr int kForwardTimeoutMs = 10000;

QStringList parameters(int argc, char *argv[]) {
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params.append(QString::fromLocal8Bit(argv[i]));
    return params;
}

// A later start hands its file names to the first instance and ends; it opens no window and touches no file.
int forward(int argc, char *argv[], const QStringList &params, const QString &title,
            const QString &socketPath) {
    // A name that the forwarded text would split could make the running instance take another file.
    const QString refused = unforwardableParam(params);
    if (!refused.isEmpty()) {
        fprintf(stderr, "shotlyn: %s cannot be handed to the running Shotlyn: its name holds a double quote\n",
                qPrintable(refused.simplified()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QString text = forwardText(absoluteParams(params, QDir::currentPath()));
    const auto answer = SingleInstance::send(
        socketPath, {title, kMsgCopyData, kForwardId, copyDataBuffer(text)}, kForwardTimeoutMs);
    // The start still ends quietly for scripts (status 0); a person at a terminal learns why nothing happens.
    if (answer != 1)
        fputs("shotlyn: the running Shotlyn (another version or service address) did not take the files\n",
              stderr);
    return 0;
}

const char *const kActions[] = {"capture-area", "capture-area-frozen", "capture-window", "pick-window",
                                "paste",        "select-files",        "raise",          "settings"};

bool isActionSwitch(const QString &arg) {
    for (const char *name : kActions) {
        if (arg == QLatin1String("--") + QLatin1String(name))
            return true;
    }
    return false;
}

// Hands an action to the running instance; the status tells whether it took it.
int sendAction(int argc, char *argv[], const QString &action, const QString &title,
               const QString &socketPath) {
    QCoreApplication app(argc, argv);
    const auto answer =
        SingleInstance::send(socketPath, {title, kMsgAction, 0, action.toLatin1()}, kForwardTimeoutMs);
    if (answer == 1)
        return 0;
    fputs("shotlyn: the running instance did not take the action\n", stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList params = parameters(argc, argv);
    const QString first = params.value(0);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        fputs(usage::helpText(usage::commandLine()).c_str(), stdout);
        return 0;
    }
    if (first == QLatin1String("--version")) {
        fputs(usage::versionText().c_str(), stdout);
        return 0;
    }
    if (first == QLatin1String("--upload"))
        return runCommandLineUpload(argc, argv, params.mid(1));
    if (first == QLatin1String("--keep-clipboard"))
        return runClipboardKeeper(argc, argv);

    // An action for the running instance, or for this one once its window shows.
    QString action;
    if (isActionSwitch(first)) {
        action = first.mid(2);
        params.removeFirst();
    }

    const ServiceConfig config = ServiceConfig::fromEnvironment();
    const QString title = applicationTitle(config);

    const QString runtimeFolder = SingleInstance::defaultRuntimeFolder();
    std::optional<SingleInstance> instance;
    bool anotherRuns = false;
    if (!runtimeFolder.isEmpty()) {
        instance.emplace(QStringLiteral("Shotlyn"), runtimeFolder);
        anotherRuns = !instance->tryLock();
    }
    if (!action.isEmpty() && anotherRuns)
        return sendAction(argc, argv, action, title, instance->socketPath());
    const InstanceRole role = decideRole(anotherRuns, params);
    if (role == InstanceRole::Forwarding)
        return forward(argc, argv, params, title, instance->socketPath());

    // X11 first: under a Wayland session the program runs on XWayland, where hot-keys and window lists work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Shotlyn"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.shotlyn.Shotlyn"));
    QApplication::setQuitOnLastWindowClosed(false);
    visualstyles::apply(visualstyles::kDefault);
    QtPrompter prompter(title);
    if (!config.refusal.isEmpty()) {
        prompter.message(config.refusal, Prompter::Icon::Error);
        return 1;
    }
    ShotlynApp app(params, role == InstanceRole::Extra, config, QCoreApplication::applicationDirPath(),
                   prompter);
    app.start();
    if (!action.isEmpty())
        app.mainWindow()->runActionWhenShown(action);
    prompter.setParentWindow(app.mainWindow());
    if (role == InstanceRole::First && instance)
        app.attachInstance(*instance);

    // A signal from a terminal or the session's end takes the same path as closing the window.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, app.mainWindow(),
                     &QWidget::close);
    QObject::connect(&qtApp, &QGuiApplication::commitDataRequest, app.mainWindow(), &QWidget::close);

    app.exec();
    app.finish();
    handOffClipboard(QCoreApplication::applicationFilePath());
    return 0;
}
