// The application object of the windowed program and its entry.
#pragma once

#include <QApplication>

class KavoApplication : public QApplication {
public:
    KavoApplication(int& argc, char** argv);

    // Catches what escapes an event handler and shows it with showException,
    // so that the window stays usable.
    bool notify(QObject* receiver, QEvent* event) override;

    // The error display: a modal message box with the error icon, the
    // application's title as caption and the message as text.
    static void showException(const QString& message);
};

// Runs the program: the application, the main window Form1 and the event loop
// until that window is closed. Arguments are left to Qt; the program takes
// none. Returns 0.
int kavo_main(int& argc, char** argv);
