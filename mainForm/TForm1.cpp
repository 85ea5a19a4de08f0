#include "TForm1.h"

#include "ErrorDisplay.h"
#include "EventSignals.h"
#include "Kavo.h"
// The generated setup code names its parameter Form1, as the global window is named.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_TForm1.h"
#pragma GCC diagnostic pop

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
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

TForm1* Form1 = nullptr;

TForm1::Engine TForm1::engine = [](int file_count, const char* const* paths, int32_t min_lenght,
                                   const char* result_path, const mum_run_options& options) {
    // A bad file fails within a second, before the tree of a large reference is built.
    check_inputs(file_count, paths);
    check_result_path(result_path);
    mum_table table = find_mums(file_count, paths, min_lenght, options);
    // A cancel that comes once the MUMs are found still keeps the earlier result file.
    if (options.cancel && options.cancel->load())
        throw kavo_failure(kavo_failure_kind::cancelled, "The run was cancelled\n");
    write_mum_table(table, result_path);
    return table;
};

// One computation on its worker thread. The interface thread owns it; the
// worker fills table or failure and then posts the end of the run.
struct ComputeRun {
    unsigned serial = 0;
    std::vector<QByteArray> texts;  // the paths, reference first
    std::vector<const char*> paths;
    QByteArray result_path;
    QString result_file;
    QStringList names;  // the files' names, for the progress reports
    int32_t min_lenght = 0;
    mum_run_options options;
    std::atomic<bool> cancel{false};
    std::function<void(const mum_progress_report& report)> report;
    std::chrono::steady_clock::time_point started;

    mum_table table;
    std::exception_ptr failure;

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

// The engine's stage reports as the window shows them, with the shares done
// and the time since the run began.
QString progress_text(const mum_progress_report& report, const QStringList& names, double seconds)
{
    std::vector<QByteArray> texts;
    std::vector<const char*> paths;
    for (const QString& name : names)
        texts.push_back(name.toUtf8());
    for (const QByteArray& text : texts)
        paths.push_back(text.constData());
    const QString text = QString::fromStdString(mum_progress_text(report, int(paths.size()), paths.data()));
    const auto elapsed = long(seconds);
    return text + QStringLiteral("  %1:%2").arg(elapsed / 60).arg(elapsed % 60, 2, 10, QLatin1Char('0'));
}

// Called by the engine on its threads: the text goes to the interface thread.
void report_progress(const mum_progress_report& report, void* context)
{
    static_cast<ComputeRun*>(context)->report(report);
}

QString read_result_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toLocal8Bit().toStdString());
    return QString::fromLocal8Bit(file.readAll());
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

    run->saved_cursor = screen_cursor();
    set_screen_cursor(Qt::WaitCursor);

    // displayText() keeps the mask's blanks, which text() drops: "1 5  " must read as 1, not 15.
    run->min_lenght = int32_t(std::atol(edt_minlenght->displayText().toLocal8Bit().constData()));
    run->options.both_strands = chkBothStrands->isChecked();
    run->options.records = chkRecords->isChecked();
    run->options.min_sequences = spnMinSequences->value();  // 0, or more than the files: all
    run->options.cancel = &run->cancel;
    run->options.progress = report_progress;
    run->options.progress_context = run.get();
    run->started = std::chrono::steady_clock::now();
    run->report = [this, serial = run->serial, names = run->names,
                   started = run->started](const mum_progress_report& report) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        QMetaObject::invokeMethod(
            this, [this, serial, text = progress_text(report, names, seconds)] { progress(serial, text); },
            Qt::QueuedConnection);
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
        running->worker = std::thread([this, running, compute = engine] {
            try {
                running->table = compute(int(running->paths.size()), running->paths.data(), running->min_lenght,
                                         running->result_path.constData(), running->options);
            } catch (...) {
                running->failure = std::current_exception();
            }
            QMetaObject::invokeMethod(this, [this, serial = running->serial] { runEnded(serial); },
                                      Qt::QueuedConnection);
        });
    } catch (...) {
        takeRun();  // no thread: as if the click had not been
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
    const std::unique_ptr<ComputeRun> run = takeRun();
    try {
        if (run->failure)
            std::rethrow_exception(run->failure);
        list_mums->setPlainText(read_result_file(run->result_file));
        mapTable_ = std::make_shared<const mum_table>(std::move(run->table));
        mapResultPath_ = run->result_file;
        mapMinLength_ = run->min_lenght;
        mapBothStrands_ = run->options.both_strands;
        actShowMap->setEnabled(true);
        setStatus(mapTable_->size() == 1 ? QStringLiteral("1 MUM; double-click the results for its map")
                                         : QStringLiteral("%1 MUMs; double-click the results for their map")
                                               .arg(mapTable_->size()));
        if (FormMap)
            FormMap->setTable(mapTable_, mapResultPath_, settings_of_run(mapMinLength_, mapBothStrands_));
    } catch (const kavo_failure& failure) {
        if (failure.kind == kavo_failure_kind::cancelled) {
            // The user's own choice: no message box.
            setStatus(QString::fromLocal8Bit(failure.what()).trimmed());
            return;
        }
        setStatus(QString());
        show_current_exception();
    } catch (...) {
        setStatus(QString());
        show_current_exception();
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
    FormMap->setTable(mapTable_, mapResultPath_, settings_of_run(mapMinLength_, mapBothStrands_));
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
    applyEnablingRule();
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
