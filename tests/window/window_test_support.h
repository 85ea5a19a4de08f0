// Helpers shared by the window tests: answering the modal dialogs and message
// boxes that a handler opens.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace window_test {

// Calls `answer` with the next modal dialog of type Dialog once it shows.
// Returns the watcher; delete it (see Pending) if the dialog never came.
template <class Dialog>
QTimer* answer_next(std::function<void(Dialog*)> answer)
{
    auto* watcher = new QTimer;
    watcher->setInterval(5);
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        watcher->stop();
        watcher->deleteLater();
        answer(dialog);
    });
    watcher->start();
    return watcher;
}

// Watchers of one test; the test fails in cleanup if a dialog it waited for never opened.
class Pending {
public:
    template <class Dialog>
    void answer_next(std::function<void(Dialog*)> answer)
    {
        watchers_.append(window_test::answer_next<Dialog>(std::move(answer)));
    }
    // True when every awaited dialog came; deletes the watchers that are left.
    bool settle()
    {
        bool all_came = true;
        for (const QPointer<QTimer>& watcher : std::as_const(watchers_)) {
            if (watcher && watcher->isActive()) {
                all_came = false;
                delete watcher;
            }
        }
        watchers_.clear();
        return all_came;
    }

private:
    QList<QPointer<QTimer>> watchers_;
};

// Types the names into the dialog's name box, as a user would, and confirms:
// the dialog's own code turns them into its selection.
inline void choose_files(QFileDialog* dialog, const QStringList& paths)
{
    auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name_box) {
        dialog->reject();
        QFAIL("the file dialog has no name box");
    }
    // With the focus in the name box, what is typed replaces the selection left from the last time.
    name_box->setFocus();
    name_box->setText(paths.size() == 1 ? paths.front() : '"' + paths.join(QStringLiteral("\" \"")) + '"');
    static_cast<QDialog*>(dialog)->accept();  // virtual: QFileDialog's own accept()
}

// What the error display showed.
struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    int count = 0;
};

// Records the next message box into `shown` and closes it.
inline void record_next_message(Pending& pending, Shown& shown)
{
    pending.answer_next<QMessageBox>([&shown](QMessageBox* box) {
        shown.icon = box->icon();
        shown.caption = box->windowTitle();
        shown.text = box->text();
        ++shown.count;
        box->accept();
    });
}

}  // namespace window_test
