// Provides a push button that cuts a caption too wide for it in the middle and shows it whole as a tool-tip.
#pragma once

#include <QPushButton>

// A push button whose caption, when wider than the button, is shown cut in the middle with an ellipsis;
// its tool-tip then gives the whole caption. text() is always the whole caption.
class ElidingButton : public QPushButton {
    Q_OBJECT
public:
    explicit ElidingButton(const QString &text, QWidget *parent = nullptr);

    // The caption as the button draws it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    int textRoom() const;
};
