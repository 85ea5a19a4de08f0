// The application's error display: whatever escapes an event handler is shown
// and the program goes on.
#include "Kavo.h"
#include "window_test_support.h"

#include <QFileInfo>
#include <QPushButton>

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

void ApplicationTest::escapingExceptionIsShown_data()
{
    QTest::addColumn<Throw>("raise");
    QTest::addColumn<QString>("text");

    QTest::newRow("engine failure") << Throw([] { throw kavo_failure("I can't open the input file\n", -1, "x.fa"); })
                                    << "I can't open the input file";
    QTest::newRow("standard exception") << Throw([] { throw std::runtime_error("Disk full"); }) << "Disk full";
    QTest::newRow("out of memory") << Throw([] { throw std::bad_alloc(); }) << QString::fromLatin1(std::bad_alloc().what());
    QTest::newRow("not an exception class") << Throw([] { throw 42; }) << "";
}

void ApplicationTest::escapingExceptionIsShown()
{
    QFETCH(Throw, raise);
    QFETCH(QString, text);

    QPushButton button("raise");
    int clicks = 0;
    connect(&button, &QPushButton::clicked, &button, [&] {
        ++clicks;
        raise();
    });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    Pending pending;
    Shown shown;
    record_next_message(pending, shown);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(pending.settle());
    QCOMPARE(shown.count, 1);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.caption, QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(shown.text, text);

    // The program goes on: the same handler runs, and fails, again.
    record_next_message(pending, shown);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(pending.settle());
    QCOMPARE(clicks, 2);
    QCOMPARE(shown.count, 2);
    QVERIFY(button.isVisible());
}

KAVO_WINDOW_TEST_MAIN(ApplicationTest)
#include "application_test.moc"
