/*
 * Builds the "Select Hot-Key" chooser from four modifier check boxes and a combo box filled from
 * the hot-key key list in list order, so a combo row is the key index that settings.xml stores.
 * choose() creates the dialog, fills it through setChoice(), runs it modally and reads choice()
 * back only when the dialog was accepted. Closing the window and pressing Return or Enter both
 * accept. Escape falls through to QDialog and rejects, so the caller keeps the old combination.
 * Each time it is shown, the dialog is centred on the primary screen.
 */
#include "desktop/HotKeySelectionDialog.h"

#include "desktop/GlobalHotKeys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

QCheckBox *modifierBox(const QString &text, const QString &name, QWidget *parent) {
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

HotKeySelectionDialog::HotKeySelectionDialog(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ctrlBox(modifierBox(QStringLiteral("Ctrl"), QStringLiteral("ctrlBox"), this)),
      m_altBox(modifierBox(QStringLiteral("Alt"), QStringLiteral("altBox"), this)),
      m_shiftBox(modifierBox(QStringLiteral("Shift"), QStringLiteral("shiftBox"), this)),
      m_windowsBox(modifierBox(QStringLiteral("Windows Key"), QStringLiteral("windowsBox"), this)),
      m_keyList(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Select Hot-Key"));
    m_keyList->setObjectName(QStringLiteral("keyList"));
    for (const HotKeyKey &key : HotKeyCombination::keys())
        m_keyList->addItem(key.entry);
    // Keys this keyboard cannot press stay in the list, greyed, so that every entry keeps its index.
    auto *model = qobject_cast<QStandardItemModel *>(m_keyList->model());
    const QList<bool> available = GlobalHotKeys::availableKeys();
    // The model test leaves every entry enabled when the combo's model is not a
    // QStandardItemModel. Row i is key index i because the items were added in keys() order.
    for (qsizetype i = 0; model && i < available.size(); ++i) {
        if (!available[i]) {
            QStandardItem *item = model->item(int(i));
            item->setEnabled(false);
            item->setToolTip(GlobalHotKeys::failureText(GlobalHotKeys::Failure::NoKeyCode));
        }
    }
    m_keyList->setMaxVisibleItems(20);
    // Without setChoice() the dialog opens on the first key rather than on no entry.
    m_keyList->setCurrentIndex(0);

    auto *modifiers = new QHBoxLayout;
    for (QCheckBox *box : {m_ctrlBox, m_altBox, m_shiftBox, m_windowsBox})
        modifiers->addWidget(box);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(modifiers);
    layout->addWidget(m_keyList);
    // The dialog takes its size from its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void HotKeySelectionDialog::setChoice(const HotKeyChoice &choice) {
    m_ctrlBox->setChecked(choice.ctrl);
    m_altBox->setChecked(choice.alt);
    m_shiftBox->setChecked(choice.shift);
    m_windowsBox->setChecked(choice.windows);
    // A key outside the list (a hand-edited settings.xml) shows no entry until one is chosen.
    m_keyList->setCurrentIndex(HotKeyCombination::keyAt(choice.keyIndex) ? choice.keyIndex : -1);
}

HotKeyChoice HotKeySelectionDialog::choice() const {
    HotKeyChoice choice;
    choice.ctrl = m_ctrlBox->isChecked();
    choice.alt = m_altBox->isChecked();
    choice.shift = m_shiftBox->isChecked();
    choice.windows = m_windowsBox->isChecked();
    // This is -1 when no entry is shown. keyAt() gives nullptr for -1, so the caption reads "Not
    // Set".
    choice.keyIndex = m_keyList->currentIndex();
    return choice;
}

std::optional<HotKeyChoice> HotKeySelectionDialog::choose(QWidget *parent, const HotKeyChoice &current) {
    HotKeySelectionDialog dialog(parent);
    dialog.setChoice(current);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

// Closing the window is how a choice is taken; QDialog would treat it as Cancel.
void HotKeySelectionDialog::closeEvent(QCloseEvent *event) {
    // Only a visible dialog is accepted, so a close event that reaches it after Escape has already
    // hidden it cannot turn that rejection into an acceptance.
    if (isVisible())
        accept();
    event->accept();
}

void HotKeySelectionDialog::keyPressEvent(QKeyEvent *event) {
    // Both the main Return key and the keypad Enter take the choice. Returning here also skips
    // QDialog's own default-button handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape rejects
}

void HotKeySelectionDialog::showEvent(QShowEvent *event) {
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
