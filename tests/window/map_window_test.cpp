// The map's window while its picture is made on another thread: the widget
// answers meanwhile, a new view or size stops the picture in progress, closing
// during a picture returns without waiting for it, and a closed map holds no
// picture and no drawing arrays. A hook holds each picture back until the
// test lets it go, so that nothing here depends on timing.
#include "map_tables.h"
#include "MumMap.h"
#include "TFormMap.h"
#include "map_paint.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <condition_variable>
#include <mutex>
#include <vector>

using kavo::map::MumMap;

namespace {

using kavo_map_test::make_table;

std::shared_ptr<const mum_table> dot_plot_table()
{
    return std::make_shared<const mum_table>(make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}, {600, 500, 80}}));
}

std::shared_ptr<const mum_table> tracks_table()
{
    return std::make_shared<const mum_table>(
        make_table({1000, 900, 950}, {{1, 1, 1, 100}, {301, 280, -290, 50}, {600, 590, 610, 80}}));
}

// Holds every picture back before it is painted until released or stopped.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<const std::atomic<bool>*> stops;  // of each picture held so far, in order; null once let go
    std::vector<bool> let_go_stopped;             // per picture let go: whether it had been stopped

    bool on_window_thread = false;  // a picture was made there: it would wait for itself

    void hold(const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> held(lock);
        const size_t picture = stops.size();
        stops.push_back(&stop);
        let_go_stopped.push_back(false);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            on_window_thread = true;
            return;
        }
        changed.notify_all();
        while (!open && !stop.load())
            changed.wait_for(held, std::chrono::milliseconds(5));  // `stop` is set without the lock
        // The picture, and its flag with it, may be gone as soon as this returns.
        let_go_stopped[picture] = stop.load();
        stops[picture] = nullptr;
    }
    size_t held()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return stops.size();
    }
    bool stopped(size_t picture)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return stops[picture] ? stops[picture]->load() : bool(let_go_stopped[picture]);
    }
    void release()
    {
        const std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

// The map as map_paint draws it at the widget's view and size, on this thread.
QImage painted_here(const MumMap& map)
{
    QImage image(map.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    kavo::map::map_primitives primitives;
    kavo::map::paint_mum_map(painter, map.data(), map.frame(), primitives, map.style());
    return image;
}

QImage shown(MumMap& map)
{
    return map.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class MapWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void changeWhileDrawing_data();
    void changeWhileDrawing();
    void closeWhileDrawing_data();
    void closeWhileDrawing();
    void closedMapHoldsNoPicture();

private:
    Gate* gate = nullptr;
};

void MapWindowTest::init()
{
    gate = new Gate;
    MumMap::beforeDrawing = [gate = gate](const std::atomic<bool>& stop) { gate->hold(stop); };
}

void MapWindowTest::cleanup()
{
    gate->release();
    // Pictures still ending refer to the gate.
    QTRY_COMPARE(MumMap::picturesAlive(), 0);
    MumMap::beforeDrawing = nullptr;
    delete gate;
    gate = nullptr;
}

void MapWindowTest::changeWhileDrawing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("tracks");
    for (const bool tracks : {false, true}) {
        const char* kind = tracks ? "tracks" : "dot plot";
        for (const char* change : {"wheel", "arrow key", "drag", "resize", "new data"})
            QTest::addRow("%s, %s", kind, change) << QString::fromLatin1(change) << tracks;
    }
}

// The first picture is held in progress while the view, the size or the data
// change: the widget answers at once, the held picture is told to stop, no
// second picture starts before it has, and the picture shown in the end is
// that of the last view, pixel for pixel.
void MapWindowTest::changeWhileDrawing()
{
    QFETCH(QString, change);
    QFETCH(bool, tracks);
    MumMap map;
    map.resize(900, 600);
    map.setTable(tracks ? tracks_table() : dot_plot_table());
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_COMPARE(gate->held(), size_t(1));
    QVERIFY(!gate->on_window_thread);
    QVERIFY(map.drawing());
    QCOMPARE(map.drawingShare(), 0.0);
    // Painted while the picture is made: the background and a word on it, no map yet.
    const QImage waiting = shown(map);
    QCOMPARE(waiting.size(), map.size());
    QCOMPARE(waiting.pixelColor(5, 5), map.style().background);

    // The mouse is answered meanwhile.
    QString pointed;
    connect(&map, &MumMap::pointed, this, [&](const QString& text) { pointed = text; });
    const kavo::map::map_frame frame = map.frame();
    const QPoint on_mum = tracks ? QPointF(frame.x(50), frame.track_top[0] + frame.bar_height / 2).toPoint()
                                 : QPointF(frame.x(50), frame.y(50)).toPoint();
    QTest::mouseMove(&map, {2, 2});  // a move to where the mouse already is would not count
    QTest::mouseMove(&map, on_mum);
    QTRY_VERIFY2(pointed.contains(QStringLiteral("100 bp")), qPrintable(pointed));

    const QRectF before = map.view();
    const QPointF centre = frame.plot.center();
    if (change == QLatin1String("wheel")) {
        QWheelEvent wheel(centre, map.mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &wheel);
        QVERIFY(map.view().width() < before.width() / 1.4);  // a notch zooms well over 1.25 times
    } else if (change == QLatin1String("arrow key")) {
        QTest::keyClick(&map, Qt::Key_Plus);  // the full view cannot be panned
        QTest::keyClick(&map, Qt::Key_Right);
        QVERIFY(map.view().left() > before.left());
    } else if (change == QLatin1String("drag")) {
        QTest::mousePress(&map, Qt::LeftButton, {}, frame.plot.center().toPoint() - QPoint(100, 100));
        QTest::mouseMove(&map, frame.plot.center().toPoint());
        QTest::mouseRelease(&map, Qt::LeftButton, {}, frame.plot.center().toPoint());
        QVERIFY(map.view().width() < before.width());
    } else if (change == QLatin1String("resize")) {
        map.resize(700, 500);
    } else {
        map.setTable(tracks ? dot_plot_table() : tracks_table());
    }
    QVERIFY(gate->stopped(0));
    QVERIFY(map.drawing());
    // One at a time: the next picture waits for the held one to end.
    QCOMPARE(gate->held(), size_t(1));
    gate->release();
    QTRY_VERIFY(!map.drawing());
    QVERIFY(gate->held() >= 2);
    QCOMPARE(map.drawingShare(), 1.0);
    QCOMPARE(shown(map), painted_here(map));
}

void MapWindowTest::closeWhileDrawing_data()
{
    QTest::addColumn<bool>("deleted");  // else its window closed
    QTest::newRow("the window closed") << false;
    QTest::newRow("the widget deleted") << true;
}

// Closing returns while a picture is held in progress, which is told to stop;
// once it has, nothing of it is left.
void MapWindowTest::closeWhileDrawing()
{
    QFETCH(bool, deleted);
    auto* window = new TFormMap;
    window->setTable(dot_plot_table(), QStringLiteral("out.txt"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(gate->held(), size_t(1));
    QCOMPARE(MumMap::picturesAlive(), 1);
    if (deleted) {
        delete window;
    } else {
        QVERIFY(window->close());
        QCOMPARE(window->MumMap1->drawingBytes(), size_t(0));
    }
    QVERIFY(gate->stopped(0));
    QTRY_COMPARE(MumMap::picturesAlive(), 0);
    if (!deleted) {
        // Opened again: drawn again, held picture and all.
        window->show();
        QTRY_COMPARE(gate->held(), size_t(2));
        gate->release();
        QTRY_VERIFY(!window->MumMap1->drawing());
        delete window;
    }
}

// The picture and the primitives go back when the map's window is closed, not
// only emptied; the map opened again is drawn again.
void MapWindowTest::closedMapHoldsNoPicture()
{
    gate->release();
    TFormMap window;
    window.setTable(tracks_table(), QStringLiteral("out.txt"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MumMap* map = window.MumMap1;
    QTRY_VERIFY(!map->drawing());
    const size_t picture = size_t(map->size().width()) * size_t(map->size().height()) * 4;
    QVERIFY2(map->drawingBytes() > picture, qPrintable(QString::number(map->drawingBytes())));
    QVERIFY(window.close());
    QCOMPARE(map->drawingBytes(), size_t(0));
    QVERIFY(map->drawing());
    window.show();
    QTRY_VERIFY(!map->drawing());
    QCOMPARE(shown(*map), painted_here(*map));
}

QTEST_MAIN(MapWindowTest)
#include "map_window_test.moc"
