// The program's entry as it runs: it opens the window whatever the arguments,
// and closing the window ends the run with status 0.
#include "KavoApplication.h"
#include "TForm1.h"

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

// Runs once the event loop turns: looks at the window the entry opened, then closes it.
void look_and_close()
{
    check(Form1 != nullptr, "Form1 is set while the program runs");
    if (!Form1)
        return QApplication::exit(1);
    check(Form1->isVisible(), "the window is shown");
    check(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)), "a 32 x 32 icon");
    // The arguments below named files and a length; none of them reached the window.
    check(Form1->edtFileTree->text().isEmpty(), "the reference path starts empty");
    check(Form1->lstboxFiles->count() == 0, "the list starts empty");
    check(Form1->edtFileOut->text().isEmpty(), "the result path starts empty");
    check(Form1->edt_minlenght->displayText() == QStringLiteral("10   "), "the minimum length starts at 10");
    check(!Form1->btnCompute->isEnabled(), "compute starts disabled");
    Form1->close();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Queued now, run when the entry's event loop starts.
    QTimer::singleShot(0, look_and_close);

    std::vector<char*> arguments{argc > 0 ? argv[0] : const_cast<char*>("window_entry_test"),
                                 const_cast<char*>("-l"), const_cast<char*>("20"),
                                 const_cast<char*>("reference.fa"), const_cast<char*>("further.fa"),
                                 const_cast<char*>("--version"), nullptr};
    int count = int(arguments.size()) - 1;
    const int status = kavo_main(count, arguments.data());

    check(status == 0, "the entry returns 0");
    check(Form1 == nullptr, "Form1 is cleared when the window is gone");
    if (failures == 0)
        std::puts("PASS: the entry opens the window, ignores its arguments and ends with 0");
    return failures == 0 ? 0 : 1;
}
