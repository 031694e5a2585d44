#pragma once

#include "ImgurTypes.h"
#include "PendingListModel.h"
#include "PicUpload.h"
#include "StatusLine.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class Bitmap;
class Prompter;
class TSettingsStore;
class TTaskbarProgress;
class UploadProgress;
struct UploadOutcome;

// Sends one prepared picture somewhere and can be interrupted.
class PictureUploader {
public:
    virtual ~PictureUploader() = default;
    virtual UploadOutcome Upload(const TPicUpload &entry, StatusLine &status, UploadProgress &progress) = 0;
    virtual void Abort() = 0;
};

// What the queue's driver needs of the main window (or of the command line, which has no window).
class UploadDriverView : public StatusLine {
public:
    virtual int ClientWidth() const = 0;
    virtual void SetClientWidth(int width) = 0;
    virtual void SetCancelEnabled(bool enabled) = 0;
    virtual void SetProgress(qint64 maximum, qint64 position) = 0;
    virtual void SetSlotsLabel(const QString &text) = 0;
    virtual void LoadPic(const Bitmap &picture) = 0;
    // After a successful upload: enable Copy and Open, and Delete when there is a delete link.
    virtual void EnableLinkButtons(bool deleteLink) = 0;
    virtual void ShowBalloon(const QString &title, const QString &text, int icon) = 0;
    virtual void CopyToClipboard(const QString &text) = 0;
    virtual void OpenUrl(const QString &url) = 0;
    // Ends the program by stopping the message loop (the window does not close).
    virtual void EndLoopWithoutClose() = 0;
};

// How one entry ended, for those who follow the queue from outside (the command line).
struct EntryResult {
    QString path;
    bool uploaded = false;
    ImgurLinkData links;
    QString error; // the last message shown for the entry when it was not uploaded
};

// The upload queue and its driver: entries are processed one at a time, in the order they were added, by a
// one-shot 10 ms timer. Each entry is loaded, converted, stored, previewed, prepared and uploaded.
class TUploadDriver : public QObject {
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 429;
    static constexpr int kWideWidth = 779;

    TUploadDriver(TSettingsStore &settings, Prompter &prompter, UploadDriverView &view,
                  PictureUploader &uploader, TTaskbarProgress *taskbar, QObject *parent = nullptr);
    ~TUploadDriver() override;

    // Steps that come with their own subsystems; unset, they are skipped.
    std::function<void(const QByteArray &png, const QString &fPath)> StoreCapture;
    std::function<void(const QString &original, const QString &deletepage)> AddLog;

    // Queues files (file dialog, command line, second instance, dropped files) and starts the driver.
    void AppendFiles(const QStringList &paths);
    // Queues a captured picture (its bytes in memory) as the capture-mode toggle says.
    void AppendCapture(const QByteArray &bmp, const QString &fPath, bool upload, bool store);
    void StartDriver() { ContinueUploadsTimer.start(); }

    void ButtonCancelClick();
    void Clearlist1Click();
    bool Uploading() const { return fUploading; }

    TPendingListModel &FilesList() { return fFilesList; }
    qsizetype QueueSize() const { return fQueue.size(); }

signals:
    void entryEnded(const EntryResult &result);
    // The driver found the pending list empty.
    void queueDrained();

private:
    class Progress;

    void Append(std::unique_ptr<TPicUpload> entry, const QString &rowName, qint64 size);
    void FilesListChange();
    void ContinueUploadsTimerTimer();
    void SetUpload();
    bool LoadAndConvert(TPicUpload &entry);
    bool StoreAndPreview(TPicUpload &entry);
    void Drop(const QString &error);
    // Shows why the entry cannot go on, then drops it.
    void DropWith(const QString &error);
    void ShowError(const QString &text);
    void Finish(const UploadOutcome &outcome);

    TSettingsStore &fSettings;
    Prompter &fPrompter;
    UploadDriverView &fView;
    PictureUploader &fUploader;
    TTaskbarProgress *fTaskbar;
    std::unique_ptr<Progress> fProgress;
    std::deque<std::unique_ptr<TPicUpload>> fQueue; // UploadQueue
    TPendingListModel fFilesList;
    QTimer ContinueUploadsTimer;
    bool fUploading = false;
    bool fInSetUpload = false;
    bool fCancelPending = false;
    QString fLastError;
};
