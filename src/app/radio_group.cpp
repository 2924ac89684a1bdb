/*
 * Filters the events of a set of radio buttons so that the tab stop follows the check mark and the
 * arrow keys move only the focus. The focus policies are computed again after each toggle and each
 * focus gain. Key presses other than the arrows go on to the button as usual.
 */
#include "app/radio_group.h"

#include <QKeyEvent>
#include <QRadioButton>

#include <utility>

RadioGroup::RadioGroup(std::vector<QRadioButton *> buttons, QObject *parent)
    : QObject(parent), buttons_(std::move(buttons)) {
    for (QRadioButton *button : buttons_) {
        button->setAutoExclusive(true);
        button->installEventFilter(this);
        connect(button, &QAbstractButton::toggled, this, &RadioGroup::updateTabStops);
    }
    // The toggled signal reports changes only, so the starting state needs its own pass.
    updateTabStops();
}

void RadioGroup::updateTabStops() {
    for (QRadioButton *button : buttons_) {
        // An unchecked button still takes the focus from a click or an arrow
        // key, just not from Tab.
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool RadioGroup::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn) {
        // Qt makes an exclusive button that takes the focus the group's tab
        // stop; here only the checked one is.
        const bool handled = watched->event(event);
        // Runs after the button's own handling, so that these policies are the ones that last.
        // Returning the button's true result keeps Qt from delivering the event a second time.
        updateTabStops();
        return handled;
    }
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    bool forward = false;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        forward = false;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        forward = true;
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    if (QWidget *next = neighbourInTabOrder(qobject_cast<QWidget *>(watched), forward)) {
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    // The key is consumed even when there is no neighbour; otherwise the button's own arrow
    // handling would move the check mark.
    return true;
}

QWidget *neighbourInTabOrder(QWidget *control, bool forward) {
    if (control == nullptr) {
        return nullptr;
    }
    // The focus chain is a ring, so arriving back at the control means that every candidate was
    // refused.
    for (QWidget *candidate = forward ? control->nextInFocusChain() : control->previousInFocusChain();
         candidate != nullptr && candidate != control;
         candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) {
        // Any policy but NoFocus will do, which lets in an unchecked button that Tab itself passes
        // over.
        if (candidate->focusPolicy() != Qt::NoFocus && candidate->isVisibleTo(control->window()) &&
            candidate->isEnabled() && candidate->window() == control->window()) {
            return candidate;
        }
    }
    return nullptr;
}
