#include "MumMap.h"

#include <QFutureWatcher>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kavo::map {

namespace {

const mum_table& empty_table()
{
    static const mum_table table;
    return table;
}

// Zoom per notch of the wheel; a trackpad's smaller steps zoom by their share of it.
constexpr double wheel_step = 1.6;

std::atomic<int> pictures_alive{0};

QPointer<QThreadPool> pictures;

// Stopped pictures still ending are waited for before the application's
// fonts and screens go; Qt's shared pool is waited for by the application.
void wait_for_pictures()
{
    if (pictures)
        pictures->waitForDone();
}

// The pictures' threads, apart from Qt's shared pool that finds what the
// mouse points at, so that a long picture never holds that up.
QThreadPool* picture_pool()
{
    if (!pictures) {
        pictures = new QThreadPool(QCoreApplication::instance());
        pictures->setMaxThreadCount(3);  // the current picture, and stopped ones ending
        qAddPostRoutine(wait_for_pictures);
    }
    return pictures;
}

// Runs `work` on `pool`, then `then` on the thread of `context` unless it is
// gone by then. Neither waits for the other.
template <class Work, class Then>
void run_beside(QThreadPool* pool, QObject* context, Work work, Then then)
{
    auto promise = std::make_shared<QPromise<void>>();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then] {
        watcher->deleteLater();
        then();
    });
    watcher->setFuture(promise->future());
    pool->start([promise, work] {
        promise->start();
        work();
        promise->finish();
    });
}

template <class T>
size_t capacity_bytes(const std::vector<T>& vector)
{
    return vector.capacity() * sizeof(T);
}

// What the widget's primitives hold, as far as their arrays show it.
size_t primitive_bytes(const map_primitives& p)
{
    size_t bytes = capacity_bytes(p.bands) + capacity_bytes(p.band_points) + capacity_bytes(p.band_sides)
                   + capacity_bytes(p.gaps) + capacity_bytes(p.shared) + capacity_bytes(p.differences);
    for (int s = 0; s < 2; ++s)
        bytes += capacity_bytes(p.lines[s]) + capacity_bytes(p.points[s]) + capacity_bytes(p.line_mums[s])
                 + capacity_bytes(p.point_mums[s]);
    for (const auto& bar : p.gaps)
        bytes += capacity_bytes(bar);
    for (const auto& bar : p.shared)
        bytes += capacity_bytes(bar);
    for (const auto& bar : p.differences)
        bytes += capacity_bytes(bar);
    return bytes;
}

QString text_at(const map_data& data, const map_frame& frame, QPoint point)
{
    const std::optional<size_t> mum = mum_at(data, frame, point);
    return mum ? mum_description(data, *mum) : place_description(data, frame, point);
}

}  // namespace

// One picture, made on a thread of the pool. The interface thread writes it
// before the work and reads it after; `stop` and `done` are shared meanwhile.
struct picture_job {
    std::shared_ptr<const mum_table> table;  // the data refer to it
    std::shared_ptr<const map_data> data;
    map_frame frame;
    QSize size;
    qreal ratio = 1;
    map_style style;
    map_primitives primitives;  // the widget's, handed back at the end
    std::atomic<bool> stop{false};
    map_share done{0};
    QImage image;  // once finished
    bool finished = false;
    bool out_of_memory = false;

    picture_job() { ++pictures_alive; }
    ~picture_job() { --pictures_alive; }
    picture_job(const picture_job&) = delete;
    picture_job& operator=(const picture_job&) = delete;
};

struct pointed_job {
    std::shared_ptr<const mum_table> table;
    std::shared_ptr<const map_data> data;
    map_frame frame;
    QPoint point;
    std::optional<QPoint> tooltip;
    QString text;
};

namespace {

// The picture, on the drawing thread. A stopped one gives its memory back at once.
void make_picture(picture_job& job)
{
#ifdef __linux__
    // The window's thread comes first: its repaints must not wait for a core the picture holds.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
#endif
    if (MumMap::beforeDrawing)
        MumMap::beforeDrawing(job.stop);
    try {
        if (!job.stop.load()) {
            QImage image(job.size * job.ratio, QImage::Format_RGB32);
            if (image.isNull())
                throw std::bad_alloc();
            image.setDevicePixelRatio(job.ratio);
            QPainter painter(&image);
            job.finished = paint_mum_map(painter, *job.data, job.frame, job.primitives, job.style, &job.stop, &job.done);
            painter.end();
            if (job.finished)
                job.image = std::move(image);
        }
    } catch (const std::bad_alloc&) {
        job.out_of_memory = true;
        job.finished = false;
    }
    if (!job.finished) {
        job.primitives = map_primitives();
#ifdef __GLIBC__
        malloc_trim(0);  // here, whether or not the widget is still there to ask
#endif
    }
}

}  // namespace

void give_memory_back()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

namespace {

// Hundreds of megabytes take a while to free: beside the window, then given back.
void free_beside(map_primitives primitives, QImage picture)
{
    auto held = std::make_shared<std::pair<map_primitives, QImage>>(std::move(primitives), std::move(picture));
    QThreadPool::globalInstance()->start([held] {
        *held = {};
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
}

}  // namespace

std::function<void(const std::atomic<bool>& stop)> MumMap::beforeDrawing;

int MumMap::picturesAlive()
{
    return pictures_alive.load();
}

MumMap::MumMap(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);  // the status follows the mouse
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 180);
    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { update(); });
    setTable(nullptr);
}

MumMap::~MumMap()
{
    dropPicture();
}

void MumMap::setTable(std::shared_ptr<const mum_table> table, const map_settings& settings)
{
    map_data data = make_map_data(table ? *table : empty_table(), settings);
    setData(std::move(table), std::move(data));
}

void MumMap::setData(std::shared_ptr<const mum_table> table, map_data data)
{
    table_ = std::move(table);
    data_ = std::make_shared<const map_data>(std::move(data));
    layoutData_ = nullptr;  // new data may take the place of the old
    view_ = full_view(*data_);
    // The earlier data's picture is of no use now.
    picture_ = QImage();
    pictureData_.reset();
    schedulePicture();
    update();
    emit viewChanged();
}

void MumMap::setView(const QRectF& view)
{
    changeView(fit_view(*data_, view));
}

void MumMap::showFullView()
{
    changeView(full_view(*data_));
}

bool MumMap::isFullView() const
{
    return view_ == full_view(*data_);
}

map_frame MumMap::frame() const
{
    // The view only moves what is drawn inside the plot, not the plot.
    if (layoutData_ != data_.get() || layoutSize_ != size()) {
        layout_ = layout_picture(*data_, size(), view_, style_);
        layoutData_ = data_.get();
        layoutSize_ = size();
    }
    map_frame frame = layout_;
    frame.view = view_;
    return frame;
}

QString MumMap::mumTextAt(QPoint point) const
{
    const std::optional<size_t> mum = mum_at(*data_, frame(), point);
    return mum ? mum_description(*data_, *mum) : QString();
}

QString MumMap::textAt(QPoint point) const
{
    return text_at(*data_, frame(), point);
}

bool MumMap::drawing() const
{
    return !pictureIsCurrent();
}

double MumMap::drawingShare() const
{
    if (pictureIsCurrent())
        return 1;
    return job_ ? job_->done.load() : 0;
}

size_t MumMap::drawingBytes() const
{
    return size_t(picture_.sizeInBytes()) + primitive_bytes(primitives_);
}

void MumMap::changeView(const QRectF& view)
{
    if (view == view_)
        return;
    view_ = view;
    schedulePicture();
    update();
    emit viewChanged();
}

bool MumMap::pictureIsCurrent() const
{
    return !picture_.isNull() && pictureData_ == data_ && pictureFrame_.view == view_ && pictureSize_ == size()
           && picture_.devicePixelRatio() == devicePixelRatioF();
}

void MumMap::schedulePicture()
{
    if (!isVisible() || pictureIsCurrent()) {
        progressTimer_.stop();
        return;
    }
    if (job_) {
        const bool same = job_->data == data_ && job_->frame.view == view_ && job_->size == size()
                          && job_->ratio == devicePixelRatioF();
        if (!same)
            job_->stop = true;  // once it has stopped, pictureEnded starts the picture wanted now
        return;
    }
    auto job = std::make_shared<picture_job>();
    job->table = table_;
    job->data = data_;
    job->frame = frame();
    job->size = size();
    job->ratio = devicePixelRatioF();
    job->style = style_;
    job->primitives = std::move(primitives_);
    primitives_ = map_primitives();
    job_ = job;
    outOfMemory_ = false;
    progressTimer_.start();
    showBusyCursor();
    run_beside(
        picture_pool(), this, [job] { make_picture(*job); }, [this, job] { pictureEnded(job); });
}

void MumMap::pictureEnded(const std::shared_ptr<picture_job>& job)
{
    if (job != job_) {  // dropped: its memory goes with it
        give_memory_back();
        return;
    }
    job_.reset();
    if (job->finished && job->data == data_) {
        picture_ = std::move(job->image);
        pictureData_ = job->data;
        pictureFrame_ = job->frame;
        pictureSize_ = job->size;
    }
    primitives_ = std::move(job->primitives);
    if (job->out_of_memory) {
        // Said where the map is; tried again at the next view or size.
        progressTimer_.stop();
        outOfMemory_ = true;
    } else {
        schedulePicture();
    }
    showBusyCursor();
    if (pictureIsCurrent())
        emit pictureShown();
    update();
}

void MumMap::showBusyCursor()
{
    if (drag_ == Drag::pan)
        return;
    if (job_ && picture_.isNull())
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void MumMap::dropPicture()
{
    if (!job_)
        return;
    job_->stop = true;
    job_.reset();
    progressTimer_.stop();
}

bool MumMap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        askWhatIsAt(help->pos(), help->globalPos());
        return true;
    }
    return QWidget::event(event);
}

void MumMap::askWhatIsAt(QPoint point, std::optional<QPoint> tooltip)
{
    if (pointedJob_) {  // one at a time: the latest asked waits for it
        nextPointed_ = pointed_ask{point, tooltip};
        return;
    }
    auto job = std::make_shared<pointed_job>();
    job->table = table_;
    job->data = data_;
    job->frame = frame();
    job->point = point;
    job->tooltip = tooltip;
    pointedJob_ = job;
    run_beside(
        QThreadPool::globalInstance(), this, [job] { job->text = text_at(*job->data, job->frame, job->point); },
        [this, job] { pointedFound(job); });
}

void MumMap::pointedFound(const std::shared_ptr<pointed_job>& job)
{
    if (job != pointedJob_)
        return;
    pointedJob_.reset();
    if (nextPointed_) {  // the mouse has moved on: that place is what counts now
        const pointed_ask next = *std::exchange(nextPointed_, std::nullopt);
        askWhatIsAt(next.point, next.tooltip);
        return;
    }
    if (job->data != data_ || job->frame.view != view_ || job->frame.plot != frame().plot) {
        askWhatIsAt(job->point, job->tooltip);  // the map changed meanwhile
        return;
    }
    if (job->tooltip) {
        if (job->text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(*job->tooltip, job->text, this);
    } else if (mouseInside_) {
        emit pointed(job->text);
    }
}

void MumMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (pictureIsCurrent()) {
        painter.drawImage(0, 0, picture_);
    } else {
        painter.fillRect(rect(), style_.background);
        const bool moved = !picture_.isNull() && pictureData_ == data_;
        if (moved)
            paintMoved(painter);
        // The picture is being made: said in the middle at first, in a corner over a moved one.
        const QString note = outOfMemory_ ? QStringLiteral("not enough memory to draw the map")
                                          : QStringLiteral("drawing the map  %1%").arg(int(drawingShare() * 100));
        painter.setFont(style_.font);
        painter.setPen(style_.text);
        if (moved) {
            const QRectF box = painter.boundingRect(QRectF(rect()), Qt::AlignLeft | Qt::AlignBottom, note)
                                   .adjusted(-4, -2, 4, 2)
                                   .translated(4, -2);
            painter.fillRect(box, style_.background);
            painter.drawText(box, Qt::AlignCenter, note);
        } else {
            painter.drawText(rect(), Qt::AlignCenter, note);
        }
    }
    if (drag_ == Drag::zoom) {
        QRectF rectangle = QRectF(dragStart_, dragNow_).normalized();
        if (data_->kind == map_kind::tracks) {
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

// The last picture moved and scaled to the current view, until the current
// one is made: what both views show of the plot, the rest left as it was.
void MumMap::paintMoved(QPainter& painter)
{
    if (pictureSize_ != size()) {  // resized: stretched for the moment
        painter.drawImage(QRectF(rect()), picture_);
        return;
    }
    painter.drawImage(0, 0, picture_);
    const map_frame now = frame();
    const map_frame& then = pictureFrame_;
    painter.fillRect(now.plot, style_.background);
    QRectF source, target;
    const double left = std::max(then.view.left(), view_.left()), right = std::min(then.view.right(), view_.right());
    if (right <= left)
        return;
    source.setLeft(then.x(left));
    source.setRight(then.x(right));
    target.setLeft(now.x(left));
    target.setRight(now.x(right));
    if (data_->kind == map_kind::dot_plot) {
        const double low = std::max(then.view.top(), view_.top()), high = std::min(then.view.bottom(), view_.bottom());
        if (high <= low)
            return;
        source.setTop(then.y(high));
        source.setBottom(then.y(low));
        target.setTop(now.y(high));
        target.setBottom(now.y(low));
    } else {
        source.setTop(then.plot.top());
        source.setBottom(then.plot.bottom());
        target.setTop(now.plot.top());
        target.setBottom(now.plot.bottom());
    }
    const qreal ratio = picture_.devicePixelRatio();
    painter.save();
    painter.setClipRect(now.plot);
    painter.drawImage(target, picture_, QRectF(source.topLeft() * ratio, source.size() * ratio));
    painter.restore();
}

void MumMap::resizeEvent(QResizeEvent* event)
{
    schedulePicture();
    QWidget::resizeEvent(event);
}

void MumMap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    schedulePicture();
}

void MumMap::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())  // minimized: shown again as it was
        return;
    // Closed: the picture, the drawing arrays and their scratch go back, not just emptied.
    dropPicture();
    free_beside(std::exchange(primitives_, map_primitives()), std::exchange(picture_, QImage()));
    pictureData_.reset();
    pointedJob_.reset();
    nextPointed_.reset();
    showBusyCursor();
}

void MumMap::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        changeView(zoom_view(*data_, frame(), event->position(), std::pow(wheel_step, notches)));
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
    mouseInside_ = true;
    if (drag_ == Drag::none) {
        askWhatIsAt(now, std::nullopt);
        return;
    }
    if (drag_ == Drag::pan) {
        changeView(pan_view(*data_, frame(), now - dragNow_));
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
    showBusyCursor();
    dragNow_ = event->position().toPoint();
    const QRectF rectangle = QRectF(dragStart_, dragNow_).normalized();
    const bool wide_enough = rectangle.width() >= 4 && (data_->kind == map_kind::tracks || rectangle.height() >= 4);
    if (ended == Drag::zoom && wide_enough)
        changeView(view_of_rectangle(*data_, frame(), rectangle));
    update();
}

void MumMap::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        showFullView();
}

void MumMap::leaveEvent(QEvent* event)
{
    mouseInside_ = false;
    nextPointed_.reset();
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
        changeView(zoom_view(*data_, now, centre, 2));
        break;
    case Qt::Key_Minus:
        changeView(zoom_view(*data_, now, centre, 0.5));
        break;
    case Qt::Key_Home:
    case Qt::Key_0:
        showFullView();
        break;
    case Qt::Key_Left:
        changeView(pan_view(*data_, now, {step_x, 0}));
        break;
    case Qt::Key_Right:
        changeView(pan_view(*data_, now, {-step_x, 0}));
        break;
    case Qt::Key_Up:
        changeView(pan_view(*data_, now, {0, step_y}));
        break;
    case Qt::Key_Down:
        changeView(pan_view(*data_, now, {0, -step_y}));
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

}  // namespace kavo::map
