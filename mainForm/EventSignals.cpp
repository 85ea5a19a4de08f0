/*
 * Turns a widget's events into signals from an event filter, which runs before the widget's own
 * handling. Directly connected handlers have therefore finished when the filter returns, and its
 * result then decides whether the widget still gets the event: true stops it, false lets it
 * through.
 */
#include "EventSignals.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

EventSignals::EventSignals(QWidget* watched, int consume) : QObject(watched), consume_(consume)
{
    watched->installEventFilter(this);
}

bool EventSignals::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        // The release goes to the widget that took the press even when the pointer has been
        // dragged off it, so the position is checked.
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()))
            emit clicked();
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit doubleClicked();
            return (consume_ & consume_double_clicks) != 0;
        }
        break;
    case QEvent::Enter:
        emit mouseEntered();
        break;
    case QEvent::Leave:
        emit mouseLeft();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        emit keyDown(key->key(), key->modifiers());
        if ((consume_ & consume_copy_and_enter)
            && (key->matches(QKeySequence::Copy) || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Qt offers a filtered key to the parent widget too unless it is also accepted.
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        emit focusLost();
        break;
    default:
        break;
    }
    return false;
}
