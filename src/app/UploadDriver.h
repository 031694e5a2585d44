// Drives the upload queue: each entry in turn is loaded, stored, previewed, prepared and sent.
#pragma once

#include "app/PendingListModel.h"
#include "app/PendingUpload.h"
#include "app/ShownPicture.h"
#include "platform/Prompter.h"
#include "platform/StatusLine.h"
#include "service/AnonymousUpload.h"
#include "service/ImageInfo.h"

#include <QObject>
#include <QSize>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class SettingsStore;
class TaskbarProgress;
class UploadProgress;
struct UploadOutcome;

// Sends one prepared picture somewhere and can be interrupted.
class PictureUploader : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts sending the entry; finished() follows, also when the upload is aborted. What the upload needs
    // of the entry is taken at once; status and progress hear of it until finished().
    virtual void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) = 0;
    virtual void abort() = 0;
    // Whether a picture queued now is meant for the account (a login is active).
    virtual bool queuesForAccount() const { return false; }
    // Whether the entry can be sent now: a picture meant for the account needs a login.
    virtual bool canSend(const PendingUpload &) const { return true; }

signals:
    void finished(const UploadOutcome &outcome);
};

// What the queue's driver needs of the main window (or of the command line, which has no window).
class UploadDriverView : public StatusLine {
public:
    virtual int clientWidth() const = 0;
    virtual void setClientWidth(int width) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    virtual void setProgress(qint64 maximum, qint64 position) = 0;
    virtual void setSlotsLabel(const QString &text) = 0;
    // preview: the picture, possibly already reduced to cover previewSize(); whole: the picture behind it.
    virtual void showPreview(const Bitmap &preview, const ShownPicture &whole) = 0;
    // Whether showPreview shows the picture; for a view that does not, no picture is decoded for it.
    virtual bool showsPreview() const { return true; }
    // The box the preview is fitted into; pictures decoded only for the preview need not be larger.
    virtual QSize previewSize() const { return {}; }
    // After a successful upload: enable Copy and Open, and Delete when there is a delete link.
    virtual void enableLinkButtons(bool deleteLink) = 0;
    virtual void showBalloon(const QString &title, const QString &text, int icon) = 0;
    virtual void copyToClipboard(const QString &text) = 0;
    virtual void openUrl(const QString &url) = 0;
    // Ends the program by stopping the message loop (the window does not close).
    virtual void endLoopWithoutClose() = 0;
    // Whether pictures meant for the account wait for the user to log in again; where nobody can (the
    // command line), they fail instead.
    virtual bool waitsForLogin() const { return true; }
};

// How one entry ended, for those who follow the queue from outside (the command line).
struct EntryResult {
    QString path;
    bool uploaded = false;
    ImageInfo image;                         // the picture as the service described it, when it went up
    QString error;                           // the last message shown for the entry when it was not uploaded
    UploadError failure = UploadError::None; // how the upload ended, when it was sent
};

// The upload queue and its driver: entries are processed one at a time, in the order they were added, by a
// one-shot 10 ms timer. Each entry is loaded, converted, stored, previewed and prepared in one step, then
// sent in the next; the uploader's finished() ends it. No entry is held across an event loop: messages about
// an entry are shown without one, and the driver goes on once they are closed.
class UploadDriver : public QObject {
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 429;
    static constexpr int kWideWidth = 779;

    // Where the first entry of the queue is.
    enum class Stage {
        Idle,            // no entry under way
        Preparing,       // the entry is being read and prepared
        Prepared,        // the entry is ready and goes up at the next step
        Sending,         // the uploader has the entry; its finished() ends it
        WaitingForLogin, // the entry is meant for the account and waits for a login (or Cancel)
    };
    Q_ENUM(Stage)

    UploadDriver(SettingsStore &settings, Prompter &prompter, UploadDriverView &view,
                 PictureUploader &uploader, TaskbarProgress *taskbar, QObject *parent = nullptr);
    ~UploadDriver() override;

    // Steps that come with their own subsystems; unset, they are skipped.
    // storeCapture reports through messages, which shows them as the driver's own, without a modal loop.
    std::function<void(const QByteArray &png, const QString &name, Prompter &messages)> storeCapture;
    std::function<void(const QString &original, const QString &deletePage, const QString &label)>
        recordUpload;

    // Queues files (file dialog, command line, second instance, dropped files) and starts the driver. label:
    // what their history records carry.
    void appendFiles(const QStringList &paths, const QString &label = {});
    // Queues a captured picture (its pixels) as the capture-mode toggle says, with its source label.
    void appendCapture(Bitmap picture, const QString &name, const QString &label, bool upload, bool store);
    void startDriver() { m_continueTimer.start(); }
    // The pause before the queue's next step, in milliseconds: a window has a moment to repaint between one
    // picture and the next; with nothing to show the queue may go on at once.
    void setStepPause(int ms) { m_continueTimer.setInterval(ms); }

    // Cancels the upload under way, or the pictures waiting for a login, and empties the queue.
    void cancelUpload();
    void clearList();
    Stage stage() const { return m_stage; }
    bool uploading() const { return m_stage == Stage::Sending; }
    // The first picture is meant for the account and waits for a login; the driver goes on when started.
    bool waitingForLogin() const { return m_stage == Stage::WaitingForLogin; }

    // The last picture that went up in this run: Copy, Open and Delete act on it.
    const ImageInfo &lastUpload() const { return m_lastUpload; }

    PendingListModel &pendingList() { return m_filesList; }
    qsizetype queueSize() const { return m_queue.size(); }

signals:
    void entryEnded(const EntryResult &result);
    // The driver found the pending list empty.
    void queueDrained();
    void stageChanged(UploadDriver::Stage stage);

private:
    class Progress;
    struct Message {
        QString text;
        Prompter::Icon icon;
    };

    void setStage(Stage stage);
    bool entryUnderWay() const;
    void append(std::unique_ptr<PendingUpload> entry, const QString &rowName, qint64 size);
    void onPendingListChanged();
    void onContinueTimeout();
    void endCancel();
    void startNextEntry();
    void send();
    bool prepare(PendingUpload &entry);
    void waitForLogin();
    void putBackForLogin();
    bool loadAndConvert(PendingUpload &entry);
    bool storeAndPreview(PendingUpload &entry);
    void showWholePreview(Bitmap pixels);
    void previewInBackground(const QByteArray &png);
    void drop(const QString &error, UploadError failure = UploadError::None);
    // Shows why the entry cannot go on, then drops it.
    void dropWith(const QString &error);
    void showError(const QString &text, Prompter::Icon icon = Prompter::Icon::Error);
    // Shows the message after those still open; the driver waits until all are closed.
    void showMessage(const QString &text, Prompter::Icon icon);
    void showNextMessage();
    void onUploadFinished(const UploadOutcome &outcome);
    void reportFailure(const UploadOutcome &outcome);

    SettingsStore &m_settings;
    Prompter &m_prompter;
    UploadDriverView &m_view;
    PictureUploader &m_uploader;
    TaskbarProgress *m_taskbar;
    std::unique_ptr<Progress> m_progress;
    std::unique_ptr<Prompter> m_entryMessages; // what the steps of an entry report goes to showMessage
    std::deque<std::unique_ptr<PendingUpload>> m_queue;
    PendingListModel m_filesList;
    QTimer m_continueTimer;
    Stage m_stage = Stage::Idle;
    bool m_cancelPending = false;
    std::deque<Message> m_messages;
    bool m_messageOpen = false;
    quint64 m_previewGeneration = 0; // a preview decoded in the background shows only if none came since
    QString m_lastError;
    ImageInfo m_lastUpload;
};
