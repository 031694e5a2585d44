#include "settings/SettingsWindow.h"

#include "decoration/ElidingButton.h"
#include "decoration/GradientStrip.h"
#include "decoration/ShadowLabel.h"
#include "desktop/HotKeyCombination.h"
#include "desktop/HotKeySelectionDialog.h"
#include "platform/Prompter.h"
#include "platform/VisualStyles.h"
#include "settings/EarlierDataImport.h"
#include "settings/HotKeySettings.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QValidator>
#include <QWindow>

namespace {

constexpr int kLeft = 10;
constexpr int kRight = 255;
constexpr int kColumnWidth = 215;
constexpr int kHotKeyRowWidth = 225;
constexpr int kHotKeyBoxWidth = 145;
constexpr int kHotKeyButtonMinWidth = 60;
constexpr qreal kFontPointSize = 8;
const QColor kSeparatorStart(0, 128, 0);
const QColor kLoggedOutColour(255, 0, 0);
const QColor kLoggedInColour(0, 128, 0);

// Refuses what the settings file cannot keep, so the field never shows a name other than the one saved.
class StorableTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override {
        return SettingsStore::canStore(input) ? Acceptable : Invalid;
    }
};

const char *const kHotKeyCaptions[SettingsWindow::kHotKeyCount] = {
    "Select Files", "Capture Screen Area", "Select Aero Window", "Capture Active Window", "Paste Clipboard"};

bool defaultChooseHotKey(QWidget *parent, QString &modifiers, int &keyIndex) {
    const std::optional<HotKeyChoice> choice =
        HotKeySelectionDialog::choose(parent, HotKeyChoice::fromSettings(modifiers, keyIndex));
    if (!choice)
        return false;
    modifiers = choice->modifierString();
    keyIndex = choice->keyIndex;
    return true;
}

QString defaultChooseFolder(QWidget *parent, const QString &caption, const QString &start) {
    return QFileDialog::getExistingDirectory(parent, caption, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

} // namespace

SettingsWindow::SettingsWindow(SettingsStore &settings, Prompter &prompter, SettingsEffects &effects,
                               QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_prompter(prompter), m_effects(effects) {
    chooseHotKey = defaultChooseHotKey;
    chooseFolder = defaultChooseFolder;
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(kClientWidth, kClientHeight);
    visualstyles::useWhiteSurface(this);
    // The layout is drawn for a small dialog font, so every caption fits its fixed place.
    QFont small = font();
    small.setPointSizeF(kFontPointSize);
    setFont(small);
    createControls();
    bindControls();
}

SettingsWindow::~SettingsWindow() = default;

// ---------------------------------------------------------------------------------------------------------
// Controls

void SettingsWindow::createControls() {
    createUploadGroup();
    createLoginGroup();
    createCaptureGroup();
    createMiscGroup();
    createHotKeyGroup();
    createHiddenControls();

    m_importLink = new ShadowLabel(QStringLiteral("Import 2.x settings/history"), this);
    m_importLink->setObjectName(QStringLiteral("importLink"));
    m_importLink->setTransparent(true);
    m_importLink->setCursor(Qt::PointingHandCursor);
    m_importLink->move(kClientWidth - m_importLink->width() - 10, kClientHeight - m_importLink->height() - 6);
    connect(m_importLink, &ShadowLabel::clicked, this, &SettingsWindow::onImportClicked);
}

void SettingsWindow::placeHeading(const QString &text, int x, int y, int width) {
    auto *heading = new ShadowLabel(text, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setTransparent(true);
    heading->move(x, y);
    auto *separator = new GradientStrip(this);
    separator->setStartColor(kSeparatorStart);
    separator->setEndColor(Qt::white);
    separator->setGeometry(x, y + 18, width, 3);
}

QComboBox *SettingsWindow::makeList(const QStringList &items, const QRect &geometry) {
    auto *list = new QComboBox(this);
    list->addItems(items);
    list->setGeometry(geometry);
    return list;
}

QCheckBox *SettingsWindow::makeCheckBox(const QString &caption, BoolSetting key, const QRect &geometry) {
    auto *box = new QCheckBox(caption, this);
    box->setGeometry(geometry);
    bind(box, key);
    return box;
}

void SettingsWindow::createUploadGroup() {
    placeHeading(QStringLiteral("Upload Options"), kLeft, 8, kColumnWidth);
    m_sizeList = makeList({QStringLiteral("Original Size"), QStringLiteral("Max Width 800"),
                           QStringLiteral("Max Width 1200"), QStringLiteral("Max Width 1600"),
                           QStringLiteral("Max Width 1920")},
                          QRect(kLeft, 34, kColumnWidth, 24));
    bind(m_sizeList, IntSetting::UploadSize);
    m_qualityList = makeList(
        {QStringLiteral("PNG (best quality)"), QStringLiteral("Jpeg 100%"), QStringLiteral("Jpeg 85%")},
        QRect(kLeft, 62, kColumnWidth, 24));
    bind(m_qualityList, IntSetting::UploadQuality);
    m_lowerSizeBox = makeCheckBox(QStringLiteral("Lower Quality if size >"), BoolSetting::LowerSize,
                                  QRect(kLeft, 90, 145, 24));
    m_sizeLimitList = makeList({QStringLiteral("50 KB"), QStringLiteral("100 KB"), QStringLiteral("250 KB"),
                                QStringLiteral("500 KB"), QStringLiteral("1 MB"), QStringLiteral("2 MB"),
                                QStringLiteral("5 MB")},
                               QRect(kLeft + 150, 90, kColumnWidth - 150, 24));
    // The font's measure decides where the list starts and how wide it is, so neither is cut; the list may
    // reach into the space between the columns.
    const int boxWidth = std::max(145, m_lowerSizeBox->sizeHint().width());
    m_lowerSizeBox->resize(boxWidth, 24);
    const int listWidth = std::max(kColumnWidth - boxWidth - 5, m_sizeLimitList->sizeHint().width());
    m_sizeLimitList->setGeometry(kLeft + boxWidth + 5, 90,
                                 std::min(listWidth, kRight - kLeft - boxWidth - 10), 24);
    bind(m_sizeLimitList, IntSetting::SizeLimit);
}

// The login status and the Login and Logout buttons; the account does the login.
void SettingsWindow::createLoginGroup() {
    placeHeading(QStringLiteral("Imgur Login (optional)"), kLeft, 124, kColumnWidth);
    m_loginStatus = new ShadowLabel(QStringLiteral("Status: Authentication needed, press login"), this);
    m_loginStatus->setObjectName(QStringLiteral("loginStatus"));
    m_loginStatus->setTransparent(true);
    visualstyles::keepTextReadable(m_loginStatus, kLoggedOutColour);
    m_loginStatus->move(kLeft, 150);
    m_loginButton = new QPushButton(QStringLiteral("Login"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setGeometry(kLeft, 172, 100, 24);
    m_logoutButton = new QPushButton(QStringLiteral("Logout"), this);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    m_logoutButton->setGeometry(kLeft + 110, 172, 100, 24);
    m_logoutButton->setEnabled(false);
    connect(m_loginButton, &QPushButton::clicked, this, [this] {
        if (loginRequested)
            loginRequested();
    });
    connect(m_logoutButton, &QPushButton::clicked, this, [this] {
        if (logoutRequested)
            logoutRequested();
    });
    auto *label = new QLabel(QStringLiteral("New albums type:"), this);
    label->setGeometry(kLeft, 202, 100, 24);
    m_privacyList = makeList({QStringLiteral("Public"), QStringLiteral("Hidden"), QStringLiteral("Secret")},
                             QRect(kLeft + 105, 202, kColumnWidth - 105, 24));
    bind(m_privacyList, IntSetting::AlbumPrivacy);
}

void SettingsWindow::createCaptureGroup() {
    placeHeading(QStringLiteral("Capture Options"), kLeft, 238, kColumnWidth);
    auto *label = new QLabel(QStringLiteral("Naming"), this);
    label->setGeometry(kLeft, 264, 50, 24);
    m_namePatternEdit = new QLineEdit(this);
    bind(m_namePatternEdit, StringSetting::NamePattern);
    m_namePatternEdit->setGeometry(kLeft + 55, 264, kColumnWidth - 55, 24);
    m_namePatternEdit->setToolTip(QStringLiteral("Variables:\n$date"));
    // What the settings file cannot hold cannot be typed or pasted, and the field says why.
    m_namePatternEdit->setValidator(new StorableTextValidator(m_namePatternEdit));
    connect(m_namePatternEdit, &QLineEdit::inputRejected, this, [this] {
        QToolTip::showText(m_namePatternEdit->mapToGlobal(QPoint(0, m_namePatternEdit->height())),
                           QStringLiteral("The name cannot hold a '<' or \"]]>\": the settings file could "
                                          "not keep it."),
                           m_namePatternEdit);
    });
    m_customFolderRadio = new QRadioButton(QStringLiteral("Custom Folder"), this);
    bind(m_customFolderRadio, BoolSetting::CapturesInCustomFolder);
    m_customFolderRadio->setGeometry(kLeft, 294, kColumnWidth, 22);
    m_customFolderEdit = new QLineEdit(this);
    bind(m_customFolderEdit, StringSetting::CustomFolder);
    m_customFolderEdit->setReadOnly(true);
    m_customFolderEdit->setEnabled(false);
    m_customFolderEdit->setGeometry(kLeft, 318, kColumnWidth - 30, 24);
    m_selectFolderButton = new QToolButton(this);
    m_selectFolderButton->setObjectName(QStringLiteral("selectFolderButton"));
    m_selectFolderButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_selectFolderButton->setGeometry(kLeft + kColumnWidth - 26, 318, 26, 24);
    m_appDataRadio = new QRadioButton(QStringLiteral("AppData Folder"), this);
    bind(m_appDataRadio, BoolSetting::CapturesInDataFolder);
    m_appDataRadio->setGeometry(kLeft, 346, kColumnWidth, 22);

    placeHeading(QStringLiteral("Upload destination"), kLeft, 372, kColumnWidth);
    constexpr int kAddUploaderWidth = 92;
    m_destinationButton = new ElidingButton(QStringLiteral("Imgur"), this);
    m_destinationButton->setObjectName(QStringLiteral("destinationButton"));
    m_destinationButton->setToolTip(QStringLiteral("Where uploads go, the API and the application keys"));
    m_destinationButton->setGeometry(kLeft, 398, kColumnWidth - kAddUploaderWidth - 4, 24);
    connect(m_destinationButton, &QPushButton::clicked, this, [this] {
        if (destinationRequested)
            destinationRequested();
    });
    m_addUploaderButton = new QPushButton(QStringLiteral("Add uploader..."), this);
    m_addUploaderButton->setObjectName(QStringLiteral("addUploaderButton"));
    m_addUploaderButton->setToolTip(QStringLiteral("Add a custom uploader from a .sxcu file"));
    m_addUploaderButton->setGeometry(kLeft + kColumnWidth - kAddUploaderWidth, 398, kAddUploaderWidth, 24);
    connect(m_addUploaderButton, &QPushButton::clicked, this, [this] {
        if (addUploaderRequested)
            addUploaderRequested();
    });

    auto *styleLabel = new QLabel(QStringLiteral("Visual Style"), this);
    styleLabel->setGeometry(kLeft, 430, 150, 18);
    auto *styleSeparator = new GradientStrip(this);
    styleSeparator->setStartColor(kSeparatorStart);
    styleSeparator->setEndColor(Qt::white);
    styleSeparator->setGeometry(kLeft, 450, 310, 3);
    m_styleList = makeList(visualstyles::names(), QRect(kLeft, 458, kColumnWidth, 24));
    bind(m_styleList, StringSetting::VisualStyle);
    m_styleList->setCurrentIndex(-1);
}

void SettingsWindow::createMiscGroup() {
    placeHeading(QStringLiteral("Misc Options"), kRight, 8, kColumnWidth);
    struct Option {
        const char *caption;
        BoolSetting key;
        const char *hint;
    };
    const Option options[] = {
        {"Copy link to clipboard after upload", BoolSetting::CopyLinkToClipboard, nullptr},
        {"Launch in browser after upload", BoolSetting::OpenLinkInBrowser, nullptr},
        {"Close app after upload", BoolSetting::CloseWhenQueueEmpty, nullptr},
        {"Use only Primary Monitor", BoolSetting::SelectOnPrimaryScreen,
         "Limit captures to the primary monitor. This will be much faster if you have dual monitors"},
        {"Check for new version on startup", BoolSetting::CheckForNewVersion, nullptr},
        {"Enable auto-logging", BoolSetting::KeepHistory, "Log everything you upload, with url etc"},
        {"AutoRun when the computer starts", BoolSetting::Autorun, nullptr},
        {"Minimize to tray", BoolSetting::MinimizeToTray, nullptr},
        {"Enable G15/G510 keyboard applet", BoolSetting::KeyboardApplet, nullptr},
    };
    int y = 32;
    for (const Option &option : options) {
        QCheckBox *box =
            makeCheckBox(QString::fromLatin1(option.caption), option.key, QRect(kRight, y, 225, 21));
        if (option.hint)
            box->setToolTip(QString::fromLatin1(option.hint));
        if (option.key == BoolSetting::Autorun)
            m_autorunBox = box;
        else if (option.key == BoolSetting::KeyboardApplet)
            m_keyboardAppletBox = box;
        y += 21;
    }

    auto *label = new QLabel(QStringLiteral("Background"), this);
    label->setGeometry(kRight, y + 2, 70, 24);
    m_backgroundList = makeList({}, QRect(kRight + 72, y + 2, 225 - 72, 24));
    bind(m_backgroundList, StringSetting::Background);
    m_addBackgroundsButton = new QPushButton(QStringLiteral("Add backgrounds"), this);
    m_addBackgroundsButton->setObjectName(QStringLiteral("addBackgroundsButton"));
    m_addBackgroundsButton->setGeometry(kRight, y + 30, 104, 24);
    auto *sizeNote = new QLabel(QStringLiteral("Default size 428x306"), this);
    sizeNote->setGeometry(kRight + 108, y + 30, 117, 24);
}

void SettingsWindow::createHotKeyGroup() {
    placeHeading(QStringLiteral("Hot-keys"), kRight, 306, kColumnWidth);
    int boxWidth = kHotKeyBoxWidth;
    for (int i = 0; i < kHotKeyCount; ++i) {
        HotKeyRow &row = m_hotKeyRows[i];
        const QString key = hotKeySpelling(i);
        row.box = new QCheckBox(QString::fromLatin1(kHotKeyCaptions[i]), this);
        row.box->setObjectName(key);
        boxWidth = std::max(boxWidth, row.box->sizeHint().width());
        row.button = new ElidingButton(QStringLiteral("Not Set"), this);
        row.button->setObjectName(key + QStringLiteral("Button"));
        connect(row.box, &QCheckBox::toggled, this, [this, i](bool checked) { onHotKeyToggled(i, checked); });
        connect(row.button, &QPushButton::clicked, this, [this, i] { onHotKeyButtonClicked(i); });
    }
    // The captions decide the boxes' width (it grows with the font's scale); the buttons take the rest and
    // cut a long combination in the middle.
    boxWidth = std::min(boxWidth, kHotKeyRowWidth - kHotKeyButtonMinWidth);
    for (int i = 0; i < kHotKeyCount; ++i) {
        m_hotKeyRows[i].box->setGeometry(kRight, 332 + i * 24, boxWidth, 22);
        m_hotKeyRows[i].button->setGeometry(kRight + boxWidth, 332 + i * 24, kHotKeyRowWidth - boxWidth, 22);
    }
}

// The diagnostic log and its Clear button lie beyond the right edge, hidden so that Tab does not reach them,
// until Ctrl+Enter brings the log over the whole window.
void SettingsWindow::createHiddenControls() {
    m_diagnosticLog = new QPlainTextEdit(this);
    m_diagnosticLog->setObjectName(QStringLiteral("diagnosticLog"));
    m_diagnosticLog->setReadOnly(true);
    m_diagnosticLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_diagnosticLog->setToolTip(QStringLiteral("Ctrl+Enter shows the settings again"));
    m_diagnosticLog->setGeometry(kClientWidth + 10, 0, 300, 200);
    m_diagnosticLog->hide();
    m_clearLogButton = new QPushButton(QStringLiteral("Clear"), this);
    m_clearLogButton->setObjectName(QStringLiteral("clearLogButton"));
    m_clearLogButton->setGeometry(kClientWidth + 10, 210, 75, 24);
    m_clearLogButton->hide();
    connect(m_clearLogButton, &QPushButton::clicked, m_diagnosticLog, &QPlainTextEdit::clear);
}

void SettingsWindow::bind(QAbstractButton *button, BoolSetting key) {
    addBinding(button, key, BindingKind::Check);
}

void SettingsWindow::bind(QComboBox *list, IntSetting key) {
    addBinding(list, key, BindingKind::ListIndex);
}

void SettingsWindow::bind(QComboBox *list, StringSetting key) {
    addBinding(list, key, BindingKind::ListText);
}

void SettingsWindow::bind(QLineEdit *edit, StringSetting key) {
    addBinding(edit, key, BindingKind::Text);
}

void SettingsWindow::addBinding(QWidget *control, SettingKey key, BindingKind kind) {
    control->setObjectName(
        std::visit([](auto k) { return QString::fromLatin1(settingSpec(k).spelling); }, key));
    m_bindings.append({control, key, kind});
}

// Each control writes its key as soon as it changes, so the rest of the program always reads the live
// choice. The hot-key boxes are the exception: their flags are kept when the window closes.
void SettingsWindow::bindControls() {
    for (const Binding &binding : std::as_const(m_bindings)) {
        const auto store = [this, binding] {
            if (!m_loading)
                storeBinding(binding);
        };
        switch (binding.kind) {
        case BindingKind::Check:
            connect(static_cast<QAbstractButton *>(binding.control), &QAbstractButton::toggled, this, store);
            break;
        case BindingKind::ListIndex:
            connect(static_cast<QComboBox *>(binding.control), &QComboBox::currentIndexChanged, this, store);
            break;
        case BindingKind::ListText:
            connect(static_cast<QComboBox *>(binding.control), &QComboBox::currentTextChanged, this, store);
            break;
        case BindingKind::Text:
            connect(static_cast<QLineEdit *>(binding.control), &QLineEdit::textChanged, this, store);
            break;
        }
    }
    connect(m_autorunBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_loading && autorunChanged)
            autorunChanged(checked);
    });
    // Only the user's click: a box set from the store leaves the applet as the start-up found it.
    connect(m_keyboardAppletBox, &QCheckBox::clicked, this,
            [this](bool checked) { m_effects.switchKeyboardApplet(checked); });
    for (QRadioButton *radio : {m_appDataRadio, m_customFolderRadio})
        connect(radio, &QRadioButton::clicked, this, &SettingsWindow::deriveCapturesFolder);
    connect(m_selectFolderButton, &QToolButton::clicked, this, &SettingsWindow::onSelectFolderClicked);
    connect(m_backgroundList, &QComboBox::activated, this, &SettingsWindow::onBackgroundSelected);
    connect(m_styleList, &QComboBox::activated, this, &SettingsWindow::onStyleSelected);
    connect(m_addBackgroundsButton, &QPushButton::clicked, this, &SettingsWindow::onAddBackgroundsClicked);
}

// ---------------------------------------------------------------------------------------------------------
// Loading and storing

// A list shows a stored index outside it as no selection, and a stored text as the entry that matches it
// without regard to case.
void SettingsWindow::loadBinding(const Binding &binding) {
    switch (binding.kind) {
    case BindingKind::Check:
        static_cast<QAbstractButton *>(binding.control)
            ->setChecked(m_settings.value(std::get<BoolSetting>(binding.key)));
        break;
    case BindingKind::ListIndex: {
        auto *list = static_cast<QComboBox *>(binding.control);
        const int index = m_settings.value(std::get<IntSetting>(binding.key));
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
        break;
    }
    case BindingKind::ListText: {
        auto *list = static_cast<QComboBox *>(binding.control);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        const QString stored = m_settings.value(std::get<StringSetting>(binding.key));
        list->setCurrentIndex(items.indexOf(SettingsEffects::matchingName(items, stored)));
        break;
    }
    case BindingKind::Text:
        static_cast<QLineEdit *>(binding.control)
            ->setText(m_settings.value(std::get<StringSetting>(binding.key)));
        break;
    }
}

void SettingsWindow::storeBinding(const Binding &binding) {
    switch (binding.kind) {
    case BindingKind::Check:
        m_settings.setValue(std::get<BoolSetting>(binding.key),
                            static_cast<QAbstractButton *>(binding.control)->isChecked());
        break;
    case BindingKind::ListIndex:
        m_settings.setValue(std::get<IntSetting>(binding.key),
                            static_cast<QComboBox *>(binding.control)->currentIndex());
        break;
    case BindingKind::ListText:
        m_settings.setValue(std::get<StringSetting>(binding.key),
                            static_cast<QComboBox *>(binding.control)->currentText());
        break;
    case BindingKind::Text:
        m_settings.setValue(std::get<StringSetting>(binding.key),
                            static_cast<QLineEdit *>(binding.control)->text());
        break;
    }
}

void SettingsWindow::loadFromStore() {
    m_loading = true;
    m_backgroundList->clear();
    m_backgroundList->addItems(m_effects.backgroundNames());
    // Both radio buttons stored as unset leave neither selected; both set select the data folder.
    m_appDataRadio->setAutoExclusive(false);
    m_customFolderRadio->setAutoExclusive(false);
    for (const Binding &binding : std::as_const(m_bindings))
        loadBinding(binding);
    if (m_appDataRadio->isChecked())
        m_customFolderRadio->setChecked(false);
    m_appDataRadio->setAutoExclusive(true);
    m_customFolderRadio->setAutoExclusive(true);

    // The boxes show the hot-keys as they are registered: an extra instance registers none.
    for (int i = 0; i < kHotKeyCount; ++i) {
        m_hotKeyRows[i].box->setChecked(m_effects.hotKeyEnabled(i));
        m_hotKeyRows[i].button->setText(hotKeyButtonText(i));
    }
    m_loading = false;
}

void SettingsWindow::storeToStore() {
    for (const Binding &binding : std::as_const(m_bindings))
        storeBinding(binding);
    m_effects.storeHotKeyFlags();
    deriveCapturesFolder();
}

QString SettingsWindow::capturesFolder() const {
    return m_effects.capturesFolder(m_appDataRadio->isChecked(), m_customFolderEdit->text());
}

void SettingsWindow::deriveCapturesFolder() {
    m_effects.deriveCapturesFolder(m_appDataRadio->isChecked(), m_customFolderEdit->text());
}

// ---------------------------------------------------------------------------------------------------------
// Window events

void SettingsWindow::closeEvent(QCloseEvent *event) {
    storeToStore();
    event->accept();
}

void SettingsWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        if (diagnosticLogShown())
            showSettingsOverLog();
        else
            enterDiagnosticMode();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window can be dragged by its body (its background, captions and separators), as by its title bar.
void SettingsWindow::mousePressEvent(QMouseEvent *event) {
    const QWidget *under = childAt(event->position().toPoint());
    const bool body = under == nullptr || qobject_cast<const QLabel *>(under) ||
                      qobject_cast<const GradientStrip *>(under) ||
                      (qobject_cast<const ShadowLabel *>(under) && under != m_importLink);
    if (event->button() == Qt::LeftButton && body && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsWindow::showEvent(QShowEvent *event) {
    if (!property("placed").toBool()) {
        setProperty("placed", true);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// Hot-keys

QString SettingsWindow::hotKeyButtonText(int index) const {
    return m_effects.hotKeyCaption(index);
}

void SettingsWindow::onHotKeyToggled(int index, bool checked) {
    if (m_loading)
        return;
    if (!checked)
        m_effects.disableHotKey(index);
    else if (!m_effects.enableHotKey(index))
        m_hotKeyRows[index].box->setChecked(false);
}

void SettingsWindow::onHotKeyButtonClicked(int index) {
    HotKeyRow &row = m_hotKeyRows[index];
    StoredHotKey stored = readHotKey(m_settings, index);
    if (!chooseHotKey(this, stored.modifiers, stored.keyIndex))
        return;
    writeHotKey(m_settings, index, stored);
    row.button->setText(hotKeyButtonText(index));
    if (row.box->isChecked()) {
        row.box->setChecked(false);
        row.box->setChecked(true);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Folders, backgrounds, style

void SettingsWindow::onSelectFolderClicked() {
    const QString chosen = chooseFolder(this, QStringLiteral("Select Captures Folder"), capturesFolder());
    if (chosen.isEmpty())
        return;
    if (!SettingsStore::canStore(chosen)) {
        m_prompter.message(
            QStringLiteral("The folder %1 cannot be kept in the settings: its name holds a line "
                           "break, a '<' or \"]]>\". Please choose another folder.")
                .arg(chosen.simplified()),
            Prompter::Icon::Warning);
        return;
    }
    m_customFolderEdit->setText(chosen);
    if (!m_customFolderRadio->isChecked()) {
        m_customFolderRadio->setChecked(true);
        deriveCapturesFolder();
    }
}

void SettingsWindow::onAddBackgroundsClicked() {
    if (openFolder)
        openFolder(m_effects.environment().dataFolder + QStringLiteral("Backgrounds/"));
}

void SettingsWindow::onBackgroundSelected(int row) {
    if (row < 0)
        return;
    m_effects.showBackground(m_backgroundList->itemText(row));
    // A picture that could not be shown has given way to the stock one.
    const QString shown = m_settings.value(StringSetting::Background);
    if (shown != m_backgroundList->currentText())
        m_backgroundList->setCurrentIndex(m_backgroundList->findText(shown));
}

void SettingsWindow::onStyleSelected(int row) {
    if (row >= 0)
        m_effects.applyStyle(m_styleList->itemText(row));
}

// ---------------------------------------------------------------------------------------------------------
// Import and diagnostics

void SettingsWindow::onImportClicked() {
    const SettingsEffects::Environment &environment = m_effects.environment();
    const EarlierDataImport result = importEarlierData(environment.appDataFolder, environment.dataFolder);
    if (!result.ok) {
        m_prompter.message(result.error, Prompter::Icon::Error);
        return;
    }
    if (result.historyCopied && historyReplaced)
        historyReplaced();
    if (result.settingsRead && result.windowsFolder.isEmpty() &&
        SettingsStore::canStore(result.customFolder)) {
        m_customFolderEdit->setText(result.customFolder);
        deriveCapturesFolder();
    }
    QString message = result.doneMessage();
    if (!result.windowsFolder.isEmpty())
        message += QStringLiteral("\nThe earlier captures folder %1 is a Windows folder; the captures folder "
                                  "stays as it was.")
                       .arg(result.windowsFolder);
    if (!result.keptHistory.isEmpty())
        message +=
            QStringLiteral("\nYour previous history was kept as ") + result.keptHistory + QLatin1Char('.');
    m_prompter.message(message);
    if (openFolder)
        openFolder(result.oldFolder);
}

void SettingsWindow::enterDiagnosticMode() {
    m_diagnosticMode = true;
    m_diagnosticLog->setGeometry(rect());
    m_diagnosticLog->raise();
    m_diagnosticLog->show();
    m_diagnosticLog->setFocus();
}

// The log goes back out of sight; the service requests go on writing into it for the rest of the run.
void SettingsWindow::showSettingsOverLog() {
    m_diagnosticLog->hide();
    focusNextChild();
}

bool SettingsWindow::diagnosticLogShown() const {
    return !m_diagnosticLog->isHidden();
}

void SettingsWindow::appendDiagnosticLine(const QString &line) {
    m_diagnosticLog->appendPlainText(line);
}

void SettingsWindow::showDestination(const QString &summary) {
    m_destinationButton->setText(summary + QStringLiteral("..."));
}

void SettingsWindow::showLoginState(bool loggedIn) {
    m_loginStatus->setText(loggedIn ? QStringLiteral("Login successful")
                                    : QStringLiteral("Status: Authentication needed, press login"));
    visualstyles::keepTextReadable(m_loginStatus, loggedIn ? kLoggedInColour : kLoggedOutColour);
    m_logoutButton->setEnabled(loggedIn);
}
