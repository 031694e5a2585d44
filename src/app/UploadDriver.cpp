#include "app/UploadDriver.h"

#include "app/PictureFileCheck.h"
#include "imaging/ImageCodecs.h"
#include "imaging/ImagePreparation.h"
#include "imaging/Resample.h"
#include "platform/Prompter.h"
#include "platform/TaskbarProgress.h"
#include "service/AnonymousUpload.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace {

constexpr int kDriverInterval = 10;
constexpr int kWidthLimit = 700; // wider than this means the pending list shows

QString lowerExtension(const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

// A file name for a message: on one line whatever characters it holds.
QString oneLine(const QString &name) {
    QString shown = name;
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return shown;
}

QString unreadable(const PendingUpload &entry, const CodecError &e) {
    return QStringLiteral("Cannot read the picture %1: %2")
        .arg(oneLine(entry.path), QString::fromUtf8(e.what()));
}

QString notSentWithoutLogin() {
    return QStringLiteral("The picture is meant for the Imgur account, and the login is no longer valid; it "
                          "was not sent. Log in again in Shotlyn's settings window.");
}

// Hands the messages of a step that reports through a Prompter to the driver, which shows them without a
// modal loop. Nothing in those steps asks a question.
class ForwardingPrompter : public Prompter {
public:
    explicit ForwardingPrompter(std::function<void(const QString &, Icon)> show) : m_show(std::move(show)) {}
    void message(const QString &text, Icon icon) override { m_show(text, icon); }
    bool confirm(const QString &) override { return false; }
    bool input(const QString &, const QString &, QString &) override { return false; }

private:
    std::function<void(const QString &, Icon)> m_show;
};

} // namespace

// The request body's progress on the progress bar and the task bar.
class UploadDriver::Progress : public UploadProgress {
public:
    Progress(UploadDriverView &view, TaskbarProgress *taskbar) : m_view(view), m_taskbar(taskbar) {}

    void uploadStarted(qint64 bodySize) override {
        m_maximum = bodySize;
        m_position = 0;
        m_view.setProgress(m_maximum, m_position);
        if (m_taskbar)
            m_taskbar->disable();
    }
    void bodySent(qint64 count) override {
        m_position += count;
        m_view.setProgress(m_maximum, m_position);
        if (m_taskbar && m_taskbar->lastState() != TaskbarProgress::Indeterminate)
            m_taskbar->setProgress(m_maximum, m_position);
    }
    void uploadFailed() override {
        if (!m_taskbar)
            return;
        m_taskbar->setProgress(100, 100);
        m_taskbar->setState(TaskbarProgress::Error);
    }

private:
    UploadDriverView &m_view;
    TaskbarProgress *m_taskbar;
    qint64 m_maximum = 0;
    qint64 m_position = 0;
};

UploadDriver::UploadDriver(SettingsStore &settings, Prompter &prompter, UploadDriverView &view,
                           PictureUploader &uploader, TaskbarProgress *taskbar, QObject *parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_view(view), m_uploader(uploader),
      m_taskbar(taskbar), m_progress(std::make_unique<Progress>(view, taskbar)),
      m_entryMessages(std::make_unique<ForwardingPrompter>(
          [this](const QString &text, Prompter::Icon icon) { showMessage(text, icon); })) {
    m_continueTimer.setInterval(kDriverInterval);
    m_continueTimer.setSingleShot(true);
    connect(&m_continueTimer, &QTimer::timeout, this, &UploadDriver::onContinueTimeout);
    connect(&m_uploader, &PictureUploader::finished, this, &UploadDriver::onUploadFinished);
}

// An upload still under way is ended without telling this driver, whose view and progress go with it.
UploadDriver::~UploadDriver() {
    m_uploader.disconnect(this);
    if (m_stage == Stage::Sending)
        m_uploader.abort();
}

void UploadDriver::setStage(Stage stage) {
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

// Whether the first entry is taken from the list and on its way (its row is gone).
bool UploadDriver::entryUnderWay() const {
    return m_stage == Stage::Preparing || m_stage == Stage::Prepared || m_stage == Stage::Sending;
}

void UploadDriver::appendFiles(const QStringList &paths, const QString &label) {
    for (const QString &path : paths) {
        auto entry = std::make_unique<PendingUpload>();
        entry->path = path;
        entry->label = label;
        entry->type = lowerExtension(path);
        entry->upload = true;
        append(std::move(entry), path, QFileInfo(path).size());
    }
    startDriver();
}

void UploadDriver::appendCapture(Bitmap picture, const QString &name, const QString &label, bool upload,
                                 bool store) {
    auto entry = std::make_unique<PendingUpload>();
    entry->inMemory = true;
    entry->path = name;
    entry->label = label;
    entry->upload = upload;
    entry->store = store;
    // The list shows a capture at the size of its uncompressed file, as it shows a BMP file.
    const qint64 size = bmpFileSize(picture);
    entry->pixels = std::move(picture);
    append(std::move(entry), QStringLiteral("memory"), size);
    if (!uploading())
        startDriver();
}

void UploadDriver::append(std::unique_ptr<PendingUpload> entry, const QString &rowName, qint64 size) {
    entry->forAccount = m_uploader.queuesForAccount();
    m_queue.push_back(std::move(entry));
    m_filesList.addFileToList(rowName, size);
    onPendingListChanged();
}

void UploadDriver::onPendingListChanged() {
    const int rows = m_filesList.rowCount();
    if (m_view.clientWidth() < kWideWidth && rows >= 1 && (uploading() || rows > 1))
        m_view.setClientWidth(kWideWidth);
}

void UploadDriver::onContinueTimeout() {
    m_continueTimer.stop();
    // An entry being prepared or sent restarts the driver when it ends, and an open message when it closes.
    if (m_stage == Stage::Preparing || m_stage == Stage::Sending || m_messageOpen)
        return;
    if (m_stage == Stage::WaitingForLogin) {
        setStage(Stage::Idle);
        m_view.setCancelEnabled(false);
    }
    if (m_cancelPending)
        endCancel();
    if (m_stage == Stage::Prepared) {
        send();
        return;
    }
    if (m_filesList.rowCount() == 0) {
        if (m_view.clientWidth() > kWidthLimit)
            m_view.setClientWidth(kNarrowWidth);
        emit queueDrained();
        if (m_settings.value(BoolSetting::CloseWhenQueueEmpty))
            m_view.endLoopWithoutClose();
        return;
    }
    if (!m_uploader.canSend(*m_queue.front()) && m_view.waitsForLogin()) {
        waitForLogin();
        return;
    }
    m_filesList.removeFirst();
    if (m_view.clientWidth() > kWidthLimit && m_filesList.rowCount() == 0)
        m_view.setClientWidth(kNarrowWidth);
    startNextEntry();
}

// Empties the queue after Cancel; a prepared entry that was not sent yet ends as cancelled.
void UploadDriver::endCancel() {
    if (m_stage == Stage::Prepared)
        drop(QString(), UploadError::Cancelled);
    if (m_view.clientWidth() > kWidthLimit)
        m_view.setClientWidth(kNarrowWidth);
    m_cancelPending = false;
    m_filesList.clear();
    m_queue.clear();
    m_view.setCancelEnabled(false);
}

void UploadDriver::startNextEntry() {
    if (m_queue.empty())
        return;
    m_lastError.clear();
    PendingUpload &entry = *m_queue.front();
    if (!m_uploader.canSend(entry)) {
        dropWith(notSentWithoutLogin());
        return;
    }
    // An entry that waited for a login was prepared before: it is sent as it was then.
    if (entry.prepared) {
        send();
        return;
    }
    setStage(Stage::Preparing);
    if (!prepare(entry))
        return;
    // Sent at the next step, so that the window shows the picture and a Cancel can come in between.
    setStage(Stage::Prepared);
    m_view.setCancelEnabled(true);
    startDriver();
}

void UploadDriver::send() {
    setStage(Stage::Sending);
    m_view.setCancelEnabled(true);
    // With a login the picture goes into the account; the account upload comes with the login.
    m_uploader.start(*m_queue.front(), m_view, *m_progress);
}

// Loads, converts, stores, shows and prepares the entry. False when it was dropped on the way, or needs no
// upload.
bool UploadDriver::prepare(PendingUpload &entry) {
    if (!loadAndConvert(entry) || !storeAndPreview(entry))
        return false;
    if (!entry.upload) {
        drop(QString());
        return false;
    }
    processResize(entry.bytes, entry.type, PreparationSettings::from(m_settings), m_view, *m_entryMessages);
    if (entry.bytes.isEmpty()) {
        dropWith(QStringLiteral("Resize error."));
        return false;
    }
    entry.prepared = true;
    return true;
}

// The first entry is meant for the account and no login is there: it stays queued, with its row, until the
// user logs in again (the driver is started then) or cancels.
void UploadDriver::waitForLogin() {
    setStage(Stage::WaitingForLogin);
    m_view.setCancelEnabled(true);
    m_view.setStatus(
        QStringLiteral("Waiting for the Imgur login: log in again in the settings window, or press Cancel"));
}

// The service refused the login while the first entry went up: the entry goes back to the top of the list.
void UploadDriver::putBackForLogin() {
    const PendingUpload &entry = *m_queue.front();
    m_filesList.insertFirst(entry.inMemory ? QStringLiteral("memory") : entry.path, entry.bytes.size());
    onPendingListChanged();
}

// Reads a file entry and turns a raw bitmap into the chosen format. False when the entry was dropped.
bool UploadDriver::loadAndConvert(PendingUpload &entry) {
    if (!entry.inMemory) {
        const QFileInfo info(entry.path);
        QFile file(entry.path);
        if (!info.dir().exists() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
            dropWith(QStringLiteral("File error: ") + oneLine(entry.path) + QStringLiteral(" (") +
                     fileOpenProblem(entry.path, file) + QLatin1Char(')'));
            return false;
        }
        if (const QString problem = pictureFileProblem(file, entry.type); !problem.isEmpty()) {
            dropWith(unreadable(entry, CodecError(problem.toStdString())));
            return false;
        }
        entry.bytes = file.readAll();
        if (const QString problem = pictureDataProblem(entry.bytes, entry.type); !problem.isEmpty()) {
            dropWith(unreadable(entry, CodecError(problem.toStdString())));
            return false;
        }
    }
    if (entry.type != QLatin1String(".bmp") && !entry.inMemory)
        return true;
    try {
        if (!entry.inMemory)
            entry.pixels = decodeBmp(entry.bytes);
        const int quality = m_settings.value(IntSetting::UploadQuality);
        entry.bytes =
            quality == 0 ? encodePng(entry.pixels) : encodeJpeg(entry.pixels, quality == 1 ? 100 : 85);
        entry.type = quality == 0 ? QStringLiteral(".png") : QStringLiteral(".jpg");
    } catch (const CodecError &e) {
        dropWith(unreadable(entry, e));
        return false;
    }
    return true;
}

// Stores a capture when asked and shows the picture. Pixels are decoded only where they are needed: to store
// a JPEG as PNG, and for a view that shows a preview, where a JPEG is decoded straight to the preview's size
// and a PNG in the background while its upload runs. A picture that cannot be decoded on the way is dropped
// here.
bool UploadDriver::storeAndPreview(PendingUpload &entry) {
    const bool png = entry.type == QLatin1String(".png");
    try {
        if (entry.store && storeCapture) {
            if (!png && entry.pixels.isEmpty())
                entry.pixels = decodeJpeg(entry.bytes);
            storeCapture(png ? entry.bytes : encodePng(entry.pixels), entry.path, *m_entryMessages);
        }
        if (!m_view.showsPreview()) {
            entry.pixels = Bitmap();
            return true;
        }
        if (!entry.pixels.isEmpty()) {
            showWholePreview(std::move(entry.pixels));
            entry.pixels = Bitmap();
        } else if (png) {
            previewInBackground(entry.bytes);
        } else {
            const QSize box = m_view.previewSize();
            const Bitmap preview = decodeJpegToCover(entry.bytes, box.width(), box.height());
            ++m_previewGeneration;
            m_view.showPreview(preview, ShownPicture::fromFile(entry.bytes, entry.type));
        }
    } catch (const CodecError &e) {
        dropWith(unreadable(entry, e));
        return false;
    }
    return true;
}

void UploadDriver::showWholePreview(Bitmap pixels) {
    ++m_previewGeneration;
    const ShownPicture whole = ShownPicture::fromPixels(std::move(pixels));
    m_view.showPreview(*whole.pixels(), whole);
}

namespace {

struct BackgroundPreview {
    ShownPicture whole;
    Bitmap preview;
    QString error;
};

} // namespace

// The PNG is decoded on a pool thread and reduced to the preview's box there, so the upload, which starts
// next on this thread, waits for neither; the picture shows when it is ready unless another came meanwhile.
// A PNG that cannot be decoded here keeps the preview as it was: its bytes, checked whole when the file was
// read, go up as they are.
void UploadDriver::previewInBackground(const QByteArray &png) {
    const quint64 generation = ++m_previewGeneration;
    const QSize box = m_view.previewSize();
    auto promise = std::make_shared<QPromise<BackgroundPreview>>();
    auto *watcher = new QFutureWatcher<BackgroundPreview>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, path = m_queue.front()->path] {
                watcher->deleteLater();
                const BackgroundPreview result = watcher->result();
                if (!result.error.isEmpty()) {
                    m_view.setStatus(QStringLiteral("No preview of %1: %2").arg(oneLine(path), result.error));
                    return;
                }
                if (generation == m_previewGeneration)
                    m_view.showPreview(result.preview, result.whole);
            });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, png, box] {
        BackgroundPreview result;
        try {
            Bitmap whole = decodePng(png);
            if (box.isValid())
                resizeToFit(whole, result.preview, box.width(), box.height());
            else
                result.preview = whole;
            result.whole = ShownPicture::fromPixels(std::move(whole));
        } catch (const std::exception &e) {
            result.error = QString::fromUtf8(e.what());
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
}

void UploadDriver::onUploadFinished(const UploadOutcome &outcome) {
    if (m_stage != Stage::Sending)
        return;
    setStage(Stage::Idle);
    m_view.setCancelEnabled(false);
    if (m_taskbar)
        m_taskbar->disable();
    if (!outcome.slotsLabel.isEmpty())
        m_view.setSlotsLabel(outcome.slotsLabel);
    for (const QString &notice : outcome.notices)
        showMessage(notice, Prompter::Icon::Warning);
    if (outcome.error == UploadError::LoginNeeded && m_view.waitsForLogin()) {
        putBackForLogin();
        startDriver();
        return;
    }
    const QString path = m_queue.front()->path;
    const QString label = m_queue.front()->label;
    m_queue.pop_front();

    if (outcome.ok()) {
        m_lastUpload = outcome.image;
        const ImageLinks &links = m_lastUpload.links;
        m_view.enableLinkButtons(!links.deletePage.isEmpty());
        m_view.showBalloon(QStringLiteral("Shotlyn"), QStringLiteral("Picture sent!"), 1);
        m_view.setStatus(QStringLiteral("Picture sent!"));
        if (recordUpload)
            recordUpload(links.direct, links.deletePage, label);
        if (m_settings.value(BoolSetting::CopyLinkToClipboard))
            m_view.copyToClipboard(links.direct);
        if (m_settings.value(BoolSetting::OpenLinkInBrowser))
            m_view.openUrl(links.direct);
        emit entryEnded({path, true, m_lastUpload, QString()});
    } else {
        reportFailure(outcome);
        emit entryEnded({path, false, {}, m_lastError, outcome.error});
    }
    startDriver();
}

// A cancel is what the user asked for, not an error; a maintenance notice and a missing login come without a
// message of the service's.
void UploadDriver::reportFailure(const UploadOutcome &outcome) {
    switch (outcome.error) {
    case UploadError::Cancelled:
        return;
    case UploadError::Maintenance: {
        const QString text = QStringLiteral("The image service is down for scheduled maintenance; the "
                                            "picture was not sent. Try again later.");
        m_view.setStatus(text);
        showError(text, Prompter::Icon::Warning);
        return;
    }
    case UploadError::LoginNeeded:
        showError(notSentWithoutLogin());
        return;
    default:
        if (!outcome.message.isEmpty())
            showError(outcome.message);
    }
}

void UploadDriver::drop(const QString &error, UploadError failure) {
    setStage(Stage::Idle);
    const QString path = m_queue.front()->path;
    const QString label = m_queue.front()->label;
    m_queue.pop_front();
    emit entryEnded({path, false, {}, error, failure});
    startDriver();
}

void UploadDriver::dropWith(const QString &error) {
    showError(error);
    drop(error);
}

void UploadDriver::showError(const QString &text, Prompter::Icon icon) {
    m_lastError = text;
    showMessage(text, icon);
}

void UploadDriver::showMessage(const QString &text, Prompter::Icon icon) {
    m_messages.push_back({text, icon});
    if (!m_messageOpen)
        showNextMessage();
}

void UploadDriver::showNextMessage() {
    if (m_messages.empty()) {
        startDriver();
        return;
    }
    const Message next = std::move(m_messages.front());
    m_messages.pop_front();
    m_messageOpen = true;
    const QPointer<UploadDriver> alive(this);
    m_prompter.notify(next.text, next.icon, [alive] {
        if (!alive)
            return;
        alive->m_messageOpen = false;
        alive->showNextMessage();
    });
}

void UploadDriver::cancelUpload() {
    switch (m_stage) {
    case Stage::Idle:
        return;
    case Stage::Sending:
        m_cancelPending = true;
        m_view.setStatus(QStringLiteral("Aborting..."));
        m_uploader.abort();
        return;
    case Stage::Preparing:
    case Stage::Prepared:
    case Stage::WaitingForLogin:
        m_cancelPending = true;
        m_view.setStatus(QStringLiteral("Aborting..."));
        startDriver();
        return;
    }
}

void UploadDriver::clearList() {
    // The entry under way stays first in the queue and ends on its own.
    const bool running = entryUnderWay();
    while (m_queue.size() > (running ? 1u : 0u))
        m_queue.pop_back();
    m_filesList.clear();
    m_view.setClientWidth(kNarrowWidth);
    if (m_stage == Stage::WaitingForLogin) {
        setStage(Stage::Idle);
        m_view.setCancelEnabled(false);
    }
}
