// The main window: the reference file, the further files, the result file and
// the minimum MUM length go in; "compute" runs the engine off the interface
// thread, writes the result file, indexes its lines for the results table and
// makes the map's data, all off the interface thread; the map of that run
// opens from the table. The window opens at its designed size and grows from
// there. One instance, Form1, made by the application entry.
#pragma once

#include "KeptTree.h"
#include "Kavo.h"
#include "ResultFile.h"

#include <QDialog>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavo::map {
struct map_data;
}

class QAction;
class QCheckBox;
class QCloseEvent;
class QFile;
class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QResizeEvent;
class QSpinBox;
class QTableView;
class QTimer;
class ResultModel;
class TFormMap;
struct ComputeRun;

class TForm1 : public QDialog {
    Q_OBJECT

public:
    // The components, built from TForm1.ui (the dialogs in code); the form owns them all.
    QGroupBox* GroupBox1;
    QTableView* list_mums;  // the result file's lines, read as they are shown (ResultModel)
    QPushButton* btnCompute;
    QGroupBox* GroupBox2;
    QFileDialog* opdiaFirst;
    QPushButton* btnChoose;
    QLineEdit* edtFileTree;
    QPushButton* Button2;
    QListWidget* lstboxFiles;
    QPushButton* Button3;
    QLineEdit* edtFileOut;
    QFileDialog* SaveDialog1;
    QFileDialog* opdiaAllFiles;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QGroupBox* GroupBox3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* edt_minlenght;
    QLabel* Label10;
    // Beside the designed controls: the run's switches, its progress, the map's window.
    QCheckBox* chkBothStrands;
    QCheckBox* chkRecords;
    // "in at least [K] sequences": K from 1, or 0 shown as "all".
    QLabel* lblMinSequences;
    QSpinBox* spnMinSequences;
    QLabel* lblSequences;
    QLabel* lblStatus;
    QAction* actCopy;             // in the table's context menu: the rows selected as the file's lines
    QAction* actShowMap;          // in the table's context menu
    TFormMap* FormMap = nullptr;  // made when the map is first opened

public slots:
    // What escapes a handler is shown by the application's error display
    // (ErrorDisplay.h) and the window stays usable.
    void btnChooseClick(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void btnComputeClick(QObject* Sender);
    void Label8Click(QObject* Sender);
    void lstboxFilesKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void edtFileOutChange(QObject* Sender);
    void lstboxFilesExit(QObject* Sender);
    void edtFileTreeChange(QObject* Sender);
    void Label8MouseEnter(QObject* Sender);
    void Label8MouseLeave(QObject* Sender);
    void list_mumsDblClick(QObject* Sender);
    void list_mumsContextPopup(QObject* Sender, const QPoint& MousePos);
    void list_mumsKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void actCopyExecute(QObject* Sender);
    void actShowMapExecute(QObject* Sender);

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // What "compute" runs off the interface thread, with the file count, the
    // paths (reference first), the minimum length, the result path, the
    // run's options (the two switches, the sequences that must hold a MUM,
    // progress reports, the cancel flag), the reference's tree the window
    // keeps between runs, the run's own until it ends, and where the share of
    // the result file written goes: find_mums_keeping_tree, then the table
    // written to the result file unless the run was cancelled meanwhile; a
    // cancel while writing keeps the earlier file. Returns the MUMs, for the
    // map. Replaced by the tests to record the call. It may throw; the
    // strings live for the call only.
    using Engine = std::function<mum_table(int file_count, const char* const* paths, int32_t min_lenght,
                                           const char* result_path, const mum_run_options& options, KeptTree& tree,
                                           const std::function<void(double share)>& written)>;
    static Engine engine;

    // What indexes the result file for the table, off the interface thread,
    // once the engine has returned: result_file::index_lines. Replaced by the
    // tests to hold it.
    using Indexer = std::function<result_file::line_index(QFile& file, const std::atomic<bool>& cancel,
                                                          std::atomic<double>* done)>;
    static Indexer indexer;
    // The memory the table of MUMs, the map's data and the kept tree may take,
    // in bytes; 0 for what the system has available when the run has found the MUMs.
    static uint64_t memoryLimit;

    bool running() const { return run_ != nullptr; }
    // The reference's tree kept for the next run; null when none is (and during a run, which holds it).
    const mum_index* keptTree() const { return tree_.index ? &*tree_.index : nullptr; }
    // The map of the run shown in the table, in its window; nothing before a run has succeeded.
    void showMap();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyEnablingRule();
    void setStatus(const QString& text);
    // The run's stage as last said, its share and the time since the start, on the status line.
    void showProgress();
    void runEnded(unsigned serial);
    // What a run that found its MUMs shows: the table, the map, the count, the warnings.
    void showResult(ComputeRun& run);
    void showTable(ComputeRun& run);
    // The controls placed for the form's size: as designed, the growth going
    // to the list of further files and the results.
    void layOut();
    // A file dialog starts in the folder of the last file chosen, at first the reference's.
    void startInLastFolder(QFileDialog* dialog);
    void keepFolderOf(const QString& chosen);
    void keepMap(ComputeRun& run);
    // Gives the kept tree back once the reference or a switch no longer is what it was built from.
    void dropTreeIfOutdated();
    // Ends the run on this thread: the controls as they were before it.
    std::unique_ptr<ComputeRun> takeRun();

    std::unique_ptr<ComputeRun> run_;
    unsigned runs_ = 0;
    QTimer* progressTimer_;  // shows the time and the shares read while a stage goes on
    ResultModel* results_ = nullptr;
    std::vector<std::pair<QWidget*, QRect>> designed_;  // each control's place at the designed size
    QString lastFolder_;
    KeptTree tree_;
    std::shared_ptr<const mum_table> mapTable_;
    std::unique_ptr<kavo::map::map_data> mapData_;  // made with the table; the map's window takes it
    QString mapResultPath_;
};

extern TForm1* Form1;
