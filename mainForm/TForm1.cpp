#include "TForm1.h"

#include "ErrorDisplay.h"
#include "EventSignals.h"
#include "Kavo.h"
// The generated setup code names its parameter Form1, as the global window is named.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_TForm1.h"
#pragma GCC diagnostic pop

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

TForm1* Form1 = nullptr;

TForm1::Engine TForm1::engine = [](int file_count, const char* const* paths, int32_t min_lenght,
                                   const char* result_path) {
    compute_mums(file_count, paths, min_lenght, result_path);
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
    return dialog;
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

// A slot that runs `handler` for `sender` and hands whatever escapes it to the
// application's error display, as an event loop would. Qt's own code is built
// without exceptions, so none may unwind through it: it would skip Qt's clean-up.
template <class... Args>
auto guarded(TForm1* form, void (TForm1::*handler)(QObject*, Args...), QObject* sender)
{
    return [form, handler, sender](Args... args) {
        try {
            (form->*handler)(sender, args...);
        } catch (...) {
            show_current_exception();
        }
    };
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

    // A fixed-size dialog frame with a close box only, at its designed place.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    move(396, 268);
    btnCompute->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    fit_font_to_design(this, {Label1, Label2, Label3, Label4, Label6, Label9});
    for (QLabel* label : findChildren<QLabel*>())
        label->adjustSize();  // labels size themselves to their text

    auto* lstboxFilesEvents = new EventSignals(lstboxFiles);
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
}

TForm1::~TForm1()
{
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
    // The copies are made before the hourglass shows; they are freed on every way out.
    const int further = lstboxFiles->count();
    std::vector<QByteArray> texts;
    texts.reserve(further + 1);
    texts.push_back(edtFileTree->text().toLocal8Bit());
    for (int i = 0; i < further; ++i)
        texts.push_back(lstboxFiles->item(i)->text().toLocal8Bit());
    std::vector<const char*> paths;
    for (const QByteArray& text : texts)
        paths.push_back(text.constData());
    const QByteArray result_path = edtFileOut->text().toLocal8Bit();

    const std::optional<Qt::CursorShape> saved_cursor = screen_cursor();
    set_screen_cursor(Qt::WaitCursor);
    const auto restore_cursor = qScopeGuard([saved_cursor] { set_screen_cursor(saved_cursor); });

    // displayText() keeps the mask's blanks, which text() drops: "1 5  " must read as 1, not 15.
    const int32_t min_lenght = int32_t(std::atol(edt_minlenght->displayText().toLocal8Bit().constData()));
    engine(further + 1, paths.data(), min_lenght, result_path.constData());
    list_mums->setPlainText(read_result_file(edtFileOut->text()));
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
    // This dialog is the main window: Escape must not close it.
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::applyEnablingRule()
{
    // A text of blanks counts as present; the minimum length plays no part.
    btnCompute->setEnabled(!edtFileTree->text().isEmpty() && lstboxFiles->count() > 0
                           && !edtFileOut->text().isEmpty());
}
