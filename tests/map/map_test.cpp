// The MUM map: the rules that place MUMs on a picture, checked on small
// tables with round numbers (one pixel per position where it helps), then
// pictures painted offscreen and checked at known pixels, the SVG read back,
// and the widget driven with the mouse.
#include "MumMap.h"
#include "mum_map_layout.h"
#include "mum_map_paint.h"

#include <QFile>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

using Points = QList<QPointF>;
Q_DECLARE_METATYPE(std::optional<QLineF>)

namespace {

// A table from rows of starts and a length; sequences named and sized.
mum_table make_table(const std::vector<int64_t>& lengths, const std::vector<std::vector<int32_t>>& rows)
{
    mum_table table;
    table.file_count = int(lengths.size());
    for (size_t j = 0; j < lengths.size(); ++j)
        table.sequences.push_back({"/data/seq" + std::to_string(j) + ".fa", lengths[j], {}});
    for (const auto& row : rows) {
        table.starts.insert(table.starts.end(), row.begin(), row.end() - 1);
        table.lengths.push_back(row.back());
    }
    return table;
}

// A reference of 1000 and a further sequence of 800 on a picture whose plot is
// 1000 x 800 pixels at (78, 14): one pixel per position, the further sequence upwards.
const QSize dot_size(78 + 1000 + 30, 14 + 800 + 52);
// Three sequences of at most 1000 on a plot of 1000 x 400 at (100, 12), the
// legend given 84 pixels: bars 10 high at 12, 207 and 402.
const QSize track_size(100 + 1000 + 30, 12 + 400 + 40);
constexpr double track_legend = 84;

QColor colour_at(const QImage& image, QPoint at)
{
    return image.pixelColor(at);
}

// True when `colour` is within a pixel of `at` (lines are two pixels wide).
bool drawn_near(const QImage& image, QPoint at, const QColor& colour)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(at + QPoint(dx, dy)) == colour)
                return true;
    return false;
}

QImage render(const map_data& data, QSize size, const QRectF& view, double legend = -1)
{
    QImage image(size, QImage::Format_RGB32);
    const map_frame frame = legend < 0 ? layout_picture(data, size, view) : layout_map(data, size, view, legend);
    map_primitives primitives;
    QPainter painter(&image);
    paint_mum_map(painter, data, frame, primitives);
    return image;
}

// Drawing elements inside groups painted in one of the MUM colours.
int svg_mum_elements(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const map_style style;
    const QStringList colours{style.forward.name(), style.reverse.name()};
    QXmlStreamReader xml(&file);
    int elements = 0;
    QList<bool> mum_group;  // per open element: inside a group of a MUM colour
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const bool inside = !mum_group.isEmpty() && mum_group.back();
            const auto attributes = xml.attributes();
            const bool coloured = colours.contains(attributes.value("stroke").toString())
                                  || colours.contains(attributes.value("fill").toString());
            if (xml.name() == QLatin1String("g"))
                mum_group.append(inside || coloured);
            else {
                if (inside)
                    ++elements;
                mum_group.append(inside);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            mum_group.removeLast();
        }
    }
    return xml.hasError() ? -2 : elements;
}

}  // namespace

class MapTest : public QObject {
    Q_OBJECT

private slots:
    void kind_data();
    void kind();
    void positionsAlongRecords();
    void dotPlotPrimitives_data();
    void dotPlotPrimitives();
    void trackBands_data();
    void trackBands();
    void longBandsDrawnLast();
    void mumsHeldBySome_data();
    void mumsHeldBySome();
    void views_data();
    void views();
    void hitTest_data();
    void hitTest();
    void ticks_data();
    void ticks();
    void lengthText_data();
    void lengthText();
    void mumLine_data();
    void mumLine();
    void renderDotPlot();
    void renderRecordBoundaries();
    void renderTracks();
    void svgHoldsOneElementPerVisibleMum_data();
    void svgHoldsOneElementPerVisibleMum();
    void savePicture_data();
    void savePicture();
    void widgetTooltipZoomAndFullView();
};

void MapTest::kind_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<bool>("dotPlot");
    QTest::newRow("reference alone") << 1 << false;
    QTest::newRow("two sequences") << 2 << true;
    QTest::newRow("three sequences") << 3 << false;
    QTest::newRow("six sequences") << 6 << false;
}

void MapTest::kind()
{
    QFETCH(int, sequences);
    QFETCH(bool, dotPlot);
    const mum_table table = make_table(std::vector<int64_t>(size_t(sequences), 100), {});
    const map_data data = make_map_data(table);
    QCOMPARE(data.kind == map_kind::dot_plot, dotPlot);
    QCOMPARE(layout_map(data, {400, 300}, full_view(data)).track_top.size(), size_t(dotPlot ? 0 : sequences));
}

void MapTest::positionsAlongRecords()
{
    // Records laid end to end: record 1 of the reference starts at 100, record 2 of the further one at 70.
    mum_table table = make_table({300, 200}, {{5, -7, 20}, {1, 1, 10}});
    table.sequences[0].records = {{"chr1", 100}, {"chr2", 200}};
    table.sequences[1].records = {{"a", 30}, {"b", 40}, {"c", 130}};
    table.records = {1, 2, 0, 0};
    const map_data data = make_map_data(table);
    QCOMPARE(mum_begin(data, 0, 0), int64_t(104));
    QCOMPARE(mum_begin(data, 0, 1), int64_t(76));
    QVERIFY(mum_reverse(data, 0, 1));
    QCOMPARE(mum_begin(data, 1, 1), int64_t(0));
    QVERIFY(!mum_reverse(data, 1, 1));
    QCOMPARE(full_view(data), QRectF(0, 0, 300, 200));
}

void MapTest::dotPlotPrimitives_data()
{
    QTest::addColumn<QList<int>>("row");  // reference start, further start, length
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<int>("strand");       // 0 forward, 1 reverse
    QTest::addColumn<std::optional<QLineF>>("line");
    QTest::addColumn<std::optional<QPointF>>("point");

    const QRectF full(0, 0, 1000, 800);
    QTest::newRow("forward: the diagonal, upwards") << QList<int>{1, 1, 100} << full << 0
                                                    << std::optional(QLineF(78, 814, 178, 714)) << std::optional<QPointF>();
    QTest::newRow("reverse: the anti-diagonal") << QList<int>{301, -201, 50} << full << 1
                                                << std::optional(QLineF(378, 564, 428, 614)) << std::optional<QPointF>();
    // Ten positions per pixel: a MUM of 5 is half a pixel either way.
    QTest::newRow("under a pixel: a point") << QList<int>{101, 201, 5} << QRectF(0, 0, 10000, 8000) << 0
                                            << std::optional<QLineF>() << std::optional(QPointF(88.25, 793.75));
    QTest::newRow("a pixel long: still a line") << QList<int>{101, 201, 10} << QRectF(0, 0, 10000, 8000) << 0
                                                << std::optional(QLineF(88, 794, 89, 793)) << std::optional<QPointF>();
    QTest::newRow("outside the view") << QList<int>{501, 1, 100} << QRectF(0, 0, 400, 400) << 0
                                      << std::optional<QLineF>() << std::optional<QPointF>();
    // Two pixels per position from 50 on: cut at the plot's edge, 2 pixels out.
    QTest::newRow("cut at the edge") << QList<int>{1, 1, 100} << QRectF(50, 0, 500, 400) << 0
                                     << std::optional(QLineF(76, 716, 178, 614)) << std::optional<QPointF>();
}

void MapTest::dotPlotPrimitives()
{
    QFETCH(QList<int>, row);
    QFETCH(QRectF, view);
    QFETCH(int, strand);
    QFETCH(std::optional<QLineF>, line);
    QFETCH(std::optional<QPointF>, point);

    const mum_table table = make_table({1000, 800}, {{row[0], row[1], row[2]}});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, dot_size, view);
    QCOMPARE(frame.plot, QRectF(78, 14, 1000, 800));
    map_primitives out;
    collect_primitives(data, frame, out);

    QCOMPARE(out.size(), size_t(line || point ? 1 : 0));
    QCOMPARE(out.lines[1 - strand].size() + out.points[1 - strand].size(), size_t(0));
    if (line) {
        QCOMPARE(out.lines[strand].size(), size_t(1));
        QCOMPARE(out.lines[strand][0], *line);
        QCOMPARE(out.line_mums[strand][0], 0u);
    }
    if (point) {
        QCOMPARE(out.points[strand].size(), size_t(1));
        QCOMPARE(out.points[strand][0], *point);
    }
}

void MapTest::trackBands_data()
{
    QTest::addColumn<QList<int>>("row");  // starts in the three sequences, length
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("thin");
    QTest::addColumn<Points>("points");

    // Bars: 12 to 22, 207 to 217, 402 to 412. A band goes down the side of
    // the reference's first position and comes back up the other side.
    QTest::newRow("forward") << QList<int>{1, 1, 1, 100} << 1000.0 << false << false
                             << Points{{100, 22}, {100, 207}, {100, 217}, {100, 402},
                                       {200, 402}, {200, 217}, {200, 207}, {200, 22}};
    // Reverse in the last sequence only: straight to the middle bar, crossed below it.
    QTest::newRow("reverse in the last") << QList<int>{301, 201, -501, 50} << 1000.0 << true << false
                                         << Points{{400, 22}, {300, 207}, {300, 217}, {650, 402},
                                                   {600, 402}, {350, 217}, {350, 207}, {450, 22}};
    // Reverse in both further sequences: crossed above the middle bar, straight below it.
    QTest::newRow("reverse in both") << QList<int>{1, -1, -1, 100} << 1000.0 << true << false
                                     << Points{{100, 22}, {200, 207}, {200, 217}, {200, 402},
                                               {100, 402}, {100, 217}, {100, 207}, {200, 22}};
    // Ten positions per pixel: a MUM of 5 is a line through the regions' middles.
    QTest::newRow("under a pixel: a line") << QList<int>{1, 101, 1001, 5} << 10000.0 << false << true
                                           << Points{{100.25, 22}, {110.25, 207}, {110.25, 217}, {200.25, 402}};
}

void MapTest::trackBands()
{
    QFETCH(QList<int>, row);
    QFETCH(double, viewWidth);
    QFETCH(bool, reverse);
    QFETCH(bool, thin);
    QFETCH(Points, points);

    const mum_table table = make_table({1000, 900, 1000}, {{row[0], row[1], row[2], row[3]}});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, track_size, QRectF(0, 0, viewWidth, 1), track_legend);
    QCOMPARE(frame.plot, QRectF(100, 12, 1000, 400));
    QCOMPARE(frame.track_top, (std::vector<double>{12, 207, 402}));
    map_primitives out;
    collect_primitives(data, frame, out);

    QCOMPARE(out.bands.size(), size_t(1));
    const map_primitives::band& band = out.bands[0];
    QCOMPARE(band.reverse, reverse);
    QCOMPARE(band.thin, thin);
    const Points drawn(out.band_points.begin() + band.first, out.band_points.begin() + band.first + band.count);
    QCOMPARE(drawn, points);
}

void MapTest::mumsHeldBySome_data()
{
    QTest::addColumn<QList<int>>("row");     // starts in the three sequences (0: not held), length
    QTest::addColumn<QList<Points>>("bands");
    QTest::addColumn<QPointF>("gap");       // a pixel of a bar that lacks it: no MUM there

    // Bars: 12 to 22, 207 to 217, 402 to 412.
    QTest::newRow("not in the middle: a region on each other bar")
        << QList<int>{1, 0, 1, 100}
        << QList<Points>{{{100, 12}, {100, 22}, {200, 22}, {200, 12}},
                         {{100, 402}, {100, 412}, {200, 412}, {200, 402}}}
        << QPointF(150, 212);
    QTest::newRow("not in the last: a band down to the middle")
        << QList<int>{1, 101, 0, 100} << QList<Points>{{{100, 22}, {200, 207}, {300, 207}, {200, 22}}}
        << QPointF(150, 407);
}

void MapTest::mumsHeldBySome()
{
    QFETCH(QList<int>, row);
    QFETCH(QList<Points>, bands);
    QFETCH(QPointF, gap);

    const mum_table table = make_table({1000, 900, 1000}, {{row[0], row[1], row[2], row[3]}});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, track_size, QRectF(0, 0, 1000, 1), track_legend);
    map_primitives out;
    collect_primitives(data, frame, out);
    QCOMPARE(out.bands.size(), size_t(bands.size()));
    for (qsizetype b = 0; b < bands.size(); ++b) {
        const map_primitives::band& band = out.bands[size_t(b)];
        QCOMPARE(band.mum, 0u);
        QCOMPARE(Points(out.band_points.begin() + band.first, out.band_points.begin() + band.first + band.count),
                 bands[b]);
    }
    QCOMPARE(mum_at(data, frame, gap, 2), std::nullopt);
    QCOMPARE(mum_at(data, frame, QPointF(150, 17), 2), std::optional<size_t>(0));

    // Two sequences: a MUM the further one lacks has no place in the dot plot.
    const mum_table pair = make_table({1000, 800}, {{1, 0, 100}});
    const map_data pair_data = make_map_data(pair);
    map_primitives dots;
    collect_primitives(pair_data, layout_map(pair_data, dot_size, full_view(pair_data)), dots);
    QCOMPARE(dots.size(), size_t(0));
}

void MapTest::longBandsDrawnLast()
{
    const mum_table table = make_table({1000, 1000, 1000}, {{1, 1, 1, 300}, {401, 401, 401, 20}, {601, 601, 601, 90}});
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QCOMPARE(out.bands.size(), size_t(3));
    QCOMPARE(out.bands[0].mum, 1u);
    QCOMPARE(out.bands[1].mum, 2u);
    QCOMPARE(out.bands[2].mum, 0u);
}

void MapTest::views_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRectF>("expected");

    const QRectF full(0, 0, 1000, 800);
    // Dot plot: one pixel per position in full view, plot at (78, 14), its bottom at 814.
    QTest::newRow("wheel in at the middle") << 2 << "zoom 2 at 578,414" << full << QRectF(250, 200, 500, 400);
    QTest::newRow("wheel in at a corner") << 2 << "zoom 2 at 78,814" << full << QRectF(0, 0, 500, 400);
    QTest::newRow("wheel out stops at the whole") << 2 << "zoom 0.5 at 578,414" << full << full;
    QTest::newRow("rectangle") << 2 << "rectangle 178,614 378,714" << full << QRectF(100, 100, 200, 100);
    QTest::newRow("pan right and down") << 2 << "pan 50,-20" << QRectF(250, 200, 500, 400)
                                        << QRectF(225, 190, 500, 400);
    QTest::newRow("pan stops at the edge") << 2 << "pan 5000,5000" << QRectF(250, 200, 500, 400)
                                           << QRectF(0, 400, 500, 400);
    QTest::newRow("no closer than 16 positions") << 2 << "zoom 1000 at 578,414" << full
                                                 << QRectF(492, 392, 16, 16);
    // Tracks: along x alone.
    QTest::newRow("tracks: wheel") << 3 << "zoom 4 at 100,100" << QRectF(0, 0, 1000, 1) << QRectF(0, 0, 250, 1);
    QTest::newRow("tracks: rectangle") << 3 << "rectangle 300,50 500,60" << QRectF(0, 0, 1000, 1)
                                       << QRectF(200, 0, 200, 1);
    QTest::newRow("tracks: pan") << 3 << "pan -100,70" << QRectF(0, 0, 500, 1) << QRectF(50, 0, 500, 1);
}

void MapTest::views()
{
    QFETCH(int, sequences);
    QFETCH(QString, action);
    QFETCH(QRectF, from);
    QFETCH(QRectF, expected);

    const mum_table table =
        sequences == 2 ? make_table({1000, 800}, {}) : make_table({1000, 900, 1000}, {});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, sequences == 2 ? dot_size : track_size, from, track_legend);
    const QStringList words = action.split(' ');
    auto point = [](const QString& text) {
        const QStringList xy = text.split(',');
        return QPointF(xy[0].toDouble(), xy[1].toDouble());
    };
    QRectF view;
    if (words[0] == "zoom")
        view = zoom_view(data, frame, point(words[3]), words[1].toDouble());
    else if (words[0] == "rectangle")
        view = view_of_rectangle(data, frame, QRectF(point(words[1]), point(words[2])));
    else
        view = pan_view(data, frame, point(words[1]));
    QCOMPARE(view, expected);
}

void MapTest::hitTest_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<int>("mum");  // -1: none

    // Dot plot: MUM 0 forward from (78, 814) to (178, 714), MUM 1 reverse from (378, 564) to (428, 614).
    QTest::newRow("dot plot: on a segment") << 2 << QPointF(128, 764) << 0;
    QTest::newRow("dot plot: two pixels off") << 2 << QPointF(130, 764) << 0;
    QTest::newRow("dot plot: on the reverse one") << 2 << QPointF(403, 589) << 1;
    QTest::newRow("dot plot: nothing there") << 2 << QPointF(700, 300) << -1;
    // Tracks: MUM 0 from 100 to 200 on every bar; MUM 1 (longer) from 150 to 450, over it on the first bar.
    QTest::newRow("tracks: between two bars") << 3 << QPointF(110, 100) << 0;
    QTest::newRow("tracks: on a bar, the longer one") << 3 << QPointF(180, 15) << 1;
    QTest::newRow("tracks: beside the band") << 3 << QPointF(230, 300) << -1;
}

void MapTest::hitTest()
{
    QFETCH(int, sequences);
    QFETCH(QPointF, pixel);
    QFETCH(int, mum);

    const mum_table table = sequences == 2
                                ? make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}})
                                : make_table({1000, 900, 1000}, {{1, 1, 1, 100}, {51, 601, 601, 300}});
    const map_data data = make_map_data(table);
    const map_frame frame =
        layout_map(data, sequences == 2 ? dot_size : track_size, full_view(data), track_legend);
    const std::optional<size_t> found = mum_at(data, frame, pixel);
    QCOMPARE(found ? int(*found) : -1, mum);
}

void MapTest::ticks_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("5 Mb on 1000 pixels") << 0.0 << 5e6 << 1000.0
                                         << QStringList{"0", "500 kb", "1 Mb", "1.5 Mb", "2 Mb", "2.5 Mb", "3 Mb",
                                                        "3.5 Mb", "4 Mb", "4.5 Mb", "5 Mb"};
    QTest::newRow("30 kb on 600 pixels") << 0.0 << 30000.0 << 600.0
                                         << QStringList{"0", "5 kb", "10 kb", "15 kb", "20 kb", "25 kb", "30 kb"};
    QTest::newRow("zoomed in between kb") << 1200.0 << 1480.0 << 300.0
                                          << QStringList{"1.2 kb", "1.3 kb", "1.4 kb"};
    QTest::newRow("inside a genome") << 2.4e6 << 2.5e6 << 400.0
                                     << QStringList{"2.4 Mb", "2.42 Mb", "2.44 Mb", "2.46 Mb", "2.48 Mb", "2.5 Mb"};
    QTest::newRow("a few bases") << 0.0 << 100.0 << 500.0
                                 << QStringList{"0", "20 bp", "40 bp", "60 bp", "80 bp", "100 bp"};
    QTest::newRow("never finer than a base") << 3.0 << 7.0 << 1000.0
                                             << QStringList{"3 bp", "4 bp", "5 bp", "6 bp", "7 bp"};
    QTest::newRow("no room") << 0.0 << 100.0 << 0.0 << QStringList{};
}

void MapTest::ticks()
{
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(double, pixels);
    QFETCH(QStringList, labels);

    QStringList made;
    double previous = -1;
    for (const map_tick& tick : axis_ticks(first, last, pixels)) {
        made.append(tick.label);
        QVERIFY(tick.position >= first && tick.position <= last);
        QVERIFY(tick.position > previous);
        previous = tick.position;
    }
    QCOMPARE(made, labels);
}

void MapTest::lengthText_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 bp";
    QTest::newRow("three digits") << qint64(999) << "999 bp";
    QTest::newRow("four digits") << qint64(1000) << "1,000 bp";
    QTest::newRow("a genome") << qint64(4641652) << "4,641,652 bp";
}

void MapTest::lengthText()
{
    QFETCH(qint64, length);
    QFETCH(QString, text);
    QCOMPARE(length_text(length), text);
}

void MapTest::mumLine_data()
{
    QTest::addColumn<bool>("records");
    QTest::addColumn<QList<int>>("row");
    QTest::addColumn<QString>("line");

    QTest::newRow("three sequences") << false << QList<int>{1, 42, 37, 3482} << "1 42 37 3482";
    QTest::newRow("reverse strand") << false << QList<int>{301, -201, 9, 50} << "301 -201 9 50";
    QTest::newRow("records") << true << QList<int>{5, -7, 12, 20} << "chr2 5 b -7 x 12 20";
}

void MapTest::mumLine()
{
    QFETCH(bool, records);
    QFETCH(QList<int>, row);
    QFETCH(QString, line);

    mum_table table = make_table({300, 200, 100}, {{row[0], row[1], row[2], row[3]}});
    if (records) {
        table.sequences[0].records = {{"chr1", 100}, {"chr2", 200}};
        table.sequences[1].records = {{"a", 30}, {"b", 170}};
        table.sequences[2].records = {{"x", 100}};
        table.records = {1, 1, 0};
    }
    QCOMPARE(QString::fromStdString(mum_line(table, 0)), line);
}

void MapTest::renderDotPlot()
{
    const mum_table table = make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}});
    const map_data data = make_map_data(table);
    const QImage image = render(data, dot_size, full_view(data));
    const map_style style;
    QVERIFY(drawn_near(image, {128, 764}, style.forward));   // the forward MUM's middle
    QVERIFY(drawn_near(image, {403, 589}, style.reverse));   // the reverse one's middle
    QVERIFY(!drawn_near(image, {128, 589}, style.forward));  // off the diagonal
    QCOMPARE(colour_at(image, {700, 300}), style.background);
    QCOMPARE(colour_at(image, {20, 20}), style.background);   // the margin
}

void MapTest::renderRecordBoundaries()
{
    // The reference's second record starts at 400, the further one's at 300.
    mum_table table = make_table({1000, 800}, {{1, 1, 100}});
    table.sequences[0].records = {{"chrA", 400}, {"chrB", 600}};
    table.sequences[1].records = {{"a", 300}, {"b", 500}};
    table.records = {0, 0};
    const map_data data = make_map_data(table);
    const QImage image = render(data, dot_size, full_view(data));
    const map_style style;
    QCOMPARE(colour_at(image, {478, 300}), style.records);
    QCOMPARE(colour_at(image, {700, 514}), style.records);
    QCOMPARE(colour_at(image, {700, 300}), style.background);
    QVERIFY(drawn_near(image, {128, 764}, style.forward));
}

void MapTest::renderTracks()
{
    const mum_table table = make_table({1000, 900, 1000}, {{1, 1, 1, 100}, {301, 201, -501, 50}});
    const map_data data = make_map_data(table);
    const QImage image = render(data, track_size, full_view(data), track_legend);
    const map_style style;
    auto bluish = [](QColor c) { return c.blue() > c.red() + 60; };
    auto reddish = [](QColor c) { return c.red() > c.blue() + 60; };
    QVERIFY(bluish(colour_at(image, {150, 115})));   // between the first two bars
    QVERIFY(bluish(colour_at(image, {150, 310})));   // between the last two
    QVERIFY(reddish(colour_at(image, {375, 115})));  // the reverse MUM's band, straight
    QVERIFY(reddish(colour_at(image, {565, 365})));  // and crossed: past the crossing, sides swapped
    QCOMPARE(colour_at(image, {700, 310}), style.background);
    QCOMPARE(colour_at(image, {600, 17}), style.bar);  // a bar
}

void MapTest::svgHoldsOneElementPerVisibleMum_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<QRectF>("view");  // empty: the full view
    QTest::addColumn<int>("visible");

    QTest::newRow("dot plot") << 2 << QRectF() << 4;
    QTest::newRow("dot plot, zoomed") << 2 << QRectF(0, 0, 200, 200) << 1;
    QTest::newRow("tracks") << 3 << QRectF() << 4;
    QTest::newRow("tracks, zoomed") << 3 << QRectF(0, 0, 250, 1) << 2;
}

void MapTest::svgHoldsOneElementPerVisibleMum()
{
    QFETCH(int, sequences);
    QFETCH(QRectF, view);
    QFETCH(int, visible);

    // A segment, a reverse segment, a point and a MUM far along.
    const mum_table table =
        sequences == 2
            ? make_table({100000, 80000}, {{1, 1, 1000}, {301, -201, 50}, {2001, 3001, 5}, {90001, 70001, 2000}})
            : make_table({100000, 90000, 100000},
                         {{1, 1, 1, 1000}, {301, 201, -501, 50}, {2001, 3001, 4001, 5}, {90001, 70001, 80001, 2000}});
    const map_data data = make_map_data(table);
    QTemporaryDir dir;
    const QString path = dir.filePath("map.svg");
    QCOMPARE(save_map_picture(data, view.isNull() ? full_view(data) : view, {800, 600}, path), QString());
    QCOMPARE(svg_mum_elements(path), visible);
}

void MapTest::savePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");

    QTest::newRow("png") << "map.png" << true;
    QTest::newRow("upper-case extension") << "map.PNG" << true;
    QTest::newRow("svg") << "map.svg" << true;
    QTest::newRow("another extension") << "map.jpg" << false;
    QTest::newRow("no extension") << "map" << false;
    QTest::newRow("missing folder") << "no-folder/map.png" << false;
}

void MapTest::savePicture()
{
    QFETCH(QString, name);
    QFETCH(bool, written);

    const mum_table table = make_table({1000, 800}, {{1, 1, 100}});
    const map_data data = make_map_data(table);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString error = save_map_picture(data, full_view(data), {640, 480}, path);
    QCOMPARE(error.isEmpty(), written);
    QCOMPARE(QFile::exists(path), written);
    if (written && picture_format_of(path) == picture_format::png)
        QCOMPARE(QImage(path, "PNG").size(), QSize(640, 480));
    // Nothing else left beside it: the temporary file is gone either way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(written ? 1 : 0));
}

void MapTest::widgetTooltipZoomAndFullView()
{
    auto table = std::make_shared<const mum_table>(make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}}));
    MumMap map;
    map.resize(dot_size);
    map.setTable(table);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QVERIFY(map.isFullView());
    QCOMPARE(map.frame().plot, QRectF(78, 14, 1000, 800));

    QCOMPARE(map.mumTextAt({128, 764}), QStringLiteral("1 1 100"));
    QCOMPARE(map.mumTextAt({403, 589}), QStringLiteral("301 -201 50"));
    QCOMPARE(map.mumTextAt({700, 300}), QString());
    // As a tooltip, when the mouse rests there.
    QHelpEvent help(QEvent::ToolTip, QPoint(403, 589), map.mapToGlobal(QPoint(403, 589)));
    QApplication::sendEvent(&map, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("301 -201 50"));

    // A rectangle dragged from (178, 714) to (378, 614): positions 100 to 300, 100 to 200.
    QTest::mousePress(&map, Qt::LeftButton, {}, {178, 714});
    QTest::mouseMove(&map, {378, 614});
    QTest::mouseRelease(&map, Qt::LeftButton, {}, {378, 614});
    QCOMPARE(map.view(), QRectF(100, 100, 200, 100));

    QTest::mouseDClick(&map, Qt::LeftButton, {}, {500, 400});
    QVERIFY(map.isFullView());

    QTest::keyClick(&map, Qt::Key_Plus);
    QCOMPARE(map.view(), QRectF(250, 200, 500, 400));
    QTest::keyClick(&map, Qt::Key_Home);
    QVERIFY(map.isFullView());
}

QTEST_MAIN(MapTest)
#include "map_test.moc"
