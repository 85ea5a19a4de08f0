#include "TForm1.h"

#include "ErrorDisplay.h"
#include "EventSignals.h"
#include "Kavo.h"
// The generated setup code names its parameter Form1, as the global window is named.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_TForm1.h"
#pragma GCC diagnostic pop

#include "MumMap.h"
#include "ResultFile.h"
#include "ResultModel.h"
#include "TFormMap.h"
#include "map_data.h"

#include <malloc.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

TForm1* Form1 = nullptr;

TForm1::Engine TForm1::engine = [](int file_count, const char* const* paths, int32_t min_lenght,
                                   const char* result_path, const mum_run_options& options, KeptTree& tree,
                                   const std::function<void(double share)>& written) {
    // A bad file fails within a second, before the tree of a large reference is built.
    kavo::check_inputs(file_count, paths);
    kavo::check_result_path(result_path);
    // The result file must not replace one of the sequences it is made from.
    std::vector<mum_file_role> inputs;
    for (int j = 0; j < file_count; ++j)
        inputs.push_back({paths[j], j == 0 ? "the reference" : "the further file"});
    const mum_file_role output{result_path, "the result file"};
    kavo::check_output_paths(file_count, inputs.data(), 1, &output);
    mum_table table = find_mums_keeping_tree(file_count, paths, min_lenght, options, tree);
    // A cancel that comes once the MUMs are found still keeps the earlier result file.
    if (options.cancel && options.cancel->load())
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
    result_file::write_table(table, result_path, options.cancel, written);
    return table;
};

TForm1::Indexer TForm1::indexer = result_file::index_lines;

uint64_t TForm1::memoryLimit = 0;

// One computation on its worker thread. The interface thread owns it; the
// worker fills the table, the result file's index and the map's data, or a
// failure, and then posts the end of the run.
struct ComputeRun {
    unsigned serial = 0;
    std::vector<QByteArray> texts;  // the paths, reference first
    std::vector<const char*> paths;
    QByteArray result_path;
    QString result_file;
    QStringList names;  // the files' names, for the progress reports
    QStringList given;  // the paths as given, for the table's titles
    int32_t min_lenght = 0;
    mum_run_options options;
    KeptTree tree;  // the form's, taken for the run and given back at its end
    std::atomic<bool> cancel{false};
    std::function<void()> post_progress;  // asks the interface thread to show the stage
    std::chrono::steady_clock::time_point started;
    // The stage the status line shows: its words, and for the window's own
    // stages their share, read each time the line is shown. The engine's
    // reports carry their shares in their words.
    std::mutex stage_lock;
    QString stage;
    const std::atomic<double>* stage_share = nullptr;
    std::atomic<double> file_written{0.0};  // the result file
    std::atomic<double> indexed{0.0};  // its lines
    std::atomic<double> mapped{0.0};   // the map's data

    mum_table table;             // as the engine returns it, until the map's data take it
    std::exception_ptr failure;  // before the result file was written: nothing changed
    bool written = false;        // the engine returned: the result file is the new one
    size_t mums = 0;
    QStringList empty_inputs;
    std::mutex warnings_lock;  // the engine may warn from its scanning threads
    QStringList warnings;      // the run's warnings in words, in the order they came
    std::exception_ptr load_failure;              // indexing the result file, or a cancel meanwhile
    std::unique_ptr<QFile> result;                // open for reading, on the interface thread once indexed
    result_file::line_index index;
    QStringList titles;                           // the table's columns
    std::shared_ptr<const mum_table> map_table;   // null when the memory does not hold the map
    std::unique_ptr<kavo::map::map_data> map_data;
    QString memory_message;                       // why there is no map

    std::optional<Qt::CursorShape> saved_cursor;
    QPointer<QWidget> focus;  // given back after the run
    std::thread worker;
};

namespace {

// The application-wide cursor is a single value here, as the hourglass and
// the link cursor expect: Qt's override stack is kept at depth 0 (the
// default cursor) or 1.
std::optional<Qt::CursorShape> screen_cursor()
{
    if (const QCursor* cursor = QApplication::overrideCursor())
        return cursor->shape();
    return std::nullopt;
}

void set_screen_cursor(std::optional<Qt::CursorShape> shape)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (shape)
        QApplication::setOverrideCursor(*shape);
}

// Qt's own dialog, so that the window behaves alike on every desktop. The
// save dialog replaces an existing file without asking: the engine overwrites it.
QFileDialog* make_file_dialog(QWidget* parent, const char* name, QFileDialog::AcceptMode accept,
                              QFileDialog::FileMode mode)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (accept == QFileDialog::AcceptOpen)
        dialog->setNameFilters({QStringLiteral("Sequences (*.fa *.fasta *.fna *.ffn *.fas *.seq *.txt *.fa.gz *.fasta.gz "
                                               "*.fna.gz *.ffn.gz *.fas.gz *.seq.gz *.txt.gz)"),
                                QStringLiteral("All files (*)")});
    return dialog;
}

kavo::map::map_settings settings_of_run(int32_t min_length, bool both_strands)
{
    kavo::map::map_settings settings;
    settings.min_length = min_length;
    settings.both_strands = both_strands;
    return settings;
}

// The designed label widths are those of their texts in MS Sans Serif, which
// other systems replace with wider fonts. Narrow the stand-in just enough for
// each fixed text to fit its designed width, so the layout holds; a font as
// narrow as the designed one is left alone.
void fit_font_to_design(QWidget* form, std::initializer_list<const QLabel*> designed)
{
    QFont font = form->font();
    const QFontMetrics metrics(font);
    double scale = 1.0;
    for (const QLabel* label : designed)
        scale = std::min(scale, double(label->width()) / metrics.horizontalAdvance(label->text()));
    if (scale < 1.0) {
        font.setStretch(int(100 * scale));
        form->setFont(font);
    }
}

// The engine's stage reports as the window shows them, with the shares done.
// The engine's writing stage hands the MUMs to the window's table; the
// window's own writing of the result file comes after it, a stage of its own
// with a share from 0 again, so the two are named apart.
QString progress_text(const mum_progress_report& report, const QStringList& names)
{
    std::vector<QByteArray> texts;
    std::vector<const char*> paths;
    for (const QString& name : names)
        texts.push_back(name.toUtf8());
    for (const QByteArray& text : texts)
        paths.push_back(text.constData());
    QString text = QString::fromStdString(kavo::mum_progress_text(report, int(paths.size()), paths.data()));
    const QString engine_words = QStringLiteral("writing the result");
    if (report.stage == mum_stage::writing && text.startsWith(engine_words))
        text.replace(0, engine_words.size(), QStringLiteral("gathering the MUMs"));
    return text;
}

// The stage the status line shows from now on; `share`, when given, is read
// each time the line is shown.
void say(ComputeRun& run, const QString& text, const std::atomic<double>* share = nullptr)
{
    {
        const std::lock_guard<std::mutex> hold(run.stage_lock);
        run.stage = text;
        run.stage_share = share;
    }
    run.post_progress();
}

// Called by the engine on its threads: kept for the status line at the run's end.
void keep_warning(const mum_warning& warning, void* context)
{
    auto& run = *static_cast<ComputeRun*>(context);
    const std::lock_guard<std::mutex> hold(run.warnings_lock);
    run.warnings.append(QString::fromStdString(warning.text));
}

// Called by the engine on its threads: the text goes to the interface thread.
void report_progress(const mum_progress_report& report, void* context)
{
    auto& run = *static_cast<ComputeRun*>(context);
    say(run, progress_text(report, run.names));
}

QString grouped(size_t number)
{
    return QLocale(QLocale::English).toString(qulonglong(number));
}

void throw_if_cancelled(const ComputeRun& run)
{
    if (run.cancel.load())
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
}

// The map's data, made here so that opening the map costs nothing; none when
// they would not fit in the memory, with the reason in words.
void prepare_map(ComputeRun& run)
{
    const uint64_t table = result_file::table_bytes(run.table);
    const auto room_for_map = [&run, table] {
        if (!TForm1::memoryLimit)
            return result_file::memory_available();
        const uint64_t taken = table + (run.tree.index ? run.tree.index->bytes : 0);
        return TForm1::memoryLimit - std::min(TForm1::memoryLimit, taken);
    };
    uint64_t room = room_for_map();
    bool known = TForm1::memoryLimit || room > 0;
    // The kept tree only spares the next run its building: the map of this one comes first.
    if (known && result_file::map_bytes(run.table) > room && run.tree.index) {
        run.tree.drop();
        room = room_for_map();
        known = TForm1::memoryLimit || room > 0;
    }
    if (known && result_file::map_bytes(run.table) > room) {
        run.memory_message = result_file::map_memory_message(run.table, room, run.result_file);
        run.table = mum_table();  // given back at once
        return;
    }
    say(run, QStringLiteral("preparing the map"), &run.mapped);
    const kavo::map::map_settings settings = settings_of_run(run.min_lenght, run.options.both_strands);
    auto kept = std::make_shared<const mum_table>(std::move(run.table));
    try {
        run.map_data = std::make_unique<kavo::map::map_data>(
            kavo::map::make_map_data(*kept, settings, &run.cancel, &run.mapped));
    } catch (const std::bad_alloc&) {
        run.memory_message = result_file::map_memory_message(*kept, result_file::memory_available(), run.result_file);
        return;  // the table goes with `kept`
    }
    run.map_table = std::move(kept);
}

// Everything after the engine: the result file indexed for the table and the
// map's data, each stopped by a cancel. The result file is complete by now;
// it stays open for the table, so that what it shows is the file indexed.
void load_result(ComputeRun& run, const TForm1::Indexer& indexer)
{
    try {
        throw_if_cancelled(run);
        say(run, QStringLiteral("loading the results"), &run.indexed);
        auto file = std::make_unique<QFile>(run.result_file);
        result_file::open_for_reading(*file);
        run.index = indexer(*file, run.cancel, &run.indexed);
        run.titles = result_file::column_titles(run.given, run.options.records, run.index.columns);
        // Opened here, read there: the file goes to the interface thread now.
        file->moveToThread(QCoreApplication::instance()->thread());
        run.result = std::move(file);
        throw_if_cancelled(run);
        prepare_map(run);
        throw_if_cancelled(run);
    } catch (const std::bad_alloc&) {
        run.load_failure = std::make_exception_ptr(std::runtime_error(
            result_file::load_memory_message(run.result_file).toLocal8Bit().toStdString()));
    } catch (...) {
        run.load_failure = std::current_exception();
    }
}

// The worker's whole work: the engine, then the loading. The table the engine
// returns cannot be had when the memory does not hold it: said in words.
void work(ComputeRun& run, const TForm1::Engine& compute, const TForm1::Indexer& indexer)
{
    // The window's writing of the result file, once the engine has gathered the MUMs.
    bool writing = false;
    const auto written = [&run, &writing](double share) {
        kavo::map::advance_share(&run.file_written, share);
        if (!std::exchange(writing, true))
            say(run, QStringLiteral("writing the result file"), &run.file_written);
    };
    try {
        run.table = compute(int(run.paths.size()), run.paths.data(), run.min_lenght, run.result_path.constData(),
                            run.options, run.tree, written);
    } catch (const std::bad_alloc&) {
        run.failure = std::make_exception_ptr(std::runtime_error(
            result_file::table_memory_message(run.result_file).toLocal8Bit().toStdString()));
        return;
    } catch (...) {
        run.failure = std::current_exception();
        return;
    }
    run.written = true;
    run.mums = run.table.size();
    run.empty_inputs = result_file::empty_inputs(run.table);
    load_result(run, indexer);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QDialog(parent)
{
    // Runs and maps come and go with arrays of megabytes: each in a mapping of
    // its own goes back to the system when freed, where the C library would
    // otherwise, once one was freed, raise its threshold and keep the next ones
    // in a heap that fragments run after run.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    Ui::TForm1 ui;
    ui.setupUi(this);
    GroupBox1 = ui.GroupBox1;
    list_mums = ui.list_mums;
    btnCompute = ui.btnCompute;
    GroupBox2 = ui.GroupBox2;
    opdiaFirst = make_file_dialog(this, "opdiaFirst", QFileDialog::AcceptOpen, QFileDialog::AnyFile);
    btnChoose = ui.btnChoose;
    edtFileTree = ui.edtFileTree;
    Button2 = ui.Button2;
    lstboxFiles = ui.lstboxFiles;
    Button3 = ui.Button3;
    edtFileOut = ui.edtFileOut;
    SaveDialog1 = make_file_dialog(this, "SaveDialog1", QFileDialog::AcceptSave, QFileDialog::AnyFile);
    opdiaAllFiles = make_file_dialog(this, "opdiaAllFiles", QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
    Label1 = ui.Label1;
    Label2 = ui.Label2;
    Label3 = ui.Label3;
    GroupBox3 = ui.GroupBox3;
    Label4 = ui.Label4;
    Label5 = ui.Label5;
    Label6 = ui.Label6;
    Label7 = ui.Label7;
    Label8 = ui.Label8;
    Label9 = ui.Label9;
    edt_minlenght = ui.edt_minlenght;
    Label10 = ui.Label10;
    chkBothStrands = ui.chkBothStrands;
    chkRecords = ui.chkRecords;
    lblMinSequences = ui.lblMinSequences;
    spnMinSequences = ui.spnMinSequences;
    lblSequences = ui.lblSequences;
    lblStatus = ui.lblStatus;

    // A dialog frame with a close box only, at its designed place and size;
    // it may be made larger (TForm1.ui sets the designed size as the least).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    move(396, 268);
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    fit_font_to_design(this, {Label1, Label2, Label3, Label4, Label6, Label9});
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10})
        label->adjustSize();  // the designed labels size themselves to their text
    lblMinSequences->adjustSize();
    lblSequences->adjustSize();
    // Rows of one height, so that millions of them cost no measuring; the
    // line's number in the file at the left.
    list_mums->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_mums->verticalHeader()->setDefaultSectionSize(list_mums->fontMetrics().height() + 2);
    list_mums->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list_mums->horizontalHeader()->setHighlightSections(false);
    list_mums->setContextMenuPolicy(Qt::CustomContextMenu);
    actCopy = new QAction(QStringLiteral("Copy"), this);
    actCopy->setObjectName(QStringLiteral("actCopy"));
    actCopy->setShortcut(QKeySequence::Copy);  // shown in the menu; the key itself reaches list_mumsKeyDown
    actCopy->setShortcutContext(Qt::WidgetShortcut);
    actShowMap = new QAction(QStringLiteral("Show the MUM map"), this);
    actShowMap->setObjectName(QStringLiteral("actShowMap"));
    actShowMap->setEnabled(false);  // until a run has succeeded
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(250);
    connect(progressTimer_, &QTimer::timeout, this, [this] { showProgress(); });
    // The groups and the controls in them, as placed at the designed size.
    for (QWidget* control : findChildren<QWidget*>())
        if (!control->isWindow()
            && (control->parentWidget() == this || control->parentWidget()->parentWidget() == this))
            designed_.emplace_back(control, control->geometry());

    auto* lstboxFilesEvents = new EventSignals(lstboxFiles);
    // The viewport gets the mouse; a double click opens the map rather than starting an edit.
    auto* list_mumsEvents = new EventSignals(list_mums->viewport(), EventSignals::consume_double_clicks);
    // Enter in the results starts no run; the copy keys copy whole lines.
    auto* list_mumsKeys = new EventSignals(list_mums, EventSignals::consume_copy_and_enter);
    auto* Label8Events = new EventSignals(Label8);
    auto* Label10Events = new EventSignals(Label10);

    connect(btnChoose, &QPushButton::clicked, this, guarded(this, &TForm1::btnChooseClick, btnChoose));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TForm1::Button2Click, Button2));
    connect(Button3, &QPushButton::clicked, this, guarded(this, &TForm1::Button3Click, Button3));
    connect(btnCompute, &QPushButton::clicked, this, guarded(this, &TForm1::btnComputeClick, btnCompute));
    connect(Label8Events, &EventSignals::clicked, this, guarded(this, &TForm1::Label8Click, Label8));
    connect(Label10Events, &EventSignals::clicked, this, guarded(this, &TForm1::Label8Click, Label10));
    connect(lstboxFilesEvents, &EventSignals::keyDown, this, guarded(this, &TForm1::lstboxFilesKeyDown, lstboxFiles));
    connect(edtFileOut, &QLineEdit::textChanged, this, guarded(this, &TForm1::edtFileOutChange, edtFileOut));
    connect(lstboxFilesEvents, &EventSignals::focusLost, this, guarded(this, &TForm1::lstboxFilesExit, lstboxFiles));
    connect(edtFileTree, &QLineEdit::textChanged, this, guarded(this, &TForm1::edtFileTreeChange, edtFileTree));
    connect(Label8Events, &EventSignals::mouseEntered, this, guarded(this, &TForm1::Label8MouseEnter, Label8));
    connect(Label10Events, &EventSignals::mouseEntered, this, guarded(this, &TForm1::Label8MouseEnter, Label10));
    connect(Label8Events, &EventSignals::mouseLeft, this, guarded(this, &TForm1::Label8MouseLeave, Label8));
    connect(Label10Events, &EventSignals::mouseLeft, this, guarded(this, &TForm1::Label8MouseLeave, Label10));
    connect(list_mumsEvents, &EventSignals::doubleClicked, this, guarded(this, &TForm1::list_mumsDblClick, list_mums));
    connect(list_mums, &QWidget::customContextMenuRequested, this,
            guarded(this, &TForm1::list_mumsContextPopup, list_mums));
    connect(list_mumsKeys, &EventSignals::keyDown, this, guarded(this, &TForm1::list_mumsKeyDown, list_mums));
    connect(actCopy, &QAction::triggered, this, guarded(this, &TForm1::actCopyExecute, actCopy));
    connect(actShowMap, &QAction::triggered, this, guarded(this, &TForm1::actShowMapExecute, actShowMap));
    connect(chkBothStrands, &QCheckBox::toggled, this, [this] { dropTreeIfOutdated(); });
    connect(chkRecords, &QCheckBox::toggled, this, [this] { dropTreeIfOutdated(); });
}

TForm1::~TForm1()
{
    // Nothing is left running: the engine is stopped and waited for, the cursor given back.
    if (run_) {
        run_->cancel = true;
        takeRun();
    }
    // QDialog's destructor hides the window, which takes the focus from the
    // list box: its OnExit must not reach a form that is half destroyed.
    for (EventSignals* relay : findChildren<EventSignals*>())
        disconnect(relay, nullptr, this, nullptr);
}

void TForm1::btnChooseClick(QObject*)
{
    startInLastFolder(opdiaFirst);
    if (opdiaFirst->exec() == QDialog::Accepted) {
        edtFileTree->setText(opdiaFirst->selectedFiles().value(0));
        keepFolderOf(opdiaFirst->selectedFiles().value(0));
    }
    applyEnablingRule();
}

void TForm1::Button2Click(QObject*)
{
    startInLastFolder(opdiaAllFiles);
    if (opdiaAllFiles->exec() == QDialog::Accepted) {
        lstboxFiles->addItems(opdiaAllFiles->selectedFiles());
        keepFolderOf(opdiaAllFiles->selectedFiles().value(0));
    }
    applyEnablingRule();
}

void TForm1::Button3Click(QObject*)
{
    startInLastFolder(SaveDialog1);
    if (SaveDialog1->exec() == QDialog::Accepted) {
        edtFileOut->setText(SaveDialog1->selectedFiles().value(0));
        keepFolderOf(SaveDialog1->selectedFiles().value(0));
    }
    applyEnablingRule();
}

void TForm1::startInLastFolder(QFileDialog* dialog)
{
    QString folder = lastFolder_;
    if (folder.isEmpty() && !edtFileTree->text().trimmed().isEmpty())
        folder = QFileInfo(edtFileTree->text()).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
}

void TForm1::keepFolderOf(const QString& chosen)
{
    if (!chosen.isEmpty())
        lastFolder_ = QFileInfo(chosen).absolutePath();
}

void TForm1::btnComputeClick(QObject*)
{
    // During a run the button is "cancel".
    if (run_) {
        run_->cancel = true;
        setStatus(QStringLiteral("cancelling..."));
        return;
    }

    // The copies are made before the hourglass shows; the run owns them.
    auto run = std::make_unique<ComputeRun>();
    run->serial = ++runs_;
    const int further = lstboxFiles->count();
    run->texts.reserve(size_t(further) + 1);
    run->texts.push_back(edtFileTree->text().toLocal8Bit());
    run->names.append(QFileInfo(edtFileTree->text()).fileName());
    run->given.append(edtFileTree->text());
    for (int i = 0; i < further; ++i) {
        run->texts.push_back(lstboxFiles->item(i)->text().toLocal8Bit());
        run->names.append(QFileInfo(lstboxFiles->item(i)->text()).fileName());
        run->given.append(lstboxFiles->item(i)->text());
    }
    for (const QByteArray& text : run->texts)
        run->paths.push_back(text.constData());
    run->result_file = edtFileOut->text();
    run->result_path = run->result_file.toLocal8Bit();

    run->saved_cursor = screen_cursor();
    set_screen_cursor(Qt::WaitCursor);

    // displayText() keeps the mask's blanks, which text() drops: "1 5  " must read as 1, not 15.
    run->min_lenght = int32_t(std::atol(edt_minlenght->displayText().toLocal8Bit().constData()));
    run->options.both_strands = chkBothStrands->isChecked();
    run->options.records = chkRecords->isChecked();
    run->options.min_sequences = spnMinSequences->value();  // 0, or more than the files: all
    run->options.cancel = &run->cancel;
    run->options.progress = report_progress;
    run->options.warning = keep_warning;
    run->options.progress_context = run.get();
    run->tree = std::exchange(tree_, {});
    run->tree.reused = false;  // until the engine takes its tree from here
    run->started = std::chrono::steady_clock::now();
    run->post_progress = [this, serial = run->serial] {
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                if (run_ && run_->serial == serial)
                    showProgress();
            },
            Qt::QueuedConnection);
    };

    // The parameters stay as they are until the run ends; the results and the map stay usable.
    run->focus = QApplication::focusWidget();
    GroupBox2->setEnabled(false);
    btnCompute->setText(QStringLiteral("cancel"));
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnCompute->setEnabled(true);
    setStatus(QStringLiteral("starting"));

    ComputeRun* running = run.get();
    run_ = std::move(run);
    progressTimer_->start();
    try {
        running->worker = std::thread([this, running, compute = engine, index = indexer] {
            work(*running, compute, index);
            QMetaObject::invokeMethod(this, [this, serial = running->serial] { runEnded(serial); },
                                      Qt::QueuedConnection);
        });
    } catch (...) {
        tree_ = std::exchange(takeRun()->tree, {});  // no thread: as if the click had not been
        throw;
    }
}

std::unique_ptr<ComputeRun> TForm1::takeRun()
{
    std::unique_ptr<ComputeRun> run = std::move(run_);
    progressTimer_->stop();
    if (run->worker.joinable())
        run->worker.join();
    GroupBox2->setEnabled(true);
    btnCompute->setText(QStringLiteral("compute"));
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    if (run->focus && run->focus->isEnabled())
        run->focus->setFocus();
    set_screen_cursor(run->saved_cursor);
    applyEnablingRule();
    return run;
}

void TForm1::showProgress()
{
    if (!run_ || run_->cancel)
        return;
    QString text;
    {
        const std::lock_guard<std::mutex> hold(run_->stage_lock);
        if (run_->stage.isEmpty())
            return;  // "starting" until the first stage
        text = run_->stage;
        if (run_->stage_share)
            text += QStringLiteral("  %1%").arg(int(run_->stage_share->load() * 100));
    }
    const auto elapsed =
        long(std::chrono::duration<double>(std::chrono::steady_clock::now() - run_->started).count());
    text += QStringLiteral("  %1:%2").arg(elapsed / 60).arg(elapsed % 60, 2, 10, QLatin1Char('0'));
    if (text != lblStatus->toolTip())
        setStatus(text);
}

void TForm1::runEnded(unsigned serial)
{
    // A run already ended here (the window was closed) has nothing left to do.
    if (!run_ || run_->serial != serial)
        return;
    // Declared before the run, so that it acts once the run and what it replaced are freed, at every end.
    struct memory_back {
        ~memory_back() { kavo::map::give_memory_back(); }
    } const give_back;
    const std::unique_ptr<ComputeRun> run = takeRun();
    // Whatever the run's end, the engine left the tree only when it is fit to keep.
    tree_ = std::exchange(run->tree, {});
    try {
        if (run->failure)
            std::rethrow_exception(run->failure);
        if (run->load_failure)
            std::rethrow_exception(run->load_failure);
        showResult(*run);
    } catch (const kavo_failure& failure) {
        if (failure.kind == kavo_failure_kind::cancelled) {
            // The user's own choice: no message box. Once written, the new file stays.
            setStatus(run->written ? QStringLiteral("The run was cancelled; its result file was written: %1")
                                         .arg(result_file::quoted(QFileInfo(run->result_file).fileName()))
                                   : QString::fromLocal8Bit(failure.what()).trimmed());
            return;
        }
        setStatus(QString());
        show_current_exception();
    } catch (...) {
        setStatus(QString());
        show_current_exception();
    }
}

void TForm1::showResult(ComputeRun& run)
{
    showTable(run);
    keepMap(run);
    const QString mums = (run.mums == 1 ? QStringLiteral("1 MUM") : QStringLiteral("%1 MUMs").arg(grouped(run.mums)))
                         + (tree_.reused ? QStringLiteral(" (tree reused)") : QString());
    QString status = mapTable_ ? mums + (run.mums == 1 ? QStringLiteral("; double-click the results for its map")
                                                       : QStringLiteral("; double-click the results for their map"))
                               : mums + QStringLiteral("; no map: not enough memory");
    QStringList names;
    for (const QString& path : std::as_const(run.empty_inputs))
        names.append(result_file::quoted(QFileInfo(path).fileName()));
    if (!names.isEmpty())
        status = QStringLiteral("Warning: %1 %2 no nucleotide; %3")
                     .arg(names.join(QStringLiteral(", ")), names.size() == 1 ? "holds" : "hold", mums);
    else if (!run.warnings.isEmpty())
        status = QStringLiteral("Warning: %1; %2").arg(run.warnings.join(QStringLiteral("; ")), mums);
    setStatus(status);
    // The run counts as done; what it could not do is said after.
    if (!run.memory_message.isEmpty())
        show_error(run.memory_message);
    QStringList quoted_paths;
    for (const QString& path : std::as_const(run.empty_inputs))
        quoted_paths.append(result_file::quoted(path));
    if (!run.empty_inputs.isEmpty())
        show_warning(QStringLiteral("%1 no nucleotide, so no MUM can be found in %2:\n%3\nCheck that %4 FASTA: a "
                                    "header line, then lines of sequence.")
                         .arg(run.empty_inputs.size() == 1 ? QStringLiteral("This file holds")
                                                           : QStringLiteral("These files hold"),
                              run.empty_inputs.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                              quoted_paths.join('\n'),
                              run.empty_inputs.size() == 1 ? QStringLiteral("it is the file meant, in")
                                                           : QStringLiteral("they are the files meant, in")));
}

void TForm1::showTable(ComputeRun& run)
{
    // The earlier run's rows and selection go with the new model.
    auto* model = new ResultModel(std::move(run.result), std::move(run.index), run.titles, this);
    QItemSelectionModel* earlier_selection = list_mums->selectionModel();
    list_mums->setModel(model);
    delete earlier_selection;
    delete std::exchange(results_, model);
    // Each column as wide as its title and the widest text of its first and last rows.
    QHeaderView* header = list_mums->horizontalHeader();
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_mums) + 8;
    for (int column = 0; column < model->columnCount(); ++column)
        header->resizeSection(column, std::max(header->sectionSizeHint(column),
                                               list_mums->fontMetrics().horizontalAdvance(model->widestText(column))
                                                   + margin));
}

void TForm1::keepMap(ComputeRun& run)
{
    mapTable_ = std::move(run.map_table);
    mapData_ = std::move(run.map_data);
    mapResultPath_ = run.result_file;
    actShowMap->setEnabled(mapTable_ != nullptr);
    if (!FormMap)
        return;
    if (mapTable_) {
        FormMap->setMap(mapTable_, std::move(*mapData_), mapResultPath_);
        mapData_.reset();
    } else {
        // The map of an earlier result would not match the results shown.
        FormMap->setTable(nullptr, mapResultPath_);
        FormMap->hide();
    }
}

void TForm1::setStatus(const QString& text)
{
    lblStatus->setText(lblStatus->fontMetrics().elidedText(text, Qt::ElideMiddle, lblStatus->width()));
    lblStatus->setToolTip(text);
}

void TForm1::showMap()
{
    if (!mapTable_)
        return;
    if (!FormMap)
        FormMap = new TFormMap(this);
    if (mapData_) {  // the first time since the run: its data, made beside the run
        FormMap->setMap(mapTable_, std::move(*mapData_), mapResultPath_);
        mapData_.reset();
    }
    FormMap->show();
    FormMap->raise();
    FormMap->activateWindow();
}

void TForm1::list_mumsDblClick(QObject*)
{
    showMap();
}

void TForm1::list_mumsContextPopup(QObject*, const QPoint& MousePos)
{
    // Copy, and the map below it; the form's own actions: they outlive the menu.
    QMenu menu;
    actCopy->setEnabled(list_mums->selectionModel() && list_mums->selectionModel()->hasSelection());
    menu.addAction(actCopy);
    menu.addSeparator();
    menu.addAction(actShowMap);
    menu.exec(list_mums->viewport()->mapToGlobal(MousePos));
}

void TForm1::list_mumsKeyDown(QObject*, int Key, Qt::KeyboardModifiers Shift)
{
    const QKeySequence pressed(QKeyCombination(Shift & ~Qt::KeypadModifier, Qt::Key(Key)));
    if (QKeySequence::keyBindings(QKeySequence::Copy).contains(pressed))
        actCopyExecute(list_mums);
}

void TForm1::actCopyExecute(QObject*)
{
    // The rows selected, top to bottom, as the file's lines.
    if (!results_ || !list_mums->selectionModel())
        return;
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : list_mums->selectionModel()->selection())
        spans.emplace_back(range.top(), range.bottom());
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end());
    QByteArray text;
    int next = 0;  // the first row not yet copied: ranges of one row's cells overlap
    for (const auto& [top, bottom] : spans) {
        if (bottom >= std::max(top, next))
            text += results_->lines(std::max(top, next), bottom);
        next = std::max(next, bottom + 1);
    }
    QApplication::clipboard()->setText(QString::fromLocal8Bit(text));
}

void TForm1::actShowMapExecute(QObject*)
{
    showMap();
}

void TForm1::Label8Click(QObject* Sender)
{
    // Each link opens the address it shows.
    if (const auto* link = qobject_cast<QLabel*>(Sender))
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + link->text()));
}

void TForm1::lstboxFilesKeyDown(QObject*, int Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Delete)
        qDeleteAll(lstboxFiles->selectedItems());
    applyEnablingRule();
}

void TForm1::edtFileOutChange(QObject*)
{
    applyEnablingRule();
}

void TForm1::lstboxFilesExit(QObject*)
{
    applyEnablingRule();
}

void TForm1::edtFileTreeChange(QObject*)
{
    dropTreeIfOutdated();
    applyEnablingRule();
}

void TForm1::dropTreeIfOutdated()
{
    // Another reference or switch is another tree: the kept one's memory goes back now, not at the next run.
    if (tree_.index
        && (tree_.source.both_strands != chkBothStrands->isChecked() || tree_.source.records != chkRecords->isChecked()
            || tree_.source.canonical_path != canonical_path(edtFileTree->text().toLocal8Bit().constData())))
        tree_.drop();
}

void TForm1::Label8MouseEnter(QObject*)
{
    set_screen_cursor(Qt::PointingHandCursor);
}

void TForm1::Label8MouseLeave(QObject*)
{
    set_screen_cursor(std::nullopt);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // This dialog is the main window: Escape must not close it. During a run it cancels.
    if (event->matches(QKeySequence::Cancel)) {
        if (run_) {
            try {
                btnComputeClick(btnCompute);
            } catch (...) {
                show_current_exception();
            }
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing during a run cancels it and waits for the engine (about a second at most).
    if (run_) {
        run_->cancel = true;
        takeRun();
        setStatus(QStringLiteral("The run was cancelled"));
    }
    tree_ = {};  // its memory goes back with the window
    if (FormMap)
        FormMap->close();
    QDialog::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layOut();
    setStatus(lblStatus->toolTip());  // elided anew for its width
}

void TForm1::layOut()
{
    // Never smaller than designed (the least size the form takes).
    const QSize designed = minimumSize();
    const int wider = std::max(0, width() - designed.width());
    const int taller = std::max(0, height() - designed.height());
    // The list of further files takes a quarter of the height gained, the results the rest.
    const int list_taller = taller / 4;
    const int results_taller = taller - list_taller;
    for (const auto& [control, place] : designed_) {
        int dx = 0, dy = 0, dw = 0, dh = 0;  // moved right and down, made wider and taller
        if (control == GroupBox2) {
            dw = wider;
            dh = list_taller;
        } else if (control == GroupBox1) {
            dw = wider;
            dy = list_taller;
            dh = results_taller;
        } else if (control == GroupBox3) {
            dw = wider;
            dy = taller;
        } else if (control == btnChoose || control == Button2 || control == btnCompute) {
            dx = wider;
        } else if (control == Button3) {
            dx = wider;
            dy = list_taller;
        } else if (control == edtFileTree || control == lblStatus) {
            dw = wider;
        } else if (control == edtFileOut) {
            dw = wider;
            dy = list_taller;
        } else if (control == lstboxFiles) {
            dw = wider;
            dh = list_taller;
        } else if (control == list_mums) {
            dw = wider;
            dh = results_taller;
        } else if (control == Label3 || control == Label9 || control == edt_minlenght || control == chkBothStrands
                   || control == chkRecords) {
            dy = list_taller;
        }
        control->setGeometry(place.adjusted(dx, dy, dx + dw, dy + dh));
    }
}

void TForm1::applyEnablingRule()
{
    if (run_)
        return;  // "cancel" stays available whatever the fields hold
    // A text of blanks counts as present; the minimum length plays no part.
    btnCompute->setEnabled(!edtFileTree->text().isEmpty() && lstboxFiles->count() > 0
                           && !edtFileOut->text().isEmpty());
}
