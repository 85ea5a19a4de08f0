// The MUM map of the last run in a window of its own: resizable, with the
// map's zoom, pan and tooltips, a button back to the full view, "Save
// picture..." as PNG or SVG, and a status line naming what the mouse points
// at. Opened from the results box of TForm1.
#pragma once

#include "map_data.h"

#include <QWidget>

#include <memory>

namespace kavo::map {
class MumMap;
}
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
    kavo::map::MumMap* MumMap1;
    QLabel* lblPointed;  // the MUM, or the records and positions, under the mouse
    QFileDialog* SavePictureDialog;

    explicit TFormMap(QWidget* parent = nullptr);

    // Shows the MUMs of `table`, run with `settings`, in full, the window named after `result_path`.
    void setTable(std::shared_ptr<const mum_table> table, const QString& result_path,
                  const kavo::map::map_settings& settings = {});
    // The same with the map's data made beforehand of *table, off the interface thread.
    void setMap(std::shared_ptr<const mum_table> table, kavo::map::map_data made, const QString& result_path);

public slots:
    void btnFullViewClick(QObject* Sender);
    void btnSavePictureClick(QObject* Sender);
    void MumMap1ViewChange(QObject* Sender);
};
