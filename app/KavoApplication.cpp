#include "KavoApplication.h"

#include "TForm1.h"

#include <QIcon>
#include <QMessageBox>
#include <QScopeGuard>

#include <exception>
#include <memory>

namespace {

// what() of an engine failure ends in a line feed, which a message box would show as an empty line.
QString message_of(const std::exception& failure)
{
    return QString::fromLocal8Bit(failure.what()).trimmed();
}

}  // namespace

KavoApplication::KavoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KavoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        showException(message_of(failure));
    } catch (...) {
        showException(QString());
    }
    return false;
}

void KavoApplication::showException(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, applicationDisplayName(), message, QMessageBox::Ok);
    box.exec();
}

int kavo_main(int& argc, char** argv)
{
    Q_INIT_RESOURCE(kavo);
    KavoApplication application(argc, argv);
    try {
        application.setWindowIcon(QIcon(QStringLiteral(":/kavo.png")));
        const auto form = std::make_unique<TForm1>();
        Form1 = form.get();
        const auto forget_form = qScopeGuard([] { Form1 = nullptr; });
        Form1->show();
        application.exec();
    } catch (const std::exception& failure) {
        KavoApplication::showException(message_of(failure));
    } catch (...) {
        KavoApplication::showException(QString());
    }
    return 0;
}
