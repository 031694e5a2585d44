// Shows the settings window, whose controls edit the settings store directly.
#pragma once

#include "settings/SettingsEffects.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class Prompter;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class SettingsStore;
class ShadowLabel;

// The settings window. Its controls are bound to the settings store, which is the live model every other
// part reads; closing the window (also at exit) copies the hot-key choices into the store and re-derives the
// captures folder, Escape only hides it. It also hosts the hot-key choices, the visual style and the main
// window's background picture (applied through SettingsEffects), and imports the earlier version's data.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 485;
    static constexpr int kClientHeight = 488;
    static constexpr int kHotKeyCount = SettingsEffects::kHotKeyCount;

    // The window shows and changes what effects does; the program applies the stored settings through effects
    // before it builds the window.
    SettingsWindow(SettingsStore &settings, Prompter &prompter, SettingsEffects &effects,
                   QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // Fills the controls from the store and from the hot-keys registered now; applies nothing.
    void loadFromStore();
    // Copies the controls into the store and re-derives the captures folder (what closing the window does).
    void storeToStore();

    // The captures folder the choices give now, ending in "/", or empty.
    QString capturesFolder() const;
    // The caption of a hot-key button.
    QString hotKeyButtonText(int index) const;
    // Set by the first Ctrl+Enter and kept for the rest of the run, also while the log is out of sight.
    bool diagnosticMode() const { return m_diagnosticMode; }
    // Whether the diagnostic log covers the window; Ctrl+Enter switches between it and the settings.
    bool diagnosticLogShown() const;
    // Adds a line to the diagnostic log of service requests.
    void appendDiagnosticLine(const QString &line);
    // "Login successful" in green with Logout enabled, or the request to log in in red with Logout disabled.
    void showLoginState(bool loggedIn);

    // Hooks into the rest of the program; each may be left unset.
    std::function<void()> historyReplaced; // SendLog.log was replaced by an import
    std::function<void(bool chosen)> autorunChanged;
    std::function<void(const QString &folderOrUrl)> openFolder;
    // The Login and Logout buttons.
    std::function<void()> loginRequested;
    std::function<void()> logoutRequested;

    // The handlers of the controls, public so that tests can drive them as a user would.
    void onHotKeyToggled(int index, bool checked);
    void onHotKeyButtonClicked(int index);
    void onSelectFolderClicked();
    void onAddBackgroundsClicked();
    void onImportClicked();
    void onStyleSelected(int row);
    void onBackgroundSelected(int row);
    void enterDiagnosticMode();
    void showSettingsOverLog();

    // Chooses a hot-key combination; replaceable so tests need no modal dialog. Returns false on cancel.
    std::function<bool(QWidget *parent, QString &modifiers, int &keyIndex)> chooseHotKey;
    // Chooses a folder; replaceable for the same reason. Returns an empty text on cancel.
    std::function<QString(QWidget *parent, const QString &caption, const QString &start)> chooseFolder;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct HotKeyRow {
        QString modifierKey; // HotKeyFilesMOD, ...
        QString keyKey;
        QCheckBox *box = nullptr;
        QPushButton *button = nullptr;
    };

    void createControls();
    void createUploadGroup();
    void createLoginGroup();
    void createCaptureGroup();
    void createMiscGroup();
    void createHotKeyGroup();
    void createHiddenControls();
    void bindControls();
    void placeHeading(const QString &text, int x, int y, int width);
    QComboBox *makeList(const QStringList &items, const QRect &geometry);
    QCheckBox *makeCheckBox(const QString &caption, const QString &key, const QRect &geometry);
    void deriveCapturesFolder();
    void fillBackgroundList();

    SettingsStore &m_settings;
    Prompter &m_prompter;
    SettingsEffects &m_effects;
    bool m_loading = false;
    bool m_diagnosticMode = false;

    QComboBox *m_sizeList = nullptr;
    QComboBox *m_qualityList = nullptr;
    QCheckBox *m_lowerSizeBox = nullptr;
    QComboBox *m_sizeLimitList = nullptr;
    ShadowLabel *m_loginStatus = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_logoutButton = nullptr;
    QComboBox *m_privacyList = nullptr;
    QLineEdit *m_namePatternEdit = nullptr;
    QRadioButton *m_customFolderRadio = nullptr;
    QLineEdit *m_customFolderEdit = nullptr;
    QToolButton *m_selectFolderButton = nullptr;
    QRadioButton *m_appDataRadio = nullptr;
    QList<QPair<QCheckBox *, QString>> m_optionBoxes; // the check boxes bound to a Boolean key
    QCheckBox *m_autorunBox = nullptr;
    QCheckBox *m_keyboardAppletBox = nullptr;
    QComboBox *m_backgroundList = nullptr;
    QPushButton *m_addBackgroundsButton = nullptr;
    QComboBox *m_styleList = nullptr;
    std::array<HotKeyRow, kHotKeyCount> m_hotKeyRows;
    ShadowLabel *m_importLink = nullptr;
    QPlainTextEdit *m_diagnosticLog = nullptr;
    QPushButton *m_clearLogButton = nullptr;
};
