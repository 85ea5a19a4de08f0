// Takes the picture of the window in docs/window.md: runs the program's entry, fills
// the window with the worked example through its controls, runs "compute",
// grabs the window from the screen and closes it. Run from the repository
// root under a real X server, e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/release/tests/window/window_snapshot docs/kavo-window.png
// With a second minimum length, it runs again with it before the picture: a
// run from the tree the window kept.
#include "KavoApplication.h"
#include "TForm1.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

QString picture_path;
QString second_length;
bool saved = false;

void run_to_its_end(TForm1* form)
{
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    while (form->running())  // the run goes on off the interface thread
        QTest::qWait(20);
}

void fill_run_and_grab()
{
    TForm1* form = Form1;
    QTest::keyClicks(form->edtFileTree, "examples/tiny/reference.fa");
    form->lstboxFiles->addItems({"examples/tiny/first.fa", "examples/tiny/second.fa"});
    QTest::keyClicks(form->edtFileOut, "/tmp/tiny-mums.txt");
    form->edt_minlenght->selectAll();
    QTest::keyClick(form->edt_minlenght, Qt::Key_Backspace);
    QTest::keyClicks(form->edt_minlenght, "3");
    run_to_its_end(form);
    if (!second_length.isEmpty()) {
        form->edt_minlenght->selectAll();
        QTest::keyClick(form->edt_minlenght, Qt::Key_Backspace);
        QTest::keyClicks(form->edt_minlenght, second_length);
        run_to_its_end(form);
    }
    form->edtFileTree->setFocus();
    QTest::qWait(200);  // let the window manager-less server finish painting

    const QPixmap picture = form->screen()->grabWindow(form->winId());
    saved = !picture.isNull() && picture.save(picture_path);
    form->close();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: window_snapshot PICTURE.png [SECOND_MIN_LENGTH]   (from the repository root)\n");
        return 2;
    }
    picture_path = QString::fromLocal8Bit(argv[1]);
    if (argc == 3)
        second_length = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [] {
        if (!Form1 || !QTest::qWaitForWindowExposed(Form1))
            return QApplication::exit(1);
        fill_run_and_grab();
    });
    int count = 1;
    kavo_main(count, argv);
    if (!saved) {
        std::fprintf(stderr, "window_snapshot: could not grab or save the picture\n");
        return 1;
    }
    return 0;
}
