// The settings window (offscreen): loading from and storing into the store, the captures folder, the
// background list, the hot-key choices, the import of the earlier version's data, the diagnostic log.
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "desktop/GlobalHotKeys.h"
#include "settings/HotKeySettings.h"
#include "settings/SettingsEffects.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Missing parent folders are created first, so callers can write straight into Backgrounds/sub/ or
// the earlier version's folder.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An ASSERT in a void helper only leaves this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which the comparisons then reject unless empty
    // is what they expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Both folders end with a slash, so names are appended directly, as in dataFolder +
        // "Captures/" in the expectations.
        dataFolder = root.path() + "/data/Shotlyn/";
        appDataFolder = root.path() + "/data/";
        // Backgrounds exists in every test, empty unless a test writes pictures into it.
        QDir().mkpath(dataFolder + "Backgrounds");
    }

    // The stored settings applied as at start-up, then a window over them whose hot-keys have ids; without an
    // X display every registration fails.
    SettingsWindow &open(bool extraInstance = false) {
        SettingsEffects::Environment environment;
        environment.dataFolder = dataFolder;
        environment.appDataFolder = appDataFolder;
        environment.extraInstance = extraInstance;
        environment.hotKeyIds = {101, 102, 103, 104, 105};
        // The old window is destroyed before the effects it was constructed with are replaced, so
        // no window outlives its effects object.
        window.reset();
        effects = std::make_unique<SettingsEffects>(settings, prompter, &hotKeys, environment);
        // Each folder the captures folder is set to is recorded; tests read last() for the current
        // one and the size for whether a change happened.
        effects->capturesFolderChanged = [this](const QString &folder) { capturesFolders.append(folder); };
        effects->showBackgroundPicture = [this](const QString &path) {
            backgrounds.append(path);
            // An error text for the damaged picture and an empty string for any other; the
            // damaged-background test shows the error text ending up in the user's message.
            return QFileInfo(path).fileName() == damagedBackground ? QString("PNG: bad CRC") : QString();
        };
        // The stored settings are applied before the window exists, as at start-up; this is when
        // the hot-key registrations fail and are reported.
        effects->applyStored();
        window = std::make_unique<SettingsWindow>(settings, prompter, *effects);
        window->openFolder = [this](const QString &folder) { openedFolders.append(folder); };
        window->historyReplaced = [this] { ++historyReplacements; };
        // loadFromStore fills the controls from the store; from then on a change to a control
        // writes into the store at once.
        window->loadFromStore();
        return *window;
    }

    template <typename T> T *control(const char *name) {
        // EXPECT rather than ASSERT, so a missing control is reported by name and the null pointer
        // is handed back to the caller.
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir root;
    QString dataFolder;
    QString appDataFolder;
    SettingsStore settings;
    RecordingPrompter prompter;
    GlobalHotKeys hotKeys;
    std::unique_ptr<SettingsEffects> effects;
    std::unique_ptr<SettingsWindow> window;
    QStringList capturesFolders;
    QStringList backgrounds;
    // Left empty, no picture fails to decode.
    QString damagedBackground; // the picture whose decoding fails
    QStringList openedFolders;
    int historyReplacements = 0;
};

TEST_F(SettingsWindowTest, ControlsShowTheStoreAndChangesAreLive) {
    settings.setValue(IntSetting::UploadQuality, 2);
    settings.setValue(IntSetting::SizeLimit, 9); // outside the list: nothing selected
    settings.setValue(StringSetting::NamePattern, "shot $date");
    open();
    // Stored index 2 is shown as the "Jpeg 85%" item.
    EXPECT_EQ(control<QComboBox>("sQuality")->currentText(), "Jpeg 85%");
    EXPECT_EQ(control<QComboBox>("sSizeLimit")->currentIndex(), -1);
    // Privacy and the version check were not set, so these show the store's defaults.
    EXPECT_EQ(control<QComboBox>("sPrivacy")->currentText(), "Hidden");
    EXPECT_EQ(control<QLineEdit>("sNameBox")->text(), "shot $date");
    EXPECT_TRUE(control<QCheckBox>("settingsCheckNewV")->isChecked());
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_EQ(window->size(), QSize(485, 488));

    // The rest of the program reads the store, so a change counts at once.
    control<QComboBox>("sSize")->setCurrentIndex(3);
    control<QCheckBox>("settingsCopyClip")->setChecked(true);
    control<QLineEdit>("sNameBox")->setText("other");
    // Each change is in the store before the window is closed.
    EXPECT_EQ(settings.value(IntSetting::UploadSize), 3);
    EXPECT_TRUE(settings.value(BoolSetting::CopyLinkToClipboard));
    EXPECT_EQ(settings.value(StringSetting::NamePattern), "other");

    window->close();
    // Closing stores the list's -1 for the size limit that matched no item, replacing the stored
    // 9.
    EXPECT_EQ(settings.value(IntSetting::SizeLimit), -1);
}

// Every setting as "spelling=value".
QStringList allValues(const SettingsStore &store) {
    // Built in the fixed order of the three tables, so two calls line up index by index for
    // changedKeys.
    QStringList values;
    for (const auto &row : kBoolSettings)
        values << QString("%1=%2").arg(row.spelling).arg(store.value(row.key));
    for (const auto &row : kIntSettings)
        values << QString("%1=%2").arg(row.spelling).arg(store.value(row.key));
    for (const auto &row : kStringSettings)
        values << QString("%1=%2").arg(row.spelling, store.value(row.key));
    return values;
}

// The spellings whose values differ.
QSet<QString> changedKeys(const QStringList &before, const QStringList &after) {
    QSet<QString> keys;
    // Both lists must come from allValues over the same tables, so they have the same length and
    // order.
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] != after[i])
            keys.insert(before[i].section('=', 0, 0));
    }
    return keys;
}

// Every control that edits a setting is bound, and changing it changes its own key and no other; the two
// radio buttons also unset each other's.
TEST_F(SettingsWindowTest, EachBoundControlChangesExactlyItsKey) {
    for (const char *name : {"a.png", "b.png"})
        writeFile(dataFolder + "Backgrounds/" + name, "x");
    open();
    QSet<QWidget *> bound;
    for (const auto &binding : window->bindings())
        bound.insert(binding.control);
    // The hot-key check boxes are left out of the count; with the equality below, they are not
    // among the bindings.
    const QSet<QString> hotKeyBoxes = {"HotKeyFiles", "HotKeyCapture", "HotKeyAero", "HotKeyActive",
                                       "HotKeyClipboard"};
    int inputs = 0;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool input = qobject_cast<QCheckBox *>(widget) || qobject_cast<QRadioButton *>(widget) ||
                           qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget);
        if (!input || hotKeyBoxes.contains(widget->objectName()))
            continue;
        ++inputs;
        EXPECT_TRUE(bound.contains(widget)) << widget->objectName().toStdString();
    }
    // Every input being bound and the counts being equal together mean the bindings cover exactly
    // these inputs and nothing else.
    EXPECT_EQ(inputs, bound.size());

    // Clicking either radio button changes both captures-folder keys, so both count as changed for
    // either.
    const QSet<QString> radios = {"sAppData", "sUseFolder"};
    for (const auto &binding : window->bindings()) {
        const QString name = binding.control->objectName();
        SCOPED_TRACE(name.toStdString());
        // A fresh snapshot before each change, so each comparison sees only the one control's
        // effect.
        const QStringList before = allValues(settings);
        switch (binding.kind) {
        case SettingsWindow::BindingKind::Check:
            static_cast<QAbstractButton *>(binding.control)
                ->click(); // each radio button is unset when its turn comes
            break;
        case SettingsWindow::BindingKind::ListIndex:
        case SettingsWindow::BindingKind::ListText: {
            auto *list = static_cast<QComboBox *>(binding.control);
            // At least two items are needed so the next index differs from the current one.
            ASSERT_GE(list->count(), 2);
            // Moves to the next item and wraps from the last to 0; from -1, with nothing selected,
            // it also lands on 0.
            list->setCurrentIndex((list->currentIndex() + 1) % list->count());
            break;
        }
        case SettingsWindow::BindingKind::Text:
            static_cast<QLineEdit *>(binding.control)->setText("changed");
            break;
        }
        // The expected key is the control's object name, so each bound control must be named after
        // its setting's spelling.
        EXPECT_EQ(changedKeys(before, allValues(settings)), radios.contains(name) ? radios : QSet{name});
    }
}

TEST_F(SettingsWindowTest, CapturesFolderFollowsTheRadioButtons) {
    settings.setValue(StringSetting::CustomFolder, "/pictures/shots");
    open();
    // By default the data-folder radio is on, giving the Captures folder under dataFolder with a
    // trailing slash.
    EXPECT_EQ(capturesFolders.last(), dataFolder + "Captures/");

    control<QRadioButton>("sUseFolder")->click();
    // The stored folder is reported with a trailing slash added; the store itself keeps it as
    // written.
    EXPECT_EQ(capturesFolders.last(), "/pictures/shots/");
    EXPECT_TRUE(settings.value(BoolSetting::CapturesInCustomFolder));
    EXPECT_FALSE(settings.value(BoolSetting::CapturesInDataFolder));

    // A folder chosen while the custom folder is already selected counts when the window closes.
    window->chooseFolder = [](QWidget *, const QString &caption, const QString &start) {
        EXPECT_EQ(caption, "Select Captures Folder");
        EXPECT_EQ(start, "/pictures/shots/");
        return QString("/elsewhere");
    };
    // The count before choosing shows that choosing a folder alone sends nothing to the captures
    // folder.
    const qsizetype before = capturesFolders.size();
    window->onSelectFolderClicked();
    EXPECT_EQ(capturesFolders.size(), before);
    window->close();
    // Only closing applies the chosen folder, reported with a slash and stored without.
    EXPECT_EQ(capturesFolders.last(), "/elsewhere/");
    EXPECT_EQ(settings.value(StringSetting::CustomFolder), "/elsewhere");
}

TEST_F(SettingsWindowTest, NeitherRadioButtonStoredGivesTheCustomText) {
    settings.setValue(BoolSetting::CapturesInDataFolder, false);
    settings.setValue(BoolSetting::CapturesInCustomFolder, false);
    open();
    EXPECT_FALSE(control<QRadioButton>("sAppData")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("sUseFolder")->isChecked());
    // With neither radio button on, the captures folder is reported as the custom text, which is
    // empty here.
    EXPECT_EQ(capturesFolders.last(), "");
}

TEST_F(SettingsWindowTest, BackgroundListOrderAndStoredChoice) {
    for (const char *name : {"b.png", "a.jpg", "c.bmp", "a.png", "notes.txt"})
        writeFile(dataFolder + "Backgrounds/" + name, "x");
    writeFile(dataFolder + "Backgrounds/sub/d.png", "x");
    settings.setValue(StringSetting::Background, "A.PNG");
    open();
    QComboBox *list = control<QComboBox>("sBackground");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->itemText(i));
    // Sorted by extension first and then by name: bmp before jpg before png, and a.png before
    // b.png.
    EXPECT_EQ(items, QStringList({"c.bmp", "a.jpg", "a.png", "b.png"}));
    // The stored "A.PNG" finds "a.png" without regard to case, and the item's own spelling is
    // shown.
    EXPECT_EQ(list->currentText(), "a.png");
    // The matched picture is shown once, by its full path in the Backgrounds folder.
    EXPECT_EQ(backgrounds, QStringList({dataFolder + "Backgrounds/a.png"}));

    // A stored name that is gone selects nothing and leaves the main window's picture alone.
    backgrounds.clear();
    settings.setValue(StringSetting::Background, "gone.png");
    open();
    // A stored name with no matching file selects nothing, index -1.
    EXPECT_EQ(control<QComboBox>("sBackground")->currentIndex(), -1);
    EXPECT_TRUE(backgrounds.isEmpty());
}

TEST_F(SettingsWindowTest, ADamagedBackgroundIsNamedOnceAndGivesWayToTheStockPicture) {
    for (const char *name : {"Default Imgur.png", "broken.png"})
        writeFile(dataFolder + "Backgrounds/" + name, "x");
    // The hook above fails for this file name only.
    damagedBackground = "broken.png";
    const QString broken = dataFolder + "Backgrounds/broken.png";
    const QString stock = dataFolder + "Backgrounds/Default Imgur.png";
    settings.setValue(StringSetting::Background, "broken.png");
    open();
    // filter keeps the messages containing "background", so unrelated hot-key messages do not
    // disturb the count.
    EXPECT_EQ(prompter.messages.filter("background"),
              QStringList{"The background picture " + broken +
                          " cannot be shown: PNG: bad CRC. The stock picture is shown instead."});
    // The damaged picture is tried first, then the stock picture is shown in its place.
    EXPECT_EQ(backgrounds, QStringList({broken, stock}));
    // The stored choice is replaced at once, which is why the next open says nothing.
    EXPECT_EQ(settings.value(StringSetting::Background), "Default Imgur.png");
    EXPECT_EQ(control<QComboBox>("sBackground")->currentText(), "Default Imgur.png");

    // The next start says nothing; choosing the damaged picture in the window says it again and goes back.
    prompter.messages.clear();
    open();
    EXPECT_TRUE(prompter.messages.filter("background").isEmpty());
    QComboBox *list = control<QComboBox>("sBackground");
    list->setCurrentIndex(list->findText("broken.png"));
    // The handler is called by hand after the selection, so the test does not depend on the list's
    // signal reaching it.
    window->onBackgroundSelected(list->currentIndex());
    EXPECT_EQ(prompter.messages.filter("background").size(), 1);
    EXPECT_EQ(list->currentText(), "Default Imgur.png");
    window->close();
    // Closing stores the stock picture, not the damaged one that was selected for a moment.
    EXPECT_EQ(settings.value(StringSetting::Background), "Default Imgur.png");
}

TEST_F(SettingsWindowTest, StyleIsFoundWithoutRegardToCase) {
    settings.setValue(StringSetting::VisualStyle, "metro blue");
    open();
    // The lower-case stored value finds the item, which is shown in the list's spelling.
    EXPECT_EQ(control<QComboBox>("sVisualStyle")->currentText(), "Metro Blue");
    window->close();
    // On close the store takes the list's spelling too.
    EXPECT_EQ(settings.value(StringSetting::VisualStyle), "Metro Blue");
}

// Offscreen there is no X server to take a grab, so ticking a hot-key shows the failure path.
TEST_F(SettingsWindowTest, RefusedHotKeyIsReportedAndUnticked) {
    open();
    // The default Alt+F11, named with the reason.
    EXPECT_EQ(prompter.messages,
              QStringList({"Error setting hot-key [Alt] F11: global hot-keys need an X11 display."}));
    QCheckBox *active = control<QCheckBox>("HotKeyActive");
    EXPECT_FALSE(active->isChecked());
    // Although unticked, the button still shows the stored combination.
    EXPECT_EQ(control<QPushButton>("HotKeyActiveButton")->text(), "[Alt] F11");
    EXPECT_EQ(control<QPushButton>("HotKeyFilesButton")->text(), " F1"); // every button shows its keys

    window->close();
    // Closing stores the unticked state in place of the stored default.
    EXPECT_FALSE(settings.value(BoolSetting::HotKeyActiveWindow));
}

TEST_F(SettingsWindowTest, ChosenCombinationIsStoredAndCaptioned) {
    settings.setValue(BoolSetting::HotKeyActiveWindow, false);
    open();
    // Replaces the key dialog: it receives the current modifiers, empty for this hot-key, sets
    // Ctrl+Shift with key index 22 and returns true as for a confirmed choice.
    window->chooseHotKey = [](QWidget *, QString &modifiers, int &keyIndex) {
        EXPECT_EQ(modifiers, "");
        modifiers = "CTRLSHIFT";
        keyIndex = 22;
        return true;
    };
    // Index 0 is the select-files hot-key, as the keys checked below show.
    window->onHotKeyButtonClicked(0);
    EXPECT_EQ(settings.value(StringSetting::HotKeySelectFilesModifiers), "CTRLSHIFT");
    EXPECT_EQ(settings.value(IntSetting::HotKeySelectFilesKey), 22);
    // Key index 22 is captioned A, after the bracketed modifiers.
    EXPECT_EQ(control<QPushButton>("HotKeyFilesButton")->text(), "[Ctrl+Shift] A");

    // Returning false, as for a cancelled choice, leaves the stored combination untouched.
    window->chooseHotKey = [](QWidget *, QString &, int &) { return false; };
    window->onHotKeyButtonClicked(0);
    EXPECT_EQ(settings.value(StringSetting::HotKeySelectFilesModifiers), "CTRLSHIFT");
}

TEST_F(SettingsWindowTest, EscapeHidesWithoutStoringHotKeyFlagsClosingStoresThem) {
    settings.setValue(BoolSetting::HotKeyActiveWindow, true);
    open(); // the registration fails without an X display
    window->show();
    // Escape only hides the window; the flag in the store stays true.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(settings.value(BoolSetting::HotKeyActiveWindow));
    window->close();
    // After closing every hot-key's enabled flag is false, because none could register without an
    // X display.
    for (int i = 0; i < StoredHotKey::kCount; ++i)
        EXPECT_FALSE(readHotKey(settings, i).enabled) << hotKeySpelling(i).toStdString();

    // An extra instance registers none: the flags stay as the first instance keeps them.
    settings.setValue(BoolSetting::HotKeyActiveWindow, true);
    prompter.messages.clear();
    // An extra instance attempts no registration, so nothing is reported and closing leaves the
    // flag as it was.
    open(/*extraInstance=*/true);
    EXPECT_TRUE(prompter.messages.isEmpty());
    window->close();
    EXPECT_TRUE(settings.value(BoolSetting::HotKeyActiveWindow));
}

// The field shows only names settings.xml keeps: '<' and "]]>" are refused as typed or pasted, with a reason.
TEST_F(SettingsWindowTest, TheNamingFieldRefusesWhatTheFileCannotKeepAndSaysWhy) {
    open();
    window->show();
    auto *field = control<QLineEdit>("sNameBox");
    field->clear();
    // The '<' is dropped as it is typed, and the tool-tip names it as the reason.
    QTest::keyClicks(field, "a<b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(QToolTip::text().contains("'<'")) << QToolTip::text().toStdString();
    QToolTip::hideText();
    // Inserting "]]>" is refused whole; typing "]]x>" afterwards is accepted because the x breaks
    // the sequence, giving "ab]]x>".
    field->insert("]]>");
    QTest::keyClicks(field, "]]x>");
    EXPECT_EQ(field->text(), "ab]]x>");
    EXPECT_TRUE(QToolTip::text().contains("\"]]>\"")) << QToolTip::text().toStdString();
    // Accepted text still goes into the store at once.
    EXPECT_EQ(settings.value(StringSetting::NamePattern), field->text());
}

TEST_F(SettingsWindowTest, ImportWithoutTheEarlierFolderSaysSo) {
    open();
    prompter.messages.clear();
    window->onImportClicked();
    // The earlier version's data is looked for in a fixed sub-folder of appDataFolder, and its
    // full path is named in the error.
    EXPECT_EQ(prompter.messages,
              QStringList({"Error: 2.x appdata folder not found: " + appDataFolder + "Vantler/"}));
    // No folder is opened when the import fails.
    EXPECT_TRUE(openedFolders.isEmpty());
}

TEST_F(SettingsWindowTest, ImportReplacesTheHistoryKeepingOursAndTakesTheCapturesFolder) {
    const QString old = appDataFolder + "Vantler/";
    writeFile(old + "SendLog.log", "old history");
    // The earlier settings file uses CRLF line ends and names no captures folder.
    writeFile(old + "settings.xml", "<settings>\r\n<sNameBox>x</sNameBox>\r\n</settings>\r\n");
    writeFile(dataFolder + "SendLog.log", "our history");
    settings.setValue(StringSetting::CustomFolder, "/mine");
    open();
    prompter.messages.clear();
    window->onImportClicked();

    // The imported history replaces ours, and ours is kept beside it as a .bak file.
    EXPECT_EQ(readFile(dataFolder + "SendLog.log"), "old history");
    EXPECT_EQ(readFile(dataFolder + "SendLog.log.bak"), "our history");
    EXPECT_EQ(historyReplacements, 1);
    // The import overwrites the custom folder with an empty one because the earlier settings named
    // none.
    EXPECT_EQ(control<QLineEdit>("sCustomFolder")->text(), ""); // the old settings named no folder
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].startsWith(
        "Settings and uploads history imported. You can delete the files at \"" + old + "\"."));
    // The earlier folder is opened once, so the user can delete its files.
    EXPECT_EQ(openedFolders, QStringList({old}));

    writeFile(old + "settings.xml",
              "<settings>\r\n<settingsFolderPath>/old/shots</settingsFolderPath>\r\n</settings>\r\n");
    // On this second import .bak already exists, so the backup goes to .bak.1 and holds the
    // history imported the first time.
    window->onImportClicked();
    EXPECT_EQ(control<QLineEdit>("sCustomFolder")->text(), "/old/shots");
    EXPECT_EQ(readFile(dataFolder + "SendLog.log.bak.1"), "old history");

    // A folder of the Windows version names nothing here: the field keeps its folder, and the user is told.
    for (const char *windowsFolder : {"C:\\Users\\me\\Pictures\\", "d:/shots", "\\\\server\\shots"}) {
        writeFile(old + "settings.xml", QByteArray("<settings>\r\n<settingsFolderPath>") + windowsFolder +
                                            "</settingsFolderPath>\r\n</settings>\r\n");
        prompter.messages.clear();
        window->onImportClicked();
        // The field keeps /old/shots from the previous import instead of taking the Windows
        // folder.
        EXPECT_EQ(control<QLineEdit>("sCustomFolder")->text(), "/old/shots") << windowsFolder;
        ASSERT_EQ(prompter.messages.size(), 1);
        EXPECT_TRUE(
            prompter.messages[0].contains(QString("folder ") + windowsFolder + " is a Windows folder"))
            << prompter.messages[0].toStdString();
    }
}

// Ctrl+Enter again brings the settings back; the requests go on writing into the log, which the next
// Ctrl+Enter shows with all their lines.
TEST_F(SettingsWindowTest, ControlEnterSwitchesBetweenTheDiagnosticLogAndTheSettings) {
    open();
    window->show();
    auto *log = control<QPlainTextEdit>("diagnosticLog");
    EXPECT_FALSE(window->diagnosticMode());
    EXPECT_FALSE(log->isVisible());
    // Ctrl+Return switches into the diagnostic mode and shows the log.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(window->diagnosticMode());
    EXPECT_TRUE(log->isVisible());
    // The log covers the whole window, hiding the settings controls.
    EXPECT_EQ(log->geometry(), window->rect());
    window->appendDiagnosticLine("GET /3/account");
    EXPECT_EQ(log->toPlainText(), "GET /3/account");

    // The keypad Enter works as well, sent to the log because it now has the focus.
    QTest::keyClick(log, Qt::Key_Enter, Qt::ControlModifier); // the log has the focus now
    EXPECT_FALSE(log->isVisible());
    // The mode stays on while the log is hidden, so lines keep being added to it.
    EXPECT_TRUE(window->diagnosticMode());
    window->appendDiagnosticLine("POST /3/image");

    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(log->isVisible());
    // Both lines, joined by a newline in the order they were added.
    EXPECT_EQ(log->toPlainText(), "GET /3/account\nPOST /3/image");
}

} // namespace
