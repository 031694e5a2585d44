// The main window's own behaviour: hints, dragging, Esc, dropped files, minimising to the tray, balloons.
#include "app/MainWindow.h"

#include "platform/DesktopNotifications.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPushButton>
#include <QWindow>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

void MainWindow::showBalloon(const QString &title, const QString &text, int icon) {
    qCInfo(lcMain).noquote() << "balloon:" << icon << title << text;
    if (QSystemTrayIcon::isSystemTrayAvailable() && trayIcon().isVisible()) {
        const QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                      QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        m_trayIcon->showMessage(title, text, icons[icon >= 0 && icon <= 3 ? icon : 0]);
        return;
    }
    // A desktop without a tray shows the notice as a desktop notification.
    showDesktopNotification(QStringLiteral("Shotlyn"), title, text, icon);
}

// While an upload runs, the status line keeps the upload's texts.
void MainWindow::showHint(QWidget *control) {
    if (m_cancelButton->isEnabled())
        return;
    setStatus(control ? control->property("hint").toString() : QString());
}

// The tray icon follows the window's first appearance on the screen.
void MainWindow::showEvent(QShowEvent *event) {
    if (!m_trayIcon && windowHandle())
        windowHandle()->installEventFilter(this);
    QWidget::showEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { trayIcon(); });
    }
    if (watched->isWidgetType() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        showHint(event->type() == QEvent::Enter ? static_cast<QWidget *>(watched) : nullptr);
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        showMinimized();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window follows the mouse when dragged by its background or by the preview.
void MainWindow::mousePressEvent(QMouseEvent *event) {
    QWidget *under = childAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && (under == nullptr || under == m_preview) && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() == Qt::NoButton)
        showHint(nullptr);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event) {
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    queueFiles(files);
}

void MainWindow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized)
            onApplicationMinimized();
        else
            onApplicationRestored();
    }
    if (event->type() == QEvent::PaletteChange && m_siteLink)
        showSiteLink();
    QWidget::changeEvent(event);
}

// Minimised with "Minimize to tray" on, only the tray icon remains. Without a tray the window keeps its
// task-bar button, so it can never be lost.
void MainWindow::onApplicationMinimized() {
    if (!m_settings.value(BoolSetting::MinimizeToTray) || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    trayIcon(); // the way back
    m_hiddenInTray = true;
    QTimer::singleShot(0, this, &QWidget::hide);
}

void MainWindow::onApplicationRestored() {
    if (!m_hiddenInTray)
        return;
    m_hiddenInTray = false;
    show();
}

void MainWindow::restoreFromTray() {
    m_hiddenInTray = false;
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}
