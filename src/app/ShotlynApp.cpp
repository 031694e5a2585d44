#include "app/ShotlynApp.h"

#include "app/ActiveDestinationUploader.h"
#include "app/AnonymousUploader.h"
#include "app/ApiV3Uploader.h"
#include "app/CommandLine.h"
#include "app/DataFolders.h"
#include "app/DestinationUploader.h"
#include "app/LoginAwareUploader.h"
#include "app/MainWindow.h"
#include "app/PendingRowDelegate.h"
#include "capture/CaptureNaming.h"
#include "desktop/Autostart.h"
#include "desktop/G15Applet.h"
#include "desktop/GlobalHotKeys.h"
#include "history/UploadHistory.h"
#include "history/UploadsWindow.h"
#include "platform/Prompter.h"
#include "platform/SingleInstance.h"
#include "platform/ToolTipDuration.h"
#include "service/AccountService.h"
#include "service/ApiV3Account.h"
#include "service/CustomUploaderList.h"
#include "service/Destinations.h"
#include "service/OAuthClient.h"
#include "service/PinLoginWindow.h"
#include "settings/BackgroundPictures.h"
#include "settings/DestinationDialog.h"
#include "settings/SettingsEffects.h"
#include "settings/SettingsWindow.h"
#include "settings/UploaderImport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
constexpr int kHintDisplayMs = 10000;
} // namespace

ShotlynApp::ShotlynApp(const QStringList &params, bool extraInstance, const ServiceConfig &config,
                       const QString &programFolder, Prompter &prompter)
    : m_params(params), m_config(config), m_title(applicationTitle(config)), m_programFolder(programFolder),
      m_prompter(prompter), m_extraInstance(extraInstance) {}

ShotlynApp::~ShotlynApp() = default;

void ShotlynApp::start() {
    m_folders.dataFolder = resolveDataFolder(
        m_params, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), m_programFolder);
    m_folders.capturesFolder = m_folders.dataFolder + QStringLiteral("Captures/");
    for (const QString &failure : createDataFolders(m_folders.dataFolder, m_folders.capturesFolder))
        m_prompter.message(failure, Prompter::Icon::Error);
    writeStockBackgrounds(m_folders.dataFolder);

    if (!m_extraInstance)
        m_hotKeyIds.create();

    m_settings.setDataFolder(m_folders.dataFolder);
    if (!m_settings.loadSettings())
        reportSettingsError();
    createSettingsEffects();

    createUploaders();
    m_main = std::make_unique<MainWindow>(m_settings, m_folders, m_prompter, *m_uploader, &m_taskbar, m_title,
                                          m_config.siteUrl, m_params);
    applySettings();
    m_main->importUploader = [this](const QString &path) { m_uploaderImport->importFile(path); };
    m_main->setAccountPanelShown(!customUploaderActive(m_destinations->effective()));
    createHistory();
    m_main->applyStoredSettings();
    m_history->loadLog();
    restoreLogin();
    if (m_extraInstance)
        m_main->showBalloon(QString(), QStringLiteral("Logging disabled while extra instance is running"), 2);
    qApp->installEventFilter(new ToolTipDuration(kHintDisplayMs, qApp));
}

// The history; every successful upload of the queue is recorded in it. The uploads window shows its lists
// once it is built.
void ShotlynApp::createHistory() {
    m_history = std::make_unique<UploadHistory>(m_settings, m_folders.dataFolder, m_extraInstance);
    // A record is added while the upload that brought it ends: the message must not wait in a loop of its
    // own.
    m_history->report = [this](const QString &text) { m_prompter.notify(text, Prompter::Icon::Warning, {}); };
    UploadHistory *history = m_history.get();
    m_main->driver().recordUpload = [history](const QString &original, const QString &deletePage,
                                              const QString &label) {
        history->recordUpload(original, deletePage, label);
    };
    m_main->showUploadsWindow = [this] { showUploads(); };
}

// What the stored settings do, with the stored background picture's decoding started at once.
void ShotlynApp::createSettingsEffects() {
    m_globalHotKeys = std::make_unique<GlobalHotKeys>();
    SettingsEffects::Environment environment;
    environment.dataFolder = m_folders.dataFolder;
    environment.appDataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/');
    environment.extraInstance = m_extraInstance;
    environment.hotKeyIds = m_hotKeyIds.ids();
    m_settingsEffects =
        std::make_unique<SettingsEffects>(m_settings, m_prompter, m_globalHotKeys.get(), environment);
    m_backgroundLoadPath = backgroundPath(m_folders.dataFolder, m_settingsEffects->storedBackground());
    if (!m_backgroundLoadPath.isEmpty())
        m_backgroundLoad = std::async(std::launch::async, loadPictureFile, m_backgroundLoadPath);
}

// The stored settings take effect without the settings window: the hot-keys are registered, the style and the
// background picture applied and the captures folder derived; the keyboard applet and the logon entry follow
// the store.
void ShotlynApp::applySettings() {
    QObject::connect(m_globalHotKeys.get(), &GlobalHotKeys::activated, m_main.get(),
                     [this](quint16 id) { dispatchHotKey(id); });
    connectAccount();

    MainWindow *main = m_main.get();
    // A picture that went up through the current API is deleted through it.
    ApiV3Upload *apiV3 = &m_apiV3Uploader->service();
    main->deleteThroughCurrentApi = [this, apiV3](const ImageInfo &image) {
        const DestinationSettings chosen = m_destinations->effective();
        apiV3->setCredentials({chosen.imgur.clientId, {}});
        // The delete hash works with the Client ID alone; a picture without one is deleted by its id.
        apiV3->deleteImage(image.deleteHash.isEmpty() ? image.hash : image.deleteHash);
    };
    QObject::connect(apiV3, &ApiV3Upload::deleteFinished, main,
                     [main](const QString &, const UploadOutcome &outcome) {
                         main->showPictureDeleted(outcome.ok(), outcome.message);
                     });
    m_settingsEffects->capturesFolderChanged = [this](const QString &folder) {
        m_folders.capturesFolder = folder;
    };
    // The picture decoded at start is taken once; later choices are read when they are made.
    m_settingsEffects->showBackgroundPicture = [this, main](const QString &path) {
        const bool decoded = m_backgroundLoad.valid() && path == m_backgroundLoadPath;
        return main->showBackgroundPicture(decoded ? m_backgroundLoad.get() : loadPictureFile(path));
    };
    // A portable copy started at logon must find its data beside it again.
    QStringList autostartArguments;
    if (hasParam(m_params, QStringLiteral("/portable")))
        autostartArguments << QStringLiteral("/portable");
    m_autostart = std::make_unique<Autostart>(QCoreApplication::applicationFilePath(), m_title,
                                              Autostart::defaultUserFolder(),
                                              Autostart::defaultAllUsersFolder(), autostartArguments);
    createKeyboardApplet();
    m_settingsEffects->applyStored();
    m_account->restoreFromSettings();
    // The choice shows whether the entry is there: the desktop's settings may have added or turned it off.
    constexpr BoolSetting autorunKey = BoolSetting::Autorun;
    const bool atLogon = applyAutostartAtStartup(*m_autostart, m_settings.value(autorunKey));
    if (atLogon != m_settings.value(autorunKey))
        m_settings.setValue(autorunKey, atLogon);

    main->showSettingsWindow = [this] { showSettings(); };
    // The window copies its controls into the store as it closes; a window never built changed nothing but
    // what the hot-keys' registration says.
    main->closeSettingsWindow = [this] {
        if (m_settingsWindow) {
            m_settingsWindow->storeToStore();
            m_settingsWindow->hide();
        } else {
            m_settingsEffects->storeHotKeyFlags();
        }
    };
}

SettingsWindow *ShotlynApp::settingsWindow() {
    if (!m_settingsWindow) {
        m_settingsWindow = std::make_unique<SettingsWindow>(m_settings, m_prompter, *m_settingsEffects);
        connectSettingsWindow();
        m_settingsWindow->loadFromStore();
    }
    return m_settingsWindow.get();
}

void ShotlynApp::showSettings() {
    SettingsWindow *settings = settingsWindow();
    settings->show();
    settings->raise();
    settings->activateWindow();
}

// The settings window's hooks into the history, the desktop, the logon entry and the account.
void ShotlynApp::connectSettingsWindow() {
    SettingsWindow *settings = m_settingsWindow.get();
    settings->historyReplaced = [this] {
        m_history->loadLog();
        m_history->saveLog();
    };
    settings->openFolder = [](const QString &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    settings->autorunChanged = [this](bool chosen) { followAutorunChoice(*m_autostart, chosen); };
    Account *account = m_account.get();
    settings->loginRequested = [account] { account->startLogin(); };
    settings->logoutRequested = [account] { account->logout(); };
    settings->showLoginState(m_loginShown);
    settings->destinationRequested = [this] { showDestinationDialog(); };
    settings->addUploaderRequested = [this] {
        chooseUploaderFile(m_settingsWindow.get(),
                           [this](const QString &path) { m_uploaderImport->importFile(path); });
    };
    settings->showDestination(destinationSummary(*m_destinations));
}

// The destination (destinations.json, with the environment's choices on top) decides, as each anonymous
// upload starts, whether it goes through the image service's current API or its old one; the account speaks
// the API chosen at start, and while it is logged in the pictures go into it.
void ShotlynApp::createUploaders() {
    m_destinations = std::make_unique<Destinations>(m_folders.dataFolder);
    if (!m_destinations->load())
        m_prompter.message(m_destinations->lastError(), Prompter::Icon::Warning);
    chooseRunDestination();
    if (m_destinations->effective().imgur.usesApiV2())
        m_account = std::make_unique<AccountService>(m_config, m_settings, m_prompter);
    else
        m_account = std::make_unique<ApiV3Account>(m_config, m_settings, *m_destinations, m_prompter);
    m_apiV2Uploader = std::make_unique<AnonymousUploader>(m_config);
    Destinations *destinations = m_destinations.get();
    m_apiV3Uploader = std::make_unique<ApiV3Uploader>(m_config, [destinations] {
        return ApiV3Credentials{destinations->effective().imgur.clientId, {}};
    });
    m_anonymousUploader =
        std::make_unique<DestinationUploader>(*m_apiV2Uploader, *m_apiV3Uploader, [destinations] {
            return !destinations->effective().imgur.usesApiV2();
        });
    m_imageServiceUploader = std::make_unique<LoginAwareUploader>(*m_anonymousUploader, *m_account);
    m_uploader = std::make_unique<ActiveDestinationUploader>(
        *m_imageServiceUploader, [destinations] { return destinations->effective(); });
    m_uploaderImport = std::make_unique<UploaderImport>(*m_destinations, m_prompter);
    m_uploaderImport->destinationsChanged = [this] { showDestinationChange(); };
}

// An unknown name is reported, and the stored destination stays.
void ShotlynApp::chooseRunDestination() {
    if (m_runDestination.isEmpty())
        return;
    const auto named = destinationNamed(m_destinations->stored(), m_runDestination);
    if (!named) {
        QString text = unknownDestinationText(m_destinations->stored(), m_runDestination);
        text[0] = text[0].toUpper();
        m_prompter.message(text + QStringLiteral(".\nUploads go to ") + destinationSummary(*m_destinations) +
                               QLatin1Char('.'),
                           Prompter::Icon::Warning);
        return;
    }
    m_destinations->setRunDestination(*named);
}

void ShotlynApp::showDestinationChange() {
    if (m_settingsWindow)
        m_settingsWindow->showDestination(destinationSummary(*m_destinations));
    if (m_destinationDialog)
        m_destinationDialog->refreshDestinationList();
    if (m_main)
        m_main->setAccountPanelShown(!customUploaderActive(m_destinations->effective()));
}

DestinationDialog *ShotlynApp::destinationDialog() {
    if (!m_destinationDialog) {
        m_destinationDialog =
            std::make_unique<DestinationDialog>(*m_destinations, m_prompter, *m_uploaderImport);
        QObject::connect(m_destinationDialog.get(), &DestinationDialog::destinationChanged,
                         m_destinationDialog.get(), [this] { showDestinationChange(); });
    }
    return m_destinationDialog.get();
}

void ShotlynApp::showDestinationDialog() {
    DestinationDialog *dialog = destinationDialog();
    dialog->loadFromStore();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The keyboard display's soft buttons run the main window's commands; its notices go to the tray icon.
void ShotlynApp::createKeyboardApplet() {
    MainWindow *main = m_main.get();
    m_keyboardApplet = std::make_unique<G15Applet>(m_extraInstance);
    m_keyboardApplet->showBalloon = [main](const QString &title, const QString &text, int icon) {
        main->showBalloon(title, text, icon);
    };
    m_keyboardApplet->runCommand = [main](Command command) { main->run(command); };
    G15Applet *applet = m_keyboardApplet.get();
    m_settingsEffects->keyboardAppletChanged = [applet](bool enabled) {
        if (enabled)
            applet->start();
        else
            applet->stop();
    };
}

void ShotlynApp::dispatchHotKey(quint16 id) {
    std::optional<Command> command = hotKeyCommand(m_hotKeyIds.number(id));
    if (!command)
        return;
    // Alt held as the area's hot-key comes asks for the frozen desktop, as on the button, unless Alt is part
    // of the hot-key itself.
    if (command == Command::CaptureArea && (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) &&
        !m_settings.value(StringSetting::HotKeyCaptureAreaModifiers).contains(QLatin1String("ALT")))
        command = Command::CaptureAreaFrozen;
    // The press comes inside the event filter of the native events; the command may ask the user first.
    m_main->queueCommand(*command);
}

UploadsWindow *ShotlynApp::uploadsWindow() {
    if (!m_uploads)
        m_uploads = std::make_unique<UploadsWindow>(*m_history, m_prompter, new PendingRowDelegate);
    return m_uploads.get();
}

void ShotlynApp::showUploads() {
    UploadsWindow *uploads = uploadsWindow();
    uploads->show();
    uploads->raise();
}

void ShotlynApp::attachInstance(SingleInstance &instance) {
    MainWindow *main = m_main.get();
    instance.listen([main](const InstanceMessage &msg) { return main->onInstanceMessage(msg); });
}

int ShotlynApp::exec() {
    if (m_endRequested)
        return 0;
    m_main->show();
    m_looping = true;
    const int status = QApplication::exec();
    m_looping = false;
    return status;
}

// Before the loop runs the window has not been placed yet, so its keys are not stored then.
void ShotlynApp::requestEnd() {
    m_endRequested = true;
    if (m_looping)
        m_main->close();
}

void ShotlynApp::finish() {
    if (!m_settings.saveSettings())
        reportSettingsError();
    if (!m_extraInstance)
        m_hotKeyIds.release();
}

// A stored login is shown again only when both of its token strings are there; otherwise it is dropped.
void ShotlynApp::restoreLogin() {
    m_account->restoreLogin();
}

// The account speaks to the main window's panel, the settings window's login controls (once it is built) and
// a PIN window for each login under way.
void ShotlynApp::connectAccount() {
    Account *account = m_account.get();
    m_main->attachAccount(*account);
    // A platform without desktop services (offscreen, a bare Wayland) still has the shell's opener.
    account->openBrowser = [](const QUrl &url) {
        if (!QDesktopServices::openUrl(url))
            QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    };
    // The diagnostic log is opened in the settings window, so without the window there is none.
    account->diagnosticMode = [this] { return m_settingsWindow && m_settingsWindow->diagnosticMode(); };
    account->diagnosticLine = [this](const QString &line) {
        if (m_settingsWindow)
            m_settingsWindow->appendDiagnosticLine(line);
    };
    QObject::connect(account, &Account::loginChanged, m_main.get(), [this](bool loggedIn) {
        m_loginShown = loggedIn;
        if (m_settingsWindow)
            m_settingsWindow->showLoginState(loggedIn);
    });
    const auto showPinWindow = [](PinLoginWindow *window) {
        window->show();
        window->raise();
        window->activateWindow();
    };
    // Pictures meant for the account that waited for a login go on with it.
    if (auto *apiV2 = qobject_cast<AccountService *>(account)) {
        QObject::connect(apiV2, &AccountService::loginCompleted, m_main.get(),
                         [this] { m_main->driver().startDriver(); });
        QObject::connect(apiV2, &AccountService::pinRequested, m_main.get(),
                         [apiV2, showPinWindow](OAuthClient *client) {
                             showPinWindow(new PinLoginWindow(*apiV2, client));
                         });
    } else if (auto *apiV3 = qobject_cast<ApiV3Account *>(account)) {
        QObject::connect(apiV3, &ApiV3Account::loginCompleted, m_main.get(),
                         [this] { m_main->driver().startDriver(); });
        // One window takes what the user pastes, however often Login was pressed.
        QObject::connect(apiV3, &ApiV3Account::loginStarted, m_main.get(), [apiV3, showPinWindow] {
            for (QWidget *open : QApplication::topLevelWidgets()) {
                if (auto *pin = qobject_cast<PinLoginWindow *>(open); pin && pin->isVisible()) {
                    showPinWindow(pin);
                    return;
                }
            }
            showPinWindow(new PinLoginWindow(*apiV3));
        });
    }
}

// One message per run: a settings file that cannot be read is usually one that cannot be written either.
void ShotlynApp::reportSettingsError() {
    if (m_settingsErrorReported)
        return;
    m_settingsErrorReported = true;
    QString text =
        QStringLiteral("The settings file could not be used: %1\nShotlyn goes on with the settings "
                       "it has, and changes may not be kept.")
            .arg(m_settings.lastError());
    if (!m_settings.keptCopyPath().isEmpty())
        text += QStringLiteral("\nThe file is kept as %1 when the settings are saved.")
                    .arg(m_settings.keptCopyPath());
    m_prompter.message(text, Prompter::Icon::Warning);
}
