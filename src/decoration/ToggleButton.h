// Provides a push button that stays down when clicked and shows that in the style's highlight colour.
#pragma once

#include <QPushButton>

// A push button that stays down when clicked and up when clicked again. Down, its face takes the style's
// highlight colour: a pressed-in face alone is barely darker than the raised one in most styles.
class ToggleButton : public QPushButton {
    Q_OBJECT
public:
    explicit ToggleButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
