/*
 * Shows a fixed-size, always-on-top window that takes the PIN for one login in progress. Each
 * public constructor delegates to the private one for the widgets, stores in m_submit the call
 * that passes the text on, and connects the account's outcome signals. A refusal re-enables OK
 * through showRejected, and completion closes the window, which then deletes itself. OK and Return
 * both go through onOkClicked.
 */
#include "service/PinLoginWindow.h"

#include "platform/VisualStyles.h"
#include "service/AccountService.h"
#include "service/ApiV3Account.h"
#include "service/OAuthClient.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

PinLoginWindow::PinLoginWindow(AccountService &account, OAuthClient *client, QWidget *parent)
    : PinLoginWindow(parent) {
    m_client = client;
    m_needsClient = true;
    // Because the client is parented to the window, it is deleted with the window, so closing the
    // window ends this login. m_client is a QPointer and turns null if the client is deleted
    // first.
    if (client)
        client->setParent(this);
    // The account is captured by reference and has to outlive the window.
    m_submit = [this, &account](const QString &pin) { account.continueLogin(m_client, pin); };
    connect(&account, &AccountService::pinRejected, this, [this](OAuthClient *rejected) {
        // The account may run several logins; only signals about this window's client are handled.
        if (rejected == m_client)
            showRejected(QStringLiteral("The PIN was not accepted. Check it and try again."));
    });
    connect(&account, &AccountService::loginCompleted, this, [this](OAuthClient *done) {
        if (done == m_client)
            close();
    });
}

PinLoginWindow::PinLoginWindow(ApiV3Account &account, QWidget *parent) : PinLoginWindow(parent) {
    m_submit = [&account](const QString &pasted) { account.continueLogin(pasted); };
    // The failure text is shown as given, and the button comes back for another paste.
    connect(&account, &ApiV3Account::loginFailed, this, &PinLoginWindow::showRejected);
    connect(&account, &ApiV3Account::loginCompleted, this, &QWidget::close);
}

PinLoginWindow::PinLoginWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("PinLoginWindow"));
    // With this attribute, a close() from loginCompleted or from the user also frees the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Imgur Login"));

    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(40, 40));
    picture->setGeometry(12, 12, 40, 40);
    auto *instructions = new QLabel(QStringLiteral("Please follow the instructions in the\n"
                                                   "website and enter the PIN to\n"
                                                   "complete authentication from\n"
                                                   "Imgur. This step is required only once."),
                                    this);
    instructions->setObjectName(QStringLiteral("instructions"));
    instructions->setWordWrap(false);
    // A press anywhere but the edit and the button drags the window.
    for (QWidget *w : {static_cast<QWidget *>(picture), static_cast<QWidget *>(instructions)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_pinEdit = new QLineEdit(this);
    m_pinEdit->setObjectName(QStringLiteral("pinEdit"));
    m_pinEdit->setPlaceholderText(QStringLiteral("Paste Imgur auth PIN here"));
    QAction *clear = m_pinEdit->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                          QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearPinAction"));
    clear->setToolTip(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, m_pinEdit, &QLineEdit::clear);

    m_feedback = new QLabel(this);
    m_feedback->setObjectName(QStringLiteral("pinFeedback"));
    m_feedback->setWordWrap(true);
    visualstyles::keepTextReadable(m_feedback, QColor(200, 0, 0));

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &PinLoginWindow::onOkClicked);
    connect(m_pinEdit, &QLineEdit::returnPressed, this, &PinLoginWindow::onOkClicked);

    // The geometry has to be set before centring, since the move uses rect() of the final size.
    layOut(instructions);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// The places of the small design, moved apart and widened where the font needs more room than they give,
// so that no line of the instructions or of the feedback is cut.
void PinLoginWindow::layOut(QLabel *instructions) {
    constexpr int kMargin = 12;
    const QSize text = instructions->sizeHint();
    const int inner = std::max(kClientWidth - 2 * kMargin, text.width());
    // Example: with a sizeHint of 200 by 90 and a line spacing of 20, instructionsGrowth is 20,
    // feedbackHeight 42 and growth 30. inner stays 213, the window becomes 237 by 272 and the
    // button sits at x 75.
    const int instructionsGrowth = std::max(0, text.height() - 70);
    const int feedbackHeight = std::max(32, 2 * m_feedback->fontMetrics().lineSpacing() + 2);
    const int growth = instructionsGrowth + feedbackHeight - 32;
    instructions->setGeometry(kMargin, 60, inner, 70 + instructionsGrowth);
    m_pinEdit->setGeometry(kMargin, 138 + instructionsGrowth, inner, 26);
    m_feedback->setGeometry(kMargin, 168 + instructionsGrowth, inner, feedbackHeight);
    const int width = inner + 2 * kMargin;
    m_okButton->setGeometry((width - 87) / 2, 204 + growth, 87, 28);
    setFixedSize(width, kClientHeight + growth);
}

void PinLoginWindow::onOkClicked() {
    // Return still reaches this while the button is disabled, so the isEnabled check stops a
    // second submit while one is pending. With the old API, a client that has been deleted also
    // stops it.
    if (!m_submit || (m_needsClient && !m_client) || !m_okButton->isEnabled())
        return;
    // The button stays disabled until showRejected re-enables it or the window closes.
    m_okButton->setEnabled(false);
    m_feedback->clear();
    m_submit(m_pinEdit->text());
}

void PinLoginWindow::showRejected(const QString &reason) {
    m_feedback->setText(reason);
    m_okButton->setEnabled(true);
    m_pinEdit->setFocus();
    // Selecting the refused text lets the next paste replace it.
    m_pinEdit->selectAll();
}

QString PinLoginWindow::pin() const {
    return m_pinEdit->text();
}

void PinLoginWindow::setPin(const QString &pin) {
    m_pinEdit->setText(pin);
}

QString PinLoginWindow::feedback() const {
    return m_feedback->text();
}

void PinLoginWindow::mousePressEvent(QMouseEvent *event) {
    // startSystemMove needs the native window; without one, or for other buttons, the press goes
    // to QWidget.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
