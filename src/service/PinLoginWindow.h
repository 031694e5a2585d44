// Takes the PIN that the service's authorisation page shows, in the small window of a login in progress.
#pragma once

#include <QPointer>
#include <QWidget>

class AccountService;
class OAuthClient;
class QLabel;
class QLineEdit;
class QPushButton;

// The small window of a login in progress: the user pastes the PIN that the service's authorisation page
// shows. It holds the login's client until the PIN has been accepted, stays open after a PIN the service
// refused, and frees itself when it closes; closing it ends that login.
class PinLoginWindow : public QWidget {
    Q_OBJECT

public:
    // At design; a font that needs more room widens and lengthens the window.
    static constexpr int kClientWidth = 237;
    static constexpr int kClientHeight = 242;

    PinLoginWindow(AccountService &account, OAuthClient *client, QWidget *parent = nullptr);

    void onOkClicked();
    QString pin() const;
    void setPin(const QString &pin);
    QString feedback() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void onPinRejected(OAuthClient *client);
    void layOut(QLabel *instructions);

    AccountService &m_account;
    QPointer<OAuthClient> m_client;
    QLineEdit *m_pinEdit = nullptr;
    QPushButton *m_okButton = nullptr;
    QLabel *m_feedback = nullptr;
};
