#include "MumMap.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace kavo::map {

namespace {

const mum_table& empty_table()
{
    static const mum_table table;
    return table;
}

constexpr double wheel_step = 1.25;  // zoom per notch of the wheel

}  // namespace

MumMap::MumMap(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);  // the status follows the mouse
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 180);
    setTable(nullptr);
}

void MumMap::setTable(std::shared_ptr<const mum_table> table, const map_settings& settings)
{
    map_data data = make_map_data(table ? *table : empty_table(), settings);
    setData(std::move(table), std::move(data));
}

void MumMap::setData(std::shared_ptr<const mum_table> table, map_data data)
{
    table_ = std::move(table);
    data_ = std::move(data);
    view_ = full_view(data_);
    picture_ = QPixmap();
    update();
    emit viewChanged();
}

void MumMap::setView(const QRectF& view)
{
    changeView(fit_view(data_, view));
}

void MumMap::showFullView()
{
    changeView(full_view(data_));
}

bool MumMap::isFullView() const
{
    return view_ == full_view(data_);
}

map_frame MumMap::frame() const
{
    return layout_picture(data_, size(), view_, style_);
}

QString MumMap::mumTextAt(QPoint point) const
{
    const std::optional<size_t> mum = mum_at(data_, frame(), point);
    return mum ? mum_description(data_, *mum) : QString();
}

QString MumMap::textAt(QPoint point) const
{
    const QString mum = mumTextAt(point);
    return mum.isEmpty() ? place_description(data_, frame(), point) : mum;
}

void MumMap::changeView(const QRectF& view)
{
    if (view == view_)
        return;
    view_ = view;
    picture_ = QPixmap();
    update();
    emit viewChanged();
}

bool MumMap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = textAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void MumMap::paintEvent(QPaintEvent*)
{
    // The map is drawn once per view and size; a dragged rectangle is drawn over it.
    const qreal ratio = devicePixelRatioF();
    if (picture_.isNull() || picture_.size() != size() * ratio) {
        picture_ = QPixmap(size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(style_.background);
        QPainter painter(&picture_);
        paint_mum_map(painter, data_, frame(), primitives_, style_);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
    if (drag_ == Drag::zoom) {
        QRectF rectangle = QRectF(dragStart_, dragNow_).normalized();
        if (data_.kind == map_kind::tracks) {
            const QRectF plot = frame().plot;
            rectangle.setTop(plot.top());
            rectangle.setBottom(plot.bottom());
        }
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(40);
        painter.setBrush(fill);
        painter.drawRect(rectangle);
    }
}

void MumMap::resizeEvent(QResizeEvent* event)
{
    picture_ = QPixmap();
    QWidget::resizeEvent(event);
}

void MumMap::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        changeView(zoom_view(data_, frame(), event->position(), std::pow(wheel_step, notches)));
    event->accept();
}

void MumMap::mousePressEvent(QMouseEvent* event)
{
    const bool pan = event->button() == Qt::MiddleButton
                     || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (pan || event->button() == Qt::LeftButton) {
        drag_ = pan ? Drag::pan : Drag::zoom;
        dragStart_ = dragNow_ = event->position().toPoint();
        if (pan)
            setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MumMap::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint now = event->position().toPoint();
    if (drag_ == Drag::none) {
        emit pointed(textAt(now));
        return;
    }
    if (drag_ == Drag::pan) {
        changeView(pan_view(data_, frame(), now - dragNow_));
        dragNow_ = now;
    } else if (drag_ == Drag::zoom) {
        dragNow_ = now;
        update();
    }
}

void MumMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == Drag::none)
        return QWidget::mouseReleaseEvent(event);
    const Drag ended = std::exchange(drag_, Drag::none);
    unsetCursor();
    dragNow_ = event->position().toPoint();
    const QRectF rectangle = QRectF(dragStart_, dragNow_).normalized();
    const bool wide_enough = rectangle.width() >= 4 && (data_.kind == map_kind::tracks || rectangle.height() >= 4);
    if (ended == Drag::zoom && wide_enough)
        changeView(view_of_rectangle(data_, frame(), rectangle));
    update();
}

void MumMap::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        showFullView();
}

void MumMap::leaveEvent(QEvent* event)
{
    emit pointed(QString());
    QWidget::leaveEvent(event);
}

void MumMap::keyPressEvent(QKeyEvent* event)
{
    const map_frame now = frame();
    const QPointF centre = now.plot.center();
    const double step_x = now.plot.width() / 10, step_y = now.plot.height() / 10;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        changeView(zoom_view(data_, now, centre, 2));
        break;
    case Qt::Key_Minus:
        changeView(zoom_view(data_, now, centre, 0.5));
        break;
    case Qt::Key_Home:
    case Qt::Key_0:
        showFullView();
        break;
    case Qt::Key_Left:
        changeView(pan_view(data_, now, {step_x, 0}));
        break;
    case Qt::Key_Right:
        changeView(pan_view(data_, now, {-step_x, 0}));
        break;
    case Qt::Key_Up:
        changeView(pan_view(data_, now, {0, step_y}));
        break;
    case Qt::Key_Down:
        changeView(pan_view(data_, now, {0, -step_y}));
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

}  // namespace kavo::map
