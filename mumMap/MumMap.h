// The MUM map as a widget: the picture of map_paint.h at the widget's
// size, with zoom (mouse wheel, a rectangle dragged with the left button, + and
// -), pan (drag with the middle button or with Shift, arrow keys), back to the
// full view (double click, Home), and the MUM under the mouse in words (each
// sequence named, with its record, start and strand) as its tooltip and
// through pointed(); elsewhere the records and positions under the mouse.
//
// The picture is made on another thread, so that the window answers while
// millions of MUMs are drawn: meanwhile the widget shows the last picture
// moved and scaled to the new view (at first a plain background), with
// "drawing the map" and the share done. A new view or size stops the picture
// in progress; one picture is made at a time, the latest view's. What the
// mouse points at is found on another thread too. Hidden (the window closed),
// the widget gives back its picture and its drawing arrays.
#pragma once

#include "map_paint.h"
#include "map_view.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kavo::map {

struct picture_job;  // a picture being made on another thread
struct pointed_job;  // what lies under the mouse, being found on another thread

// Asks the C library to give the memory the program has freed back to the
// system (glibc's malloc_trim), on another thread; nothing elsewhere.
void give_memory_back();

class MumMap : public QWidget {
    Q_OBJECT

public:
    explicit MumMap(QWidget* parent = nullptr);
    ~MumMap() override;  // stops the picture in progress without waiting for it

    // Shows the MUMs of `table` in full, run with `settings`; null shows an empty map.
    void setTable(std::shared_ptr<const mum_table> table, const map_settings& settings = {});
    // The same with its data made beforehand (make_map_data of *table), off the interface thread.
    void setData(std::shared_ptr<const mum_table> table, map_data data);
    const std::shared_ptr<const mum_table>& table() const { return table_; }
    const map_data& data() const { return *data_; }
    const map_style& style() const { return style_; }

    QRectF view() const { return view_; }
    void setView(const QRectF& view);  // kept within the full view
    void showFullView();
    bool isFullView() const;
    map_frame frame() const;  // where things are at the widget's current size

    // The MUM drawn under `point` in words (mum_description), or an empty text.
    // On this thread: it looks at every MUM.
    QString mumTextAt(QPoint point) const;
    // What the mouse points at: the MUM, else the records and positions, else nothing.
    QString textAt(QPoint point) const;

    // Whether the picture of the current view and size is still to be shown.
    bool drawing() const;
    // The share of the picture in progress made, 0 to 1.
    double drawingShare() const;
    // The bytes the widget holds for drawing: its last picture and its
    // primitives' arrays. 0 while hidden.
    size_t drawingBytes() const;
    // Pictures of any map not yet ended, those stopped included, until their memory is freed.
    static int picturesAlive();
    // For tests: called on the drawing thread before a picture is painted, with its stop flag.
    static std::function<void(const std::atomic<bool>& stop)> beforeDrawing;

    QSize sizeHint() const override { return {800, 600}; }

signals:
    void viewChanged();
    // The mouse moved over the map: textAt its place (empty when it left).
    void pointed(const QString& text);
    // The picture of the current view and size is made and shown.
    void pictureShown();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void changeView(const QRectF& view);
    bool pictureIsCurrent() const;
    // Starts the picture of the current view and size unless it is shown or
    // being made; stops a picture of another.
    void schedulePicture();
    void pictureEnded(const std::shared_ptr<picture_job>& job);
    // Stops the picture in progress and forgets it: it ends on its own.
    void dropPicture();
    // Finds what lies under `point` on another thread; a tooltip at `global` when asked.
    void askWhatIsAt(QPoint point, std::optional<QPoint> tooltip);
    void startPointed();
    void pointedFound(const std::shared_ptr<pointed_job>& job);
    void paintMoved(QPainter& painter);
    void showBusyCursor();  // while the first picture is made, unless panning

    std::shared_ptr<const mum_table> table_;
    std::shared_ptr<const map_data> data_;
    QRectF view_;
    map_style style_;
    map_primitives primitives_;  // handed to each picture and taken back, so that they keep their memory
    // The layout at the widget's size, whatever the view: laying out looks at every MUM (the legend's keys).
    mutable map_frame layout_;
    mutable QSize layoutSize_;
    mutable const map_data* layoutData_ = nullptr;

    QImage picture_;  // the last picture made; null before the first and while hidden
    std::shared_ptr<const map_data> pictureData_;
    map_frame pictureFrame_;  // its frame, view and size
    QSize pictureSize_;
    std::shared_ptr<picture_job> job_;  // the picture being made, or stopped and not yet ended
    QTimer progressTimer_;  // repaints the share done while a picture is made
    bool outOfMemory_ = false;  // the last picture could not be made

    std::shared_ptr<pointed_job> pointedJob_;  // being found
    struct pointed_ask {
        QPoint point;
        std::optional<QPoint> tooltip;
    };
    std::optional<pointed_ask> nextPointed_;  // asked while another was being found
    bool mouseInside_ = false;

    enum class Drag { none, zoom, pan };
    Drag drag_ = Drag::none;
    QPoint dragStart_;
    QPoint dragNow_;
};

}  // namespace kavo::map
