// Shows the settings window, whose controls edit the settings store directly.
#pragma once

#include "settings/SettingKeys.h"
#include "settings/SettingsEffects.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <variant>

class Prompter;
class QCheckBox;
class QAbstractButton;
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

    // How a control shows its key: a check box or radio button a Boolean, a list its selected row's index or
    // text, a line edit its text.
    enum class BindingKind { Check, ListIndex, ListText, Text };
    using SettingKey = std::variant<BoolSetting, IntSetting, StringSetting>;
    // One control bound to one key: the window fills it from the key, writes the key as the control changes
    // and again when it closes.
    struct Binding {
        QWidget *control = nullptr;
        SettingKey key;
        BindingKind kind = BindingKind::Check;
    };

    // The window shows and changes what effects does; the program applies the stored settings through effects
    // before it builds the window.
    SettingsWindow(SettingsStore &settings, Prompter &prompter, SettingsEffects &effects,
                   QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // Every control bound to a key; the hot-key boxes are not among them: they show the registered hot-keys.
    const QList<Binding> &bindings() const { return m_bindings; }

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
    // The upload destination's button names the destination uploads go to.
    void showDestination(const QString &summary);

    // Hooks into the rest of the program; each may be left unset.
    std::function<void()> historyReplaced; // SendLog.log was replaced by an import
    std::function<void(bool chosen)> autorunChanged;
    std::function<void(const QString &folderOrUrl)> openFolder;
    // The Login and Logout buttons.
    std::function<void()> loginRequested;
    std::function<void()> destinationRequested; // the upload destination's window is wanted
    std::function<void()> addUploaderRequested; // "Add uploader...": a .sxcu file is to be chosen and added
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
    // Adds the control to the bindings and names it by its key's spelling.
    void bind(QAbstractButton *button, BoolSetting key);
    void bind(QComboBox *list, IntSetting key);
    void bind(QComboBox *list, StringSetting key);
    void bind(QLineEdit *edit, StringSetting key);
    void addBinding(QWidget *control, SettingKey key, BindingKind kind);
    void bindControls();
    void loadBinding(const Binding &binding);
    void storeBinding(const Binding &binding);
    void placeHeading(const QString &text, int x, int y, int width);
    QComboBox *makeList(const QStringList &items, const QRect &geometry);
    QCheckBox *makeCheckBox(const QString &caption, BoolSetting key, const QRect &geometry);
    void deriveCapturesFolder();

    SettingsStore &m_settings;
    Prompter &m_prompter;
    QList<Binding> m_bindings;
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
    QPushButton *m_destinationButton = nullptr;
    QPushButton *m_addUploaderButton = nullptr;
    QComboBox *m_privacyList = nullptr;
    QLineEdit *m_namePatternEdit = nullptr;
    QRadioButton *m_customFolderRadio = nullptr;
    QLineEdit *m_customFolderEdit = nullptr;
    QToolButton *m_selectFolderButton = nullptr;
    QRadioButton *m_appDataRadio = nullptr;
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
