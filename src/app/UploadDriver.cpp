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

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
public:
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }

private:
    bool &m_flag;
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
      m_taskbar(taskbar), m_progress(std::make_unique<Progress>(view, taskbar)) {
    m_continueTimer.setInterval(kDriverInterval);
    m_continueTimer.setSingleShot(true);
    connect(&m_continueTimer, &QTimer::timeout, this, &UploadDriver::onContinueTimeout);
}

UploadDriver::~UploadDriver() = default;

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
    if (!m_uploading)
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
    if (m_view.clientWidth() < kWideWidth && rows >= 1 && (m_uploading || rows > 1))
        m_view.setClientWidth(kWideWidth);
}

void UploadDriver::onContinueTimeout() {
    m_continueTimer.stop();
    // A running entry restarts the driver when it ends, also when a message box let this tick in.
    if (m_uploading || m_inSetUpload)
        return;
    if (m_waitingForLogin) {
        m_waitingForLogin = false;
        m_view.setCancelEnabled(false);
    }
    if (m_cancelPending) {
        if (m_view.clientWidth() > kWidthLimit)
            m_view.setClientWidth(kNarrowWidth);
        m_cancelPending = false;
        m_filesList.clear();
        m_queue.clear();
        m_uploading = false;
    }
    if (m_filesList.rowCount() == 0) {
        if (m_view.clientWidth() > kWidthLimit)
            m_view.setClientWidth(kNarrowWidth);
        emit queueDrained();
        if (m_settings.boolSetting(QStringLiteral("settingsCloseApp")))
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
    startNextUpload();
}

void UploadDriver::startNextUpload() {
    if (m_queue.empty())
        return;
    FlagGuard running(m_inSetUpload);
    m_lastError.clear();
    PendingUpload &entry = *m_queue.front();
    if (!m_uploader.canSend(entry)) {
        dropWith(notSentWithoutLogin());
        return;
    }
    // An entry that waited for a login was prepared before: it is sent as it was then.
    if (!entry.prepared && !prepare(entry))
        return;

    m_uploading = true;
    m_view.setCancelEnabled(true);
    // With a login the picture goes into the account; the account upload comes with the login.
    const UploadOutcome outcome = m_uploader.upload(entry, m_view, *m_progress);
    finish(outcome);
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
    processResize(entry.bytes, entry.type, PreparationSettings::from(m_settings), m_view, m_prompter);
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
    m_waitingForLogin = true;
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
        const int quality = m_settings.intSetting(QStringLiteral("sQuality"));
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
            storeCapture(png ? entry.bytes : encodePng(entry.pixels), entry.path);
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

void UploadDriver::finish(const UploadOutcome &outcome) {
    m_view.setCancelEnabled(false);
    m_uploading = false;
    if (m_taskbar)
        m_taskbar->disable();
    if (!outcome.slotsLabel.isEmpty())
        m_view.setSlotsLabel(outcome.slotsLabel);
    for (const QString &notice : outcome.notices)
        m_prompter.message(notice, Prompter::Icon::Warning);
    if (outcome.error == UploadError::LoginNeeded && m_view.waitsForLogin()) {
        putBackForLogin();
        startDriver();
        return;
    }
    const QString path = m_queue.front()->path;
    const QString label = m_queue.front()->label;
    m_queue.pop_front();

    if (outcome.ok()) {
        const ImageLinks &links = outcome.links;
        m_view.enableLinkButtons(!links.deletePage.isEmpty());
        m_view.showBalloon(QStringLiteral("Shotlyn"), QStringLiteral("Picture sent!"), 1);
        m_view.setStatus(QStringLiteral("Picture sent!"));
        if (recordUpload)
            recordUpload(links.direct, links.deletePage, label);
        if (m_settings.boolSetting(QStringLiteral("settingsCopyClip")))
            m_view.copyToClipboard(links.direct);
        if (m_settings.boolSetting(QStringLiteral("settingsLaunch")))
            m_view.openUrl(links.direct);
        emit entryEnded({path, true, links, QString()});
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

void UploadDriver::drop(const QString &error) {
    const QString path = m_queue.front()->path;
    const QString label = m_queue.front()->label;
    m_queue.pop_front();
    emit entryEnded({path, false, {}, error});
    startDriver();
}

void UploadDriver::dropWith(const QString &error) {
    showError(error);
    drop(error);
}

void UploadDriver::showError(const QString &text, Prompter::Icon icon) {
    m_lastError = text;
    m_prompter.message(text, icon);
}

void UploadDriver::cancelUpload() {
    if (m_waitingForLogin) {
        m_cancelPending = true;
        m_view.setStatus(QStringLiteral("Aborting..."));
        startDriver();
        return;
    }
    if (!m_uploading)
        return;
    m_cancelPending = true;
    m_view.setStatus(QStringLiteral("Aborting..."));
    m_uploader.abort();
}

void UploadDriver::clearList() {
    // The entry under way stays first in the queue and ends on its own.
    const bool running = m_uploading || m_inSetUpload;
    while (m_queue.size() > (running ? 1u : 0u))
        m_queue.pop_back();
    m_filesList.clear();
    m_view.setClientWidth(kNarrowWidth);
    if (m_waitingForLogin) {
        m_waitingForLogin = false;
        m_view.setCancelEnabled(false);
    }
}
