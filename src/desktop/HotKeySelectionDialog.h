// Lets the user choose a hot-key's modifiers and key in the "Select Hot-Key" chooser.
#pragma once

#include "desktop/HotKeyCombination.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;

// What the chooser edits: the four modifiers and the key.
using HotKeyChoice = HotKeyCombination;

// The "Select Hot-Key" chooser: four modifier boxes in a row and the key list below. It has no OK button:
// closing the window or pressing Enter takes the choice; Escape leaves the combination as it was.
class HotKeySelectionDialog : public QDialog {
    Q_OBJECT

public:
    explicit HotKeySelectionDialog(QWidget *parent = nullptr);

    void setChoice(const HotKeyChoice &choice);
    HotKeyChoice choice() const;

    // Shows the chooser modally with current filled in; the edited choice, or nothing when it was escaped.
    static std::optional<HotKeyChoice> choose(QWidget *parent, const HotKeyChoice &current);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCheckBox *m_ctrlBox;
    QCheckBox *m_altBox;
    QCheckBox *m_shiftBox;
    QCheckBox *m_windowsBox;
    QComboBox *m_keyList;
};
