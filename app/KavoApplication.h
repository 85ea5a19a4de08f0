// The application object of the windowed program, and its entry.
#pragma once

#include <QApplication>

class KavoApplication : public QApplication {
public:
    KavoApplication(int& argc, char** argv);

    // The event loop's last resort: an exception that escapes the delivery of
    // an event is shown by the application's error display and the loop goes
    // on. The window's own handlers show theirs before it reaches Qt's code.
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs the program: the application, the main window Form1 and the event loop
// until that window is closed. The program takes no arguments (Qt reads its
// own). Returns 0.
int kavo_main(int& argc, char** argv);
