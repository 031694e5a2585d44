// The account panel: labels, the album chooser and its buttons, driven by the account service.
#include "app/MainWindow.h"

#include "platform/Prompter.h"
#include "service/Account.h"
#include "settings/SettingsStore.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

void MainWindow::attachAccount(Account &account) {
    m_account = &account;
    const struct {
        const char *name;
        const char *hint;
        void (MainWindow::*handler)();
    } buttons[] = {
        {"openAlbumButton", "Album settings", &MainWindow::onAlbumSettingsClicked},
        {"deleteAlbumButton", "Delete selected album", &MainWindow::onDeleteAlbumClicked},
        {"newAlbumButton", "Create new album", &MainWindow::onNewAlbumClicked},
        {"refreshAccountButton", "Refresh User Data", &MainWindow::onRefreshAccountClicked},
    };
    for (const auto &b : buttons) {
        auto *button = m_accountPanel->findChild<QToolButton *>(QString::fromLatin1(b.name));
        button->setToolTip(QString::fromLatin1(b.hint));
        connect(button, &QToolButton::clicked, this, b.handler);
    }
    m_albumsMenu = new QMenu(this);
    m_albumsMenu->setObjectName(QStringLiteral("albumsMenu"));
    connect(m_albumsMenu->addAction(QStringLiteral("Open album in browser")), &QAction::triggered, this,
            [this] { m_account->openSelectedAlbum(); });
    QAction *empty = m_albumsMenu->addAction(QStringLiteral("Delete all images in album"));
    connect(empty, &QAction::triggered, this, &MainWindow::onEmptyAlbumTriggered);
    empty->setVisible(account.canEmptyAlbums());

    m_accountLabel->setTextFormat(Qt::RichText);
    m_accountLabel->setText(QStringLiteral("<a href=\"account\">-Not logged in-</a>"));
    m_accountLabel->setEnabled(false);
    m_slotsLabel->setText(QStringLiteral("-"));
    connect(m_accountLabel, &QLabel::linkActivated, this, [this] { m_account->openAccountPage(); });
    connect(m_albumBox, &QComboBox::activated, this, &MainWindow::onAlbumSelected);

    connect(&account, &Account::loginChanged, this, &MainWindow::setAccountControlsEnabled);
    connect(&account, &Account::accountChanged, this, &MainWindow::showAccountLabels);
    connect(&account, &Account::albumsChanged, this, &MainWindow::fillAlbumBox);
    // A picture in the account can be deleted until it is; a delete that failed can be tried again.
    connect(&account, &Account::imageUploaded, this, [this] { m_deleteButton->setEnabled(true); });
    connect(&account, &Account::imageDeleted, this, [this] { m_deleteButton->setEnabled(false); });
    connect(&account, &Account::imageDeletionFailed, this, [this] { m_deleteButton->setEnabled(true); });
    // The tray's icons: 1 information, 2 warning, 3 error.
    connect(&account, &Account::notice, this,
            [this](Account::Notice kind, const QString &title, const QString &text) {
                showBalloon(title, text, int(kind) + 1);
            });
    connect(&account, &Account::emptyingProgress, this,
            [this](int maximum, int position) { setProgress(maximum, position); });
    fillAlbumBox();
}

void MainWindow::setAccountControlsEnabled(bool enabled) {
    m_accountLabel->setEnabled(enabled);
    m_albumBox->setEnabled(enabled);
    for (const char *name : {"deleteAlbumButton", "newAlbumButton", "refreshAccountButton"})
        m_accountPanel->findChild<QToolButton *>(QString::fromLatin1(name))->setEnabled(enabled);
    m_accountPanel->findChild<QToolButton *>(QStringLiteral("openAlbumButton"))
        ->setEnabled(enabled && m_albumBox->currentIndex() > 0);
}

void MainWindow::showAccountLabels() {
    const AccountLabels labels = m_account->labels();
    m_accountLabel->setText(QStringLiteral("<a href=\"account\">%1</a>").arg(labels.account.toHtmlEscaped()));
    m_albumsLabel->setText(labels.albums);
    m_imagesLabel->setText(labels.images);
    m_slotsLabel->setText(labels.credits);
}

void MainWindow::fillAlbumBox() {
    const QSignalBlocker quiet(m_albumBox);
    m_albumBox->clear();
    m_albumBox->addItem(QStringLiteral("-No Album-"));
    for (const AlbumInfo &album : m_account->albums())
        m_albumBox->addItem(album.title);
    m_albumBox->setCurrentIndex(m_account->selectedAlbum());
    onAlbumSelected(m_account->selectedAlbum());
}

void MainWindow::onAlbumSelected(int index) {
    m_account->selectAlbum(index);
    m_accountPanel->findChild<QToolButton *>(QStringLiteral("openAlbumButton"))
        ->setEnabled(m_albumBox->isEnabled() && index > 0);
}

void MainWindow::onAlbumSettingsClicked() {
    m_albumsMenu->popup(QCursor::pos());
}

// The album is the one chosen when the question came: the list may be read again while the question waits.
void MainWindow::onEmptyAlbumTriggered() {
    const int selected = m_account->selectedAlbum();
    if (selected <= 0)
        return;
    const QString album = m_account->albums().at(selected - 1).id;
    m_prompter.ask(QStringLiteral("Delete all images in the album?"),
                   [window = QPointer<MainWindow>(this), album](bool yes) {
                       if (yes && window)
                           window->m_account->deleteAlbumImages(album);
                   });
}

void MainWindow::onDeleteAlbumClicked() {
    const int selected = m_account->selectedAlbum();
    if (selected <= 0)
        return;
    const QString album = m_account->albums().at(selected - 1).id;
    m_prompter.ask(QStringLiteral("Delete ") + m_albumBox->currentText(),
                   [window = QPointer<MainWindow>(this), album](bool yes) {
                       if (yes && window)
                           window->m_account->deleteAlbum(album);
                   });
}

void MainWindow::onNewAlbumClicked() {
    QString title;
    if (m_prompter.input(QStringLiteral("New Album"), QStringLiteral("Enter album name"), title))
        m_account->createAlbum(title);
}

void MainWindow::onRefreshAccountClicked() {
    m_account->requestAccount();
}
