// The MUM map as a widget: the picture of map_paint.h at the widget's
// size, with zoom (mouse wheel, a rectangle dragged with the left button, + and
// -), pan (drag with the middle button or with Shift, arrow keys), back to the
// full view (double click, Home), and the MUM under the mouse in words (each
// sequence named, with its record, start and strand) as its tooltip and
// through pointed(); elsewhere the records and positions under the mouse.
#pragma once

#include "map_paint.h"
#include "map_view.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace kavo::map {

class MumMap : public QWidget {
    Q_OBJECT

public:
    explicit MumMap(QWidget* parent = nullptr);

    // Shows the MUMs of `table` in full, run with `settings`; null shows an empty map.
    void setTable(std::shared_ptr<const mum_table> table, const map_settings& settings = {});
    // The same with its data made beforehand (make_map_data of *table), off the interface thread.
    void setData(std::shared_ptr<const mum_table> table, map_data data);
    const std::shared_ptr<const mum_table>& table() const { return table_; }
    const map_data& data() const { return data_; }
    const map_style& style() const { return style_; }

    QRectF view() const { return view_; }
    void setView(const QRectF& view);  // kept within the full view
    void showFullView();
    bool isFullView() const;
    map_frame frame() const;  // where things are at the widget's current size

    // The MUM drawn under `point` in words (mum_description), or an empty text.
    QString mumTextAt(QPoint point) const;
    // What the mouse points at: the MUM, else the records and positions, else nothing.
    QString textAt(QPoint point) const;

    QSize sizeHint() const override { return {800, 600}; }

signals:
    void viewChanged();
    // The mouse moved over the map: textAt its place (empty when it left).
    void pointed(const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void changeView(const QRectF& view);

    std::shared_ptr<const mum_table> table_;
    map_data data_;
    QRectF view_;
    map_style style_;
    map_primitives primitives_;  // reused picture after picture
    QPixmap picture_;            // the map at the current view and size; null when stale

    enum class Drag { none, zoom, pan };
    Drag drag_ = Drag::none;
    QPoint dragStart_;
    QPoint dragNow_;
};

}  // namespace kavo::map
