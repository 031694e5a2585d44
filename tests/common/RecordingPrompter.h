#pragma once

#include "platform/Prompter.h"

#include <QStringList>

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

    QStringList messages;
    bool confirmAnswer = true;
    QString inputAnswer;
};
