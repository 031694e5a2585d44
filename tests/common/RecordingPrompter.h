#pragma once

#include "platform/Prompter.h"

#include <QStringList>
#include <functional>
#include <vector>

// Answers prompts in place of a user and remembers what was asked.
class RecordingPrompter : public Prompter {
public:
    void message(const QString &text, Icon) override { messages.append(text); }
    bool confirm(const QString &text) override {
        messages.append(text);
        return confirmAnswer;
    }
    bool input(const QString &, const QString &prompt, QString &value) override {
        messages.append(prompt);
        value = inputAnswer;
        return !inputAnswer.isNull();
    }

    // With holdQuestions, a question asked without waiting stays open until the test answers it through
    // heldQuestions, as a user who answers later.
    void ask(const QString &text, std::function<void(bool)> answered) override {
        if (!holdQuestions) {
            Prompter::ask(text, std::move(answered));
            return;
        }
        messages.append(text);
        heldQuestions.push_back(std::move(answered));
    }

    QStringList messages;
    bool holdQuestions = false;
    std::vector<std::function<void(bool)>> heldQuestions;
    bool confirmAnswer = true;
    QString inputAnswer;
};
