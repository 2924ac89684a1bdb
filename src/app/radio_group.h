#pragma once

// The three radio buttons of the window as one group: exactly one is checked,
// only the checked one is a tab stop, and on a focused button the arrow keys
// move the focus to the previous or next control in tab order, tab stop or
// not, without checking anything.

#include <QObject>

#include <vector>

class QRadioButton;

class RadioGroup : public QObject {
    Q_OBJECT

public:
    RadioGroup(std::vector<QRadioButton *> buttons, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTabStops();

    std::vector<QRadioButton *> buttons_;
};

// The control before (forward = false) or after the given one in tab order
// that can take the focus, tab stop or not; null when there is none.
[[nodiscard]] QWidget *neighbourInTabOrder(QWidget *control, bool forward);
