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
    enum Consume { consume_nothing, consume_double_clicks };
    // Watches `watched` from now on and is destroyed with it; `consume`: the
    // double clicks signalled go no further (a text box selects no word).
    explicit EventSignals(QWidget* watched, Consume consume = consume_nothing);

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
    Consume consume_;
};
