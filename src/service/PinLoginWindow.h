// Takes the PIN that the service's authorisation page shows, in the small window of a login in progress.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class AccountService;
class ApiV3Account;
class OAuthClient;
class QLabel;
class QLineEdit;
class QPushButton;

// The small window of a login in progress: the user pastes the PIN that the service's authorisation page
// shows (through the current API also the address the page led to). Through the old API it holds the login's
// client until the PIN has been accepted. It stays open after a PIN the service refused, and frees itself
// when it closes; closing it ends that login.
class PinLoginWindow : public QWidget {
    Q_OBJECT

public:
    // At design; a font that needs more room widens and lengthens the window.
    static constexpr int kClientWidth = 237;
    static constexpr int kClientHeight = 242;

    PinLoginWindow(AccountService &account, OAuthClient *client, QWidget *parent = nullptr);
    explicit PinLoginWindow(ApiV3Account &account, QWidget *parent = nullptr);

    void onOkClicked();
    QString pin() const;
    void setPin(const QString &pin);
    QString feedback() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit PinLoginWindow(QWidget *parent);
    void showRejected(const QString &reason);
    void layOut(QLabel *instructions);

    std::function<void(const QString &)> m_submit;
    bool m_needsClient = false;
    QPointer<OAuthClient> m_client;
    QLineEdit *m_pinEdit = nullptr;
    QPushButton *m_okButton = nullptr;
    QLabel *m_feedback = nullptr;
};
