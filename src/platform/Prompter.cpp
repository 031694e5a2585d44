#include "platform/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <cstdio>

namespace {

QMessageBox::Icon toQt(Prompter::Icon icon) {
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Warning:
        return QMessageBox::Warning;
    case Prompter::Icon::Error:
        return QMessageBox::Critical;
    case Prompter::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

void printMessage(const QString &text) {
    fputs(qPrintable(QStringLiteral("shotlyn: ") + text + QLatin1Char('\n')), stderr);
}

// Closes the modal windows from the top one down, also those that others opened (a file chooser), so each
// nested loop returns once control is back in it.
void cancelModalWindows() {
    // A window that refuses to close must not keep this loop going.
    for (int left = 32; left > 0; --left) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

} // namespace

void QtPrompter::stopAsking() {
    m_stopped = true;
    cancelModalWindows();
}

void QtPrompter::message(const QString &text, Icon icon) {
    if (m_stopped) {
        printMessage(text);
        return;
    }
    QMessageBox box(toQt(icon), m_title, text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompter::confirm(const QString &text) {
    if (m_stopped) {
        printMessage(text);
        return false;
    }
    QMessageBox box(QMessageBox::Question, m_title, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtPrompter::notify(const QString &text, Icon icon, std::function<void()> closed) {
    if (m_stopped) {
        printMessage(text);
        if (closed)
            closed();
        return;
    }
    auto *box = new QMessageBox(toQt(icon), m_title, text, QMessageBox::Ok, m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    box->open();
}

void QtPrompter::ask(const QString &text, std::function<void(bool)> answered) {
    if (m_stopped) {
        printMessage(text);
        if (answered)
            answered(false);
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::Question, m_title, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [answered = std::move(answered)](int result) {
        if (answered)
            answered(result == QMessageBox::Yes);
    });
    box->open();
}

bool QtPrompter::input(const QString &caption, const QString &prompt, QString &value) {
    if (m_stopped)
        return false;
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, caption.isEmpty() ? m_title : caption, prompt,
                                                 QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}
