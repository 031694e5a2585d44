#include "app/CommandLine.h"
#include "app/CommandLineUpload.h"
#include "app/Icons.h"
#include "app/MainWindow.h"
#include "app/ShotlynApp.h"
#include "app/Usage.h"
#include "platform/ClipboardKeeper.h"
#include "platform/Prompter.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/VisualStyles.h"
#include "service/ServiceConfig.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr int kForwardTimeoutMs = 10000;

QStringList parameters(int argc, char *argv[]) {
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params.append(QString::fromLocal8Bit(argv[i]));
    return params;
}

// What a later start tells a script whose message the running instance did not take.
void reportNotTaken(const char *what, const std::optional<qint32> &answer, const QString &failure) {
    // An instance of another title answers, but refuses: it belongs to another version or service address.
    const QString reason =
        answer ? QStringLiteral("it is another version or uses another service address") : failure;
    fprintf(stderr, "shotlyn: the running Shotlyn did not take the %s: %s\n", what, qPrintable(reason));
}

// A later start hands its file names to the first instance and ends; it opens no window and touches no file.
int forward(int argc, char *argv[], const QStringList &params, const QString &title,
            const QString &socketPath) {
    // A name that the forwarded text would split could make the running instance take another file.
    const QString refused = unforwardableParam(params);
    if (!refused.isEmpty()) {
        fprintf(stderr,
                "shotlyn: %s cannot be handed to the running Shotlyn: its name holds a double quote\n",
                qPrintable(refused.simplified()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QString text = forwardText(absoluteParams(params, QDir::currentPath()));
    QString failure;
    const auto answer = SingleInstance::send(
        socketPath, {title, kMsgCopyData, kForwardId, copyDataBuffer(text)}, kForwardTimeoutMs, &failure);
    if (answer == 1)
        return 0;
    reportNotTaken("files", answer, failure);
    return 1;
}

// Hands a command to the running instance by its spelling; the status tells whether it took it.
int sendCommand(int argc, char *argv[], Command command, const QString &title, const QString &socketPath) {
    QCoreApplication app(argc, argv);
    QString failure;
    const std::string_view spelling = commandName(command);
    const QByteArray data(spelling.data(), qsizetype(spelling.size()));
    const auto answer =
        SingleInstance::send(socketPath, {title, kMsgAction, 0, data}, kForwardTimeoutMs, &failure);
    if (answer == 1)
        return 0;
    reportNotTaken("action", answer, failure);
    return 1;
}

// Qt ends the process with abort() when it cannot open the display; say why and end with a status instead.
void reportNoDisplay(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtFatalMsg) {
        fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray where = display.isEmpty() ? QByteArray("DISPLAY is not set") : "DISPLAY is " + display;
    fprintf(stderr,
            "shotlyn: no display could be opened (%s): the window needs a desktop session; "
            "--upload works without one\n",
            where.constData());
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[]) {
    const StartRequest request = parseStartRequest(parameters(argc, argv));
    switch (request.mode) {
    case StartRequest::Mode::Help:
        fputs(usage::helpText(usage::commandLine()).c_str(), stdout);
        return 0;
    case StartRequest::Mode::Version:
        fputs(usage::versionText().c_str(), stdout);
        return 0;
    case StartRequest::Mode::BadUsage:
        fprintf(stderr, "shotlyn: %s\nTry 'shotlyn --help' for more information.\n",
                qPrintable(request.problem));
        return 2;
    case StartRequest::Mode::Upload:
        return runCommandLineUpload(argc, argv, request.params, request.destination);
    case StartRequest::Mode::AddUploader:
        return runAddUploader(argc, argv, request.params.front(), request.allowPlainHttp);
    case StartRequest::Mode::KeepClipboard:
        return runClipboardKeeper(argc, argv);
    case StartRequest::Mode::Window:
        break;
    }
    // A command for the running instance, or for this one once its window shows.
    const std::optional<Command> &command = request.command;
    const QStringList &params = request.params;

    const ServiceConfig config = ServiceConfig::fromEnvironment();
    const QString title = applicationTitle(config);

    const QString runtimeFolder = SingleInstance::defaultRuntimeFolder();
    std::optional<SingleInstance> instance;
    bool anotherRuns = false;
    if (!runtimeFolder.isEmpty()) {
        instance.emplace(QStringLiteral("Shotlyn"), runtimeFolder);
        anotherRuns = !instance->tryLock();
    }
    if (anotherRuns && !request.destination.isEmpty()) {
        fputs("shotlyn: --destination works only when no other Shotlyn runs (the running one uploads to its "
              "own "
              "destination); for these files use: shotlyn --upload --destination NAME FILE...\n",
              stderr);
        return 1;
    }
    if (command && anotherRuns)
        return sendCommand(argc, argv, *command, title, instance->socketPath());
    const InstanceRole role = decideRole(anotherRuns, params);
    if (role == InstanceRole::Forwarding)
        return forward(argc, argv, params, title, instance->socketPath());

    // X11 first: under a Wayland session the program runs on XWayland, where hot-keys and window lists work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    const QtMessageHandler previousHandler = qInstallMessageHandler(reportNoDisplay);
    QApplication qtApp(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("Shotlyn"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.shotlyn.Shotlyn"));
    // Every window, message boxes included, shows the program's icon in title bars and task bars.
    QApplication::setWindowIcon(icons::make(icons::Glyph::App));
    QApplication::setQuitOnLastWindowClosed(false);
    visualstyles::apply(visualstyles::kDefault);
    QtPrompter prompter(title);

    // A signal from a terminal or the session's end takes the same path as closing the window, also while a
    // message box waits (at start-up, in the loop, at exit): nobody is there to answer it.
    std::unique_ptr<ShotlynApp> app;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &qtApp, [&] {
        prompter.stopAsking();
        if (app)
            app->requestEnd();
    });

    if (!config.refusal.isEmpty()) {
        prompter.message(config.refusal, Prompter::Icon::Error);
        return 1;
    }
    app = std::make_unique<ShotlynApp>(params, role == InstanceRole::Extra, config,
                                       QCoreApplication::applicationDirPath(), prompter);
    app->setRunDestination(request.destination);
    app->start();
    if (command)
        app->mainWindow()->runWhenShown(*command);
    prompter.setParentWindow(app->mainWindow());
    if (role == InstanceRole::First && instance)
        app->attachInstance(*instance);
    QObject::connect(&qtApp, &QGuiApplication::commitDataRequest, app->mainWindow(), &QWidget::close);

    app->exec();
    app->finish();
    // The hand-over waits for the keeper with the event loop running: by then nothing of the program is left
    // that an event could reach (a later start's message, a request's answer).
    instance.reset();
    app.reset();
    handOffClipboard(QCoreApplication::applicationFilePath());
    return 0;
}
