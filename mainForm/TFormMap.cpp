/*
 * Wraps one MumMap in a top-level window and adds what surrounds it: a reset button, picture
 * export and a line of text for the place under the mouse. A run enters through setTable or
 * setMap, which hand it to the map and put the result file's name in the title. From then on the
 * map drives the window by signals: viewChanged decides whether the reset button is enabled,
 * pointed fills the bottom line. Saving goes the other way, reading data, view, size and style
 * from the map at that moment.
 */
#include "TFormMap.h"

#include "ErrorDisplay.h"
#include "MumMap.h"
#include "map_picture.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both texts are offered as filters and svg_filter is compared with the one chosen, so the two
// uses must share the same string.
const QString png_filter = QStringLiteral("PNG picture (*.png)");
const QString svg_filter = QStringLiteral("SVG drawing (*.svg)");

}  // namespace

// Qt::Window gives it a frame of its own although it has a parent, which still deletes it.
TFormMap::TFormMap(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormMap"));
    // The main form narrows its font to its fixed design; this window is free to grow.
    setFont(QApplication::font());
    btnFullView = new QPushButton(QStringLiteral("full view"), this);
    btnFullView->setObjectName(QStringLiteral("btnFullView"));
    btnSavePicture = new QPushButton(QStringLiteral("Save picture..."), this);
    btnSavePicture->setObjectName(QStringLiteral("btnSavePicture"));
    lblHint = new QLabel(QStringLiteral("wheel or drag a rectangle: zoom  \u00b7  Shift+drag or middle button: pan  \u00b7  "
                                        "double click: full view  \u00b7  point at a MUM: where it lies"),
                         this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);  // the window may be narrower than the hint
    MumMap1 = new kavo::map::MumMap(this);
    MumMap1->setObjectName(QStringLiteral("MumMap1"));
    lblPointed = new QLabel(QStringLiteral(" "), this);  // a line high from the start
    lblPointed->setObjectName(QStringLiteral("lblPointed"));
    lblPointed->setTextInteractionFlags(Qt::TextSelectableByMouse);  // to copy a position
    lblPointed->setMinimumWidth(1);  // long texts are cut, not widening the window
    SavePictureDialog = new QFileDialog(this);
    SavePictureDialog->setObjectName(QStringLiteral("SavePictureDialog"));
    SavePictureDialog->setAcceptMode(QFileDialog::AcceptSave);
    SavePictureDialog->setOptions(QFileDialog::DontUseNativeDialog);
    SavePictureDialog->setNameFilters({png_filter, svg_filter});
    // Matches the first filter; filterSelected comes only with a choice, so the starting suffix is
    // set here.
    SavePictureDialog->setDefaultSuffix(QStringLiteral("png"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnFullView);
    buttons->addWidget(btnSavePicture);
    buttons->addWidget(lblHint, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(buttons);
    column->addWidget(MumMap1, 1);
    column->addWidget(lblPointed);
    resize(960, 720);

    connect(btnFullView, &QPushButton::clicked, this, guarded(this, &TFormMap::btnFullViewClick, btnFullView));
    connect(btnSavePicture, &QPushButton::clicked, this,
            guarded(this, &TFormMap::btnSavePictureClick, btnSavePicture));
    // The map's constructor emits viewChanged before this connection exists; setData emits it
    // again with each new table, even if the view is equal, and that sets the button.
    connect(MumMap1, &kavo::map::MumMap::viewChanged, this, guarded(this, &TFormMap::MumMap1ViewChange, MumMap1));
    connect(MumMap1, &kavo::map::MumMap::pointed, lblPointed, [this](const QString& text) {
        // An empty line keeps its height, so that the map does not jump.
        lblPointed->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    });
    // A name typed without an extension takes the one of the chosen kind.
    connect(SavePictureDialog, &QFileDialog::filterSelected, SavePictureDialog, [this](const QString& filter) {
        SavePictureDialog->setDefaultSuffix(filter == svg_filter ? QStringLiteral("svg") : QStringLiteral("png"));
    });
}

// Makes the map's data on the calling thread, so a large table holds the window up; setMap avoids
// that. A null table shows an empty map.
void TFormMap::setTable(std::shared_ptr<const mum_table> table, const QString& result_path,
                        const kavo::map::map_settings& settings)
{
    MumMap1->setTable(std::move(table), settings);
    setWindowTitle(QStringLiteral("MUM map - %1").arg(QFileInfo(result_path).fileName()));
}

// `made` refers to the MUMs in *table, so both must come from the same run; the map keeps them
// together. A path ending in "out/run1.txt" gives the title "MUM map - run1.txt".
void TFormMap::setMap(std::shared_ptr<const mum_table> table, kavo::map::map_data made, const QString& result_path)
{
    MumMap1->setData(std::move(table), std::move(made));
    setWindowTitle(QStringLiteral("MUM map - %1").arg(QFileInfo(result_path).fileName()));
}

void TFormMap::btnFullViewClick(QObject*)
{
    MumMap1->showFullView();
}

void TFormMap::btnSavePictureClick(QObject*)
{
    if (SavePictureDialog->exec() != QDialog::Accepted)
        return;
    // value(0) yields an empty path if nothing is selected, where indexing would be out of range.
    const QString path = SavePictureDialog->selectedFiles().value(0);
    // What is shown, as it is shown.
    const QString error = kavo::map::save_map_picture(MumMap1->data(), MumMap1->view(), MumMap1->size(), path, MumMap1->style());
    // An empty text means the picture was written.
    if (!error.isEmpty())
        show_error(QStringLiteral("I can't save the picture: %1\n%2").arg(error, path));
}

void TFormMap::MumMap1ViewChange(QObject*)
{
    btnFullView->setEnabled(!MumMap1->isFullView());
}
