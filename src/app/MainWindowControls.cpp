// The main window's controls, their places and the tray icon.
#include "ShotlynMain.h"

#include "Icons.h"
#include "PendingRowDelegate.h"
#include "UploadDriver.h"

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

QLabel *MakeLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QPushButton *TShotlynMain::MakePictureButton(const QString &name, const QIcon &icon, const QString &hint) {
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(36, 36));
    button->setToolTip(hint);
    button->setProperty("hint", hint);
    button->installEventFilter(this);
    return button;
}

QToolButton *TShotlynMain::MakeLinkButton(const QString &name, const QString &caption, const QString &hint) {
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setProperty("hint", hint);
    button->installEventFilter(this);
    return button;
}

void TShotlynMain::CreateControls() {
    using icons::Glyph;
    ButtonSelectFiles = MakePictureButton("ButtonSelectFiles", icons::Make(Glyph::SelectFiles),
                                          QStringLiteral("Select files to upload"));
    ButtonCaptureArea =
        MakePictureButton("ButtonCaptureArea", icons::Make(Glyph::CaptureArea),
                          QStringLiteral("Take a screen capture (area). Hold ALT for alternate method."));
    ButtonSelectAeroWindow = MakePictureButton("ButtonSelectAeroWindow", icons::Make(Glyph::PickWindow),
                                               QStringLiteral("Select a window (Aero live thumbs)"));
    ButtonPasteFromClipboard = MakePictureButton("ButtonPasteFromClipboard", icons::Make(Glyph::Paste),
                                                 QStringLiteral("Paste from clipboard"));
    ButtonSettings =
        MakePictureButton("ButtonSettings", icons::Make(Glyph::Settings), QStringLiteral("Settings"));
    ButtonOpenFolder = MakePictureButton("ButtonOpenFolder", icons::Make(Glyph::OpenFolder),
                                         QStringLiteral("Open captures folder"));
    connect(ButtonSelectFiles, &QPushButton::clicked, this, &TShotlynMain::ButtonSelectFilesClick);
    connect(ButtonSettings, &QPushButton::clicked, this, &TShotlynMain::ButtonSettingsClick);
    connect(ButtonOpenFolder, &QPushButton::clicked, this, &TShotlynMain::ButtonOpenFolderClick);

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setEnabled(false);
    connect(ButtonCancel, &QPushButton::clicked, fDriver.get(), &TUploadDriver::ButtonCancelClick);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    fUploadToggle = new QPushButton(QStringLiteral("Upload"), this);
    fCaptureToggle = new QPushButton(QStringLiteral("Capture"), this);
    for (QPushButton *b : {fUploadToggle, fCaptureToggle}) {
        b->setCheckable(true);
        b->setToolTip(QString::fromLatin1(kCaptureModeHint));
    }

    ButtonCopy =
        MakeLinkButton("ButtonCopy", QStringLiteral("Copy"), QStringLiteral("Copy link to clipboard"));
    auto *copyMenu = new QMenu(ButtonCopy);
    const char *copyItems[] = {"Direct Link", "Imgur Picture link", "HTML Image", "BBCode", "Linked BBCode"};
    for (int form = 0; form < 5; ++form)
        connect(copyMenu->addAction(QString::fromLatin1(copyItems[form])), &QAction::triggered, this,
                [this, form] { CopyLink(form); });
    ButtonCopy->setMenu(copyMenu);
    ButtonCopy->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ButtonCopy, &QToolButton::clicked, this, &TShotlynMain::ButtonCopyClick);

    ButtonOpenURL =
        MakeLinkButton("ButtonOpenURL", QStringLiteral("Open"), QStringLiteral("Open image link in browser"));
    auto *openMenu = new QMenu(ButtonOpenURL);
    connect(openMenu->addAction(QStringLiteral("Direct Link")), &QAction::triggered, this,
            &TShotlynMain::ButtonOpenURLClick);
    connect(openMenu->addAction(QStringLiteral("Imgur Picture link")), &QAction::triggered, this,
            [this] { OpenUrl(LastImage().Links.imgurpage); });
    ButtonOpenURL->setMenu(openMenu);
    ButtonOpenURL->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ButtonOpenURL, &QToolButton::clicked, this, &TShotlynMain::ButtonOpenURLClick);

    ButtonDelete = MakeLinkButton("ButtonDelete", QStringLiteral("Delete"),
                                  QStringLiteral("Remove last uploaded picture online"));
    connect(ButtonDelete, &QToolButton::clicked, this, &TShotlynMain::ButtonDeleteClick);
    for (QToolButton *b : {ButtonCopy, ButtonOpenURL, ButtonDelete})
        b->setEnabled(false);

    ButtonCopyImage = MakeLinkButton("ButtonCopyImage", QStringLiteral("Copy Image"),
                                     QStringLiteral("Copy last image to clipboard"));
    ButtonCopyImage->setAutoRaise(true);
    ButtonCopyImage->setEnabled(false);
    PngSpeedButton5 = MakeLinkButton("PngSpeedButton5", QStringLiteral("Uploads"), QString());
    PngSpeedButton5->setAutoRaise(true);
    connect(PngSpeedButton5, &QToolButton::clicked, this, [this] {
        if (ShowUploadsWindow)
            ShowUploadsWindow();
    });

    Button1 = new QPushButton(QStringLiteral("Check for new version"), this);
    Button1->setObjectName("Button1");
    connect(Button1, &QPushButton::clicked, this, &TShotlynMain::CheckVersion);
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setTextFormat(Qt::RichText);
    Label2->setText(QStringLiteral("<a href=\"site\">%1</a>").arg(fSiteUrl.toString().toHtmlEscaped()));
    connect(Label2, &QLabel::linkActivated, this, &TShotlynMain::Label2Click);
    Image2 = new QToolButton(this);
    Image2->setObjectName("Image2");
    Image2->setIcon(icons::Make(icons::Glyph::Donate));
    Image2->setIconSize(QSize(20, 20));
    Image2->setAutoRaise(true);
    Image2->setCursor(Qt::PointingHandCursor);
    connect(Image2, &QToolButton::clicked, this, &TShotlynMain::Image2Click);

    CreateAccountPanel();

    Label5 = MakeLabel(QStringLiteral("Files pending upload"), this);
    FilesList = new QTreeView(this);
    FilesList->setObjectName("FilesList");
    FilesList->setModel(&fDriver->FilesList());
    FilesList->setRootIsDecorated(false);
    FilesList->setItemDelegate(new TPendingRowDelegate(FilesList));
    FilesList->setToolTip(QStringLiteral("Right-click for menu"));
    FilesList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *clearList = new QAction(QStringLiteral("Clear list"), FilesList);
    connect(clearList, &QAction::triggered, fDriver.get(), &TUploadDriver::Clearlist1Click);
    FilesList->addAction(clearList);
    FilesList->header()->resizeSection(0, 250);
    FilesList->setAcceptDrops(true);

    ProgressBarVista1 = new QProgressBar(this);
    ProgressBarVista1->setTextVisible(false);
    ProgressBarVista1->setValue(0);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setIndent(4);
    CreateTray();
}

// The account's labels, album chooser and buttons; they come alive with the login.
void TShotlynMain::CreateAccountPanel() {
    fAccountPanel = new QWidget(this);
    const char *captions[] = {"Account:", "Albums:", "Images:", "Slots:"};
    QLabel **values[] = {&AccInfoAccount, &AccInfoAlbums, &AccInfoImages, &AccInfoSlots};
    const char *names[] = {"AccInfoAccount", "AccInfoAlbums", "AccInfoImages", "AccInfoSlots"};
    for (int i = 0; i < 4; ++i) {
        MakeLabel(QString::fromLatin1(captions[i]), fAccountPanel)->setGeometry(0, i * 18, 56, 16);
        *values[i] = MakeLabel(QString(), fAccountPanel);
        (*values[i])->setObjectName(QString::fromLatin1(names[i]));
        (*values[i])->setGeometry(58, i * 18, 280, 16);
    }
    ComboBox1 = new QComboBox(fAccountPanel);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItem(QStringLiteral("-No Album-"));
    ComboBox1->setGeometry(0, 76, 220, 24);
    const QStyle::StandardPixmap buttonIcons[] = {QStyle::SP_DirIcon, QStyle::SP_TrashIcon,
                                                  QStyle::SP_FileDialogNewFolder, QStyle::SP_BrowserReload};
    const char *buttonNames[] = {"ImgButtonAlbum", "ImgButtonDelete", "ImgButtonNew", "ImgButtonRefresh"};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(fAccountPanel);
        b->setObjectName(QString::fromLatin1(buttonNames[i]));
        b->setIcon(style()->standardIcon(buttonIcons[i]));
        b->setGeometry(224 + i * 28, 76, 26, 24);
    }
    // Without a login only the anonymous slots label speaks; the album controls wait for the account.
    for (QWidget *w : fAccountPanel->findChildren<QWidget *>())
        w->setEnabled(w == AccInfoSlots || w->objectName().isEmpty());
}

void TShotlynMain::CreateTray() {
    TrayMenu = new QMenu(this);
    connect(TrayMenu->addAction(QStringLiteral("Select files to upload")), &QAction::triggered, this,
            &TShotlynMain::ButtonSelectFilesClick);
    connect(TrayMenu->addAction(QStringLiteral("Take a screen capture (Area)")), &QAction::triggered, this,
            [this] { RunAction(QStringLiteral("capture-area")); });
    connect(TrayMenu->addAction(QStringLiteral("Select a window (Aero live thumbs)")), &QAction::triggered,
            this, [this] { RunAction(QStringLiteral("pick-window")); });
    fTrayPaste = TrayMenu->addAction(QStringLiteral("Paste from clipboard"));
    connect(fTrayPaste, &QAction::triggered, this, [this] { RunAction(QStringLiteral("paste")); });
    TrayMenu->addSeparator();
    connect(TrayMenu->addAction(QStringLiteral("Open captures folder")), &QAction::triggered, this,
            &TShotlynMain::ButtonOpenFolderClick);
    TrayMenu->addSeparator();
    connect(TrayMenu->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            &TShotlynMain::Exit1Click);

    TrayIcon1 = new QSystemTrayIcon(icons::Make(icons::Glyph::App), this);
    TrayIcon1->setToolTip(QStringLiteral("Vantler"));
    TrayIcon1->setContextMenu(TrayMenu);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1DblClick();
    });
    TrayIcon1->show();
}

void TShotlynMain::LayoutControls() {
    const int w = width();
    QPushButton *inputs[] = {ButtonSelectFiles,        ButtonCaptureArea, ButtonSelectAeroWindow,
                             ButtonPasteFromClipboard, ButtonSettings,    ButtonOpenFolder};
    for (int i = 0; i < 6; ++i)
        inputs[i]->setGeometry(4 + i * 54, 4, 50, 50);
    ButtonCancel->setGeometry(341, 4, 84, 50);
    Image1->setGeometry(0, 58, kPreviewWidth, kPreviewHeight);
    fUploadToggle->setGeometry(4, 367, 60, 24);
    fCaptureToggle->setGeometry(66, 367, 60, 24);
    ButtonCopy->setGeometry(132, 367, 70, 24);
    ButtonOpenURL->setGeometry(204, 367, 70, 24);
    ButtonDelete->setGeometry(276, 367, 66, 24);
    ButtonCopyImage->setGeometry(344, 367, 82, 24);
    PngSpeedButton5->setGeometry(4, 394, 64, 22);
    Button1->setGeometry(70, 394, 150, 22);
    Label2->setGeometry(226, 394, 170, 22);
    Image2->setGeometry(400, 394, 24, 22);
    fAccountPanel->setGeometry(437, 4, 338, 102);
    Label5->setGeometry(437, 110, 330, 16);
    FilesList->setGeometry(437, 128, 338, 288);
    ProgressBarVista1->setGeometry(0, 419, w, 7);
    StatusBar1->setGeometry(0, 427, w, 20);
}
