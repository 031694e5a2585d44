// Lets windows and domain code ask the user through message, question and input boxes that tests answer.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Modal messages, confirmations and input boxes. Windows and domain code ask through this interface,
// so tests can answer in place of a user. Texts are shown as plain text: names of albums and files, and
// answers of the service, are never read as markup.
class Prompter {
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~Prompter() = default;
    virtual void message(const QString &text, Icon icon = Icon::None) = 0;
    // True for Yes.
    virtual bool confirm(const QString &text) = 0;
    // False when the user cancels; the answer lands in value, which holds the proposal on entry.
    virtual bool input(const QString &caption, const QString &prompt, QString &value) = 0;

    // The forms that return at once, for callers that hold a request or a queue entry which must not
    // outlive a modal loop: closed runs once the message has been dismissed, answered with true for Yes.
    // By default they wait for the blocking forms (a prompter that answers at once).
    virtual void notify(const QString &text, Icon icon, std::function<void()> closed) {
        message(text, icon);
        if (closed)
            closed();
    }
    virtual void ask(const QString &text, std::function<void(bool)> answered) {
        const bool yes = confirm(text);
        if (answered)
            answered(yes);
    }
};

// The real prompter: Qt message boxes with the application title, owned by a window when one is given.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(const QString &title) : m_title(title) {}
    void setParentWindow(QWidget *parent) { m_parent = parent; }

    // The program is ending and nobody is there to answer (the session ends, a kill from a terminal): every
    // open modal window is closed as if cancelled, and from now on messages go to standard error while
    // questions are answered No and input boxes cancelled, so that no box holds the process.
    void stopAsking();

    void message(const QString &text, Icon icon = Icon::None) override;
    bool confirm(const QString &text) override;
    bool input(const QString &caption, const QString &prompt, QString &value) override;
    // Window-modal boxes opened with open(): the event loop goes on in the caller's loop.
    void notify(const QString &text, Icon icon, std::function<void()> closed) override;
    void ask(const QString &text, std::function<void(bool)> answered) override;

private:
    QString m_title;
    QWidget *m_parent = nullptr;
    bool m_stopped = false;
};
