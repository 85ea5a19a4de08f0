// The MUM map of the last run in a window of its own: resizable, with the
// map's zoom, pan and tooltips, a button back to the full view and "Save
// picture..." as PNG or SVG. Opened from the results box of TForm1.
#pragma once

#include <QWidget>

#include <memory>

class MumMap;
class QFileDialog;
class QLabel;
class QPushButton;
struct mum_table;

class TFormMap : public QWidget {
    Q_OBJECT

public:
    QPushButton* btnFullView;
    QPushButton* btnSavePicture;
    QLabel* lblHint;
    MumMap* MumMap1;
    QFileDialog* SavePictureDialog;

    explicit TFormMap(QWidget* parent = nullptr);

    // Shows the MUMs of `table` in full, the window named after `result_path`.
    void setTable(std::shared_ptr<const mum_table> table, const QString& result_path);

public slots:
    void btnFullViewClick(QObject* Sender);
    void btnSavePictureClick(QObject* Sender);
    void MumMap1ViewChange(QObject* Sender);
};
