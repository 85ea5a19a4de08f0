// The event loop's last resort: whatever escapes the delivery of an event is
// shown by the application's error display and the program goes on.
#include "KavoApplication.h"
#include "Kavo.h"
#include "window_test_support.h"

#include <QFileInfo>

#include <functional>
#include <new>
#include <stdexcept>

using namespace window_test;

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void escapingExceptionIsShown_data();
    void escapingExceptionIsShown();
};

using Throw = std::function<void()>;
Q_DECLARE_METATYPE(Throw)

namespace {

// Fails on every event of type User, straight from its event handler.
class Failing : public QObject {
public:
    explicit Failing(Throw raise) : raise_(std::move(raise)) {}
    int failures = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++failures;
        raise_();
        return true;
    }

private:
    Throw raise_;
};

}  // namespace

void ApplicationTest::escapingExceptionIsShown_data()
{
    QTest::addColumn<Throw>("raise");
    QTest::addColumn<QString>("text");

    QTest::newRow("engine failure") << Throw([] { throw kavo_failure(kavo_failure_kind::cannot_open_input, "I can't open the input file\n", "x.fa"); })
                                    << "I can't open the input file\nx.fa";
    QTest::newRow("standard exception") << Throw([] { throw std::runtime_error("Disk full"); }) << "Disk full";
    QTest::newRow("out of memory") << Throw([] { throw std::bad_alloc(); }) << QString::fromLatin1(std::bad_alloc().what());
    QTest::newRow("not an exception class") << Throw([] { throw 42; }) << "";
}

void ApplicationTest::escapingExceptionIsShown()
{
    QFETCH(Throw, raise);
    QFETCH(QString, text);

    Failing failing(raise);
    MessageLog messages;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&failing, &event);
    const QList<Shown> shown = messages.take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QCOMPARE(shown[0].caption, QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(shown[0].text, text);

    // The program goes on: the same handler runs, and fails, again.
    QCoreApplication::sendEvent(&failing, &event);
    QCOMPARE(failing.failures, 2);
    QCOMPARE(messages.take().size(), 1);
}

int main(int argc, char* argv[])
{
    KavoApplication application(argc, argv);
    ApplicationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
