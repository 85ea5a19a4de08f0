/*
 * Starts the window and its event loop, catching exceptions at two levels: around each event's
 * delivery, and around startup and the loop itself.
 */
#include "KavoApplication.h"

#include "ErrorDisplay.h"
#include "TForm1.h"

#include <QIcon>
#include <QScopeGuard>

#include <memory>

KavoApplication::KavoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KavoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        show_current_exception();
    }
    return false;
}

int kavo_main(int& argc, char** argv)
{
    Q_INIT_RESOURCE(kavo);
    KavoApplication application(argc, argv);
    try {
        application.setWindowIcon(QIcon(QStringLiteral(":/kavo.png")));
        const auto form = std::make_unique<TForm1>();
        Form1 = form.get();
        // Declared after form, so it runs first: Form1 is null before the window is destroyed,
        // also when an exception unwinds.
        const auto forget_form = qScopeGuard([] { Form1 = nullptr; });
        Form1->show();
        application.exec();
    } catch (...) {
        show_current_exception();
    }
    return 0;
}
