// The main window's own behaviour: hints, dragging, Esc, dropped files, minimising to the tray, balloons.
#include "ShotlynMain.h"

#include "DesktopNotifications.h"
#include "xSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPushButton>
#include <QWindow>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

void TShotlynMain::ShowBalloon(const QString &title, const QString &text, int icon) {
    qCInfo(lcMain).noquote() << "balloon:" << icon << title << text;
    if (QSystemTrayIcon::isSystemTrayAvailable() && TrayIcon1->isVisible()) {
        const QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                      QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        TrayIcon1->showMessage(title, text, icons[icon >= 0 && icon <= 3 ? icon : 0]);
        return;
    }
    // A desktop without a tray shows the notice as a desktop notification.
    ShowDesktopNotification(QStringLiteral("Shotlyn"), title, text, icon);
}

// While an upload runs, the status line keeps the upload's texts.
void TShotlynMain::ShowHint(QWidget *control) {
    if (ButtonCancel->isEnabled())
        return;
    SetStatus(control ? control->property("hint").toString() : QString());
}

bool TShotlynMain::eventFilter(QObject *watched, QEvent *event) {
    if (watched->isWidgetType() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        ShowHint(event->type() == QEvent::Enter ? static_cast<QWidget *>(watched) : nullptr);
    return QWidget::eventFilter(watched, event);
}

void TShotlynMain::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        showMinimized();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window follows the mouse when dragged by its background or by the preview.
void TShotlynMain::mousePressEvent(QMouseEvent *event) {
    QWidget *under = childAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && (under == nullptr || under == Image1) && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void TShotlynMain::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() == Qt::NoButton)
        ShowHint(nullptr);
    QWidget::mouseMoveEvent(event);
}

void TShotlynMain::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TShotlynMain::dropEvent(QDropEvent *event) {
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    Driver().AppendFiles(files);
}

void TShotlynMain::changeEvent(QEvent *event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & Qt::WindowMinimized)
            ApplicationEvents1Minimize();
        else
            ApplicationEvents1Restore();
    }
    QWidget::changeEvent(event);
}

// Minimised with "Minimize to tray" on, only the tray icon remains. Without a tray the window keeps its
// task-bar button, so it can never be lost.
void TShotlynMain::ApplicationEvents1Minimize() {
    if (!fSettings.GetSettingBool(QStringLiteral("sMinimizeTray")) ||
        !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    fHiddenInTray = true;
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TShotlynMain::ApplicationEvents1Restore() {
    if (!fHiddenInTray)
        return;
    fHiddenInTray = false;
    show();
}

void TShotlynMain::TrayIcon1DblClick() {
    fHiddenInTray = false;
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}
