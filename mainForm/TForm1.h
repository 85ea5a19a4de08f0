// The main window: the reference file, the further files, the result file and
// the minimum MUM length go in; "compute" runs the engine and the memo shows
// the result file. One instance, Form1, made by the application entry.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TForm1 : public QDialog {
    Q_OBJECT

public:
    // The components, built from TForm1.ui (the dialogs in code); the form owns them all.
    QGroupBox* GroupBox1;
    QPlainTextEdit* list_mums;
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

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // What "compute" calls with the file count, the paths (reference first),
    // the minimum length and the result path: compute_mums unless replaced
    // (the tests record the call). It may throw; the strings live for the call only.
    using Engine = std::function<void(int file_count, const char* const* paths, int32_t min_lenght,
                                      const char* result_path)>;
    static Engine engine;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyEnablingRule();
};

extern TForm1* Form1;
