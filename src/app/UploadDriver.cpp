#include "UploadDriver.h"

#include "ImageCodecs.h"
#include "ImagePreparation.h"
#include "Prompter.h"
#include "TaskbarProgress.h"
#include "UploadImgur.h"
#include "xSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kDriverInterval = 10;
constexpr int kWidthLimit = 700; // wider than this means the pending list shows

QString LowerExtension(const QString &path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

// Decodes file bytes as the driver does: PNG for ".png", JPEG for every other type.
Bitmap DecodeForType(const QByteArray &bytes, const QString &type) {
    return type == QLatin1String(".png") ? DecodePng(bytes) : DecodeJpeg(bytes);
}

QString Unreadable(const TPicUpload &entry, const CodecError &e) {
    return QStringLiteral("Cannot read the picture %1: %2").arg(entry.fPath, QString::fromUtf8(e.what()));
}

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
public:
    explicit FlagGuard(bool &flag) : fFlag(flag) { fFlag = true; }
    ~FlagGuard() { fFlag = false; }

private:
    bool &fFlag;
};

} // namespace

// The request body's progress on the progress bar and the task bar.
class TUploadDriver::Progress : public UploadProgress {
public:
    Progress(UploadDriverView &view, TTaskbarProgress *taskbar) : fView(view), fTaskbar(taskbar) {}

    void UploadStarted(qint64 bodySize) override {
        fMaximum = bodySize;
        fPosition = 0;
        fView.SetProgress(fMaximum, fPosition);
        if (fTaskbar)
            fTaskbar->DisableTaskbarProgress();
    }
    void BodySent(qint64 count) override {
        fPosition += count;
        fView.SetProgress(fMaximum, fPosition);
        if (fTaskbar && fTaskbar->LastTaskbarstatus() != TTaskbarProgress::Indeterminate)
            fTaskbar->SetTaskbarProgress(fMaximum, fPosition);
    }
    void UploadFailed() override {
        if (!fTaskbar)
            return;
        fTaskbar->SetTaskbarProgress(100, 100);
        fTaskbar->SetTaskbarMode(TTaskbarProgress::Error);
    }

private:
    UploadDriverView &fView;
    TTaskbarProgress *fTaskbar;
    qint64 fMaximum = 0;
    qint64 fPosition = 0;
};

TUploadDriver::TUploadDriver(TSettingsStore &settings, Prompter &prompter, UploadDriverView &view,
                             PictureUploader &uploader, TTaskbarProgress *taskbar, QObject *parent)
    : QObject(parent), fSettings(settings), fPrompter(prompter), fView(view), fUploader(uploader),
      fTaskbar(taskbar), fProgress(std::make_unique<Progress>(view, taskbar)) {
    ContinueUploadsTimer.setInterval(kDriverInterval);
    ContinueUploadsTimer.setSingleShot(true);
    connect(&ContinueUploadsTimer, &QTimer::timeout, this, &TUploadDriver::ContinueUploadsTimerTimer);
}

TUploadDriver::~TUploadDriver() = default;

void TUploadDriver::AppendFiles(const QStringList &paths) {
    for (const QString &path : paths) {
        auto entry = std::make_unique<TPicUpload>();
        entry->fPath = path;
        entry->fType = LowerExtension(path);
        entry->fUpload = true;
        Append(std::move(entry), path, QFileInfo(path).size());
    }
    StartDriver();
}

void TUploadDriver::AppendCapture(const QByteArray &bmp, const QString &fPath, bool upload, bool store) {
    auto entry = std::make_unique<TPicUpload>();
    entry->fMemoryFile = true;
    entry->fPath = fPath;
    entry->fMemory = bmp;
    entry->fType = QStringLiteral(".bmp");
    entry->fUpload = upload;
    entry->fStore = store;
    Append(std::move(entry), QStringLiteral("memory"), bmp.size());
    if (!fUploading)
        StartDriver();
}

void TUploadDriver::Append(std::unique_ptr<TPicUpload> entry, const QString &rowName, qint64 size) {
    fQueue.push_back(std::move(entry));
    fFilesList.AddFileToList(rowName, size);
    FilesListChange();
}

void TUploadDriver::FilesListChange() {
    const int rows = fFilesList.rowCount();
    if (fView.ClientWidth() < kWideWidth && rows >= 1 && (fUploading || rows > 1))
        fView.SetClientWidth(kWideWidth);
}

void TUploadDriver::ContinueUploadsTimerTimer() {
    ContinueUploadsTimer.stop();
    // A running entry restarts the driver when it ends, also when a message box let this tick in.
    if (fUploading || fInSetUpload)
        return;
    if (fCancelPending) {
        if (fView.ClientWidth() > kWidthLimit)
            fView.SetClientWidth(kNarrowWidth);
        fCancelPending = false;
        fFilesList.Clear();
        fQueue.clear();
        fUploading = false;
    }
    if (fFilesList.rowCount() == 0) {
        if (fView.ClientWidth() > kWidthLimit)
            fView.SetClientWidth(kNarrowWidth);
        emit queueDrained();
        if (fSettings.GetSettingBool(QStringLiteral("settingsCloseApp")))
            fView.EndLoopWithoutClose();
        return;
    }
    fFilesList.RemoveFirst();
    if (fView.ClientWidth() > kWidthLimit && fFilesList.rowCount() == 0)
        fView.SetClientWidth(kNarrowWidth);
    SetUpload();
}

void TUploadDriver::SetUpload() {
    if (fQueue.empty())
        return;
    FlagGuard running(fInSetUpload);
    fLastError.clear();
    TPicUpload &entry = *fQueue.front();
    if (!LoadAndConvert(entry) || !StoreAndPreview(entry))
        return;
    if (!entry.fUpload) {
        Drop(QString());
        return;
    }
    ProcessResize(entry.fMemory, entry.fType, PreparationSettings::From(fSettings), fView, fPrompter);
    if (entry.fMemory.isEmpty()) {
        DropWith(QStringLiteral("Resize error."));
        return;
    }

    fUploading = true;
    fView.SetCancelEnabled(true);
    // With a login the picture goes into the account; the account upload comes with the login.
    const UploadOutcome outcome = fUploader.Upload(entry, fView, *fProgress);
    Finish(outcome);
}

// Reads a file entry and turns a raw bitmap into the chosen format. False when the entry was dropped.
bool TUploadDriver::LoadAndConvert(TPicUpload &entry) {
    if (!entry.fMemoryFile) {
        const QFileInfo info(entry.fPath);
        QFile file(entry.fPath);
        if (!info.dir().exists() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
            DropWith(QStringLiteral("File error: ") + entry.fPath);
            return false;
        }
        entry.fMemory = file.readAll();
    }
    if (entry.fType != QLatin1String(".bmp"))
        return true;
    try {
        const Bitmap bitmap = DecodeBmp(entry.fMemory);
        const int quality = fSettings.GetSettingInt(QStringLiteral("sQuality"));
        entry.fMemory = quality == 0 ? EncodePng(bitmap) : EncodeJpeg(bitmap, quality == 1 ? 100 : 85);
        entry.fType = quality == 0 ? QStringLiteral(".png") : QStringLiteral(".jpg");
    } catch (const CodecError &e) {
        DropWith(Unreadable(entry, e));
        return false;
    }
    return true;
}

// Stores a capture when asked and shows the picture. A picture that cannot be decoded is dropped here.
bool TUploadDriver::StoreAndPreview(TPicUpload &entry) {
    try {
        const Bitmap picture = DecodeForType(entry.fMemory, entry.fType);
        if (entry.fStore && StoreCapture)
            StoreCapture(entry.fType == QLatin1String(".png") ? entry.fMemory : EncodePng(picture),
                         entry.fPath);
        fView.LoadPic(picture);
    } catch (const CodecError &e) {
        DropWith(Unreadable(entry, e));
        return false;
    }
    return true;
}

void TUploadDriver::Finish(const UploadOutcome &outcome) {
    const QString path = fQueue.front()->fPath;
    fQueue.pop_front();
    fView.SetCancelEnabled(false);
    fUploading = false;
    if (fTaskbar)
        fTaskbar->DisableTaskbarProgress();
    if (!outcome.slotsLabel.isEmpty())
        fView.SetSlotsLabel(outcome.slotsLabel);
    for (const QString &notice : outcome.notices)
        fPrompter.Message(notice, Prompter::Icon::Warning);

    if (outcome.Ok()) {
        const ImgurLinkData &links = outcome.links;
        fView.EnableLinkButtons(!links.deletepage.isEmpty());
        fView.ShowBalloon(QStringLiteral("Shotlyn"), QStringLiteral("Picture sent!"), 1);
        fView.SetStatus(QStringLiteral("Picture sent!"));
        if (AddLog)
            AddLog(links.Original, links.deletepage);
        if (fSettings.GetSettingBool(QStringLiteral("settingsCopyClip")))
            fView.CopyToClipboard(links.Original);
        if (fSettings.GetSettingBool(QStringLiteral("settingsLaunch")))
            fView.OpenUrl(links.Original);
        emit entryEnded({path, true, links, QString()});
    } else {
        if (!outcome.message.isEmpty())
            ShowError(outcome.message);
        emit entryEnded({path, false, {}, fLastError});
    }
    StartDriver();
}

void TUploadDriver::Drop(const QString &error) {
    const QString path = fQueue.front()->fPath;
    fQueue.pop_front();
    emit entryEnded({path, false, {}, error});
    StartDriver();
}

void TUploadDriver::DropWith(const QString &error) {
    ShowError(error);
    Drop(error);
}

void TUploadDriver::ShowError(const QString &text) {
    fLastError = text;
    fPrompter.Message(text, Prompter::Icon::Error);
}

void TUploadDriver::ButtonCancelClick() {
    if (!fUploading)
        return;
    fCancelPending = true;
    fView.SetStatus(QStringLiteral("Aborting..."));
    fUploader.Abort();
}

void TUploadDriver::Clearlist1Click() {
    // The entry under way stays first in the queue and ends on its own.
    const bool running = fUploading || fInSetUpload;
    while (fQueue.size() > (running ? 1u : 0u))
        fQueue.pop_back();
    fFilesList.Clear();
    fView.SetClientWidth(kNarrowWidth);
}
