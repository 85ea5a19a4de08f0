// Relays the few widget events that the form's handlers need but that Qt has no
// signal for (a label's click, the mouse entering or leaving a widget, a key
// going down, the focus leaving), so that every handler is connected in one
// place like the button clicks are.
#pragma once

#include <QObject>

class QWidget;

class EventSignals : public QObject {
    Q_OBJECT
public:
    // What goes no further once signalled, any of them together: double
    // clicks (a view starts no editing), the copy keys (the form copies in its
    // own way) and Enter (it starts no run from there).
    enum Consume { consume_nothing = 0, consume_double_clicks = 1, consume_copy_and_enter = 2 };
    // Watches `watched` from now on and is destroyed with it.
    explicit EventSignals(QWidget* watched, int consume = consume_nothing);

signals:
    // No other event is consumed.
    void clicked();                                    // left button released inside
    void doubleClicked();                              // left button
    void mouseEntered();
    void mouseLeft();
    void keyDown(int key, Qt::KeyboardModifiers shift); // before the widget sees the key
    void focusLost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int consume_;
};
