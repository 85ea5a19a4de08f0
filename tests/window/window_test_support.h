// Helpers shared by the window tests: answering the file dialogs, reading
// the message boxes that a handler opens, and the test's files.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace window_test {

inline QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

inline void write_file(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(text), text.size());
}

// Puts a new file in the place of `path`, as the window writes its results:
// whoever holds the earlier file open still reads it as it was.
inline void replace_file(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(text), text.size());
    QVERIFY(file.commit());
}

// The lines a results table shows (the rows' lines as the file holds them,
// Qt::UserRole), each with a line feed; empty without results.
inline QString table_lines(const QAbstractItemView* view)
{
    QString text;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        text += model->data(model->index(row, 0), Qt::UserRole).toString() + '\n';
    return text;
}

// Random nucleotides, and a copy with a change every `spacing` positions:
// large enough that every stage of a run takes a while.
inline QByteArray random_sequence(qsizetype length, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray text(">generated\n");
    for (qsizetype i = 0; i < length; ++i) {
        text.append("ACGT"[random.bounded(4)]);
        if (i % 70 == 69)
            text.append('\n');
    }
    return text.append('\n');
}

inline QByteArray mutated(QByteArray text, qsizetype spacing)
{
    for (qsizetype i = 20; i < text.size(); i += spacing)
        if (text[i] != '\n')
            text[i] = text[i] == 'A' ? 'C' : 'A';
    return text;
}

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

// One message box as it was shown.
struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
};

// Records and closes every message box shown while it lives, so that none can
// hold up a test; take() hands over what was shown.
class MessageLog : public QObject {
public:
    MessageLog()
    {
        watcher_.setInterval(5);
        connect(&watcher_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shown_.append({box->icon(), box->windowTitle(), box->text()});
            box->accept();
        });
        watcher_.start();
    }
    QList<Shown> take() { return std::exchange(shown_, {}); }
    bool isEmpty() const { return shown_.isEmpty(); }

private:
    QTimer watcher_;
    QList<Shown> shown_;
};

}  // namespace window_test
