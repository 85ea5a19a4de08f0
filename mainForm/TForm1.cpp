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
#include "TFormMap.h"
#include "map_data.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTextDocument>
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
                                   const char* result_path, const mum_run_options& options, KeptTree& tree) {
    // A bad file fails within a second, before the tree of a large reference is built.
    check_inputs(file_count, paths);
    check_result_path(result_path);
    // The result file must not replace one of the sequences it is made from.
    std::vector<mum_file_role> inputs;
    for (int j = 0; j < file_count; ++j)
        inputs.push_back({paths[j], j == 0 ? "the reference" : "the further file"});
    const mum_file_role output{result_path, "the result file"};
    check_output_paths(file_count, inputs.data(), 1, &output);
    mum_table table = find_mums_keeping_tree(file_count, paths, min_lenght, options, tree);
    // A cancel that comes once the MUMs are found still keeps the earlier result file.
    if (options.cancel && options.cancel->load())
        throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
    result_file::write_table(table, result_path, options);
    return table;
};

TForm1::Preview TForm1::preview = [](const QString& result_path, const std::atomic<bool>& cancel,
                                     const std::function<void(double share)>& progress) {
    return result_file::read_preview(result_path, previewLines, cancel, progress);
};

qsizetype TForm1::previewLines = 100'000;
uint64_t TForm1::memoryLimit = 0;

// One computation on its worker thread. The interface thread owns it; the
// worker fills the table, the preview and the map's data, or a failure, and
// then posts the end of the run.
struct ComputeRun {
    unsigned serial = 0;
    std::vector<QByteArray> texts;  // the paths, reference first
    std::vector<const char*> paths;
    QByteArray result_path;
    QString result_file;
    QStringList names;  // the files' names, for the progress reports
    int32_t min_lenght = 0;
    mum_run_options options;
    KeptTree tree;  // the form's, taken for the run and given back at its end
    QFont memo_font;  // the memo's, for the preview
    std::atomic<bool> cancel{false};
    std::function<void(const QString& text)> say;  // a stage in words, to the status line
    std::function<void(const mum_progress_report& report)> report;
    std::chrono::steady_clock::time_point started;

    mum_table table;             // as the engine returns it, until the map's data take it
    std::exception_ptr failure;  // before the result file was written: nothing changed
    bool written = false;        // the engine returned: the result file is the new one
    size_t mums = 0;
    QStringList empty_inputs;
    std::mutex warnings_lock;  // the engine may warn from its scanning threads
    QStringList warnings;      // the run's warnings in words, in the order they came
    std::exception_ptr load_failure;              // reading the preview back, or a cancel meanwhile
    std::unique_ptr<QTextDocument> preview;       // on the interface thread once made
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
QString progress_text(const mum_progress_report& report, const QStringList& names)
{
    std::vector<QByteArray> texts;
    std::vector<const char*> paths;
    for (const QString& name : names)
        texts.push_back(name.toUtf8());
    for (const QByteArray& text : texts)
        paths.push_back(text.constData());
    return QString::fromStdString(mum_progress_text(report, int(paths.size()), paths.data()));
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
    static_cast<ComputeRun*>(context)->report(report);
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
    run.say(QStringLiteral("preparing the map"));
    const kavo::map::map_settings settings = settings_of_run(run.min_lenght, run.options.both_strands);
    auto kept = std::make_shared<const mum_table>(std::move(run.table));
    try {
        run.map_data = std::make_unique<kavo::map::map_data>(kavo::map::make_map_data(*kept, settings, &run.cancel));
    } catch (const std::bad_alloc&) {
        run.memory_message = result_file::map_memory_message(*kept, result_file::memory_available(), run.result_file);
        return;  // the table goes with `kept`
    }
    run.map_table = std::move(kept);
}

// Everything after the engine: the preview read back and the map's data, each
// stopped by a cancel. The result file is complete by now.
void load_result(ComputeRun& run, const TForm1::Preview& preview)
{
    try {
        throw_if_cancelled(run);
        run.say(QStringLiteral("loading the results"));
        std::unique_ptr<QTextDocument> document = preview(run.result_file, run.cancel, [&run](double share) {
            run.say(QStringLiteral("loading the results  %1%").arg(int(share * 100)));
        });
        // In the memo's font from the start: the memo need not lay it out twice.
        document->setDefaultFont(run.memo_font);
        // Made here, shown there: the document goes to the interface thread now.
        document->moveToThread(QCoreApplication::instance()->thread());
        run.preview = std::move(document);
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
void work(ComputeRun& run, const TForm1::Engine& compute, const TForm1::Preview& preview)
{
    try {
        run.table = compute(int(run.paths.size()), run.paths.data(), run.min_lenght, run.result_path.constData(),
                            run.options, run.tree);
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
    load_result(run, preview);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QDialog(parent)
{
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

    // A fixed-size dialog frame with a close box only, at its designed place.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    move(396, 268);
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    fit_font_to_design(this, {Label1, Label2, Label3, Label4, Label6, Label9});
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10})
        label->adjustSize();  // the designed labels size themselves to their text
    lblMinSequences->adjustSize();
    lblSequences->adjustSize();
    list_mums->setContextMenuPolicy(Qt::CustomContextMenu);
    actShowMap = new QAction(QStringLiteral("Show the MUM map"), this);
    actShowMap->setObjectName(QStringLiteral("actShowMap"));
    actShowMap->setEnabled(false);  // until a run has succeeded

    auto* lstboxFilesEvents = new EventSignals(lstboxFiles);
    // The viewport gets the mouse; a double click opens the map rather than selecting a word.
    auto* list_mumsEvents = new EventSignals(list_mums->viewport(), EventSignals::consume_double_clicks);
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
    connect(list_mums, &QPlainTextEdit::customContextMenuRequested, this,
            guarded(this, &TForm1::list_mumsContextPopup, list_mums));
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
    if (opdiaFirst->exec() == QDialog::Accepted)
        edtFileTree->setText(opdiaFirst->selectedFiles().value(0));
    applyEnablingRule();
}

void TForm1::Button2Click(QObject*)
{
    if (opdiaAllFiles->exec() == QDialog::Accepted)
        lstboxFiles->addItems(opdiaAllFiles->selectedFiles());
    applyEnablingRule();
}

void TForm1::Button3Click(QObject*)
{
    if (SaveDialog1->exec() == QDialog::Accepted)
        edtFileOut->setText(SaveDialog1->selectedFiles().value(0));
    applyEnablingRule();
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
    for (int i = 0; i < further; ++i) {
        run->texts.push_back(lstboxFiles->item(i)->text().toLocal8Bit());
        run->names.append(QFileInfo(lstboxFiles->item(i)->text()).fileName());
    }
    for (const QByteArray& text : run->texts)
        run->paths.push_back(text.constData());
    run->result_file = edtFileOut->text();
    run->result_path = run->result_file.toLocal8Bit();
    run->memo_font = list_mums->font();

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
    run->say = [this, serial = run->serial, started = run->started](const QString& text) {
        const auto elapsed = long(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        const QString shown =
            text + QStringLiteral("  %1:%2").arg(elapsed / 60).arg(elapsed % 60, 2, 10, QLatin1Char('0'));
        QMetaObject::invokeMethod(this, [this, serial, shown] { progress(serial, shown); }, Qt::QueuedConnection);
    };
    run->report = [say = run->say, names = run->names](const mum_progress_report& report) {
        say(progress_text(report, names));
    };

    // The parameters stay as they are until the run ends; the memo and the map stay usable.
    run->focus = QApplication::focusWidget();
    GroupBox2->setEnabled(false);
    btnCompute->setText(QStringLiteral("cancel"));
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnCompute->setEnabled(true);
    setStatus(QStringLiteral("starting"));

    ComputeRun* running = run.get();
    run_ = std::move(run);
    try {
        running->worker = std::thread([this, running, compute = engine, load = preview] {
            work(*running, compute, load);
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

void TForm1::progress(unsigned serial, const QString& text)
{
    if (run_ && run_->serial == serial && !run_->cancel)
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
                                         .arg(QFileInfo(run->result_file).fileName())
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
    showPreview(std::move(run.preview));
    keepMap(run);
    const QString mums = (run.mums == 1 ? QStringLiteral("1 MUM") : QStringLiteral("%1 MUMs").arg(grouped(run.mums)))
                         + (tree_.reused ? QStringLiteral(" (tree reused)") : QString());
    QString status = mapTable_ ? mums + (run.mums == 1 ? QStringLiteral("; double-click the results for its map")
                                                       : QStringLiteral("; double-click the results for their map"))
                               : mums + QStringLiteral("; no map: not enough memory");
    QStringList names;
    for (const QString& path : std::as_const(run.empty_inputs))
        names.append(QFileInfo(path).fileName());
    if (!names.isEmpty())
        status = QStringLiteral("Warning: %1 %2 no nucleotide; %3")
                     .arg(names.join(QStringLiteral(", ")), names.size() == 1 ? "holds" : "hold", mums);
    else if (!run.warnings.isEmpty())
        status = QStringLiteral("Warning: %1; %2").arg(run.warnings.join(QStringLiteral("; ")), mums);
    setStatus(status);
    // The run counts as done; what it could not do is said after.
    if (!run.memory_message.isEmpty())
        show_error(run.memory_message);
    if (!run.empty_inputs.isEmpty())
        show_warning(QStringLiteral("%1 no nucleotide, so no MUM can be found in %2:\n%3\nCheck that %4 FASTA: a "
                                    "header line, then lines of sequence.")
                         .arg(run.empty_inputs.size() == 1 ? QStringLiteral("This file holds")
                                                           : QStringLiteral("These files hold"),
                              run.empty_inputs.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                              run.empty_inputs.join('\n'),
                              run.empty_inputs.size() == 1 ? QStringLiteral("it is the file meant, in")
                                                           : QStringLiteral("they are the files meant, in")));
}

void TForm1::showPreview(std::unique_ptr<QTextDocument> document)
{
    // The document was made on the worker; the memo takes it whole. The memo
    // deletes its own first document itself; a preview before is deleted here.
    QTextDocument* shown = list_mums->document();
    const bool earlier_preview = shown->parent() == list_mums;
    document->setParent(list_mums);
    list_mums->setDocument(document.release());
    if (earlier_preview)
        delete shown;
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
    // The memo's own menu, and the map below it.
    const std::unique_ptr<QMenu> menu(list_mums->createStandardContextMenu(MousePos));
    menu->addSeparator();
    menu->addAction(actShowMap);  // the form's own: it outlives the menu
    menu->exec(list_mums->viewport()->mapToGlobal(MousePos));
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

void TForm1::applyEnablingRule()
{
    if (run_)
        return;  // "cancel" stays available whatever the fields hold
    // A text of blanks counts as present; the minimum length plays no part.
    btnCompute->setEnabled(!edtFileTree->text().isEmpty() && lstboxFiles->count() > 0
                           && !edtFileOut->text().isEmpty());
}
