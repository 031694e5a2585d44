#include "Prompter.h"

#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon ToQt(Prompter::Icon icon) {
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

} // namespace

void QtPrompter::Message(const QString &text, Icon icon) {
    QMessageBox box(ToQt(icon), fTitle, text, QMessageBox::Ok, fParent);
    box.exec();
}

bool QtPrompter::Confirm(const QString &text) {
    QMessageBox box(QMessageBox::Question, fTitle, text, QMessageBox::Yes | QMessageBox::No, fParent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool QtPrompter::Input(const QString &caption, const QString &prompt, QString &value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(fParent, caption.isEmpty() ? fTitle : caption, prompt,
                                                 QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}
