#include "app/CommandLineUpload.h"

#include "app/ActiveDestinationUploader.h"
#include "app/AnonymousUploader.h"
#include "app/ApiV3Uploader.h"
#include "app/CommandLine.h"
#include "app/DestinationUploader.h"
#include "app/LoginAwareUploader.h"
#include "app/UploadDriver.h"
#include "history/UploadHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Prompter.h"
#include "platform/SingleInstance.h"
#include "service/AccountService.h"
#include "service/ApiV3Account.h"
#include "service/CustomUploaderList.h"
#include "service/Destinations.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <memory>

namespace {

void printLine(FILE *stream, const QString &text) {
    fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    fflush(stream);
}

// Messages go to standard error; nobody is there to answer a question.
class ConsolePrompter : public Prompter {
public:
    void message(const QString &text, Icon) override {
        printLine(stderr, QStringLiteral("shotlyn: ") + text);
    }
    bool confirm(const QString &text) override {
        message(text, Icon::None);
        return false;
    }
    bool input(const QString &, const QString &, QString &) override { return false; }
};

// The queue's view without a window: no preview, no buttons, no clipboard.
class ConsoleView : public UploadDriverView {
public:
    void setStatus(const QString &) override {}
    int clientWidth() const override { return UploadDriver::kNarrowWidth; }
    void setClientWidth(int) override {}
    void setCancelEnabled(bool) override {}
    void setProgress(qint64, qint64) override {}
    void setSlotsLabel(const QString &) override {}
    void showPreview(const Bitmap &, const ShownPicture &) override {}
    bool showsPreview() const override { return false; }
    void enableLinkButtons(bool) override {}
    void showBalloon(const QString &, const QString &, int) override {}
    void copyToClipboard(const QString &) override {}
    void openUrl(const QString &) override {}
    void endLoopWithoutClose() override { QCoreApplication::quit(); }
    bool waitsForLogin() const override { return false; }
};

// Records the uploads in the history the first instance keeps. The instance lock is held only while a record
// is written, so other --upload runs take turns with this one and a window started meanwhile is turned away
// for no longer than that; while a first instance runs, the uploads are not logged.
class CommandLineHistory {
public:
    CommandLineHistory(const SettingsStore &settings, const QString &dataFolder, Prompter &prompter)
        : m_prompter(prompter), m_dataFolder(dataFolder), m_runtimeFolder(quietRuntimeFolder()),
          m_history(settings, dataFolder, false) {
        m_history.report = [&prompter](const QString &text) {
            prompter.message(text, Prompter::Icon::Warning);
        };
    }

    void recordUpload(const QString &url, const QString &delUrl, const QString &label) {
        if (m_off)
            return;
        const std::unique_ptr<SingleInstance> lock = waitForLock();
        if (!lock) {
            m_off = true;
            m_prompter.message(QStringLiteral("another instance is running: these uploads are not logged"),
                               Prompter::Icon::Information);
            return;
        }
        // The program's first start makes the data folder; an upload from the command line may come first.
        createPrivateFolder(m_dataFolder);
        m_history.loadLogIfChanged();
        m_history.recordUpload(url, delUrl, label);
    }

private:
    static constexpr int kLockWaitMs = 3000;
    static constexpr int kLockRetryMs = 20;

    // The instance lock's folder. Without XDG_RUNTIME_DIR Qt falls back to a private folder of its own, the
    // one the window uses too, and says so; that notice is noise on a script's standard error.
    static QString quietRuntimeFolder() {
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (!text.startsWith(QLatin1String("QStandardPaths:")))
                    previous(type, context, text);
            });
        const QString folder = SingleInstance::defaultRuntimeFolder();
        qInstallMessageHandler(previous);
        return folder;
    }

    std::unique_ptr<SingleInstance> waitForLock() const {
        auto lock = std::make_unique<SingleInstance>(QStringLiteral("Shotlyn"), m_runtimeFolder);
        if (m_runtimeFolder.isEmpty())
            return lock; // no instance can run without it either
        for (QDeadlineTimer deadline(kLockWaitMs); !lock->tryLock(); QThread::msleep(kLockRetryMs)) {
            if (deadline.hasExpired())
                return nullptr;
        }
        return lock;
    }

    Prompter &m_prompter;
    const QString m_dataFolder;
    const QString m_runtimeFolder;
    UploadHistory m_history;
    bool m_off = false;
};

// Why an upload failed when the failure showed no message of its own.
QString silentReason(UploadError failure) {
    switch (failure) {
    case UploadError::Cancelled:
        return QStringLiteral("the upload was cancelled");
    default:
        return {};
    }
}

} // namespace

int runAddUploader(int argc, char *argv[], const QString &file, bool allowPlainHttp) {
    QCoreApplication app(argc, argv);
    const UploaderFileRead read = readUploaderFile(file);
    if (!read.uploader) {
        printLine(stderr, QStringLiteral("shotlyn: %1: %2").arg(file, read.problem));
        return 1;
    }
    CustomUploader uploader = *read.uploader;
    if (uploader.needsPlainHttpConsent()) {
        if (!allowPlainHttp) {
            printLine(stderr, QStringLiteral("shotlyn: %1: %2; add it with --allow-plain-http to accept that")
                                  .arg(file, plainHttpWarning(uploader)));
            return 1;
        }
        uploader.allowPlainHttp();
    }
    for (const QString &notice : read.notices)
        printLine(stderr, QStringLiteral("shotlyn: %1: %2").arg(file, notice));
    const QString dataFolder =
        resolveDataFolder({}, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                          QCoreApplication::applicationDirPath());
    createPrivateFolder(dataFolder);
    Destinations destinations(dataFolder);
    if (!destinations.load())
        printLine(stderr, QStringLiteral("shotlyn: ") + destinations.lastError());
    const QString name = addCustomUploader(destinations.stored(), uploader);
    if (!destinations.save()) {
        printLine(stderr, QStringLiteral("shotlyn: the uploader was not added: ") + destinations.lastError());
        return 1;
    }
    printLine(stdout, name);
    printLine(stderr, QStringLiteral("shotlyn: \"%1\" was added; make it the active destination in Settings, "
                                     "\"Upload destination\", or upload to it with --destination \"%1\"")
                          .arg(name));
    return 0;
}

int runCommandLineUpload(int argc, char *argv[], const QStringList &files, const QString &destination) {
    QCoreApplication app(argc, argv);
    if (files.isEmpty()) {
        printLine(stderr, QStringLiteral("shotlyn: --upload needs at least one file"));
        return 2;
    }
    ConsolePrompter prompter;
    const QString dataFolder =
        resolveDataFolder({}, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                          QCoreApplication::applicationDirPath());
    SettingsStore settings;
    settings.setDataFolder(dataFolder);
    if (!settings.loadSettings())
        prompter.message(settings.lastError() + QStringLiteral(" (using the default settings)"),
                         Prompter::Icon::Warning);

    ConsoleView view;
    // With a stored login the pictures go into the account and the album chosen last in the window.
    const ServiceConfig config = ServiceConfig::fromEnvironment();
    if (!config.refusal.isEmpty()) {
        printLine(stderr, QStringLiteral("shotlyn: ") + config.refusal);
        return 1;
    }
    // The destination: the image service's old or current API, as destinations.json and the environment say.
    Destinations destinations(dataFolder);
    if (!destinations.load())
        prompter.message(destinations.lastError(), Prompter::Icon::Warning);
    if (!destination.isEmpty()) {
        const auto named = destinationNamed(destinations.stored(), destination);
        if (!named) {
            printLine(stderr, QStringLiteral("shotlyn: ") +
                                  unknownDestinationText(destinations.stored(), destination));
            return 1;
        }
        destinations.setRunDestination(*named);
    }
    const DestinationSettings chosen = destinations.effective();
    std::unique_ptr<Account> accountOwner;
    if (chosen.imgur.usesApiV2())
        accountOwner = std::make_unique<AccountService>(config, settings, prompter);
    else
        accountOwner = std::make_unique<ApiV3Account>(config, settings, destinations, prompter);
    Account &account = *accountOwner;
    account.setInteractive(false);
    account.restoreFromSettings();
    AnonymousUploader apiV2(config);
    ApiV3Uploader apiV3(config, [&chosen] { return ApiV3Credentials{chosen.imgur.clientId, {}}; });
    DestinationUploader anonymous(apiV2, apiV3, [&chosen] { return !chosen.imgur.usesApiV2(); });
    LoginAwareUploader imageService(anonymous, account);
    ActiveDestinationUploader uploader(imageService, [&chosen] { return chosen; });
    UploadDriver driver(settings, prompter, view, uploader, nullptr);
    driver.setStepPause(0);
    CommandLineHistory history(settings, dataFolder, prompter);
    driver.recordUpload = [&history](const QString &original, const QString &deletePage,
                                     const QString &label) {
        history.recordUpload(original, deletePage, label);
    };
    int failures = 0;
    QHash<QString, QString> fileOfHash; // account uploads, for a filing into the album that fails later
    QObject::connect(&driver, &UploadDriver::entryEnded, [&failures, &fileOfHash](const EntryResult &result) {
        if (result.uploaded) {
            if (result.image.inAccount)
                fileOfHash.insert(result.image.hash, result.path);
            printLine(stdout, result.image.links.direct);
            return;
        }
        ++failures;
        const QString reason = result.error.isEmpty() ? silentReason(result.failure) : QString();
        printLine(stderr, QStringLiteral("shotlyn: %1: not uploaded").arg(result.path) +
                              (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    });
    QObject::connect(&account, &Account::filingFailed, [&](const QString &hash, const QString &reason) {
        ++failures;
        printLine(stderr, QStringLiteral("shotlyn: %1: uploaded, but not put into the album "
                                         "\"%2\": %3")
                              .arg(fileOfHash.value(hash, hash), account.selectedAlbumTitle(), reason));
    });
    // The last filing into an album may still be under way when the queue is empty.
    QObject::connect(&driver, &UploadDriver::queueDrained, &app, [&account] {
        if (account.callsInFlight() == 0)
            QCoreApplication::quit();
    });
    QObject::connect(&account, &Account::callsFinished, &app, [&driver] {
        if (driver.queueSize() == 0 && !driver.uploading())
            QCoreApplication::quit();
    });

    driver.appendFiles(absoluteParams(files, QDir::currentPath()));
    QCoreApplication::exec();
    return failures == 0 ? 0 : 1;
}
