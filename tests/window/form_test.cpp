// The main window driven as a user drives it, headless: keys, clicks and its
// own file dialogs. The engine is the real one, or a recorder put in its place
// where a test needs to see exactly what the window hands over, or the real one
// held at a chosen stage until the run is cancelled. Runs go on off the
// interface thread, so a test waits for a run's end. The application is a
// plain QApplication: the window shows its failures itself.
#include "ResultModel.h"
#include "TForm1.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <chrono>
#include <memory>
#include <optional>
#include <new>
#include <thread>

#include "MumMap.h"
#include "TFormMap.h"

using namespace window_test;

namespace {

// Examples whose MUMs of at least 3 are known: GATTACA at 1, 3, 3 and TTACC at 10, 10, 12.
const QByteArray reference_fa = ">reference\nGATTACAGATTACCA\n";
// The second MUM ends where this sequence does: TTACC is its last five letters, so the match stops
// at 5 although the reference and the second file both go on with an A.
const QByteArray first_fa = ">first\nCCGATTACATTACC\n";
// GATTACA starts at 3 here and TTACC at 12. With the starts 1 and 10 in the reference and 3 and 10
// in the first file, these make the two lines of mums_of_3.
const QByteArray second_fa = ">second\nTTGATTACAGGTTACCA\n";
// A result line holds one start for each sequence, counted from 1, the reference first and then
// the further files in their order, and last the length: "1 3 3 7" is GATTACA, 7 letters long.
const QString mums_of_3 = QStringLiteral("1 3 3 7\n10 10 12 5\n");
// What showEarlierResults leaves in the table.
const QString earlier_lines = QStringLiteral("7 7 7\n");

// What the recorder keeps of one call of the engine. Paths are copied into strings, so that a test
// can compare them after the run, when the window's own arrays may be gone.
struct EngineCall {
    int file_count = 0;
    QStringList paths;
    int32_t min_lenght = 0;
    QString result_path;
    // Empty when no override cursor was set, which tells "the default cursor" from an override
    // that happens to be an arrow.
    std::optional<Qt::CursorShape> cursor;
    bool both_strands = false;
    bool records = false;
    bool reports_progress = false;
    bool can_cancel = false;
    int min_sequences = 0;
};

// Reads the top of Qt's stack of override cursors; a cursor below it does not show in the answer.
std::optional<Qt::CursorShape> current_cursor()
{
    // Null while the stack is empty, hence the test before the shape is asked for.
    if (const QCursor* cursor = QApplication::overrideCursor())
        return cursor->shape();
    return std::nullopt;
}

// The application-wide cursor seen from the engine's thread: asked of the interface thread.
std::optional<Qt::CursorShape> cursor_seen_by_the_engine()
{
    // A local may be written from the other thread here because the blocking call below returns
    // only after the lambda has run.
    std::optional<Qt::CursorShape> shape;
    // Blocks the calling thread until the interface thread has served the request. It must
    // therefore be called from the engine's thread only: from the interface thread itself it would
    // wait for itself for ever.
    QMetaObject::invokeMethod(qApp, [&shape] { shape = current_cursor(); }, Qt::BlockingQueuedConnection);
    return shape;
}

// The MUM lines of a result as a table, as the engine would return them: each
// sequence as long as its last MUM reaches, and at least a base.
mum_table table_of(const QByteArray& result)
{
    // For "1 3 3 7" and "10 10 12 5" this gives three files, the starts 1 3 3 10 10 12 line after
    // line, and the lengths 7 and 5. The sequences come out 14, 14 and 16 long, for instance 12 -
    // 1 + 5 = 16 for the last.
    mum_table table;
    for (const QByteArray& line : result.split('\n')) {
        const QList<QByteArray> numbers = line.split(' ');
        if (line.isEmpty())
            continue;
        // The last number of a line is the length, so the starts are one fewer than the numbers.
        // Each line sets the count anew, so the lines of one result are expected to have equally
        // many numbers.
        table.file_count = int(numbers.size()) - 1;
        // Only sequences not there yet get the length 1; on later lines the resize changes
        // nothing, and the lengths reached so far stay.
        table.sequences.resize(size_t(table.file_count), mum_sequence{"", 1, {}});
        for (qsizetype i = 0; i + 1 < numbers.size(); ++i) {
            table.starts.push_back(numbers[i].toInt());
            int64_t& length = table.sequences[size_t(i)].length;
            // The end a MUM reaches is its start, counted from 1 and without its sign, less 1 plus
            // its length. A word that is not a number, such as ".", reads as 0 and so reaches one
            // less than the MUM's length.
            length = std::max<int64_t>(length, std::abs(numbers[i].toInt()) - 1 + numbers.back().toInt());
        }
        table.lengths.push_back(numbers.back().toInt());
    }
    return table;
}

// Holds the real engine at the start of one stage until the run is cancelled,
// so that a test cancels exactly there. The form's own reports still go
// through, first.
struct HeldStage {
    // The stage to hold at, as the engine names it, or "part N of M" for a part of the reference.
    // It must match together with the file and the share.
    QString stage;
    // The file number as the progress report gives it: 0 for the reference, 1 and up for the
    // further files, -1 for the stages that belong to no one file.
    int file = 0;
    // Points at the options of the window's current call, through which its progress function and
    // its cancel flag are reached. It holds good only as long as that call of the engine lasts.
    const mum_run_options* form_options = nullptr;
    // Atomic because the engine's thread sets it while the test reads it from the interface
    // thread.
    std::atomic<bool> engine_returned{false};
    uint64_t max_memory = 0;  // the run's budget, when the test sets one
    double done = 0.0;        // the share at which the stage is held: 0, as it begins
    // Held part way through the window's writing of the result file, which
    // reports its share apart from the engine's stages.
    bool writing_the_file = false;
};

// Polls the flag that the window sets when the run is cancelled. It runs on the engine's thread,
// so the interface stays free to take the click or the key that cancels.
void wait_for_cancel(const HeldStage& held)
{
    // A limit, so that a cancel that does not arrive makes the test fail at its checks rather than
    // hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held.form_options->cancel->load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Takes the place of the window's progress function. What it needs comes through the context
// pointer, which holdEngineAt sets to the test's HeldStage.
void hold_at_stage(const mum_progress_report& report, void* context)
{
    // The cast holds as long as progress and progress_context are set together, as holdEngineAt
    // does.
    auto& held = *static_cast<HeldStage*>(context);
    // Passed on before any waiting: the tests wait for the stage to appear in the status line
    // before they cancel, and would wait in vain if the hold came first.
    held.form_options->progress(report, held.form_options->progress_context);
    // A part is held by its name and the run's share when it begins.
    const bool part = report.stage == mum_stage::part;
    const QString stage = part ? QStringLiteral("part %1 of %2").arg(report.part).arg(report.part_count)
                               : QString::fromLatin1(kavo::mum_stage_name(report.stage));
    // Parts are told by the share of the whole run, other stages by their own share. With two
    // equal parts the second begins at 0.5, which is the value its test asks for.
    const double done = part ? report.run_done : report.stage_done;
    // Shares are compared with a small tolerance because they are computed fractions. A test that
    // holds the writing of the file is not stopped at any stage, even though it names one.
    if (held.writing_the_file || held.stage != stage || held.file != report.file || std::abs(done - held.done) > 1e-9)
        return;
    // Once the run is cancelled a further report that matches does not wait again, since the flag
    // is already set.
    wait_for_cancel(held);
}

// The window's writing of the result file, held part way when the test asks.
void hold_in_file(HeldStage& held, const std::function<void(double share)>& written, double share)
{
    // The window hears of the share first, so that its status line shows the writing while the
    // thread is held.
    written(share);
    // Strictly between 0 and 1, so that the hold falls when writing has begun and is not finished;
    // that is when the incomplete file lies beside the earlier one.
    if (held.writing_the_file && share > 0.0 && share < 1.0)
        wait_for_cancel(held);
}

// A run goes on off the interface thread: wait for its end.
#define WAIT_FOR_RUN() QTRY_VERIFY_WITH_TIMEOUT(!form->running(), 120000)

// The texts in the list's order, duplicates included, so that a comparison also checks order and
// number.
QStringList entries(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Erases by key events rather than by setText, so the edit goes through the same handling as a
// user's. In the masked edit it leaves blanks, not an empty display.
void select_all_and_erase(QWidget* edit)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

}  // namespace

// Stands in for the browser: records the addresses the window asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by its name at run time, which is why it is a slot of a
    // class with Q_OBJECT and not a plain function.
    void open(const QUrl& url) { urls.append(url); }
};

// Qt Test runs the private slots by itself: initTestCase once, then each test once for each row of
// the function of the same name ending in _data. The window, the message log and the recorded
// calls are made anew for each row; the folder and the sequence files in it are shared by all of
// them.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Run once before the tests; what it writes into the folder must be left alone by them, save
    // for files they make themselves.
    void initTestCase();
    // Run before each row of each test, with cleanup after it, also when the row has failed.
    void init();
    void cleanup();

    void startsAsDesigned();
    void layout_data();
    void layout();
    void resizing_data();
    void resizing();
    void tabOrder_data();
    void tabOrder();
    void enablingRule_data();
    void enablingRule();
    void disablingRule_data();
    void disablingRule();
    void dialogs_data();
    void dialogs();
    void dialogsStartInTheLastFolder();
    void addingTwiceKeepsDuplicatesInOrder();
    void deleteKey_data();
    void deleteKey();
    void leavingTheListAppliesTheRule();
    void minimumLength_data();
    void minimumLength();
    void computeHandsOverTheControls_data();
    void computeHandsOverTheControls();
    void realRunFillsTheTable();
    void enterKey_data();
    void enterKey();
    void escapeKeepsTheWindowOpen_data();
    void escapeKeepsTheWindowOpen();
    void engineFailure_data();
    void engineFailure();
    void unreadableResultKeepsTheTable();
    void links_data();
    void links();

    void addedControlsLeaveTheDesignAlone();
    void switchesReachTheEngine_data();
    void switchesReachTheEngine();
    void minSequencesSitsInTheFreeSpace();
    void minSequencesReachesTheEngine_data();
    void minSequencesReachesTheEngine();
    void windowStaysAliveDuringARun();
    void cancelAtEachStage_data();
    void cancelAtEachStage();
    void closingDuringARunCancelsIt();
    void referenceInPartsShowsThePart();
    void mapOfTheRun_data();
    void mapOfTheRun();
    void mapSavesPictures_data();
    void mapSavesPictures();

    void resultsTable_data();
    void resultsTable();
    void copyGivesTheFileLines_data();
    void copyGivesTheFileLines();
    void fileChangedUnderTheTable_data();
    void fileChangedUnderTheTable();
    void sharesOnlyMoveForward();
    void loadingKeepsTheButtonCancel_data();
    void loadingKeepsTheButtonCancel();
    void memoryShortage_data();
    void memoryShortage();
    void inputWithoutNucleotides_data();
    void inputWithoutNucleotides();
    void dataEndedEarlyIsWarnedOf();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Sets the three paths as typing would (the list has no typing: its entries are added silently).
    void fill(const QString& tree, const QStringList& files, const QString& out);
    // Puts a recorder in place of the engine; it writes `result` as the result file.
    void recordEngineCalls(const QByteArray& result = "1 1 5\n");
    // Puts the real engine in place, held at `stage` of `file` until the run is cancelled.
    void holdEngineAt(const QString& stage, int file);
    // Opens the results' context menu and triggers its entry `name` when enabled; tells whether it was.
    bool menuEntry(const char* name);
    // False both when the menu has no such entry and when the entry is disabled, as before the
    // first run.
    bool mapEntryOfTheMenu() { return menuEntry("actShowMap"); }
    // The answer is called with the open dialog while the click is still being handled, so it may
    // capture the test's locals by reference.
    QPushButton* clickAndAnswer(QPushButton* button, std::function<void(QFileDialog*)> answer);
    // The lines the results table shows.
    QString shown() const { return table_lines(form->list_mums); }
    // A run's results in the table first, from a file of their own, earlier_lines; the paths left empty.
    void showEarlierResults();

    // Removed with all its files when the test object goes.
    QTemporaryDir dir;
    // Taken when the test object is made, before a test replaces the static member. cleanup puts
    // it back, and the hold calls it to do the real work.
    TForm1::Engine real_engine = TForm1::engine;
    // The function that reads through the written result for the table, kept for the same purpose:
    // one test replaces it to stop a run while its results load.
    TForm1::Indexer real_indexer = TForm1::indexer;
    // Made by init and deleted by cleanup, so a test must not delete it or keep a pointer to its
    // controls.
    TForm1* form = nullptr;
    // The dialogs a test expects but has not yet seen; cleanup fails the test if one of them did
    // not come.
    Pending pending;
    // Message boxes shown since the last take. Whatever a test leaves in it counts as unexpected
    // in cleanup, so a test that provokes a message must take it.
    std::unique_ptr<MessageLog> messages;
    // Filled on the engine's thread without a lock; tests read it after the end of the run.
    QList<EngineCall> calls;
    // Outlives each call of the engine, since the hold's functions refer to it from the engine's
    // thread.
    HeldStage held;
};

// The small files give results that can be told by hand; the large ones make runs long enough to
// be caught at any stage.
void FormTest::initTestCase()
{
    // Without the folder every later path would be wrong, so a failure here stops the whole test
    // object.
    QVERIFY(dir.isValid());
    write_file(path("reference.fa"), reference_fa);
    write_file(path("first.fa"), first_fa);
    write_file(path("second.fa"), second_fa);
    // Over a million positions, so that building and scanning look at the cancel flag on their way.
    const QByteArray big = random_sequence(1'500'000, 12);
    write_file(path("big.fa"), big);
    write_file(path("big-1.fa"), mutated(big, 997));
    write_file(path("big-2.fa"), mutated(big, 1009));
}

// Gives each row a fresh window with empty paths, since the enabling rule and the remembered
// folder depend on what was done before.
void FormTest::init()
{
    calls.clear();
    messages = std::make_unique<MessageLog>();
    form = new TForm1;
    form->show();
    // Keys and focus need an active window: without this wait the first key clicks could go to a
    // window that has no focus widget yet.
    QVERIFY(QTest::qWaitForWindowActive(form));
}

// Puts everything shared back before it checks anything. The checks return from the function when
// they fail, so one placed earlier would leave a replaced engine or a changed cursor to the next
// test.
void FormTest::cleanup()
{
    // Only noted here and judged further down, for the same reason.
    const bool all_dialogs_came = pending.settle();
    delete form;
    form = nullptr;
    TForm1::engine = real_engine;
    TForm1::indexer = real_indexer;
    // A static member, like the two above, so a limit set by one test would hold for the next
    // window as well; 0 is the value the tests without a shortage run with.
    TForm1::memoryLimit = 0;
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QFile::remove(path("out.txt"));
    QVERIFY2(all_dialogs_came, "a dialog the test waited for never opened");
    // Turns every message box a test did not take into a failure; tests that expect none need no
    // check of their own.
    const QList<Shown> unexpected = messages->take();
    // value(0) gives an empty entry when the list is empty, where an index would be out of range,
    // so the text can be built whether or not the check fails.
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected message: " + unexpected.value(0).text));
}

// Replaces all three inputs, the earlier entries of the list too. Passing empty values brings the
// window back to where compute is disabled.
void FormTest::fill(const QString& tree, const QStringList& files, const QString& out)
{
    form->edtFileTree->setText(tree);
    form->lstboxFiles->clear();
    form->lstboxFiles->addItems(files);
    // Set after the list is filled: adding entries does not apply the enabling rule, but the
    // change of this text does, and by then it finds the other two inputs in place.
    form->edtFileOut->setText(out);
}

// For tests of what the window passes on, not of the search itself. As the recorder opens none of
// the input files, those tests can name files that do not exist.
void FormTest::recordEngineCalls(const QByteArray& result)
{
    // The result is captured by value because the lambda stays in place after this function has
    // returned and is called on the engine's thread.
    TForm1::engine = [this, result](int file_count, const char* const* paths, int32_t min_lenght,
                                    const char* result_path, const mum_run_options& options, KeptTree&,
                                    const std::function<void(double)>&) {
        // The cursor is asked for during the call, since the wait cursor is there only while the
        // run lasts. The two pointers are kept just as present or absent.
        EngineCall call{file_count, {}, min_lenght, QString::fromLocal8Bit(result_path), cursor_seen_by_the_engine(),
                        options.both_strands, options.records, options.progress != nullptr, options.cancel != nullptr,
                        options.min_sequences};
        // The paths come as bytes in the local encoding; turning them back shows whether a name
        // with a blank or an accent survived the way.
        for (int i = 0; i < file_count; ++i)
            call.paths.append(QString::fromLocal8Bit(paths[i]));
        calls.append(call);
        // The window fills its table from the file and its map from the returned table, so both
        // are made from the same lines.
        write_file(call.result_path, result);
        return table_of(result);
    };
}

// Sets every field of the hold, so nothing stays from an earlier row. A test that wants a memory
// budget, another share or the hold within the file must set it after this call, or it would be
// reset.
void FormTest::holdEngineAt(const QString& stage, int file)
{
    held.stage = stage;
    held.file = file;
    held.engine_returned = false;
    held.max_memory = 0;
    held.done = 0.0;
    held.writing_the_file = false;
    TForm1::engine = [this](int file_count, const char* const* paths, int32_t min_lenght, const char* result_path,
                            const mum_run_options& options, KeptTree& tree,
                            const std::function<void(double)>& written) {
        // The hold's functions run inside this call, on its thread, so the pointer is used only
        // while the options live.
        held.form_options = &options;
        // A copy, because the options are constant. The copied cancel pointer still leads to the
        // window's own flag, so the real engine sees the same cancel as the hold does.
        mum_run_options holding = options;
        if (held.max_memory)
            holding.max_memory = held.max_memory;
        // The function and its context are replaced together; the window's own pair stays
        // reachable through form_options and is still called.
        holding.progress = hold_at_stage;
        holding.progress_context = &held;
        // A guard rather than a line at the end, so that the flag is also set when the engine
        // leaves by an exception.
        const auto returned = qScopeGuard([this] { held.engine_returned = true; });
        // The function that hears of the writing is wrapped as well, because that share does not
        // come through the progress reports.
        return real_engine(file_count, paths, min_lenght, result_path, holding, tree,
                           [this, &written](double share) { hold_in_file(held, written, share); });
    };
}

// The menu runs its own event loop inside the sending of the event, so the code after sendEvent
// cannot reach it. A timer does: it fires in that loop, finds the open menu, closes it and
// triggers the entry.
bool FormTest::menuEntry(const char* name)
{
    bool triggered = false;
    auto* watcher = new QTimer;
    watcher->setInterval(5);
    connect(watcher, &QTimer::timeout, watcher, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the entry is triggered, so that an action that runs an event loop of its
        // own does not bring the timer back in here.
        watcher->stop();
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String(name))
                entry = action;
        menu->close();
        // trigger does nothing on a disabled entry; asking first lets the caller learn that it was
        // disabled.
        if (entry && entry->isEnabled()) {
            entry->trigger();
            triggered = true;
        }
    });
    watcher->start();
    // The event carries the same point twice, in the viewport's coordinates and in the screen's.
    // It is sent alone, without a mouse press, so the selection stays as the test made it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), form->list_mums->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form->list_mums->viewport(), &event);
    // The lambda refers to locals of this function, so the timer must be gone before they are.
    delete watcher;
    return triggered;
}

// Gives the table known contents, so a test can tell "left as it was" from "empty". It can be
// called before or after a test has put its own engine in place, since it restores both the engine
// and the recorded calls.
void FormTest::showEarlierResults()
{
    const TForm1::Engine engine = TForm1::engine;
    const QList<EngineCall> earlier_calls = calls;
    // One line of two starts, so the map of these results has two sequences; that tells it from
    // the map of a later run with three.
    recordEngineCalls(earlier_lines.toLatin1());
    fill(path("reference.fa"), {path("first.fa")}, path("earlier.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form->running(), 120000);
    QCOMPARE(shown(), earlier_lines);
    TForm1::engine = engine;
    // Drops the call just recorded, so that a test that counts calls counts only its own.
    calls = earlier_calls;
    // Clears the paths used for this run, which disables compute again; the results stay in the
    // table.
    fill(QString(), {}, QString());
}

QPushButton* FormTest::clickAndAnswer(QPushButton* button, std::function<void(QFileDialog*)> answer)
{
    // Arranged before the click, because the click does not return until the dialog has been
    // answered.
    pending.answer_next<QFileDialog>(std::move(answer));
    QTest::mouseClick(button, Qt::LeftButton);
    return button;
}

// Checks what the window is before anything is done to it: sizes, window buttons, empty inputs,
// and the modes of the controls and dialogs that the other tests rely on.
void FormTest::startsAsDesigned()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("KAVO - v1 [2004]"));
    // At its designed size, which is the least it takes; larger on request.
    QCOMPARE(form->size(), QSize(458, 466));
    QCOMPARE(form->minimumSize(), QSize(458, 466));
    QVERIFY(form->maximumWidth() > 458 && form->maximumHeight() > 466);
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // No minimise, maximise or help button, although the window can be resized by its edges.
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));

    QVERIFY(!form->btnCompute->isEnabled());
    // The default button is what makes Enter in an edit start a run.
    QVERIFY(form->btnCompute->isDefault());
    QVERIFY(!form->btnCompute->icon().isNull());
    QVERIFY(form->edtFileTree->text().isEmpty());
    QCOMPARE(form->lstboxFiles->count(), 0);
    QVERIFY(form->edtFileOut->text().isEmpty());
    QVERIFY(shown().isEmpty());
    // The display is five places wide: the two digits are followed by three blanks.
    QCOMPARE(form->edt_minlenght->displayText(), QStringLiteral("10   "));

    QCOMPARE(form->lstboxFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!form->lstboxFiles->isSortingEnabled());
    QCOMPARE(form->list_mums->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form->list_mums->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The results are read, whole rows at a time, Tab leaving them.
    QCOMPARE(form->list_mums->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form->list_mums->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(form->list_mums->selectionMode(), QAbstractItemView::ExtendedSelection);
    // With Tab moving between cells the focus would stay in the table, and the tab order could not
    // come round.
    QVERIFY(!form->list_mums->tabKeyNavigation());

    // Open dialogs take names of files that need not exist (one file, or several);
    // the save dialog replaces a file without asking.
    QCOMPARE(form->opdiaFirst->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form->opdiaFirst->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(form->opdiaAllFiles->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form->opdiaAllFiles->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(form->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    // Without this option the dialog would ask about an existing result file, a second dialog that
    // the tests' answers do not expect.
    QVERIFY(form->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    for (QFileDialog* dialog : {form->opdiaFirst, form->opdiaAllFiles, form->SaveDialog1}) {
        // With a default suffix a name typed without an extension would come back changed.
        QVERIFY(dialog->defaultSuffix().isEmpty());
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
    }
    // The open dialogs show sequence files first, every file on request.
    for (QFileDialog* dialog : {form->opdiaFirst, form->opdiaAllFiles}) {
        const QStringList filters = dialog->nameFilters();
        QCOMPARE(filters.size(), 2);
        // Only the beginning is compared, since the list of patterns goes on after these.
        QVERIFY2(filters[0].startsWith(QStringLiteral("Sequences (*.fa *.fasta *.fna ")), qPrintable(filters[0]));
        QVERIFY(filters[0].contains(QStringLiteral("*.fa.gz")));
        QCOMPARE(filters[1], QStringLiteral("All files (*)"));
    }
}

// One row for each control, named by its object name. The places are relative to the control's
// parent: a group's to the window, the others' to their group.
void FormTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // a label's size follows its text: only its place counts
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");   // invalid: the window's own

    // A QColor made without arguments is invalid, and the check of the colour is skipped for it.
    const QColor plain, blue(0, 0, 255), purple(128, 0, 128);
    // Uses the name both as the row's name and as the object name to look for, so a failure says
    // at once which control moved.
    auto row = [](const char* name, QRect geometry, const char* text, QColor colour) {
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << QString::fromLatin1(text) << colour;
    };
    // The three groups lie one under another without a gap: 0 + 201 = 201, 201 + 162 = 363, 363 +
    // 102 = 465. The resizing test keeps to the same rule at other sizes.
    row("GroupBox1", {0, 201, 457, 162}, "Results", plain);
    row("list_mums", {2, 41, 453, 119}, "", plain);
    row("btnCompute", {375, 9, 75, 25}, "compute", plain);
    row("GroupBox2", {0, 0, 457, 201}, "Parameters (ASCII FASTA FORMAT) ", plain);
    row("Label1", {7, 20, 0, 0}, "Input the smallest sequence", plain);
    row("Label2", {14, 44, 0, 0}, "Input the other sequences", plain);
    row("Label3", {9, 151, 0, 0}, "Save the results into the file", plain);
    row("Label9", {43, 176, 0, 0}, "min. lenght of MUM:", plain);
    row("btnChoose", {367, 18, 82, 25}, "choose...", plain);
    row("edtFileTree", {142, 19, 224, 21}, "", plain);
    row("Button2", {367, 48, 82, 25}, "choose...", plain);
    row("lstboxFiles", {142, 46, 224, 97}, "", plain);
    row("Button3", {367, 146, 82, 25}, "choose...", plain);
    row("edtFileOut", {142, 147, 224, 21}, "", plain);
    row("edt_minlenght", {141, 172, 48, 21}, "10   ", plain);
    row("GroupBox3", {0, 363, 457, 102}, "Authors ", plain);
    row("Label4", {20, 25, 0, 0}, "This application is designed by:", plain);
    row("Label5", {190, 25, 0, 0}, "the KAVO project team", blue);
    row("Label6", {20, 41, 0, 0}, "This application is implemented by:", plain);
    row("Label7", {190, 41, 0, 0}, "KAVO developers", blue);
    row("Label8", {192, 64, 0, 0}, "www.ncbi.nlm.nih.gov/genome", purple);
    row("Label10", {207, 79, 0, 0}, "www.ensembl.org", purple);
    // Beside the design, in its free space.
    row("chkBothStrands", {200, 174, 92, 17}, "both strands", plain);
    row("chkRecords", {300, 174, 70, 17}, "records", plain);
    row("lblStatus", {8, 18, 0, 0}, "", plain);
}

// Finds the control by its object name, so renaming a control in the window breaks its row. Labels
// are judged by their place and by having room for their text, other controls by their exact
// rectangle.
void FormTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, colour);

    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->pos(), geometry.topLeft());
        QCOMPARE(label->text(), text);
        // The text's width depends on the font in use, so the label is compared with its own size
        // hint, not with a number.
        QVERIFY2(label->width() >= label->sizeHint().width(), "the label cuts its text");
    } else {
        QCOMPARE(widget->geometry(), geometry);
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(box->title(), text);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QCOMPARE(edit->displayText(), text);
        else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            QCOMPARE(check->text(), text);
            QVERIFY2(check->width() >= check->sizeHint().width(), "the check box cuts its text");
        }
    }
    // The geometry is in the parent's coordinates, and so is the parent's rect, so the two can be
    // compared directly.
    QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), "sticks out of its group");
    // Read through the widget's own foreground role, the one its text is drawn with.
    if (colour.isValid())
        QCOMPARE(widget->palette().color(widget->foregroundRole()), colour);
}

// The last row asks for less than the minimum and must end at the minimum, 458 by 466.
void FormTest::resizing_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider and taller") << QSize(900, 800) << QSize(900, 800);
    QTest::newRow("taller only") << QSize(458, 1000) << QSize(458, 1000);
    QTest::newRow("wider only") << QSize(1200, 466) << QSize(1200, 466);
    QTest::newRow("smaller than designed") << QSize(300, 200) << QSize(458, 466);
}

// Measures every control at the designed size first and then expresses the expected places as
// differences from it, so the same checks serve every row.
void FormTest::resizing()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, size);

    // Every control's place at the designed size, and which of them meet there.
    const QList<QWidget*> groups{form->GroupBox1, form->GroupBox2, form->GroupBox3};
    // The groups and their direct children only: what lies deeper belongs to Qt's own widgets,
    // such as the viewport of the list.
    QList<QWidget*> controls = groups;
    for (QWidget* group : groups)
        controls += group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QHash<QWidget*, QRect> designed;
    for (QWidget* control : std::as_const(controls))
        designed[control] = control->geometry();
    // Rectangles of different parents have different origins, so only controls of one parent can
    // be said to meet.
    auto meet = [](QWidget* a, QWidget* b) { return a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()); };
    // Pairs that already touch at the designed size are not held against the resized window. Each
    // pair is stored both ways round, as the loops visit it.
    QSet<QPair<QWidget*, QWidget*>> met;
    for (QWidget* a : std::as_const(controls))
        for (QWidget* b : std::as_const(controls))
            if (a != b && meet(a, b))
                met.insert(qMakePair(a, b));

    form->resize(asked);
    QCOMPARE(form->size(), size);
    // For the row of 900 by 800 these are 442 and 334. Both are 0 in the row that asks for less
    // than the minimum, so there everything must stay put.
    const int wider = size.width() - 458, taller = size.height() - 466;

    // The groups span the form, one under the other; the right-hand buttons keep their margin.
    for (QWidget* group : groups)
        QCOMPARE(group->width(), designed[group].width() + wider);
    // QRect::bottom is the last row inside, y + height - 1, so the next group starts one further:
    // 0 + 201 - 1 + 1 = 201 at the designed size.
    QCOMPARE(form->GroupBox1->y(), form->GroupBox2->geometry().bottom() + 1);
    QCOMPARE(form->GroupBox3->y(), form->GroupBox1->geometry().bottom() + 1);
    QCOMPARE(form->GroupBox3->geometry().bottom(), designed[form->GroupBox3].bottom() + taller);
    for (QWidget* button : {form->btnChoose, form->Button2, form->Button3, form->btnCompute}) {
        QCOMPARE(button->size(), designed[button].size());
        // The distance from the button's right edge to that of its group, the same before and
        // after: the button moves with the edge and is not stretched.
        QCOMPARE(button->parentWidget()->width() - button->geometry().right(),
                 designed[button->parentWidget()].width() - designed[button].right());
    }
    // The list and the results take the height gained, the results the most, and the width.
    QCOMPARE(form->lstboxFiles->width(), designed[form->lstboxFiles].width() + wider);
    QCOMPARE(form->list_mums->width(), designed[form->list_mums].width() + wider);
    // Both growths together must use up the whole height gained, which also shows that no other
    // control has taken a share.
    QCOMPARE(form->lstboxFiles->height() - designed[form->lstboxFiles].height()
                 + form->list_mums->height() - designed[form->list_mums].height(),
             taller);
    QVERIFY(form->list_mums->height() - designed[form->list_mums].height()
            >= form->lstboxFiles->height() - designed[form->lstboxFiles].height());
    // Nothing meets that did not at the designed size; each stays inside its group.
    for (QWidget* a : std::as_const(controls)) {
        // Checked apart from the meeting of controls, since a control can leave its group without
        // touching another.
        QVERIFY2(a->parentWidget()->rect().contains(a->geometry()), qPrintable(a->objectName() + " sticks out"));
        for (QWidget* b : std::as_const(controls))
            if (a != b && meet(a, b))
                QVERIFY2(met.contains(qMakePair(a, b)), qPrintable(a->objectName() + " meets " + b->objectName()));
    }
    // Back to the designed size, every control is where it was.
    form->resize(458, 466);
    // Shows that resizing leaves nothing behind: going larger and back gives the designed places
    // exactly.
    for (QWidget* control : std::as_const(controls))
        QCOMPARE(control->geometry(), designed[control]);
}

// Both orders end with the results table, where the walk also begins, so a row describes a full
// circle.
void FormTest::tabOrder_data()
{
    QTest::addColumn<bool>("computeEnabled");
    QTest::addColumn<QStringList>("order");  // from the memo, Tab after Tab, back to the memo

    const QStringList rest{"btnChoose", "edtFileTree", "Button2", "lstboxFiles", "Button3", "edtFileOut",
                           "edt_minlenght", "chkBothStrands", "chkRecords", "spnMinSequences", "list_mums"};
    QTest::newRow("compute disabled") << false << rest;
    // The disabled button is passed over by Tab; enabled, it is the first stop after the results.
    QTest::newRow("compute enabled") << true << QStringList{"btnCompute"} + rest;
}

// Walks round by real key presses and notes the object name of each control that gets the focus.
void FormTest::tabOrder()
{
    QFETCH(bool, computeEnabled);
    QFETCH(QStringList, order);

    if (computeEnabled)
        fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    QCOMPARE(form->btnCompute->isEnabled(), computeEnabled);
    form->list_mums->setFocus();
    QStringList visited;
    // As many presses as there are names: when the last name is the results table again, the
    // circle has closed without a stop in between that the row does not list.
    for (qsizetype i = 0; i < order.size(); ++i) {
        // Each key goes to the control that has the focus at that moment, the one the last press
        // reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, order);
}

// The six orders are all those of three letters; each is run with names and with blanks, which
// makes twelve rows.
void FormTest::enablingRule_data()
{
    QTest::addColumn<QString>("order");  // T: reference path, F: a further file, O: result path
    QTest::addColumn<bool>("blanks");    // the two paths typed as blanks only

    for (const char* order : {"TFO", "TOF", "FTO", "FOT", "OTF", "OFT"}) {
        QTest::addRow("%s names", order) << QString::fromLatin1(order) << false;
        QTest::addRow("%s blanks", order) << QString::fromLatin1(order) << true;
    }
}

// Fills the three inputs one at a time and checks after each step, so a rule that looks only at
// the input just changed would be caught.
void FormTest::enablingRule()
{
    QFETCH(QString, order);
    QFETCH(bool, blanks);

    for (qsizetype step = 0; step < order.size(); ++step) {
        switch (order[step].toLatin1()) {
        case 'T':
            // Blanks count as a path: the rule asks whether the text is empty, not whether it
            // names a file.
            QTest::keyClicks(form->edtFileTree, blanks ? "   " : "reference.fa");
            break;
        case 'O':
            QTest::keyClicks(form->edtFileOut, blanks ? " " : "out.txt");
            break;
        case 'F':
            clickAndAnswer(form->Button2, [this](QFileDialog* dialog) { choose_files(dialog, {path("first.fa")}); });
            break;
        }
        // False after the first and the second step, true after the third, whichever input comes
        // last.
        QCOMPARE(form->btnCompute->isEnabled(), step == order.size() - 1);
    }
}

// Starts from a window with all inputs filled. The row with one of two files deleted stays enabled
// because one further file is enough.
void FormTest::disablingRule_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("deleting one of two further files") << "delete first" << true;
    QTest::newRow("deleting the last further file") << "delete all" << false;
    QTest::newRow("erasing the reference path") << "erase reference" << false;
    QTest::newRow("erasing the result path") << "erase result" << false;
    // The minimum length has no part in the rule: erased, it reads as 0 and a run can still be
    // started.
    QTest::newRow("erasing the minimum length") << "erase length" << true;
}

// Fills the window by keys and the dialog, then takes one thing away by keys.
void FormTest::disablingRule()
{
    QFETCH(QString, action);
    QFETCH(bool, enabled);

    QTest::keyClicks(form->edtFileTree, "reference.fa");
    QTest::keyClicks(form->edtFileOut, "out.txt");
    clickAndAnswer(form->Button2, [this](QFileDialog* dialog) {
        choose_files(dialog, {path("first.fa"), path("second.fa")});
    });
    QCOMPARE(form->lstboxFiles->count(), 2);
    QVERIFY(form->btnCompute->isEnabled());

    if (action.startsWith("delete")) {
        form->lstboxFiles->setFocus();
        form->lstboxFiles->item(0)->setSelected(true);
        // The list allows several selected entries, so this one joins the first and a single
        // Delete removes both.
        if (action == "delete all")
            form->lstboxFiles->item(1)->setSelected(true);
        QTest::keyClick(form->lstboxFiles, Qt::Key_Delete);
    } else if (action == "erase reference") {
        select_all_and_erase(form->edtFileTree);
    } else if (action == "erase result") {
        select_all_and_erase(form->edtFileOut);
    } else {
        select_all_and_erase(form->edt_minlenght);
        QCOMPARE(form->edt_minlenght->displayText(), QStringLiteral("     "));
    }
    QCOMPARE(form->btnCompute->isEnabled(), enabled);
}

// The rows with a cancelled dialog still name a file, but it is not given to the dialog.
void FormTest::dialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("chosen");

    // A reference that does not exist yet, and a result file that does: neither is questioned.
    QTest::newRow("reference chosen") << "btnChoose" << true << QStringList{path("not-yet.fa")};
    QTest::newRow("reference cancelled") << "btnChoose" << false << QStringList{path("not-yet.fa")};
    QTest::newRow("further files chosen") << "Button2" << true << QStringList{path("first.fa"), path("second.fa")};
    QTest::newRow("further files cancelled") << "Button2" << false << QStringList{path("first.fa")};
    QTest::newRow("result file chosen") << "Button3" << true << QStringList{path("reference.fa")};
    QTest::newRow("result file cancelled") << "Button3" << false << QStringList{path("out.txt")};
}

// Checks that a dialog changes exactly one input when confirmed, none when cancelled, and that the
// enabling rule is applied in both cases.
void FormTest::dialogs()
{
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    QFETCH(QStringList, chosen);

    // Every path present, but the list entry added behind the rule's back: the
    // button is stale until a handler applies the rule, whatever the answer.
    fill("tree", {}, "out");
    form->lstboxFiles->addItem("kept");
    QVERIFY(!form->btnCompute->isEnabled());

    QStringList reported;
    // The answer runs before this call returns, so the list of reported files is filled when the
    // expectations are made below.
    clickAndAnswer(form->findChild<QPushButton*>(button), [&](QFileDialog* dialog) {
        if (!confirm) {
            dialog->reject();
            return;
        }
        choose_files(dialog, chosen);
        // The files as the dialog gives them, which need not be in the order they were typed. The
        // list is compared with this order, and the number with the row's.
        reported = dialog->selectedFiles();
    });

    // The expectation begins with what is in the window already; only a confirmed dialog changes
    // it, and the further files are added after the entry that was there.
    QString tree = "tree", out = "out";
    QStringList files{"kept"};
    if (confirm) {
        QCOMPARE(reported.size(), chosen.size());
        if (button == "btnChoose")
            tree = chosen.front();
        else if (button == "Button3")
            out = chosen.front();
        else
            files += reported;
    }
    QCOMPARE(form->edtFileTree->text(), tree);
    QCOMPARE(entries(form->lstboxFiles), files);
    QCOMPARE(form->edtFileOut->text(), out);
    // Enabled now although it was disabled before the click: the handler has applied the rule to
    // an entry that was added without it, after a cancel as well.
    QVERIFY(form->btnCompute->isEnabled());
}

// Follows one remembered folder through the three dialogs. Each step picks a file in another
// folder, so a dialog that kept a folder of its own would start in the wrong one.
void FormTest::dialogsStartInTheLastFolder()
{
    QDir(dir.path()).mkpath("refs");
    QDir(dir.path()).mkpath("reads");
    write_file(path("reads/one.fa"), first_fa);
    // At first, the folder of the reference typed.
    QTest::keyClicks(form->edtFileTree, path("refs/ref.fa"));
    QString started;
    const auto choose = [&](QPushButton* button, const QString& chosen) {
        clickAndAnswer(button, [&started, chosen](QFileDialog* dialog) {
            // Read before the file is chosen, as choosing may move the dialog to the file's
            // folder.
            started = dialog->directory().absolutePath();
            choose_files(dialog, {chosen});
        });
    };
    choose(form->Button2, path("reads/one.fa"));
    QCOMPARE(started, path("refs"));
    // Then the folder of the last file chosen, in any of the three.
    choose(form->Button3, path("out.txt"));
    // The file chosen last was reads/one.fa, picked in another dialog than this one.
    QCOMPARE(started, path("reads"));
    choose(form->btnChoose, path("reference.fa"));
    QCOMPARE(started, dir.path());
    // The dialogs keep the titles Qt gives them.
    for (QFileDialog* dialog : {form->opdiaFirst, form->opdiaAllFiles, form->SaveDialog1}) {
        QFileDialog plain;
        plain.setAcceptMode(dialog->acceptMode());
        // Compared with a dialog that has only the accept mode set, so the test does not depend on
        // the words or the language of Qt's titles.
        QCOMPARE(dialog->windowTitle(), plain.windowTitle());
    }
}

// The second file is chosen in both rounds and must then stand in the list twice: adding neither
// sorts nor removes duplicates.
void FormTest::addingTwiceKeepsDuplicatesInOrder()
{
    QStringList reported;
    for (const QStringList& chosen : {QStringList{path("first.fa"), path("second.fa")},
                                      QStringList{path("second.fa"), path("reference.fa")}}) {
        clickAndAnswer(form->Button2, [&](QFileDialog* dialog) {
            choose_files(dialog, chosen);
            reported += dialog->selectedFiles();
        });
    }
    QCOMPARE(reported.size(), 4);
    // Both rounds are joined in the order they were made, so new entries must come after the old
    // ones.
    QCOMPARE(entries(form->lstboxFiles), reported);
    QCOMPARE(entries(form->lstboxFiles).count(path("second.fa")), 2);
}

// Each row gives the selected entries of A to D, counted from 0, and what is left after the key.
void FormTest::deleteKey_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("remaining");

    const auto none = Qt::KeyboardModifiers();
    const QStringList all{"A", "B", "C", "D"};
    QTest::newRow("nothing selected") << QList<int>{} << int(Qt::Key_Delete) << none << all;
    QTest::newRow("one selected") << QList<int>{1} << int(Qt::Key_Delete) << none << QStringList{"A", "C", "D"};
    // Entries that are not all neighbours: removing A shifts the others up, so rows noted
    // beforehand would no longer point at C and D.
    QTest::newRow("several selected") << QList<int>{0, 2, 3} << int(Qt::Key_Delete) << none << QStringList{"B"};
    QTest::newRow("all selected") << QList<int>{0, 1, 2, 3} << int(Qt::Key_Delete) << none << QStringList{};
    // The modifiers make no difference: Delete removes the selection with Shift, Ctrl or Alt as it
    // does alone.
    QTest::newRow("Shift+Delete") << QList<int>{1, 2} << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << QStringList{"A", "D"};
    QTest::newRow("Ctrl+Delete") << QList<int>{3} << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                 << QStringList{"A", "B", "C"};
    QTest::newRow("Alt+Delete") << QList<int>{0} << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::AltModifier)
                                << QStringList{"B", "C", "D"};
    QTest::newRow("Backspace") << QList<int>{1} << int(Qt::Key_Backspace) << none << all;
    QTest::newRow("Shift alone") << QList<int>{1} << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << all;
}

// The button tells whether the key was seen by the rule: it starts disabled beside a filled list,
// and any key in the list must correct it, even one that deletes nothing.
void FormTest::deleteKey()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, remaining);

    // Entries added behind the rule's back: every key in the list box applies it.
    fill("tree", {}, "out");
    form->lstboxFiles->addItems({"A", "B", "C", "D"});
    QVERIFY(!form->btnCompute->isEnabled());
    form->lstboxFiles->setFocus();
    // Giving the list the focus may make an entry current; clearing leaves exactly the row's own
    // selection.
    form->lstboxFiles->clearSelection();
    for (int row : selected)
        form->lstboxFiles->item(row)->setSelected(true);

    QTest::keyClick(form->lstboxFiles, Qt::Key(key), modifiers);

    QCOMPARE(entries(form->lstboxFiles), remaining);
    // With all entries deleted the button stays disabled, now because the list is empty and no
    // longer because the rule was not applied.
    QCOMPARE(form->btnCompute->isEnabled(), !remaining.isEmpty());
}

// The entry is added without the rule, and moving the focus elsewhere must apply it.
void FormTest::leavingTheListAppliesTheRule()
{
    fill("tree", {}, "out");
    form->lstboxFiles->setFocus();
    form->lstboxFiles->addItem("A");
    QVERIFY(!form->btnCompute->isEnabled());
    QTest::mouseClick(form->edtFileTree, Qt::LeftButton);  // a click, not a key: keys apply the rule anyway
    // Without the change of focus the next check would not be about leaving the list.
    QCOMPARE(QApplication::focusWidget(), form->edtFileTree);
    QVERIFY(form->btnCompute->isEnabled());
}

// The number is the run of digits after any leading blanks. What follows a blank inside it is
// shown but not used: "1 5" counts as 1.
void FormTest::minimumLength_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("value");

    QTest::newRow("as it starts") << "10" << "10   " << 10;
    // No digit at all gives 0 and not an error.
    QTest::newRow("five blanks") << "" << "     " << 0;
    QTest::newRow("digits after a blank are ignored") << "1 5" << "1 5  " << 1;
    QTest::newRow("a leading blank is skipped") << " 12" << " 12  " << 12;
    // Read as a decimal number in spite of the zeros: 42.
    QTest::newRow("leading zeros") << "00042" << "00042" << 42;
    QTest::newRow("five digits") << "99999" << "99999" << 99999;
    // The letter and the minus sign are refused as they are typed and take up no place, so 7 and 3
    // stand side by side.
    QTest::newRow("only digits are taken") << "7a-3" << "73   " << 73;
}

// Reads the value where it matters, in the call of the engine, after checking what the edit shows.
void FormTest::minimumLength()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, value);

    recordEngineCalls();
    fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    select_all_and_erase(form->edt_minlenght);
    // In a masked edit the cursor can stand at any of the five places; from the first one the
    // typed text appears as the row expects.
    QTest::keyClick(form->edt_minlenght, Qt::Key_Home);
    QTest::keyClicks(form->edt_minlenght, typed);
    QCOMPARE(form->edt_minlenght->displayText(), shown);

    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.front().min_lenght, value);
}

// The second row has an override cursor set before the run, to show that the run takes back only
// its own.
void FormTest::computeHandsOverTheControls_data()
{
    QTest::addColumn<int>("cursorBefore");  // -1: the default cursor

    QTest::newRow("default cursor before") << -1;
    QTest::newRow("hand cursor before") << int(Qt::PointingHandCursor);
}

// Checks one call from end to end: the number and order of the paths, the result path, the length,
// the cursor during and after the run, and the results shown.
void FormTest::computeHandsOverTheControls()
{
    QFETCH(int, cursorBefore);

    showEarlierResults();
    recordEngineCalls("1 2 3 4\n5 6 7 8\n");
    // One file is given twice, and one name has a blank and a letter outside ASCII: neither may be
    // dropped, joined or changed on the way.
    const QStringList further{path("A.fa"), path("B é.fa"), path("A.fa")};
    fill(path("R.fa"), further, path("out.txt"));
    std::optional<Qt::CursorShape> before;
    if (cursorBefore >= 0) {
        before = Qt::CursorShape(cursorBefore);
        QApplication::setOverrideCursor(*before);
    }

    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    QCOMPARE(calls.size(), 1);
    const EngineCall& call = calls.front();
    // The reference counts as a file, so three further files make four.
    QCOMPARE(call.file_count, 4);
    QCOMPARE(call.paths, QStringList{path("R.fa")} + further);
    QCOMPARE(call.result_path, path("out.txt"));
    QCOMPARE(call.min_lenght, 10);
    QCOMPARE(call.cursor, std::optional(Qt::WaitCursor));
    // The wait cursor was laid over the earlier one, or over none, and taking it off must bring
    // back exactly that.
    QCOMPARE(current_cursor(), before);
    QCOMPARE(shown(), QStringLiteral("1 2 3 4\n5 6 7 8\n"));
}

// The same result is checked in the table and in the file, with the real engine and without
// setting any text directly.
void FormTest::realRunFillsTheTable()
{
    showEarlierResults();
    // Through the window's own dialogs and keys, as a user would.
    clickAndAnswer(form->btnChoose, [this](QFileDialog* dialog) { choose_files(dialog, {path("reference.fa")}); });
    clickAndAnswer(form->Button2, [this](QFileDialog* dialog) {
        choose_files(dialog, {path("first.fa")});
    });
    // The second file is added in a second round, so the two rounds must join in order to give the
    // expected columns.
    clickAndAnswer(form->Button2, [this](QFileDialog* dialog) {
        choose_files(dialog, {path("second.fa")});
    });
    clickAndAnswer(form->Button3, [this](QFileDialog* dialog) { choose_files(dialog, {path("out.txt")}); });
    select_all_and_erase(form->edt_minlenght);
    QTest::keyClick(form->edt_minlenght, Qt::Key_Home);
    QTest::keyClicks(form->edt_minlenght, "3");

    // Return in the edit of the length starts the run; the button is not clicked.
    QTest::keyClick(form->edt_minlenght, Qt::Key_Return);
    WAIT_FOR_RUN();

    QCOMPARE(shown(), mums_of_3);
    QFile result(path("out.txt"));
    QVERIFY(result.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromLatin1(result.readAll()), mums_of_3);
    QCOMPARE(current_cursor(), std::nullopt);
}

// Enter starts a run from the inputs but not from the results. A row that expects no run also
// checks that the table keeps the earlier lines.
void FormTest::enterKey_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ready");  // all three paths present
    QTest::addColumn<int>("runs");

    QTest::newRow("reference edit") << "edtFileTree" << int(Qt::Key_Return) << true << 1;
    QTest::newRow("result edit") << "edtFileOut" << int(Qt::Key_Return) << true << 1;
    QTest::newRow("keypad Enter") << "edtFileOut" << int(Qt::Key_Enter) << true << 1;
    QTest::newRow("masked edit") << "edt_minlenght" << int(Qt::Key_Return) << true << 1;
    QTest::newRow("list box") << "lstboxFiles" << int(Qt::Key_Return) << true << 1;
    QTest::newRow("results") << "list_mums" << int(Qt::Key_Return) << true << 0;
    QTest::newRow("results, keypad Enter") << "list_mums" << int(Qt::Key_Enter) << true << 0;
    // Enter must not get round the disabled button.
    QTest::newRow("compute disabled") << "edtFileTree" << int(Qt::Key_Return) << false << 0;
}

// Counts the recorded calls, since a run that was started would leave a trace there even if the
// table looked the same.
void FormTest::enterKey()
{
    QFETCH(QString, widget);
    QFETCH(int, key);
    QFETCH(bool, ready);
    QFETCH(int, runs);

    showEarlierResults();
    recordEngineCalls("1 1 5\n");
    // An empty result path is enough to keep compute disabled in the row that is not ready.
    fill(path("reference.fa"), {path("first.fa")}, ready ? path("out.txt") : QString());
    form->lstboxFiles->setCurrentRow(0);
    // A current row in the table, so that Enter there falls on an entry and not on an empty view.
    form->list_mums->selectRow(0);
    auto* target = form->findChild<QWidget*>(widget);
    target->setFocus();
    QVERIFY(target->hasFocus());

    // The Enter of the keypad is a key of its own and carries the keypad modifier.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    WAIT_FOR_RUN();

    QCOMPARE(calls.size(), runs);
    // The earlier lines and the recorder's differ, so the table shows which of the two runs it
    // comes from.
    QCOMPARE(shown(), runs ? QStringLiteral("1 1 5\n") : earlier_lines);
}

void FormTest::escapeKeepsTheWindowOpen_data()
{
    QTest::addColumn<QString>("widget");
    for (const char* name : {"edtFileTree", "lstboxFiles", "edt_minlenght", "list_mums", "btnChoose"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A QDialog closes on Escape by default; this window must not, whichever control has the focus.
void FormTest::escapeKeepsTheWindowOpen()
{
    QFETCH(QString, widget);

    auto* target = form->findChild<QWidget*>(widget);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(form->isVisible());
    // The close box still closes it.
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
}

// Each row names inputs that the real engine refuses, and the whole message expected. The reasons
// are the system's own words in English.
void FormTest::engineFailure_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("message");

    // The fixed message, then the file concerned, then the system's reason.
    const QString missing = QStringLiteral("\nNo such file or directory");
    QTest::newRow("missing reference") << path("missing.fa") << QStringList{path("first.fa")} << path("out.txt")
                                       << "I can't open the input file\n" + path("missing.fa") + missing;
    // The message names the file that failed, not the first of the list.
    QTest::newRow("missing further file") << path("reference.fa") << QStringList{path("first.fa"), path("missing.fa")}
                                          << path("out.txt")
                                          << "I can't open the input file\n" + path("missing.fa") + missing;
    // The inputs are in order here, so the failure comes from the output alone.
    QTest::newRow("result in a missing folder") << path("reference.fa") << QStringList{path("first.fa")}
                                                << path("no-folder/out.txt")
                                                << "I can't open the output file\n" + path("no-folder/out.txt") + missing;
    // A blank at a path's end shows, quoted as kavo-cli quotes it.
    QTest::newRow("a blank after the reference's name") << path("x.fa ") << QStringList{path("first.fa")}
                                                        << path("out.txt")
                                                        << "I can't open the input file\n'" + path("x.fa ") + "'" + missing;
    QTest::newRow("a folder as further file") << path("reference.fa") << QStringList{path("first.fa"), path("")}
                                              << path("out.txt")
                                              << "I can't open the input file\n" + path("") + "\nIs a directory";
    // The result never replaces a sequence it is made from.
    const QString clash = QStringLiteral("An output would replace an input or another output of the run\n");
    QTest::newRow("result is the reference") << path("reference.fa") << QStringList{path("first.fa")}
                                             << path("reference.fa")
                                             << clash + path("reference.fa") + "\nthe result file " +
                                                    path("reference.fa") + " is the same file as the reference " +
                                                    path("reference.fa");
    // The result is spelled with "./" in front, so comparing the two paths as text would not find
    // that they are one file.
    QTest::newRow("result is a further file") << path("reference.fa") << QStringList{path("first.fa")}
                                              << path("./first.fa")
                                              << clash + path("./first.fa") + "\nthe result file " +
                                                     path("./first.fa") + " is the same file as the further file " +
                                                     path("first.fa");
}

// After a failure everything must be as before the run, and the window must be able to run again;
// the second half proves that with paths that work.
void FormTest::engineFailure()
{
    QFETCH(QString, tree);
    QFETCH(QStringList, files);
    QFETCH(QString, out);
    QFETCH(QString, message);

    showEarlierResults();
    fill(tree, files, out);

    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    // Taken at once, so that the later checks and cleanup see only messages that come after this
    // one.
    const QList<Shown> shown = messages->take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QCOMPARE(shown[0].caption, QApplication::applicationDisplayName());
    QCOMPARE(shown[0].text, message);
    QCOMPARE(current_cursor(), std::nullopt);
    // The earlier results stay: a failed run must not clear the table.
    QCOMPARE(table_lines(form->list_mums), earlier_lines);
    QCOMPARE(form->edtFileTree->text(), tree);
    QCOMPARE(entries(form->lstboxFiles), files);
    QCOMPARE(form->edtFileOut->text(), out);
    QCOMPARE(form->edt_minlenght->displayText(), QStringLiteral("10   "));
    QVERIFY(form->isVisible());
    // The button is usable again, so the failure has ended the run and not only shown a message.
    QVERIFY(form->btnCompute->isEnabled());

    // Still usable: mend the paths and run again.
    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    select_all_and_erase(form->edt_minlenght);
    QTest::keyClicks(form->edt_minlenght, "3");
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QVERIFY(messages->isEmpty());
    QCOMPARE(table_lines(form->list_mums), mums_of_3);
}

// The engine reports success here but the file is not there, so the failure comes from loading the
// results, after the engine's part is over.
void FormTest::unreadableResultKeepsTheTable()
{
    showEarlierResults();
    TForm1::engine = [](int, const char* const*, int32_t, const char*, const mum_run_options&, KeptTree&,
                        const std::function<void(double)>&) {
        return mum_table{};  // writes nothing
    };
    fill(path("reference.fa"), {path("first.fa")}, path("never-written.txt"));

    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    const QList<Shown> shown = messages->take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    // Only the path is looked for, as the rest of the text is not fixed by this test.
    QVERIFY2(shown[0].text.contains(path("never-written.txt")), qPrintable(shown[0].text));
    QCOMPARE(table_lines(form->list_mums), earlier_lines);
    QCOMPARE(current_cursor(), std::nullopt);
}

// The addresses have the scheme in front that the labels leave out.
void FormTest::links_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QUrl>("address");

    QTest::newRow("Label8") << "Label8" << QUrl("http://www.ncbi.nlm.nih.gov/genome");
    QTest::newRow("Label10") << "Label10" << QUrl("http://www.ensembl.org");
}

void FormTest::links()
{
    QFETCH(QString, label);
    QFETCH(QUrl, address);

    auto* link = form->findChild<QLabel*>(label);
    // Made before the guard that unsets the handler. Locals go in reverse order, so the handler is
    // unset while its receiver still exists.
    UrlRecorder browser;
    // From here until it is unset, Qt gives http addresses to the recorder and starts no browser.
    QDesktopServices::setUrlHandler("http", &browser, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("http"); });

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(browser.urls, QList<QUrl>{address});

    // Hovering shows the hand; leaving gives the default cursor, not the one before.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    // Sent by hand, since the pointer of a headless run does not move over the label by itself.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), link->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(current_cursor(), std::optional(Qt::PointingHandCursor));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(current_cursor(), std::nullopt);
}

// The added controls share a group with the designed ones, so each is compared with every sibling
// that is not itself an addition.
void FormTest::addedControlsLeaveTheDesignAlone()
{
    // Off at first, after the designed controls, clear of every one of them.
    QVERIFY(!form->chkBothStrands->isChecked());
    QVERIFY(!form->chkRecords->isChecked());
    const QList<QWidget*> added{form->chkBothStrands, form->chkRecords};
    for (QWidget* widget : added) {
        QCOMPARE(widget->parentWidget(), form->GroupBox2);
        // To the right of the edit of the length, in the space beside it.
        QVERIFY(widget->x() >= form->edt_minlenght->geometry().right());
        for (QWidget* designed : form->GroupBox2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!added.contains(designed))
                QVERIFY2(!widget->geometry().intersects(designed->geometry()), qPrintable(designed->objectName()));
    }
    QVERIFY(!form->chkBothStrands->geometry().intersects(form->chkRecords->geometry()));
    QVERIFY(!form->lblStatus->geometry().intersects(form->btnCompute->geometry()));
    QVERIFY(!form->lblStatus->geometry().intersects(form->list_mums->geometry()));
    QCOMPARE(form->size(), QSize(458, 466));
}

// All four combinations, so that two switches passed on in each other's place would show.
void FormTest::switchesReachTheEngine_data()
{
    QTest::addColumn<bool>("bothStrands");
    QTest::addColumn<bool>("records");
    QTest::newRow("neither") << false << false;
    QTest::newRow("both strands") << true << false;
    QTest::newRow("records") << false << true;
    QTest::newRow("both") << true << true;
}

// One switch is set by the mouse and the other by the keyboard, which covers both ways without
// more rows.
void FormTest::switchesReachTheEngine()
{
    QFETCH(bool, bothStrands);
    QFETCH(bool, records);

    recordEngineCalls();
    fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    if (bothStrands)
        QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
    if (records) {
        form->chkRecords->setFocus();
        QTest::keyClick(form->chkRecords, Qt::Key_Space);
    }
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.front().both_strands, bothStrands);
    QCOMPARE(calls.front().records, records);
    // The window must always give the engine a way to report and to be cancelled, whatever the
    // switches.
    QVERIFY(calls.front().reports_progress);
    QVERIFY(calls.front().can_cancel);
    // The run leaves the switches as the user set them.
    QCOMPARE(form->chkBothStrands->isChecked(), bothStrands);
    QCOMPARE(form->chkRecords->isChecked(), records);
}

// The smallest value, 0, is shown as the word "all" and not as a number.
void FormTest::minSequencesSitsInTheFreeSpace()
{
    // "in at least [all] sequences" at first, left of the list, clear of every
    // other control, no text cut.
    QCOMPARE(form->spnMinSequences->value(), 0);
    QCOMPARE(form->spnMinSequences->text(), QStringLiteral("all"));
    QCOMPARE(form->lblMinSequences->text(), QStringLiteral("in at least"));
    QCOMPARE(form->lblSequences->text(), QStringLiteral("sequences"));
    // A number of three digits, so that the checks below are made with a long value in the box.
    form->spnMinSequences->setValue(999);
    QCOMPARE(form->spnMinSequences->text(), QStringLiteral("999"));
    const QList<QWidget*> added{form->lblMinSequences, form->spnMinSequences, form->lblSequences};
    for (QWidget* widget : added) {
        QCOMPARE(widget->parentWidget(), form->GroupBox2);
        QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(widget->objectName() + " cuts its text"));
        QVERIFY(widget->geometry().right() < form->lstboxFiles->x());
        for (QWidget* other : form->GroupBox2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != widget)
                QVERIFY2(!widget->geometry().intersects(other->geometry()),
                         qPrintable(widget->objectName() + " meets " + other->objectName()));
    }
}

// 0 stands for all sequences, both in the box and in the call of the engine.
void FormTest::minSequencesReachesTheEngine_data()
{
    QTest::addColumn<int>("typed");     // -1: left as it is
    QTest::addColumn<int>("expected");  // 0: all
    QTest::newRow("left alone") << -1 << 0;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("back to all") << 0 << 0;
}

void FormTest::minSequencesReachesTheEngine()
{
    QFETCH(int, typed);
    QFETCH(int, expected);

    recordEngineCalls();
    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    if (typed >= 0) {
        // Starts from another value, so that typing 0 is a change: from the initial 0 the row
        // would pass even if the typing did nothing.
        form->spnMinSequences->setValue(5);
        form->spnMinSequences->setFocus();
        // The typed digits replace the whole text; without the selection they would be added to
        // the 5.
        form->spnMinSequences->selectAll();
        QTest::keyClicks(form->spnMinSequences, QString::number(typed));
    }
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.front().min_sequences, expected);
}

// The real engine is held at the start of building, so everything in between is checked while a
// run is certainly going on. The run then ends by the button that started out as compute.
void FormTest::windowStaysAliveDuringARun()
{
    showEarlierResults();
    holdEngineAt("building", 0);
    fill(path("big.fa"), {path("big-1.fa")}, path("out.txt"));
    form->edtFileTree->setFocus();
    // Started from the keyboard so that the edit has the focus when the run begins; the end of the
    // test checks that it has it again.
    QTest::keyClick(form->edtFileTree, Qt::Key_Return);

    // The window goes on: the engine's report shows, compute has become cancel.
    // The stage's share done, the run's and the time follow the stage.
    const QRegularExpression building(QStringLiteral("^building the tree of big\\.fa  0%  run \\d+%  0:0"));
    QTRY_VERIFY(building.match(form->lblStatus->text()).hasMatch());
    QVERIFY(form->running());
    QCOMPARE(form->btnCompute->text(), QStringLiteral("cancel"));
    QVERIFY(form->btnCompute->isEnabled());
    // The inputs are locked while the engine works with them; the results and the button are
    // outside this group.
    QVERIFY(!form->GroupBox2->isEnabled());
    QCOMPARE(current_cursor(), std::optional(Qt::WaitCursor));
    // The results are still there to read and select.
    QCOMPARE(shown(), earlier_lines);
    form->list_mums->selectAll();
    QCOMPARE(form->list_mums->selectionModel()->selectedRows().size(), qsizetype(1));
    // Shows that the checks above were made with the engine still inside its call.
    QVERIFY(!held.engine_returned);

    // The same button, now reading "cancel".
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QVERIFY(held.engine_returned);
    QCOMPARE(form->btnCompute->text(), QStringLiteral("compute"));
    QVERIFY(form->GroupBox2->isEnabled());
    // Disabling the group took the focus from the edit, and the click moved it to the button, so
    // the window must have put it back.
    QCOMPARE(QApplication::focusWidget(), form->edtFileTree);
    QCOMPARE(current_cursor(), std::nullopt);
}

// One row for each stage in which a run can be caught, some cancelled by the button and some by
// Escape. File 0 is the reference, 2 the second further file, and -1 goes with the stages of no
// one file.
void FormTest::cancelAtEachStage_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("escape");  // cancelled by Escape rather than the button
    QTest::addColumn<bool>("inFile");  // held part way through writing the result file

    QTest::newRow("reading the reference") << "reading" << 0 << "reading big.fa" << false << false;
    QTest::newRow("building") << "building" << 0 << "building the tree of big.fa" << true << false;
    QTest::newRow("reading a further file") << "reading" << 2 << "reading 2 of 2 (big-2.fa)" << false << false;
    QTest::newRow("scanning") << "scanning" << 1 << "scanning 1 of 2 (big-1.fa)" << false << false;
    QTest::newRow("scanning, by Escape") << "scanning" << 2 << "scanning 2 of 2 (big-2.fa)" << true << false;
    QTest::newRow("gathering the MUMs") << "writing" << -1 << "gathering the MUMs" << false << false;
    // The stage in this row is not used for the hold: with the last column true, only the share of
    // the writing stops the run.
    QTest::newRow("writing the file") << "writing" << -1 << "writing the result file" << false << true;
    QTest::newRow("writing the file, by Escape") << "writing" << -1 << "writing the result file" << true << true;
}

// A cancelled run must leave no trace: the old result file, the table, the inputs and the cursor
// stay, and the incomplete file is gone. A normal run at the end shows that nothing of the cancel
// is left over.
void FormTest::cancelAtEachStage()
{
    QFETCH(QString, stage);
    QFETCH(int, file);
    QFETCH(QString, shown);
    QFETCH(bool, escape);
    QFETCH(bool, inFile);

    showEarlierResults();
    // Contents that no run would write, so the check at the end can tell an untouched file from a
    // rewritten one.
    write_file(path("out.txt"), "earlier lines\n");
    const QStringList further{path("big-1.fa"), path("big-2.fa")};
    fill(path("big.fa"), further, path("out.txt"));
    QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
    holdEngineAt(stage, file);
    // After holdEngineAt, which sets this flag to false.
    held.writing_the_file = inFile;

    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    // Cancelling before the stage is shown could catch the run in an earlier one. The two blanks
    // after the name mark its end, so a stage whose name merely begins alike does not match.
    QTRY_VERIFY_WITH_TIMEOUT(form->lblStatus->toolTip().startsWith(shown + "  "), 60000);
    if (inFile)  // part way: the new file is there beside the earlier one
        QTRY_COMPARE(QDir(dir.path()).entryList({"out.txt.kavo-incomplete-*"}).size(), qsizetype(1));
    if (escape)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    // The cancel only sets a flag; the run ends when the engine has seen it and come back.
    WAIT_FOR_RUN();

    // No message box (the cleanup checks), everything as it was.
    QVERIFY(held.engine_returned);
    QCOMPARE(form->lblStatus->text(), QStringLiteral("The run was cancelled"));
    QCOMPARE(read_file(path("out.txt")), QByteArray("earlier lines\n"));
    QCOMPARE(QDir(dir.path()).entryList({"*.kavo-incomplete-*"}), QStringList());  // the part written is gone
    QCOMPARE(table_lines(form->list_mums), earlier_lines);
    QCOMPARE(form->edtFileTree->text(), path("big.fa"));
    QCOMPARE(entries(form->lstboxFiles), further);
    QCOMPARE(form->edtFileOut->text(), path("out.txt"));
    QCOMPARE(form->edt_minlenght->displayText(), QStringLiteral("10   "));
    // The switch set before the run must survive it, as must the paths above.
    QVERIFY(form->chkBothStrands->isChecked());
    QVERIFY(!form->chkRecords->isChecked());
    QCOMPARE(current_cursor(), std::nullopt);
    QVERIFY(form->isVisible());

    // The next run ends normally.
    TForm1::engine = real_engine;
    // Switches both strands off again, since mums_of_3 is the result of a run without it.
    QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    select_all_and_erase(form->edt_minlenght);
    QTest::keyClicks(form->edt_minlenght, "3");
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QCOMPARE(table_lines(form->list_mums), mums_of_3);
    QCOMPARE(read_file(path("out.txt")), mums_of_3.toLatin1());
}

// Closing counts as a cancel, but it must also wait for the engine: the window is deleted soon
// after, and an engine still running would call into it.
void FormTest::closingDuringARunCancelsIt()
{
    write_file(path("out.txt"), "earlier lines\n");
    fill(path("big.fa"), {path("big-1.fa")}, path("out.txt"));
    holdEngineAt("scanning", 1);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    // The stage must have been reached before the window is closed, or the close would test an
    // idle window.
    QTRY_VERIFY_WITH_TIMEOUT(form->lblStatus->toolTip().startsWith(QStringLiteral("scanning 1 of 1 (big-1.fa)  0%")), 60000);

    QVERIFY(form->close());
    // close() came back once the engine had: nothing is left running.
    QVERIFY(held.engine_returned);
    // The end is handled within close, without waiting for the event loop.
    QVERIFY(!form->running());
    QVERIFY(!form->isVisible());
    QCOMPARE(read_file(path("out.txt")), QByteArray("earlier lines\n"));
    QCOMPARE(current_cursor(), std::nullopt);
    // Lets the event loop run, so that an event posted by the engine's thread is delivered to the
    // closed window while the checks can still see its effect.
    QTest::qWait(50);  // the run's end, already posted, changes nothing now
    QVERIFY(messages->isEmpty());
}

// With a small memory budget the real engine takes the reference in parts; the run is held at the
// second and the status line must name it.
void FormTest::referenceInPartsShowsThePart()
{
    // Two records whose tree, whole, does not fit the budget (not even built
    // alone, to be kept), but each alone does with its scan. MUMs of at least
    // 20, so that the tree rather than the chance matches of short MUMs weighs.
    const QByteArray big = read_file(path("big.fa"));
    // The cut falls just after the first line end past the middle, so no line is split and the
    // second record starts on a line of its own.
    const qsizetype half = big.indexOf('\n', big.size() / 2) + 1;
    write_file(path("two-records.fa"), ">first\n" + big.left(half) + ">second\n" + big.mid(half));
    fill(path("two-records.fa"), {path("big-1.fa")}, path("out.txt"));
    select_all_and_erase(form->edt_minlenght);
    QTest::keyClicks(form->edt_minlenght, "20");
    // Switches on the output by records, as the reference now has two of them.
    QTest::mouseClick(form->chkRecords, Qt::LeftButton);
    // -1, since a part belongs to the reference as a whole and its report names no file.
    holdEngineAt("part 2 of 2", -1);
    // 40 times 2 to the 20th, 40 MiB. Set after holdEngineAt, which puts the budget back to none.
    held.max_memory = uint64_t(40) << 20;
    held.done = 0.5;  // a part is reported with the share of the parts before it
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    // Half of the run is done when the second of two parts begins, hence 50%.
    QTRY_VERIFY_WITH_TIMEOUT(form->lblStatus->toolTip().startsWith(QStringLiteral("part 2 of 2  50%")), 60000);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QCOMPARE(form->lblStatus->text(), QStringLiteral("The run was cancelled"));
}

void FormTest::mapOfTheRun_data()
{
    QTest::addColumn<bool>("byMenu");  // else by a double click in the results
    QTest::newRow("double click") << false;
    QTest::newRow("context menu") << true;
}

// Follows the map from before the first run, when it must not open, through its contents and its
// zoom to its closing with the main window.
void FormTest::mapOfTheRun()
{
    QFETCH(bool, byMenu);
    // Both ways answer the same question, whether the map could be opened: the menu by its entry
    // being enabled, the double click by the map's window being there.
    auto open_map = [&] {
        if (byMenu)
            return mapEntryOfTheMenu();
        QTest::mouseDClick(form->list_mums->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        return form->FormMap != nullptr;
    };

    // No run yet: no map.
    QVERIFY(!open_map());
    QVERIFY(!form->FormMap);

    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    select_all_and_erase(form->edt_minlenght);
    QTest::keyClicks(form->edt_minlenght, "3");
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    // The status line ends with the number of MUMs and the hint at the map.
    QCOMPARE(form->lblStatus->text(), QStringLiteral("2 MUMs; double-click the results for their map"));

    QVERIFY(open_map());
    // The double click opened the map and left the results as they were.
    QCOMPARE(shown(), mums_of_3);
    TFormMap* window = form->FormMap;
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The title names the result file, which tells the maps of different runs apart.
    QVERIFY(window->windowTitle().contains(QStringLiteral("out.txt")));
    QVERIFY(window->minimumSize() != window->maximumSize());  // resizable
    kavo::map::MumMap* map = window->MumMap1;
    QCOMPARE(map->table()->size(), size_t(2));
    QCOMPARE(map->table()->file_count, 3);

    // Each MUM's tooltip names the files, starts and strands of its line of the
    // results: point at the middle of its band between the first two tracks.
    const kavo::map::map_frame frame = map->frame();
    const QStringList lines{QString::fromUtf8("reference 1 · first 3 (+) · second 3 (+) · 7 bp"),
                            QString::fromUtf8("reference 10 · first 10 (+) · second 12 (+) · 5 bp")};
    for (size_t m = 0; m < 2; ++m) {
        const kavo::map::map_data& data = map->data();
        // Taken as a double, so that half of an odd length such as 7 is 3.5 and not 3.
        const double length = data.table->lengths[m];
        const double x = (frame.x(double(kavo::map::mum_begin(data, m, 0)) + length / 2)
                          + frame.x(double(kavo::map::mum_begin(data, m, 1)) + length / 2)) / 2;
        // Halfway between the lower edge of the first bar and the top of the second track. There
        // the middle of the band lies halfway between the MUM's middles on the two tracks, which
        // is how x is found.
        const double y = (frame.track_top[0] + frame.bar_height + frame.track_top[1]) / 2;
        QCOMPARE(map->mumTextAt(QPointF(x, y).toPoint()), lines[qsizetype(m)]);
        // The same words in the window's status line while the mouse is there.
        // Straight to the map: after a context menu the offscreen platform may
        // route QTest's moves to the menu's window, which a real mouse never does.
        const QPoint at = QPointF(x, y).toPoint();
        QMouseEvent move(QEvent::MouseMove, at, map->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &move);
        // Tried repeatedly, as the text may follow the mouse with a delay.
        QTRY_COMPARE(window->lblPointed->text(), lines[qsizetype(m)]);
    }
    // The run's settings in the map's legend.
    QCOMPARE(map->data().settings.min_length, std::optional<int32_t>(3));

    // Zoomed, then back to the full view by its button.
    QVERIFY(!window->btnFullView->isEnabled());
    // An angle of 240 is two notches of an ordinary wheel, 120 each, turned at the middle of the
    // plot.
    QWheelEvent wheel(QPointF(frame.plot.center()), map->mapToGlobal(frame.plot.center()), {}, {0, 240},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    QVERIFY(!map->isFullView());
    // The button is enabled only while there is something to go back from.
    QVERIFY(window->btnFullView->isEnabled());
    QTest::mouseClick(window->btnFullView, Qt::LeftButton);
    QVERIFY(map->isFullView());

    // Closing the main window closes the map's too.
    QVERIFY(form->close());
    // The map's window is hidden but its pointer still serves, so it can be asked.
    QVERIFY(!window->isVisible());
}

// The extension decides the kind of picture. Without one the kind chosen in the dialog is used and
// its extension added; an unknown one is refused.
void FormTest::mapSavesPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saved");  // empty: refused with a message
    QTest::newRow("PNG") << "map.png" << "map.png";
    QTest::newRow("SVG") << "map.svg" << "map.svg";
    QTest::newRow("no extension: the kind chosen") << "map" << "map.png";
    QTest::newRow("another extension") << "map.gif" << "";
}

// The run uses the starting minimum of 10, which none of the matches here reaches, so the map is
// also shown and saved for a run without a MUM.
void FormTest::mapSavesPictures()
{
    QFETCH(QString, name);
    QFETCH(QString, saved);

    fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    form->showMap();
    TFormMap* window = form->FormMap;
    QVERIFY(window && QTest::qWaitForWindowExposed(window));

    // A folder of its own, so that its list of files is exactly what the map has saved.
    QTemporaryDir pictures;
    clickAndAnswer(window->btnSavePicture, [&](QFileDialog* dialog) { choose_files(dialog, {pictures.filePath(name)}); });
    const QStringList written = QDir(pictures.path()).entryList(QDir::Files);
    // A refused name must leave a message and no file, not even an empty one.
    if (saved.isEmpty()) {
        const QList<Shown> shown = messages->take();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("I can't save the picture")), qPrintable(shown[0].text));
        QVERIFY(written.isEmpty());
        return;
    }
    QCOMPARE(written, QStringList{saved});
    if (saved.endsWith(QStringLiteral(".png")))
        QCOMPARE(QImage(pictures.filePath(saved)).size(), window->MumMap1->size());
    else
        QVERIFY(read_file(pictures.filePath(saved)).contains("<svg"));
}

// Each row gives a result file as bytes, and the titles and last row it must lead to. The titles
// come from the run's files, two columns a file with records and one without.
void FormTest::resultsTable_data()
{
    QTest::addColumn<QStringList>("further");  // beside reference.fa
    QTest::addColumn<bool>("records");
    QTest::addColumn<QByteArray>("result");    // as the engine writes it
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("lastRow");  // its cells

    const QStringList first{path("first.fa")};
    QTest::newRow("two sequences") << first << false << QByteArray("1 3 7\n10 10 5\n")
                                   << QStringList{"reference.fa", "first.fa", "length"}
                                   << QStringList{"10", "10", "5"};
    // A dot stands in the column of a sequence that does not hold the MUM, and the cell shows it
    // as it is.
    QTest::newRow("held by some") << QStringList{path("first.fa"), path("second.fa")} << false
                                  << QByteArray("1 . 3 7\n10 10 . 5\n")
                                  << QStringList{"reference.fa", "first.fa", "second.fa", "length"}
                                  << QStringList{"10", "10", ".", "5"};
    // A sequence without the MUM has a dot in both of its columns, the record's and the start's.
    QTest::newRow("records") << first << true << QByteArray("reference 1 first 3 7\nreference 10 . . 5\n")
                             << QStringList{"reference.fa record", "reference.fa start", "first.fa record",
                                            "first.fa start", "length"}
                             << QStringList{"reference", "10", ".", ".", "5"};
    // Files of one name are told apart by their folders, as the map does.
    QTest::newRow("one name in two folders") << QStringList{path("a/x.fa"), path("b/x.fa")} << false
                                             << QByteArray("1 2 3 5\n") << QStringList{"reference.fa", "a/x.fa", "b/x.fa", "length"}
                                             << QStringList{"1", "2", "3", "5"};
    // The last line must become a row even though no line feed closes it.
    QTest::newRow("the last line without its line feed") << first << false << QByteArray("1 3 7\n10 10 5")
                                                         << QStringList{"reference.fa", "first.fa", "length"}
                                                         << QStringList{"10", "10", "5"};
    // Columns the run does not explain (the file is another's): numbered.
    QTest::newRow("other columns") << first << false << QByteArray("1 2 3 4 5\n")
                                   << QStringList{"1", "2", "3", "4", "length"} << QStringList{"1", "2", "3", "4", "5"};
    // An empty file gives no columns at all, so there is no title to show either.
    QTest::newRow("no MUM") << first << false << QByteArray() << QStringList() << QStringList();
    // Far more lines than a block of the index or the rows kept.
    QByteArray many;
    // One line more than a hundred thousand, each with another first number, so the last row can
    // only be right if the lines are counted right up to the end.
    for (int m = 1; m <= 100'001; ++m)
        many += QByteArray::number(m) + " 1 5\n";
    QTest::newRow("100,001 lines") << first << false << many << QStringList{"reference.fa", "first.fa", "length"}
                                   << QStringList{"100001", "1", "5"};
}

// Compares the table with the file in every respect: number of rows, text of each line, titles,
// last row. It then checks that scrolling and the map work on the same lines.
void FormTest::resultsTable()
{
    QFETCH(QStringList, further);
    QFETCH(bool, records);
    QFETCH(QByteArray, result);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, lastRow);

    QDir(dir.path()).mkpath("a");
    QDir(dir.path()).mkpath("b");
    recordEngineCalls(result);
    fill(path("reference.fa"), further, path("out.txt"));
    form->chkRecords->setChecked(records);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    // Every line of the file, a row each; the file itself whole.
    QAbstractItemModel* model = form->list_mums->model();
    QVERIFY(model);
    // A line feed for each row, and one row more when the last line has none: "1 3 7\n10 10 5" has
    // one line feed and two rows.
    const int rows = int(result.count('\n') + (result.isEmpty() || result.endsWith('\n') ? 0 : 1));
    // The rows come in pieces as the view scrolls down to the last shown.
    QCOMPARE(model->rowCount(), std::min(rows, ResultModel::fetch_rows));
    // Each time round scrolls to the end of the rows there are, which makes the view ask the model
    // for more, and waits until some have come.
    for (int shown = model->rowCount(); shown < rows; shown = model->rowCount()) {
        form->list_mums->scrollToBottom();
        QTRY_VERIFY(model->rowCount() > shown);
    }
    QCOMPARE(model->rowCount(), rows);
    // The lines shown are compared with a line feed after each, so the one missing from the file
    // is added here; the file itself is compared unchanged.
    QString lines = QString::fromLatin1(result);
    if (!lines.isEmpty() && !lines.endsWith('\n'))
        lines += '\n';
    QCOMPARE(shown(), lines);
    QCOMPARE(read_file(path("out.txt")), result);
    QStringList header;
    for (int column = 0; column < model->columnCount(); ++column)
        header.append(model->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(header, titles);
    QStringList last;
    // The empty result has no columns, so the loop does not run and no row of index -1 is asked
    // for.
    for (int column = 0; column < model->columnCount(); ++column)
        last.append(model->data(model->index(rows - 1, column)).toString());
    QCOMPARE(last, lastRow);
    // Each title shows whole.
    for (int column = 0; column < model->columnCount(); ++column)
        QVERIFY2(form->list_mums->columnWidth(column) >= form->list_mums->horizontalHeader()->sectionSizeHint(column),
                 qPrintable(titles.value(column)));
    // Scrolled to the end and back, the rows shown are read again as needed.
    form->list_mums->scrollToBottom();
    // Grabbing paints the view, which makes it fetch the text of the rows at its present place.
    QVERIFY(!form->list_mums->grab().isNull());
    form->list_mums->scrollToTop();
    // This role gives the whole line of a row as text. With no rows both sides are empty.
    QCOMPARE(model->data(model->index(0, 0), Qt::UserRole).toString(), lines.section('\n', 0, 0));
    // The map has every MUM, not only those shown.
    QVERIFY(form->lblStatus->toolTip().contains(QStringLiteral("MUM")));
    // The map is compared only where every number before the length is a start, the form in which
    // table_of reads a line.
    if (!records) {
        QVERIFY(mapEntryOfTheMenu());
        QCOMPARE(form->FormMap->MumMap1->table()->size(), size_t(rows));
    }
}

// The lines are copied as they stand in the file, a line feed after each.
void FormTest::copyGivesTheFileLines_data()
{
    QTest::addColumn<QList<int>>("selected");  // rows, in the order clicked; empty: Ctrl+A
    QTest::addColumn<bool>("byMenu");          // else Ctrl+C
    QTest::addColumn<QString>("copied");

    QTest::newRow("one row") << QList<int>{1} << false << "2 2 5\n";
    // The lower row is clicked first, but the copy follows the order of the table.
    QTest::newRow("rows apart, clicked upwards") << QList<int>{3, 0} << false << "1 1 5\n4 4 5\n";
    QTest::newRow("all rows") << QList<int>{} << false << "1 1 5\n2 2 5\n3 3 5\n4 4 5\n";
    QTest::newRow("by the menu") << QList<int>{2} << true << "3 3 5\n";
}

void FormTest::copyGivesTheFileLines()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, byMenu);
    QFETCH(QString, copied);

    recordEngineCalls("1 1 5\n2 2 5\n3 3 5\n4 4 5\n");
    fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    // Emptied, so that a copy that does nothing cannot pass on the text of the row before.
    QApplication::clipboard()->clear();

    QTableView* table = form->list_mums;
    table->setFocus();
    if (selected.isEmpty())
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    for (qsizetype i = 0; i < selected.size(); ++i) {
        const QRect cell = table->visualRect(table->model()->index(selected[i], 1));
        // The first click selects its row alone; the later ones, with Ctrl, add theirs to it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier, cell.center());
    }
    if (byMenu) {
        // The menu opens near the top left corner, over another row than the selected one, and
        // must still copy the selection.
        QVERIFY(menuEntry("actCopy"));
    } else {
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    }
    QCOMPARE(QApplication::clipboard()->text(), copied);
}

// Four ways in which another program can change the file while the table shows it: three act on
// the file itself, the last puts a new file under its name.
void FormTest::fileChangedUnderTheTable_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("cut in the middle of a line") << "cut";
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("rewritten in place, longer lines") << "rewritten";
    QTest::newRow("replaced by another file") << "replaced";
}

// The table reads its lines from the file when they are needed, so a change can meet it at any
// time. It must keep its rows and show empty ones where it can no longer read.
void FormTest::fileChangedUnderTheTable()
{
    QFETCH(QString, change);

    QByteArray result;
    for (int m = 1; m <= 3000; ++m)
        result += QByteArray::number(m) + " 1 5\n";
    recordEngineCalls(result);
    fill(path("reference.fa"), {path("first.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    // All 3000 rows are there at once, so what follows is about the reading of their text and not
    // about fetching more rows.
    QCOMPARE(form->list_mums->model()->rowCount(), 3000);

    // Changed after the run, before its rows are read past the first screen.
    const qsizetype cut = result.indexOf("2000 1 5\n") + 3;
    if (change == "cut") {
        QFile file(path("out.txt"));
        QVERIFY(file.resize(cut));
    } else if (change == "emptied") {
        QFile file(path("out.txt"));
        QVERIFY(file.resize(0));
    } else if (change == "rewritten") {
        // The same file with longer lines, so the places noted for the lines no longer fall on
        // their beginnings. For this change only the number of rows is checked, not their text.
        write_file(path("out.txt"), QByteArray(result).replace(" 1 5\n", " 1 1 1 1 15\n"));
    } else {
        replace_file(path("out.txt"), "1 1 5\n");
    }

    // No failure: the rows it can read, the others empty; the table's rows as they were.
    const QStringList lines = shown().split('\n');
    // Each row ends with a line feed, so splitting 3000 rows gives one empty piece more.
    QCOMPARE(lines.size(), qsizetype(3001));
    QCOMPARE(form->list_mums->model()->rowCount(), 3000);
    if (change == "cut") {
        QCOMPARE(lines.mid(1000, 999).join('\n') + '\n', QString::fromLatin1(result.mid(result.indexOf("1001 1 5\n"), cut - 3 - result.indexOf("1001 1 5\n"))));
        QCOMPARE(lines.value(2500), QString());
    } else if (change == "emptied") {
        QCOMPARE(lines.value(2500), QString());
    } else if (change == "replaced") {
        QCOMPARE(shown(), QString::fromLatin1(result));  // the file the table holds open is the one indexed
    }
    form->list_mums->scrollToBottom();
    QVERIFY(!form->list_mums->grab().isNull());
    form->list_mums->selectAll();
    QTest::keyClick(form->list_mums, Qt::Key_C, Qt::ControlModifier);
    // Rows that cannot be read are copied as empty lines, so the number of lines still agrees with
    // the selection.
    QCOMPARE(QApplication::clipboard()->text().count('\n'), qsizetype(3000));
}

// A real run on the large files is logged from beginning to end and checked afterwards, because a
// share that jumps back for a moment would be missed by looking now and then.
void FormTest::sharesOnlyMoveForward()
{
    // Every text the status line takes during a run of every stage, the
    // reference's tree built and the map's data made.
    QStringList seen;
    // An event filter on the label sees each change of the tooltip as it is made. It needs no
    // signals or slots, so a plain local class will do.
    struct StatusLog : QObject {
        QStringList* seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Qt sends this event when a widget's tooltip is set, after the new text is in place.
            if (event->type() == QEvent::ToolTipChange)
                seen->append(static_cast<QWidget*>(watched)->toolTip());
            // The event goes on to the label; the filter only listens.
            return false;
        }
    } log;
    log.seen = &seen;
    form->lblStatus->installEventFilter(&log);
    fill(path("big.fa"), {path("big-1.fa"), path("big-2.fa")}, path("out.txt"));
    QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    form->lblStatus->removeEventFilter(&log);
    QVERIFY2(seen.last().contains(QStringLiteral("MUMs; double-click")), qPrintable(seen.last()));

    // "STAGE[  N%][  run R%]  M:SS": each stage's share, and the run's, never less than before.
    const QRegularExpression status(QStringLiteral("^(.*?)(?:  (\\d+)%)?(?:  run (\\d+)%)?  (\\d+):(\\d\\d)$"));
    // The last share seen for each stage, by its text. The text includes the file, so scanning the
    // second file may begin at 0% again after the first has ended.
    QHash<QString, int> stage_shares;
    int run_share = 0;
    QSet<QString> stages;
    for (const QString& text : std::as_const(seen)) {
        const QRegularExpressionMatch match = status.match(text);
        if (!match.hasMatch())
            continue;  // "starting", and the end
        const QString stage = match.captured(1);
        stages.insert(stage);
        // Both shares are optional in the pattern, so each is compared only where the text has it.
        if (match.hasCaptured(2)) {
            const int share = match.captured(2).toInt();
            // A stage not seen before counts as 0, so its first share passes.
            QVERIFY2(share >= stage_shares.value(stage), qPrintable(text + " after " + QString::number(stage_shares.value(stage)) + "%"));
            stage_shares[stage] = share;
        }
        // The run's share is compared across all stages: it does not start again when a new stage
        // begins.
        if (match.hasCaptured(3)) {
            const int share = match.captured(3).toInt();
            QVERIFY2(share >= run_share, qPrintable(text + " after run " + QString::number(run_share) + "%"));
            run_share = share;
        }
    }
    // Without this the loop could pass on a log in which no text matched the pattern.
    QVERIFY2(stages.contains(QStringLiteral("building the tree of big.fa")), qPrintable(seen.join('\n')));
}

// After the engine's return a run still has to load its results; one row lets that finish, the
// other cancels in the middle of it.
void FormTest::loadingKeepsTheButtonCancel_data()
{
    QTest::addColumn<bool>("cancel");  // else left to load
    QTest::newRow("left to load") << false;
    QTest::newRow("cancelled while loading") << true;
}

// The run is stopped between the writing of the file and the filling of the table, where a button
// that had already gone back to "compute" would start a second run.
void FormTest::loadingKeepsTheButtonCancel()
{
    QFETCH(bool, cancel);

    // The engine returns at once; the loading of its result waits for the test, half done.
    std::atomic<bool> loading{false}, go_on{false};
    // Called off the interface thread. The flags it captures are locals of the test, which is why
    // they are atomic and why the run must be over before the test returns.
    TForm1::indexer = [&](QFile& file, const std::atomic<bool>& stop, std::atomic<double>* done) {
        // Stored before the loading flag is raised, so a test that has seen the flag finds the
        // share there too.
        done->store(0.5);
        loading = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends by the window's cancel, by the test's word or by the time limit, whichever comes
        // first.
        while (!stop && !go_on && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The cancel flag is passed on, so it is the real function that ends a cancelled loading.
        return real_indexer(file, stop, done);
    };
    showEarlierResults();
    recordEngineCalls("1 3 3 7\n");
    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    QTRY_VERIFY(loading);
    // The loading's share is shown as it goes.
    QTRY_VERIFY(form->lblStatus->toolTip().startsWith(QStringLiteral("loading the results  50%  0:0")));

    // The file is written, but the run is not over: the button still cancels.
    QCOMPARE(read_file(path("out.txt")), QByteArray("1 3 3 7\n"));
    QVERIFY(form->running());
    QCOMPARE(form->btnCompute->text(), QStringLiteral("cancel"));
    QVERIFY(form->btnCompute->isEnabled());
    QVERIFY(!form->GroupBox2->isEnabled());
    QCOMPARE(current_cursor(), std::optional(Qt::WaitCursor));
    // The button is clicked in one row, the loading let go in the other; both ends are waited for
    // alike.
    if (cancel)
        QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    else
        go_on = true;
    WAIT_FOR_RUN();

    QCOMPARE(calls.size(), 1);  // the click began no run of its own
    QCOMPARE(form->btnCompute->text(), QStringLiteral("compute"));
    // The file is kept in both rows: it was complete before the loading began, and the cancel
    // concerns only what the window shows.
    QCOMPARE(read_file(path("out.txt")), QByteArray("1 3 3 7\n"));
    if (cancel) {
        // Says that the file was written, since a cancel during the loading, unlike an earlier
        // one, leaves a new result behind.
        QCOMPARE(form->lblStatus->toolTip(), QStringLiteral("The run was cancelled; its result file was written: out.txt"));
        QCOMPARE(shown(), earlier_lines);
    } else {
        // A single MUM has its own wording, "MUM" and "its".
        QCOMPARE(form->lblStatus->toolTip(), QStringLiteral("1 MUM; double-click the results for its map"));
        QCOMPARE(shown(), QStringLiteral("1 3 3 7\n"));
    }
    // The map is that of the results shown: the earlier run's one MUM of two sequences, or this one's of three.
    QVERIFY(mapEntryOfTheMenu());
    QCOMPARE(form->FormMap->MumMap1->table()->file_count, cancel ? 2 : 3);
}

// The first two rows have a limit on the window's side and an engine that succeeds; in the third
// the engine itself runs out of memory.
void FormTest::memoryShortage_data()
{
    QTest::addColumn<quint64>("limit");      // TForm1::memoryLimit
    QTest::addColumn<bool>("engineShort");   // the engine cannot keep its table
    QTest::addColumn<QString>("message");    // how the message begins

    // Two MUMs of three sequences take 56 bytes; their map's data more.
    const QString map = QStringLiteral("Not enough memory for the map: its 2 MUMs take 56 bytes");
    // 40 is less than the 56 bytes of the table, so already the table is over the limit.
    QTest::newRow("the table over the limit") << quint64(40) << false << map;
    // 100 has room for the 56 bytes but not for the map's data on top of them.
    QTest::newRow("the map's data over the limit") << quint64(100) << false << map;
    // A limit of 0 is none, so here the shortage comes from the engine alone.
    QTest::newRow("the engine out of memory") << quint64(0) << true
                                              << QStringLiteral("Not enough memory to keep the MUMs of this run");
}

// A first run has its map open, then the same run meets the shortage, then it is repeated with
// enough memory. The earlier map must stay only if the results it belongs to stay too.
void FormTest::memoryShortage()
{
    QFETCH(quint64, limit);
    QFETCH(bool, engineShort);
    QFETCH(QString, message);

    // A run with its map open first.
    const QByteArray result("1 3 3 7\n10 10 12 5\n");
    recordEngineCalls(result);
    fill(path("reference.fa"), {path("first.fa"), path("second.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    form->showMap();
    QVERIFY(form->FormMap && QTest::qWaitForWindowExposed(form->FormMap));

    // Set after the first run, which thus has its map; the limit meets only the second.
    TForm1::memoryLimit = limit;
    if (engineShort)
        TForm1::engine = [](int, const char* const*, int32_t, const char*, const mum_run_options&, KeptTree&,
                            const std::function<void(double)>&) -> mum_table { throw std::bad_alloc(); };
    // Another file in its place, as a run writes it: the table still reads the one it shows.
    replace_file(path("out.txt"), "earlier lines\n");
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    // What failed, why and what to do, in words; never the exception's own text.
    const QList<Shown> shown = messages->take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QVERIFY2(shown[0].text.startsWith(message), qPrintable(shown[0].text));
    // The message names the result file, so the user knows which run it is about.
    QVERIFY2(shown[0].text.contains(path("out.txt")), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(QStringLiteral("fewer MUMs")), qPrintable(shown[0].text));
    // The text of std::bad_alloc has this word in it, so its absence shows that the message is the
    // window's own.
    QVERIFY(!shown[0].text.contains(QStringLiteral("alloc")));
    QCOMPARE(form->btnCompute->text(), QStringLiteral("compute"));
    // An engine that fails has written nothing, whereas a map that does not fit leaves a finished
    // result; what must have changed differs accordingly.
    if (engineShort) {
        // Nothing written: everything as it was, the earlier map too.
        QCOMPARE(read_file(path("out.txt")), QByteArray("earlier lines\n"));
        QCOMPARE(table_lines(form->list_mums), QString::fromLatin1(result));
        QVERIFY(form->FormMap->isVisible());
    } else {
        // The result in the box; no map, and not the earlier one.
        QCOMPARE(table_lines(form->list_mums), QString::fromLatin1(result));
        QCOMPARE(form->lblStatus->toolTip(), QStringLiteral("2 MUMs; no map: not enough memory"));
        QVERIFY(!form->FormMap->isVisible());
        // The menu entry is disabled, so the map of the earlier run cannot be brought back beside
        // the new results.
        QVERIFY(!mapEntryOfTheMenu());
    }

    // The window goes on: with the memory it needs, the same run has its map.
    TForm1::memoryLimit = 0;
    // Replaces the engine that throws by the recorder again; after the other two rows it changes
    // nothing but starts the same run.
    recordEngineCalls(result);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QVERIFY(messages->isEmpty());
    QCOMPARE(table_lines(form->list_mums), QString::fromLatin1(result));
    QVERIFY(mapEntryOfTheMenu());
    QCOMPARE(form->FormMap->MumMap1->table()->size(), size_t(2));
}

// A file without any letter is not an error, whether it has headers or no bytes at all, and
// whether it is the reference or a further file.
void FormTest::inputWithoutNucleotides_data()
{
    QTest::addColumn<bool>("reference");  // the empty file is the reference, else a further file
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("a reference of headers only") << true << QByteArray(">nothing here\n>nor here\n");
    QTest::newRow("a reference of no bytes") << true << QByteArray();
    QTest::newRow("a further file of a header only") << false << QByteArray(">nothing here\n");
}

// Such a run is warned of but goes through: it writes an empty result, shows it and can be run
// again.
void FormTest::inputWithoutNucleotides()
{
    QFETCH(bool, reference);
    QFETCH(QByteArray, text);

    showEarlierResults();
    // Written anew for each row, as the contents differ.
    write_file(path("empty.fa"), text);
    if (reference)
        fill(path("empty.fa"), {path("first.fa")}, path("out.txt"));
    else
        fill(path("reference.fa"), {path("first.fa"), path("empty.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();

    // A warning naming the file, in the status line and in a message.
    const QList<Shown> shown = messages->take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    QVERIFY2(shown[0].text.contains(path("empty.fa")), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(QStringLiteral("no nucleotide")), qPrintable(shown[0].text));
    QCOMPARE(form->lblStatus->toolTip(), QStringLiteral("Warning: empty.fa holds no nucleotide; 0 MUMs"));
    // Still a run done: its empty result written and shown.
    QCOMPARE(read_file(path("out.txt")), QByteArray());
    // The earlier results are gone from the table: an empty result replaces them, unlike a
    // failure, which would have kept them.
    QCOMPARE(table_lines(form->list_mums), QString());
    QCOMPARE(form->btnCompute->text(), QStringLiteral("compute"));
    QVERIFY(form->btnCompute->isEnabled());
    // A run without a MUM still has a map to show.
    QVERIFY(form->actShowMap->isEnabled());
}

// Unlike a file without nucleotides, this is told in the status line only and opens no message
// box.
void FormTest::dataEndedEarlyIsWarnedOf()
{
    // A Ctrl-Z ends the further file's data there: the run goes on as the
    // format says, and the status line says what was not read.
    write_file(path("cut.fa"), QByteArray(">cut\nCCGATTACA\x1aTTACC\n"));
    fill(path("reference.fa"), {path("cut.fa")}, path("out.txt"));
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QVERIFY(messages->take().isEmpty());
    const QString status = form->lblStatus->toolTip();
    // The offset counts bytes from 0: ">cut" and its line feed are 5, the nine letters CCGATTACA
    // take 5 to 13, and the Ctrl-Z is byte 14.
    QVERIFY2(status.startsWith(QStringLiteral("Warning: ") + path("cut.fa") +
                               QStringLiteral(": a Ctrl-Z byte (0x1A) at offset 14 ends this file's data")),
             qPrintable(status));
    // The nine letters that were read are fewer than the minimum length of 10, so the run cannot
    // find a MUM.
    QVERIFY2(status.endsWith(QStringLiteral("not read; 0 MUMs")), qPrintable(status));
}

// The include after it brings in the code that moc makes for the classes with Q_OBJECT; it is
// needed because they are declared in a source file and not in a header.
QTEST_MAIN(FormTest)
#include "form_test.moc"
