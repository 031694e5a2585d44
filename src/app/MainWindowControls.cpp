// The main window's controls, their places and the tray icon.
#include "app/MainWindow.h"

#include "app/Icons.h"
#include "app/PendingRowDelegate.h"
#include "app/UploadDriver.h"
#include "decoration/ToggleButton.h"
#include "platform/TrayActivation.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

namespace {

const char kCaptureModeHint[] =
    "Capture & Upload: stores the processed screenshot and uploads.\n"
    "Only capture: only stores the screenshot (cropped area, windows and clipboard)\n"
    "Only upload: only uploads the processed/cropped screenshot\n"
    "Pictures chosen as files are never stored, and they are uploaded in any mode.";

QLabel *makeLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QPushButton *MainWindow::makePictureButton(const QString &name, const QIcon &icon, const QString &hint) {
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(36, 36));
    button->setToolTip(hint);
    button->setProperty("hint", hint);
    button->installEventFilter(this);
    return button;
}

QToolButton *MainWindow::makeLinkButton(const QString &name, const QString &caption, const QString &hint) {
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setProperty("hint", hint);
    button->installEventFilter(this);
    return button;
}

void MainWindow::createControls() {
    using icons::Glyph;
    m_selectFilesButton = makePictureButton("selectFilesButton", icons::make(Glyph::SelectFiles),
                                            QStringLiteral("Select files to upload"));
    m_captureAreaButton =
        makePictureButton("captureAreaButton", icons::make(Glyph::CaptureArea),
                          QStringLiteral("Take a screen capture (area). Hold ALT for alternate method."));
    m_pickWindowButton = makePictureButton("pickWindowButton", icons::make(Glyph::PickWindow),
                                           QStringLiteral("Select a window (Aero live thumbs)"));
    m_pasteButton =
        makePictureButton("pasteButton", icons::make(Glyph::Paste), QStringLiteral("Paste from clipboard"));
    m_settingsButton =
        makePictureButton("settingsButton", icons::make(Glyph::Settings), QStringLiteral("Settings"));
    m_openFolderButton = makePictureButton("openFolderButton", icons::make(Glyph::OpenFolder),
                                           QStringLiteral("Open captures folder"));
    connect(m_selectFilesButton, &QPushButton::clicked, this, [this] { run(Command::SelectFiles); });
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { run(Command::Settings); });
    connect(m_openFolderButton, &QPushButton::clicked, this, [this] { run(Command::OpenCapturesFolder); });

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName("cancelButton");
    m_cancelButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, m_driver.get(), &UploadDriver::cancelUpload);

    m_preview = new QLabel(this);
    m_preview->setObjectName("preview");
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_uploadToggle = new ToggleButton(QStringLiteral("Upload"), this);
    m_uploadToggle->setObjectName("uploadToggle");
    m_captureToggle = new ToggleButton(QStringLiteral("Capture"), this);
    m_captureToggle->setObjectName("captureToggle");
    for (QPushButton *b : {m_uploadToggle, m_captureToggle})
        b->setToolTip(QString::fromLatin1(kCaptureModeHint));

    m_copyButton =
        makeLinkButton("copyButton", QStringLiteral("Copy"), QStringLiteral("Copy link to clipboard"));
    auto *copyMenu = new QMenu(m_copyButton);
    const char *copyItems[] = {"Direct Link", "Imgur Picture link", "HTML Image", "BBCode", "Linked BBCode"};
    for (int form = 0; form < 5; ++form)
        connect(copyMenu->addAction(QString::fromLatin1(copyItems[form])), &QAction::triggered, this,
                [this, form] { copyLink(form); });
    m_copyButton->setMenu(copyMenu);
    m_copyButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_copyButton, &QToolButton::clicked, this, &MainWindow::onCopyClicked);

    m_openLinkButton = makeLinkButton("openLinkButton", QStringLiteral("Open"),
                                      QStringLiteral("Open image link in browser"));
    auto *openMenu = new QMenu(m_openLinkButton);
    connect(openMenu->addAction(QStringLiteral("Direct Link")), &QAction::triggered, this,
            &MainWindow::onOpenLinkClicked);
    connect(openMenu->addAction(QStringLiteral("Imgur Picture link")), &QAction::triggered, this,
            [this] { openUrl(m_driver->lastUpload().links.page); });
    m_openLinkButton->setMenu(openMenu);
    m_openLinkButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_openLinkButton, &QToolButton::clicked, this, &MainWindow::onOpenLinkClicked);

    m_deleteButton = makeLinkButton("deleteButton", QStringLiteral("Delete"),
                                    QStringLiteral("Remove last uploaded picture online"));
    connect(m_deleteButton, &QToolButton::clicked, this, &MainWindow::onDeleteClicked);
    for (QToolButton *b : {m_copyButton, m_openLinkButton, m_deleteButton})
        b->setEnabled(false);

    m_copyImageButton = makeLinkButton("copyImageButton", QStringLiteral("Copy Image"),
                                       QStringLiteral("Copy last image to clipboard"));
    m_copyImageButton->setAutoRaise(true);
    m_copyImageButton->setEnabled(false);
    m_uploadsButton = makeLinkButton("uploadsButton", QStringLiteral("Uploads"), QString());
    m_uploadsButton->setAutoRaise(true);
    connect(m_uploadsButton, &QToolButton::clicked, this, [this] {
        if (showUploadsWindow)
            showUploadsWindow();
    });

    m_checkVersionButton = new QPushButton(QStringLiteral("Check for new version"), this);
    m_checkVersionButton->setObjectName("checkVersionButton");
    connect(m_checkVersionButton, &QPushButton::clicked, this, &MainWindow::checkVersion);
    m_siteLink = new QLabel(this);
    m_siteLink->setObjectName("siteLink");
    m_siteLink->setTextFormat(Qt::RichText);
    showSiteLink();
    connect(m_siteLink, &QLabel::linkActivated, this, &MainWindow::onSiteLinkClicked);
    m_donateButton = new QToolButton(this);
    m_donateButton->setObjectName("donateButton");
    m_donateButton->setIcon(icons::make(icons::Glyph::Donate));
    m_donateButton->setIconSize(QSize(20, 20));
    m_donateButton->setAutoRaise(true);
    m_donateButton->setCursor(Qt::PointingHandCursor);
    connect(m_donateButton, &QToolButton::clicked, this, &MainWindow::onDonateClicked);

    createAccountPanel();

    m_pendingCaption = makeLabel(QStringLiteral("Files pending upload"), this);
    m_pendingView = new QTreeView(this);
    m_pendingView->setObjectName("pendingView");
    m_pendingView->setModel(&m_driver->pendingList());
    m_pendingView->setRootIsDecorated(false);
    m_pendingView->setItemDelegate(new PendingRowDelegate(m_pendingView));
    m_pendingView->setToolTip(QStringLiteral("Right-click for menu"));
    m_pendingView->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *clearList = new QAction(QStringLiteral("Clear list"), m_pendingView);
    connect(clearList, &QAction::triggered, m_driver.get(), &UploadDriver::clearList);
    m_pendingView->addAction(clearList);
    m_pendingView->header()->resizeSection(0, 250);
    m_pendingView->setAcceptDrops(true);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0);
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName("statusLine");
    m_statusLine->setFrameShape(QFrame::StyledPanel);
    m_statusLine->setIndent(4);
    createTrayMenu();
}

// A link takes its colour from the application's palette when its text is set, so a change of style sets
// it anew.
void MainWindow::showSiteLink() {
    m_siteLink->clear();
    m_siteLink->setText(QStringLiteral("<a href=\"site\">%1</a>").arg(m_siteUrl.toString().toHtmlEscaped()));
}

// The account's labels, album chooser and buttons; they come alive with the login.
void MainWindow::createAccountPanel() {
    m_accountPanel = new QWidget(this);
    m_accountPanel->setObjectName(QStringLiteral("accountPanel"));
    const char *captions[] = {"Account:", "Albums:", "Images:", "Slots:"};
    QLabel **values[] = {&m_accountLabel, &m_albumsLabel, &m_imagesLabel, &m_slotsLabel};
    const char *names[] = {"accountLabel", "albumsLabel", "imagesLabel", "slotsLabel"};
    for (int i = 0; i < 4; ++i) {
        makeLabel(QString::fromLatin1(captions[i]), m_accountPanel)->setGeometry(0, i * 18, 56, 16);
        *values[i] = makeLabel(QString(), m_accountPanel);
        (*values[i])->setObjectName(QString::fromLatin1(names[i]));
        (*values[i])->setGeometry(58, i * 18, 280, 16);
    }
    m_albumBox = new QComboBox(m_accountPanel);
    m_albumBox->setObjectName("albumBox");
    m_albumBox->addItem(QStringLiteral("-No Album-"));
    m_albumBox->setGeometry(0, 76, 220, 24);
    // Drawn here rather than looked up in the desktop's icon theme: the lookup cost more than the rest of
    // the panel at start.
    using icons::Glyph;
    const Glyph buttonIcons[] = {Glyph::Album, Glyph::DeleteAlbum, Glyph::NewAlbum, Glyph::Refresh};
    const char *buttonNames[] = {"openAlbumButton", "deleteAlbumButton", "newAlbumButton",
                                 "refreshAccountButton"};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(m_accountPanel);
        b->setObjectName(QString::fromLatin1(buttonNames[i]));
        b->setIcon(icons::make(buttonIcons[i]));
        b->setGeometry(224 + i * 28, 76, 26, 24);
    }
    // Without a login only the anonymous slots label speaks; the album controls wait for the account.
    for (QWidget *w : m_accountPanel->findChildren<QWidget *>())
        w->setEnabled(w == m_slotsLabel || w->objectName().isEmpty());
}

void MainWindow::createTrayMenu() {
    m_trayMenu = new QMenu(this);
    const auto addCommand = [this](const QString &text, Command command) {
        QAction *action = m_trayMenu->addAction(text);
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        return action;
    };
    addCommand(QStringLiteral("Select files to upload"), Command::SelectFiles);
    addCommand(QStringLiteral("Take a screen capture (Area)"), Command::CaptureArea);
    addCommand(QStringLiteral("Select a window (Aero live thumbs)"), Command::PickWindow);
    m_trayPasteAction = addCommand(QStringLiteral("Paste from clipboard"), Command::Paste);
    m_trayMenu->addSeparator();
    addCommand(QStringLiteral("Open captures folder"), Command::OpenCapturesFolder);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            &MainWindow::onExitTriggered);
}

QSystemTrayIcon &MainWindow::trayIcon() {
    if (m_trayIcon)
        return *m_trayIcon;
    m_trayIcon = new QSystemTrayIcon(icons::make(icons::Glyph::App), this);
    m_trayIcon->setToolTip(QStringLiteral("Vantler"));
    m_trayIcon->setContextMenu(m_trayMenu);
    const bool statusNotifier = statusNotifierTrayInUse();
    connect(m_trayIcon, &QSystemTrayIcon::activated, this,
            [this, statusNotifier](QSystemTrayIcon::ActivationReason reason) {
                if (activationRestoresWindow(reason, statusNotifier))
                    restoreFromTray();
            });
    m_trayIcon->show();
    return *m_trayIcon;
}

void MainWindow::layoutControls() {
    const int w = width();
    QPushButton *inputs[] = {m_selectFilesButton, m_captureAreaButton, m_pickWindowButton,
                             m_pasteButton,       m_settingsButton,    m_openFolderButton};
    for (int i = 0; i < 6; ++i)
        inputs[i]->setGeometry(4 + i * 54, 4, 50, 50);
    m_cancelButton->setGeometry(341, 4, 84, 50);
    m_preview->setGeometry(0, 58, kPreviewWidth, kPreviewHeight);
    m_uploadToggle->setGeometry(4, 367, 60, 24);
    m_captureToggle->setGeometry(66, 367, 60, 24);
    m_copyButton->setGeometry(132, 367, 70, 24);
    m_openLinkButton->setGeometry(204, 367, 70, 24);
    m_deleteButton->setGeometry(276, 367, 66, 24);
    m_copyImageButton->setGeometry(344, 367, 82, 24);
    m_uploadsButton->setGeometry(4, 394, 64, 22);
    m_checkVersionButton->setGeometry(70, 394, 150, 22);
    m_siteLink->setGeometry(226, 394, 170, 22);
    m_donateButton->setGeometry(400, 394, 24, 22);
    m_accountPanel->setGeometry(437, 4, 338, 102);
    m_pendingCaption->setGeometry(437, 110, 330, 16);
    m_pendingView->setGeometry(437, 128, 338, 288);
    m_progressBar->setGeometry(0, 419, w, 7);
    m_statusLine->setGeometry(0, 427, w, 20);
}
