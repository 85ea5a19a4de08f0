// The MUM map: the rules that place MUMs on a picture, checked on small
// tables with round numbers (one pixel per position where it helps), then
// pictures painted offscreen and checked at known pixels, the SVG read back,
// and the widget driven with the mouse.
#include "map_tables.h"
#include "MumMap.h"
#include "map_paint.h"
#include "map_picture.h"
#include "map_view.h"

#include <QFile>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QApplication>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <random>

using namespace kavo::map;

using Points = QList<QPointF>;
Q_DECLARE_METATYPE(std::optional<QLineF>)

namespace {

using kavo_map_test::make_table;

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

// Light translucent bands over white: which of the two colours they lean to.
bool bluish(QColor c)
{
    return c.blue() > c.red() + 25;
}
bool reddish(QColor c)
{
    return c.red() > c.blue() + 25;
}

// A random sequence of `length` (the same every run).
std::string random_dna(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string dna(length, 'A');
    for (char& base : dna)
        base = "ACGT"[random() % 4];
    return dna;
}

std::string reverse_complement(std::string dna)
{
    std::reverse(dna.begin(), dna.end());
    for (char& base : dna)
        base = base == 'A' ? 'T' : base == 'T' ? 'A' : base == 'C' ? 'G' : 'C';
    return dna;
}

void write_text(const QString& path, const std::string& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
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
    void stopWhileMakingTheData_data();
    void stopWhileMakingTheData();
    void kind_data();
    void kind();
    void positionsAlongRecords();
    void draftLaidOutAlongTheReference_data();
    void draftLaidOutAlongTheReference();
    void descriptions_data();
    void descriptions();
    void dotPlotPrimitives_data();
    void dotPlotPrimitives();
    void trackBands_data();
    void trackBands();
    void strandPerPairOfTracks_data();
    void strandPerPairOfTracks();
    void longBandsDrawnLast();
    void blocks_data();
    void blocks();
    void differencesInsideBlocks_data();
    void differencesInsideBlocks();
    void uncoveredStretches_data();
    void uncoveredStretches();
    void recordMarks_data();
    void recordMarks();
    void labelsNeverOverlap();
    void legendRows();
    void scaleWithPictureSize_data();
    void scaleWithPictureSize();
    void mumsHeldBySome_data();
    void mumsHeldBySome();
    void blocksPerHolderSet_data();
    void blocksPerHolderSet();
    void gapMarksAtEverySize_data();
    void gapMarksAtEverySize();
    void longBlocksDrawnWide_data();
    void longBlocksDrawnWide();
    void namesToldApart_data();
    void namesToldApart();
    void legendKeyRows_data();
    void legendKeyRows();
    void legendWithinWidth_data();
    void legendWithinWidth();
    void levelsGiveTheBlocksOfTheMums();
    void legendOfWhatTheViewDraws_data();
    void legendOfWhatTheViewDraws();
    void anchorsFaded_data();
    void anchorsFaded();
    void anchorClusterStaysFaint_data();
    void anchorClusterStaysFaint();
    void holderClasses_data();
    void holderClasses();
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
    void renderTableWithoutItsSequences();
    void renderRecordBoundaries();
    void renderTracks();
    void renderLegendAndReversedBand();
    void renderDraftNamesOutsideThePlot();
    void svgHoldsOneElementPerVisibleMum_data();
    void svgHoldsOneElementPerVisibleMum();
    void savePicture_data();
    void savePicture();
    void widgetTooltipZoomAndFullView();
};

void MapTest::stopWhileMakingTheData_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("left to finish") << false;
    QTest::newRow("stopped") << true;
}

void MapTest::stopWhileMakingTheData()
{
    QFETCH(bool, stop);
    // Three sequences, one MUM held by two of them: every step of the making runs.
    const mum_table table = make_table({100, 100, 100}, {{1, 1, 1, 10}, {20, 0, 30, 12}});
    const std::atomic<bool> flag{stop};
    try {
        const map_data data = make_map_data(table, {}, &flag);
        QVERIFY(!stop);
        QCOMPARE(data.along.size(), size_t(2));
        QCOMPARE(data.fewest_holders, 2);
    } catch (const kavo_failure& failure) {
        QVERIFY(stop);
        QCOMPARE(failure.kind, kavo_failure_kind::cancelled);
    }
}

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
    map_settings file_order;
    file_order.order = record_order::file;
    const map_data data = make_map_data(table, file_order);
    QCOMPARE(mum_begin(data, 0, 0), int64_t(104));
    QCOMPARE(mum_begin(data, 0, 1), int64_t(76));
    QVERIFY(mum_reverse(data, 0, 1));
    QCOMPARE(mum_begin(data, 1, 1), int64_t(0));
    QVERIFY(!mum_reverse(data, 1, 1));
    QCOMPARE(full_view(data), QRectF(0, 0, 300, 200));
}

void MapTest::draftLaidOutAlongTheReference_data()
{
    QTest::addColumn<bool>("fileOrder");
    QTest::newRow("along the reference") << false;
    QTest::newRow("file order kept") << true;
}

void MapTest::draftLaidOutAlongTheReference()
{
    QFETCH(bool, fileOrder);
    // A genome cut into pieces of unequal lengths; the draft holds them
    // shuffled, every other one reverse-complemented.
    const std::string genome = random_dna(24000, 7);
    const std::vector<size_t> cuts{0, 1500, 4000, 4800, 9000, 12500, 13300, 19000, 24000};
    const std::vector<size_t> shuffled{5, 2, 7, 0, 3, 6, 1, 4};
    std::string draft;
    for (size_t k = 0; k < shuffled.size(); ++k) {
        const size_t piece = shuffled[k];
        const std::string dna = genome.substr(cuts[piece], cuts[piece + 1] - cuts[piece]);
        draft += ">piece" + std::to_string(piece) + "\n" + (k % 2 ? reverse_complement(dna) : dna) + "\n";
    }
    QTemporaryDir dir;
    write_text(dir.filePath("genome.fa"), ">genome\n" + genome + "\n");
    write_text(dir.filePath("draft.fa"), draft);
    const QByteArray genome_path = dir.filePath("genome.fa").toLocal8Bit(), draft_path = dir.filePath("draft.fa").toLocal8Bit();
    const char* paths[] = {genome_path.constData(), draft_path.constData()};
    mum_run_options options;
    options.both_strands = true;
    options.records = true;
    const mum_table table = kavo::find_mums(2, paths, 20, options);
    QVERIFY(table.size() >= shuffled.size());

    map_settings settings;
    settings.order = fileOrder ? record_order::file : record_order::reference;
    const map_data data = make_map_data(table, settings);
    const record_placement& layout = data.records[1];
    QStringList order;
    for (uint32_t r : layout.order)
        order.append(QString::fromStdString(table.sequences[1].records[r].name));
    QStringList expected;
    for (size_t k = 0; k < shuffled.size(); ++k)
        expected.append(QStringLiteral("piece%1").arg(fileOrder ? shuffled[k] : k));
    QCOMPARE(order, expected);
    for (size_t k = 0; k < shuffled.size(); ++k)
        QCOMPARE(bool(layout.flipped[k]), !fileOrder && k % 2 == 1);
    // Laid out along the reference, every MUM lies forward on the diagonal.
    if (!fileOrder)
        for (size_t m = 0; m < table.size(); ++m) {
            QCOMPARE(mum_begin(data, m, 1), mum_begin(data, m, 0));
            QVERIFY(!mum_reverse(data, m, 1));
        }
    // The reference keeps its own order, whatever the settings.
    QCOMPARE(data.records[0].order, std::vector<uint32_t>{0});
}

void MapTest::descriptions_data()
{
    QTest::addColumn<bool>("records");
    QTest::addColumn<QList<int>>("row");
    QTest::addColumn<QString>("text");

    QTest::newRow("forward") << false << QList<int>{901050, 875852, 12, 411}
                             << QString::fromUtf8("seq0 901,050 · seq1 875,852 (+) · seq2 12 (+) · 411 bp");
    QTest::newRow("reverse in one") << false << QList<int>{301, -201, 9, 50}
                                    << QString::fromUtf8("seq0 301 · seq1 201 (−) · seq2 9 (+) · 50 bp");
    QTest::newRow("records") << true << QList<int>{5, -7, 12, 20}
                             << QString::fromUtf8("seq0 chr2 5 · seq1 b 7 (−) · seq2 x 12 (+) · 20 bp");
}

void MapTest::descriptions()
{
    QFETCH(bool, records);
    QFETCH(QList<int>, row);
    QFETCH(QString, text);

    mum_table table = make_table({1000000, 1000000, 100}, {{row[0], row[1], row[2], row[3]}});
    if (records) {
        table.sequences[0].records = {{"chr1", 100}, {"chr2", 200}};
        table.sequences[1].records = {{"a", 30}, {"b", 170}};
        table.sequences[2].records = {{"x", 100}};
        table.records = {1, 1, 0};
    }
    const map_data data = make_map_data(table);
    QCOMPARE(mum_description(data, 0), text);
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

using Bands = QList<QPair<bool, Points>>;  // per pair of neighbouring bars: reverse, points

void MapTest::trackBands_data()
{
    QTest::addColumn<QList<int>>("row");  // starts in the three sequences, length
    QTest::addColumn<double>("viewWidth");
    QTest::addColumn<bool>("thin");
    QTest::addColumn<Bands>("bands");

    // Bars: 12 to 22, 207 to 217, 402 to 412. Between two bars a band goes
    // down the side of the reference's first position and back up the other.
    QTest::newRow("forward") << QList<int>{1, 1, 1, 100} << 1000.0 << false
                             << Bands{{false, {{100, 22}, {100, 207}, {200, 207}, {200, 22}}},
                                      {false, {{100, 217}, {100, 402}, {200, 402}, {200, 217}}}};
    // Reverse in the last sequence only: straight to the middle bar, crossed below it.
    QTest::newRow("reverse in the last") << QList<int>{301, 201, -501, 50} << 1000.0 << false
                                         << Bands{{false, {{400, 22}, {300, 207}, {350, 207}, {450, 22}}},
                                                  {true, {{300, 217}, {650, 402}, {600, 402}, {350, 217}}}};
    // Reverse in both further sequences: crossed above the middle bar, straight below it.
    QTest::newRow("reverse in both") << QList<int>{1, -1, -1, 100} << 1000.0 << false
                                     << Bands{{true, {{100, 22}, {200, 207}, {100, 207}, {200, 22}}},
                                              {false, {{200, 217}, {200, 402}, {100, 402}, {100, 217}}}};
    // Ten positions per pixel: a MUM of 5 is a line through the regions' middles.
    QTest::newRow("under a pixel: a line") << QList<int>{1, 101, 1001, 5} << 10000.0 << true
                                           << Bands{{false, {{100.25, 22}, {110.25, 207}}},
                                                    {false, {{110.25, 217}, {200.25, 402}}}};
}

void MapTest::trackBands()
{
    QFETCH(QList<int>, row);
    QFETCH(double, viewWidth);
    QFETCH(bool, thin);
    QFETCH(Bands, bands);

    const mum_table table = make_table({1000, 900, 1000}, {{row[0], row[1], row[2], row[3]}});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, track_size, QRectF(0, 0, viewWidth, 1), track_legend);
    QCOMPARE(frame.plot, QRectF(100, 12, 1000, 400));
    QCOMPARE(frame.track_top, (std::vector<double>{12, 207, 402}));
    map_primitives out;
    collect_primitives(data, frame, out);

    QCOMPARE(out.bands.size(), size_t(bands.size()));
    for (qsizetype pair = 0; pair < bands.size(); ++pair) {
        const map_primitives::band& band = out.bands[size_t(pair)];
        QCOMPARE(band.pair, int(pair));
        QCOMPARE(band.reverse, bands[pair].first);
        QCOMPARE(band.thin, thin);
        const Points drawn(out.band_points.begin() + band.first, out.band_points.begin() + band.first + band.count);
        QCOMPARE(drawn, bands[pair].second);
        // Wide bands have their two sides from bar to bar; lines have none.
        QCOMPARE(band.sides, thin ? 0u : 2u);
    }
}

void MapTest::strandPerPairOfTracks_data()
{
    QTest::addColumn<QString>("strands");    // per sequence, the reference first
    QTest::addColumn<QList<bool>>("reverse");  // per pair of neighbouring bars

    QTest::newRow("all forward") << "++++" << QList<bool>{false, false, false};
    QTest::newRow("reversed in the third alone") << "++-+" << QList<bool>{false, true, true};
    QTest::newRow("reversed in all further") << "+---" << QList<bool>{true, false, false};
    QTest::newRow("alternating") << "+-+-" << QList<bool>{true, true, true};
    QTest::newRow("reversed in the last two") << "++--" << QList<bool>{false, true, false};
}

void MapTest::strandPerPairOfTracks()
{
    QFETCH(QString, strands);
    QFETCH(QList<bool>, reverse);

    std::vector<int32_t> row;
    for (QChar strand : strands)
        row.push_back(strand == '+' ? 101 : -101);
    row.push_back(100);
    const mum_table table = make_table({1000, 1000, 1000, 1000}, {row});
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QList<bool> made;
    for (const map_primitives::band& band : out.bands)
        made.append(band.reverse);
    QCOMPARE(made, reverse);
}

void MapTest::mumsHeldBySome_data()
{
    QTest::addColumn<QList<int>>("row");    // starts in the three sequences (0: not held), length
    QTest::addColumn<QList<int>>("pairs");  // the bars (by the upper one) that a band joins
    QTest::addColumn<int>("lacking");       // the bar of the sequence without it

    QTest::newRow("not in the middle: no band at all") << QList<int>{1, 0, 1, 100} << QList<int>{} << 1;
    QTest::newRow("not in the last: a band down to the middle") << QList<int>{1, 101, 0, 100} << QList<int>{0} << 2;
}

void MapTest::mumsHeldBySome()
{
    QFETCH(QList<int>, row);
    QFETCH(QList<int>, pairs);
    QFETCH(int, lacking);

    const mum_table table = make_table({1000, 900, 1000}, {{row[0], row[1], row[2], row[3]}});
    const map_data data = make_map_data(table);
    const map_frame frame = layout_map(data, track_size, full_view(data), track_legend);
    map_primitives out;
    collect_primitives(data, frame, out);
    QList<int> joined;
    for (const map_primitives::band& band : out.bands) {
        QCOMPARE(band.mum, 0u);
        joined.append(band.pair);
    }
    QCOMPARE(joined, pairs);
    // The MUM's middle on the reference's bar finds it; on the bar that lacks it, nothing.
    auto on_bar = [&](int j) {
        return QPointF(frame.x(50), frame.track_top[size_t(j)] + frame.bar_height / 2);
    };
    QCOMPARE(mum_at(data, frame, on_bar(lacking), 2), std::nullopt);
    QCOMPARE(mum_at(data, frame, on_bar(0), 2), std::optional<size_t>(0));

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
    QList<uint32_t> mums;
    for (const map_primitives::band& band : out.bands)
        mums.append(band.mum);
    QCOMPARE(mums, (QList<uint32_t>{1, 1, 2, 2, 0, 0}));
}

void MapTest::blocks_data()
{
    QTest::addColumn<QList<int>>("second");  // the second MUM's starts; the first is 1, 1, 1 and 100 long
    QTest::addColumn<int>("blocks");

    // One pixel per position: MUMs within 3 pixels on every bar make one block.
    QTest::newRow("end to end") << QList<int>{101, 101, 101} << 1;
    QTest::newRow("a base apart (a difference)") << QList<int>{102, 102, 102} << 1;
    QTest::newRow("a base missing in one") << QList<int>{102, 101, 102} << 1;
    QTest::newRow("50 apart in one") << QList<int>{101, 151, 101} << 2;
    QTest::newRow("elsewhere in one") << QList<int>{101, 601, 101} << 2;
    QTest::newRow("other strand in one") << QList<int>{101, -101, 101} << 2;
}

void MapTest::blocks()
{
    QFETCH(QList<int>, second);
    QFETCH(int, blocks);

    const mum_table table = make_table({1000, 1000, 1000}, {{1, 1, 1, 100}, {second[0], second[1], second[2], 60}});
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QCOMPARE(out.bands.size(), size_t(2 * blocks));  // two pairs of bars
    if (blocks == 1) {
        // The block's band spans both MUMs: from pixel 100 to the second's end.
        const QPointF* corner = out.band_points.data() + out.bands[0].first;
        QCOMPARE(corner[0].x(), 100.0);
        QCOMPARE(corner[3].x(), 100.0 + second[0] - 1 + 60);
        QCOMPARE(out.bands[0].mum, 0u);  // the longer MUM names it
    }
}

void MapTest::differencesInsideBlocks_data()
{
    QTest::addColumn<QList<int>>("between");  // per sequence: the bases between the two MUMs of a block
    QTest::addColumn<int>("repeats");         // the pair of MUMs repeated along the sequences
    QTest::addColumn<QList<bool>>("extra");   // per sequence, the first mark; empty: no mark at all

    QTest::newRow("a base differs in all") << QList<int>{1, 1, 1} << 1 << QList<bool>{false, false, false};
    QTest::newRow("extra bases in the second") << QList<int>{1, 3, 1} << 1 << QList<bool>{false, true, false};
    QTest::newRow("missing in the first") << QList<int>{0, 2, 2} << 1 << QList<bool>{false, true, true};
    // One pixel per position on 1000: more than one difference per 8 pixels shows none.
    QTest::newRow("too many to show") << QList<int>{1, 1, 1} << 130 << QList<bool>{};
}

void MapTest::differencesInsideBlocks()
{
    QFETCH(QList<int>, between);
    QFETCH(int, repeats);
    QFETCH(QList<bool>, extra);

    std::vector<std::vector<int32_t>> rows;
    std::vector<int32_t> at{1, 1, 1};
    for (int r = 0; r < repeats; ++r)
        for (int piece = 0; piece < 2; ++piece) {
            rows.push_back({at[0], at[1], at[2], 3});
            for (size_t j = 0; j < 3; ++j)
                at[j] += 3 + (piece == 0 ? between[qsizetype(j)] : 0);
        }
    const mum_table table = make_table({1000, 1000, 1000}, rows);
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QCOMPARE(out.differences.size(), size_t(3));
    for (size_t j = 0; j < 3; ++j) {
        QCOMPARE(out.differences[j].empty(), extra.isEmpty());
        if (!extra.isEmpty()) {
            QCOMPARE(out.differences[j][0].extra, extra[qsizetype(j)]);
            // Where the MUMs meet on this bar: after the first MUM's 3 bases, halfway across what lies between.
            QCOMPARE(out.differences[j][0].x, 100 + 3 + between[qsizetype(j)] / 2.0);
        }
    }
}

void MapTest::uncoveredStretches_data()
{
    QTest::addColumn<QList<int>>("lengths");  // MUMs along every sequence, back to back: positive covered, negative not
    QTest::addColumn<int>("times");           // the lengths repeated
    QTest::addColumn<QList<QPointF>>("marked");  // on every bar, pixels from..to

    // Bars of 10,000 positions on 1000 pixels from x = 100.
    QTest::newRow("all covered") << QList<int>{10000} << 1 << QList<QPointF>{};
    QTest::newRow("a missing stretch") << QList<int>{4000, -1000, 5000} << 1 << QList<QPointF>{{500, 600}};
    QTest::newRow("the end missing") << QList<int>{9000, -1000} << 1 << QList<QPointF>{{1000, 1100}};
    // A base here and there: every pixel mostly covered, nothing marked.
    QTest::newRow("scattered differences") << QList<int>{99, -1} << 100 << QList<QPointF>{};
    // Under a pixel, but most of its pixel: marked as that pixel.
    QTest::newRow("most of a pixel") << QList<int>{5000, -8, 4992} << 1 << QList<QPointF>{{600, 601}};
    QTest::newRow("less than half a pixel") << QList<int>{5000, -4, 4996} << 1 << QList<QPointF>{};
}

void MapTest::uncoveredStretches()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, times);
    QFETCH(QList<QPointF>, marked);

    std::vector<std::vector<int32_t>> rows;
    int32_t at = 1;
    for (int time = 0; time < times; ++time)
        for (int length : lengths) {
            if (length > 0)
                rows.push_back({at, at, at, length});
            at += std::abs(length);
        }
    const mum_table table = make_table({10000, 10000, 10000}, rows);
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QCOMPARE(out.gaps.size(), size_t(3));
    for (const auto& bar : out.gaps) {
        QList<QPointF> made;
        for (const auto& [from, to] : bar)
            made.append({from, to});
        QCOMPARE(made, marked);
    }
}

void MapTest::recordMarks_data()
{
    QTest::addColumn<QList<double>>("edges");
    QTest::addColumn<QList<double>>("lines");
    QTest::addColumn<QList<QPointF>>("runs");
    QTest::addColumn<QList<QPointF>>("alternate");

    QTest::newRow("wide records: lines, every other shaded")
        << QList<double>{0, 100, 250, 400} << QList<double>{100, 250} << QList<QPointF>{} << QList<QPointF>{{100, 250}};
    // Records of 1 and 2 pixels between wide ones: one shaded run, no lines beside it.
    QTest::newRow("a run of narrow records")
        << QList<double>{0, 100, 101, 103, 104, 300, 400} << QList<double>{300} << QList<QPointF>{{100, 104}}
        << QList<QPointF>{{300, 400}};
    QTest::newRow("all narrow") << QList<double>{0, 1, 2, 3} << QList<double>{} << QList<QPointF>{{0, 3}}
                                << QList<QPointF>{};
}

void MapTest::recordMarks()
{
    QFETCH(QList<double>, edges);
    QFETCH(QList<double>, lines);
    QFETCH(QList<QPointF>, runs);
    QFETCH(QList<QPointF>, alternate);

    const record_marks marks = mark_records(std::vector<double>(edges.begin(), edges.end()), 4);
    QCOMPARE(QList<double>(marks.lines.begin(), marks.lines.end()), lines);
    auto points = [](const std::vector<std::pair<double, double>>& spans) {
        QList<QPointF> made;
        for (const auto& [a, b] : spans)
            made.append({a, b});
        return made;
    };
    QCOMPARE(points(marks.runs), runs);
    QCOMPARE(points(marks.alternate), alternate);
    // Lines are never closer than the gap asked for.
    for (size_t i = 1; i < marks.lines.size(); ++i)
        QVERIFY(marks.lines[i] - marks.lines[i - 1] >= 4);
}

void MapTest::labelsNeverOverlap()
{
    // The heaviest first, moved inside the axis, none over another.
    const std::vector<label_wish> wishes{{50, 40, 1}, {60, 40, 5}, {100, 30, 2}, {2, 20, 3}, {500, 50, 1}};
    const std::vector<placed_label> kept = place_labels(wishes, 0, 200, 4);
    QList<size_t> indexes;
    QList<double> centres;
    for (const placed_label& label : kept) {
        indexes.append(label.wish);
        centres.append(label.centre);
    }
    // 0 overlaps the heavier 1; 3 and 4 poke out of the axis and are moved in.
    QCOMPARE(indexes, (QList<size_t>{3, 1, 2, 4}));
    QCOMPARE(centres, (QList<double>{10, 60, 100, 175}));

    // Many random labels: those kept never overlap and stay inside.
    std::mt19937 random(3);
    std::vector<label_wish> many;
    for (int i = 0; i < 500; ++i)
        many.push_back({double(random() % 1000), 5 + double(random() % 60), double(random() % 100)});
    const std::vector<placed_label> placed = place_labels(many, 0, 1000, 2);
    QVERIFY(placed.size() > 10);
    for (size_t i = 0; i < placed.size(); ++i) {
        const double half = many[placed[i].wish].extent / 2;
        QVERIFY(placed[i].centre - half >= 0 && placed[i].centre + half <= 1000);
        if (i > 0)
            QVERIFY(placed[i].centre - half >= placed[i - 1].centre + many[placed[i - 1].wish].extent / 2 + 2);
    }
}

void MapTest::legendRows()
{
    QCOMPARE(flow_rows({100, 100, 100}, 400, 20), (std::vector<size_t>{0}));
    QCOMPARE(flow_rows({100, 100, 100}, 300, 20), (std::vector<size_t>{0, 2}));
    QCOMPARE(flow_rows({500, 100}, 300, 20), (std::vector<size_t>{0, 1}));  // too wide alone: a row of its own
}

void MapTest::scaleWithPictureSize_data()
{
    QTest::addColumn<int>("sequences");
    QTest::newRow("dot plot") << 2;
    QTest::newRow("tracks") << 5;
}

void MapTest::scaleWithPictureSize()
{
    QFETCH(int, sequences);

    QCOMPARE(picture_scale({1200, 900}), 1.0);
    QCOMPARE(picture_scale({640, 480}), 1.0);   // never smaller than on screen
    QCOMPARE(picture_scale({3600, 2700}), 3.0);
    QCOMPARE(picture_scale({3600, 900}), 1.0);  // the smaller ratio
    QCOMPARE(style_for_size({3600, 2700}).font.pixelSize(), 3 * map_style().font.pixelSize());
    QCOMPARE(style_for_size({3600, 2700}).line_width, 3 * map_style().line_width);

    // Three times larger: the same picture enlarged, within a pixel or two for rounded text.
    mum_table table = make_table(std::vector<int64_t>(size_t(sequences), 100000), {});
    table.starts = std::vector<int64_t>(size_t(sequences), 1);
    table.lengths = {500};
    const map_data data = make_map_data(table);
    const map_frame small = layout_picture(data, {1200, 900}, full_view(data), style_for_size({1200, 900}));
    const map_frame large = layout_picture(data, {3600, 2700}, full_view(data), style_for_size({3600, 2700}));
    for (auto [a, b] : {std::pair{small.plot.left(), large.plot.left()}, {small.plot.top(), large.plot.top()},
                        {small.plot.right(), large.plot.right()}, {small.plot.bottom(), large.plot.bottom()},
                        {small.bar_height, large.bar_height}})
        QVERIFY2(std::abs(3 * a - b) <= 6, qPrintable(QStringLiteral("%1 x 3 against %2").arg(a).arg(b)));

    // The files claim the same physical size: 8 inches across, finer when larger.
    QTemporaryDir dir;
    for (QSize size : {QSize(1200, 900), QSize(3600, 2700)}) {
        const QString svg = dir.filePath(QStringLiteral("map%1.svg").arg(size.width()));
        const QString png = dir.filePath(QStringLiteral("map%1.png").arg(size.width()));
        QCOMPARE(save_map_picture(data, full_view(data), size, svg), QString());
        QCOMPARE(save_map_picture(data, full_view(data), size, png), QString());
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("svg"))) {
        }
        QCOMPARE(xml.attributes().value("width").toString(), QStringLiteral("203.2mm"));
        const QImage image(png);
        QCOMPARE(qRound(image.width() / (image.dotsPerMeterX() * 0.0254)), 8);
    }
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
    QCOMPARE(QString::fromStdString(kavo::mum_line(table, 0)), line);
}

void MapTest::renderDotPlot()
{
    const mum_table table = make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}});
    const map_data data = make_map_data(table);
    const QImage image = render(data, dot_size, full_view(data));
    const map_frame frame = layout_picture(data, dot_size, full_view(data));
    const map_style style;
    auto at = [&](double x, double y) { return QPointF(frame.x(x), frame.y(y)).toPoint(); };
    QVERIFY(drawn_near(image, at(50, 50), style.forward));     // the forward MUM's middle
    QVERIFY(drawn_near(image, at(325, 225), style.reverse));   // the reverse one's middle
    QVERIFY(!drawn_near(image, at(50, 225), style.forward));   // off the diagonal
    QCOMPARE(colour_at(image, at(700, 600)), style.background);
    QCOMPARE(colour_at(image, {3, int(frame.plot.bottom()) - 3}), style.background);  // the margin
}

// A table made by hand may leave its sequences undescribed: the dot plot is
// drawn all the same, reading nothing past them.
void MapTest::renderTableWithoutItsSequences()
{
    mum_table table = make_table({1000, 800}, {{1, 1, 100}, {301, -201, 50}});
    table.sequences.clear();
    const map_data data = make_map_data(table);
    const QImage image = render(data, dot_size, full_view(data));
    QVERIFY(!image.isNull());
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
    const map_frame frame = layout_picture(data, dot_size, full_view(data));
    const map_style style;
    auto at = [&](double x, double y) { return QPointF(frame.x(x), frame.y(y)).toPoint(); };
    QVERIFY(drawn_near(image, at(400, 700), style.records));    // a line at each boundary
    QVERIFY(drawn_near(image, at(200, 300), style.records));
    QCOMPARE(colour_at(image, at(200, 200)), style.background);  // the first records plain,
    QCOMPARE(colour_at(image, at(700, 100)), style.record_shade);  // the second ones shaded
    QCOMPARE(colour_at(image, at(200, 600)), style.record_shade);
    QVERIFY(drawn_near(image, at(50, 50), style.forward));
    // The names outside the plot: above it and to its right, in the text's colour.
    auto text_in = [&](QRect area) {
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (image.pixelColor(x, y).value() < 100)
                    return true;
        return false;
    };
    const QRect plot = frame.plot.toRect();
    QVERIFY(text_in(QRect(int(frame.x(200)) - 10, plot.top() - 14, 20, 12)));    // chrA
    QVERIFY(text_in(QRect(plot.right() + 4, int(frame.y(550)) - 6, 12, 12)));    // b
    QVERIFY(!text_in(QRect(plot.left() + 2, plot.top() + 2, plot.width() - 4, 30)));  // none inside
}

void MapTest::renderTracks()
{
    const mum_table table = make_table({1000, 900, 1000}, {{1, 1, 1, 100}, {301, 201, -501, 50}});
    const map_data data = make_map_data(table);
    const QImage image = render(data, track_size, full_view(data), track_legend);
    const map_style style;
    QVERIFY(bluish(colour_at(image, {150, 115})));   // between the first two bars
    QVERIFY(bluish(colour_at(image, {150, 310})));   // between the last two
    QVERIFY(bluish(colour_at(image, {375, 115})));   // the second MUM, forward in the first two
    QVERIFY(reddish(colour_at(image, {565, 365})));  // and reverse in the last: crossed, past the crossing
    QCOMPARE(colour_at(image, {700, 310}), style.background);
    QCOMPARE(colour_at(image, {170, 17}), style.bar);        // a bar, in a MUM
    QCOMPARE(colour_at(image, {800, 17}), style.uncovered);  // and where no MUM is
}

void MapTest::renderLegendAndReversedBand()
{
    // Four sequences, the MUM reversed in the third alone, on a picture of its own size.
    const mum_table table = make_table({1000, 1000, 1000, 1000}, {{101, 101, -101, 101, 600}});
    const map_data data = make_map_data(table);
    const QSize size(1200, 900);
    const QImage image = render(data, size, full_view(data));
    const map_frame frame = layout_picture(data, size, full_view(data));
    const map_style style;
    // The band's middle between each two bars: forward, reverse, reverse.
    const double middle = frame.x(400);
    auto between = [&](size_t j) {
        return colour_at(image, QPointF(middle, (frame.track_top[j] + frame.bar_height + frame.track_top[j + 1]) / 2).toPoint());
    };
    QVERIFY(bluish(between(0)));
    QVERIFY(reddish(between(1)));
    QVERIFY(reddish(between(2)));
    // The legend above the plot, clear of it: its swatches at the left edge, in the MUM colours.
    QVERIFY(frame.plot.top() > 40);
    bool forward = false, reverse = false;
    for (int y = 0; y < int(frame.plot.top()) - 4; ++y)
        for (int x = 0; x < size.width(); ++x) {
            forward = forward || image.pixelColor(x, y) == style.forward;
            reverse = reverse || image.pixelColor(x, y) == style.reverse;
        }
    QVERIFY(forward && reverse);
    // The key's first swatch, forward, starts the row under the title and the run's settings.
    int first_swatch = -1;
    for (int y = 0; y < int(frame.plot.top()) && first_swatch < 0; ++y)
        if (image.pixelColor(15, y) == style.forward)
            first_swatch = y;
    QVERIFY(first_swatch > 30);
    QCOMPARE(image.pixelColor(15, first_swatch + 5), style.forward);
}

void MapTest::renderDraftNamesOutsideThePlot()
{
    // 300 records of 10 and 3 of 1000: the small ones too close for lines.
    mum_table table = make_table({6000, 6000}, {{1, 1, 900}});
    table.sequences[0].records = {{"reference", 6000}};
    for (int r = 0; r < 300; ++r)
        table.sequences[1].records.push_back({"small" + std::to_string(r), 10});
    for (int r = 0; r < 3; ++r)
        table.sequences[1].records.push_back({"large" + std::to_string(r), 1000});
    table.records = {0, 300};
    map_settings file_order;
    file_order.order = record_order::file;
    const map_data data = make_map_data(table, file_order);
    const QImage image = render(data, {1200, 900}, full_view(data));
    const map_frame frame = layout_picture(data, {1200, 900}, full_view(data));
    const map_style style;
    // The small records: one shaded run, no lines; the large ones apart by lines.
    QCOMPARE(colour_at(image, QPointF(frame.x(5000), frame.y(1500)).toPoint()), style.record_run);
    QVERIFY(drawn_near(image, QPointF(frame.x(5000), frame.y(4000)).toPoint(), style.records));
    // Every name in the SVG's description, in the order drawn.
    QTemporaryDir dir;
    QCOMPARE(save_map_picture(data, full_view(data), {1200, 900}, dir.filePath("map.svg")), QString());
    QFile file(dir.filePath("map.svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    QVERIFY(svg.contains(QStringLiteral("small0 1-10; small1 11-20;")));
    QVERIFY(svg.contains(QStringLiteral("small299 2991-3000; large0 3001-4000; large1 4001-5000; large2 5001-6000")));
}

void MapTest::svgHoldsOneElementPerVisibleMum_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<QRectF>("view");  // empty: the full view
    QTest::addColumn<int>("visible");  // elements in MUM colours beyond those of the legend

    // Dot plot: one per MUM in view.
    QTest::newRow("dot plot") << 2 << QRectF() << 4;
    QTest::newRow("dot plot, zoomed") << 2 << QRectF(0, 0, 200, 200) << 1;
    // Tracks, per pair of bars: a wide band and each of its sides in view, or
    // a line for a band under a pixel (the second and third MUMs in full
    // view). In full view the second MUM lies within a pixel of the first's
    // diagonal between the first two bars, and joins its block there.
    // Zoomed, the first MUM's right side is out of the view.
    QTest::newRow("tracks") << 3 << QRectF() << (3 + 1 + 3) + (3 + 1 + 1 + 3);
    QTest::newRow("tracks, zoomed") << 3 << QRectF(0, 0, 250, 1) << 2 * (2 + 3);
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
    const mum_table none = make_table(table.sequences.size() == 2 ? std::vector<int64_t>{100000, 80000}
                                                                  : std::vector<int64_t>{100000, 90000, 100000},
                                      {});
    map_settings both_strands;  // the same legend for both: the reverse colour keyed
    both_strands.both_strands = true;
    const map_data data = make_map_data(table, both_strands), legend_only = make_map_data(none, both_strands);
    QTemporaryDir dir;
    const QString path = dir.filePath("map.svg"), empty = dir.filePath("empty.svg");
    const QRectF shown = view.isNull() ? full_view(data) : view;
    QCOMPARE(save_map_picture(data, shown, {800, 600}, path), QString());
    QCOMPARE(save_map_picture(legend_only, full_view(legend_only), {800, 600}, empty), QString());
    // The legend keys only what is drawn: its swatches in MUM colours (a box
    // and its text, two elements each) are not MUMs.
    map_primitives drawn;
    collect_primitives(data, layout_picture(data, {800, 600}, shown, style_for_size({800, 600})), drawn);
    int swatches = 0;
    for (const legend_item& item : make_legend(data, drawn).key)
        swatches += item.swatch == legend_swatch::forward || item.swatch == legend_swatch::reverse ? 1 : 0;
    QCOMPARE(svg_mum_elements(path) - svg_mum_elements(empty) - 2 * swatches, visible);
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
    const map_frame frame = map.frame();
    QCOMPARE(frame.plot.right(), 1078.0);  // the picture's own frame, the legend above
    auto at = [&](double x, double y) { return QPointF(frame.x(x), frame.y(y)).toPoint(); };

    const QString forward = QString::fromUtf8("seq0 1 · seq1 1 (+) · 100 bp");
    const QString reverse = QString::fromUtf8("seq0 301 · seq1 201 (−) · 50 bp");
    QCOMPARE(map.mumTextAt(at(50, 50)), forward);
    QCOMPARE(map.mumTextAt(at(325, 225)), reverse);
    QCOMPARE(map.mumTextAt(at(700, 300)), QString());
    // Away from the MUMs, the places on both sequences (to the pixel).
    const QString place = map.textAt(at(700.5, 300.5));
    QVERIFY2(QRegularExpression(QString::fromUtf8("^seq0 70[0-2] · seq1 30[0-2]$")).match(place).hasMatch(),
             qPrintable(place));
    QCOMPARE(map.textAt({3, 3}), QString());
    // As a tooltip, when the mouse rests there, and as the text followed by a status line.
    QHelpEvent help(QEvent::ToolTip, at(325, 225), map.mapToGlobal(at(325, 225)));
    QApplication::sendEvent(&map, &help);
    QTRY_COMPARE(QToolTip::text(), reverse);
    QString pointed;
    connect(&map, &MumMap::pointed, this, [&](const QString& text) { pointed = text; });
    QTest::mouseMove(&map, at(50, 50));
    QTRY_COMPARE(pointed, forward);

    // A rectangle dragged over positions 100 to 300, 100 to 200.
    QTest::mousePress(&map, Qt::LeftButton, {}, at(100, 200));
    QTest::mouseMove(&map, at(300, 100));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, at(300, 100));
    const QRectF zoomed = map.view();
    for (auto [made, wanted] : {std::pair{zoomed.left(), 100.0}, {zoomed.right(), 300.0}, {zoomed.top(), 100.0},
                                {zoomed.bottom(), 200.0}})
        QVERIFY2(std::abs(made - wanted) <= 1.5, qPrintable(QStringLiteral("%1 for %2").arg(made).arg(wanted)));

    QTest::mouseDClick(&map, Qt::LeftButton, {}, {500, 400});
    QVERIFY(map.isFullView());

    QTest::keyClick(&map, Qt::Key_Plus);
    QCOMPARE(map.view(), QRectF(250, 200, 500, 400));
    QTest::keyClick(&map, Qt::Key_Home);
    QVERIFY(map.isFullView());
}

using Marks = QList<QPointF>;  // pixels from..to along a bar

void MapTest::blocksPerHolderSet_data()
{
    QTest::addColumn<QList<QList<int>>>("rows");  // starts in three sequences of 1000 (0: not held), length
    QTest::addColumn<QList<int>>("pairs");        // per band, the upper bar it joins
    QTest::addColumn<QList<QList<int>>>("shades");  // per bar: from, to, holders of its shaded stretches

    // One pixel per position. Two MUMs end to end held by the first two only: one block.
    QTest::newRow("held by the same two") << QList<QList<int>>{{1, 1, 0, 100}, {101, 101, 0, 50}} << QList<int>{0}
                                          << QList<QList<int>>{{100, 250, 2}, {100, 250, 2}, {}};
    // End to end, but one held by all: one block between the first two bars,
    // which hold both, and one down to the last bar, which holds one; the
    // narrower drawn first.
    QTest::newRow("one held by all") << QList<QList<int>>{{1, 1, 1, 100}, {101, 101, 0, 50}} << QList<int>{1, 0}
                                     << QList<QList<int>>{{200, 250, 2}, {200, 250, 2}, {}};
    // Held by the first and the last: no neighbouring bars hold it, no band; both bars shaded.
    QTest::newRow("held by bars apart") << QList<QList<int>>{{501, 0, 501, 100}} << QList<int>{}
                                        << QList<QList<int>>{{600, 700, 2}, {}, {600, 700, 2}};
    // Lying within a MUM held by all: adds nothing, not drawn, no shade.
    QTest::newRow("under a MUM held by all") << QList<QList<int>>{{1, 1, 1, 100}, {1, 1, 0, 90}} << QList<int>{0, 1}
                                             << QList<QList<int>>{{}, {}, {}};
}

void MapTest::blocksPerHolderSet()
{
    QFETCH(QList<QList<int>>, rows);
    QFETCH(QList<int>, pairs);
    QFETCH(QList<QList<int>>, shades);

    std::vector<std::vector<int32_t>> table_rows;
    for (const QList<int>& row : rows)
        table_rows.emplace_back(row.begin(), row.end());
    const mum_table table = make_table({1000, 1000, 1000}, table_rows);
    const map_data data = make_map_data(table);
    QCOMPARE(data.fewest_holders, 2);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QList<int> made;
    for (const map_primitives::band& band : out.bands)
        made.append(band.pair);
    QCOMPARE(made, pairs);
    QCOMPARE(out.shared.size(), size_t(3));
    for (size_t j = 0; j < 3; ++j) {
        QList<QList<int>> shaded;
        for (const map_primitives::shared_mark& mark : out.shared[j])
            shaded.append({qRound(mark.a), qRound(mark.b), mark.holders});
        QCOMPARE(shaded, shades[qsizetype(j)].isEmpty() ? QList<QList<int>>{} : QList<QList<int>>{shades[qsizetype(j)]});
    }
}

void MapTest::gapMarksAtEverySize_data()
{
    QTest::addColumn<QList<int>>("gaps");  // starts and lengths in no MUM along 3,000,000 positions, the rest covered
    QTest::addColumn<Marks>("marked");     // at scale 1: pixels of the plot from its left edge

    // 3,000 positions per pixel over a plot of 1000.
    // A long stretch under a pixel: a pixel around its middle (500.083 for 1,500,000 to 1,500,500).
    QTest::newRow("500 bp: a pixel") << QList<int>{1500000, 500} << Marks{{499.58333, 500.58333}};
    QTest::newRow("499 bp: under the length, under half a pixel") << QList<int>{1500000, 499} << Marks{};
    QTest::newRow("two a third of a pixel apart: one mark")
        << QList<int>{1500000, 500, 1501500, 500} << Marks{{499.58333, 501.08333}};
    QTest::newRow("two 3 pixels apart: two marks")
        << QList<int>{1500000, 500, 1509000, 500} << Marks{{499.58333, 500.58333}, {502.58333, 503.58333}};
    QTest::newRow("at the very end: inside the bar") << QList<int>{2999500, 500} << Marks{{999, 1000}};
    QTest::newRow("most of a pixel, short stretches") << QList<int>{1500000, 400, 1500600, 400, 1501200, 400, 1501800, 400}
                                                      << Marks{{500, 501}};
}

void MapTest::gapMarksAtEverySize()
{
    QFETCH(QList<int>, gaps);
    QFETCH(Marks, marked);

    std::vector<std::vector<int32_t>> rows;
    int32_t at = 0;
    for (qsizetype g = 0; g <= gaps.size(); g += 2) {
        const int32_t until = g < gaps.size() ? gaps[g] : 3000000;
        if (until > at)
            rows.push_back({at + 1, at + 1, at + 1, until - at});
        if (g < gaps.size())
            at = gaps[g] + gaps[g + 1];
    }
    const mum_table table = make_table({3000000, 3000000, 3000000}, rows);
    const map_data data = make_map_data(table);
    // The same picture at scale 1 and 3: the same marks, three times larger.
    for (double scale : {1.0, 3.0}) {
        map_room room;
        room.legend_width = track_legend * scale;
        room.scale = scale;
        const QSize size(qRound(track_size.width() * scale), qRound(track_size.height() * scale));
        const map_frame frame = layout_map(data, size, full_view(data), room);
        QCOMPARE(frame.plot.width(), 1000 * scale);
        map_primitives out;
        collect_primitives(data, frame, out, scale);
        for (const auto& bar : out.gaps) {
            Marks made;
            for (const auto& [from, to] : bar) {
                QVERIFY(to - from >= scale - 1e-9);  // at least a pixel of scale 1
                made.append({(from - frame.plot.left()) / scale, (to - frame.plot.left()) / scale});
            }
            QVERIFY2(made.size() == marked.size(), qPrintable(QStringLiteral("%1 marks at scale %2").arg(made.size()).arg(scale)));
            for (qsizetype i = 0; i < made.size(); ++i)
                QVERIFY2(std::abs(made[i].x() - marked[i].x()) < 1e-3 && std::abs(made[i].y() - marked[i].y()) < 1e-3,
                         qPrintable(QStringLiteral("%1-%2 at scale %3").arg(made[i].x()).arg(made[i].y()).arg(scale)));
        }
    }
}

void MapTest::longBlocksDrawnWide_data()
{
    QTest::addColumn<QList<int>>("row");  // starts in three sequences of 1,000,000, length
    QTest::addColumn<bool>("widened");
    QTest::addColumn<QList<bool>>("reverse");  // per pair of bars

    // 1,000 positions per pixel: a block of 600 is 0.6 pixels, drawn 4 wide with its sides.
    QTest::newRow("600 bp") << QList<int>{500001, 500001, 500001, 600} << true << QList<bool>{false, false};
    QTest::newRow("an inversion of 600 bp") << QList<int>{500001, -500001, 500001, 600} << true << QList<bool>{true, true};
    QTest::newRow("400 bp: a faint line") << QList<int>{500001, 500001, 500001, 400} << false << QList<bool>{false, false};
}

void MapTest::longBlocksDrawnWide()
{
    QFETCH(QList<int>, row);
    QFETCH(bool, widened);
    QFETCH(QList<bool>, reverse);

    const mum_table table = make_table({1000000, 1000000, 1000000}, {{row[0], row[1], row[2], row[3]}});
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out);
    QCOMPARE(out.bands.size(), size_t(2));
    for (size_t pair = 0; pair < 2; ++pair) {
        const map_primitives::band& band = out.bands[pair];
        QCOMPARE(band.reverse, reverse[qsizetype(pair)]);
        QCOMPARE(band.widened, widened);
        QCOMPARE(band.thin, !widened);
        if (!widened)
            continue;
        // On both bars, its edges min_band_width apart around its middle, and both sides drawn.
        const QPointF* corner = out.band_points.data() + band.first;
        QCOMPARE(std::abs(corner[3].x() - corner[0].x()), min_band_width);
        QCOMPARE(std::abs(corner[2].x() - corner[1].x()), min_band_width);
        QCOMPARE((corner[0].x() + corner[3].x()) / 2, 100 + 500.3);
        QCOMPARE(band.sides, 2u);
    }
}

void MapTest::namesToldApart_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("names apart already") << QStringList{"/d/COL.fa", "/d/N315.fa", "/e/RF122.fa"}
                                         << QStringList{"COL.fa", "N315.fa", "RF122.fa"};
    QTest::newRow("one name in two folders") << QStringList{"/d/a/MG1655.fa", "/d/b/MG1655.fa", "/d/c/K12.fa"}
                                             << QStringList{"a/MG1655.fa", "b/MG1655.fa", "K12.fa"};
    QTest::newRow("folders of one name too") << QStringList{"/x/run/MG1655.fa", "/y/run/MG1655.fa"}
                                             << QStringList{"x/run/MG1655.fa", "y/run/MG1655.fa"};
    QTest::newRow("one file twice") << QStringList{"/d/USA300.fa", "/d/USA300.fa"}
                                    << QStringList{"USA300.fa (sequence 1)", "USA300.fa (sequence 2)"};
    QTest::newRow("relative paths") << QStringList{"a/../b/MG1655.fa", "c/MG1655.fa"}
                                    << QStringList{"b/MG1655.fa", "c/MG1655.fa"};
    QTest::newRow("no path") << QStringList{"", "/d/seq.fa"} << QStringList{"", "seq.fa"};
}

void MapTest::namesToldApart()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, names);

    std::vector<std::string> given;
    for (const QString& path : paths)
        given.push_back(path.toStdString());
    QStringList made;
    for (const std::string& name : distinct_names(given))
        made.append(QString::fromStdString(name));
    QCOMPARE(made, names);

    // On the map: titles, bar labels and tooltips name the sequences so, "0 bp" when empty.
    mum_table table = make_table(std::vector<int64_t>(size_t(paths.size()), 100), {});
    for (qsizetype j = 0; j < paths.size(); ++j)
        table.sequences[size_t(j)].path = given[size_t(j)];
    table.sequences[0].length = 0;
    const map_data data = make_map_data(table);
    for (int j = 0; j < int(paths.size()); ++j) {
        const QString name = names[j].isEmpty() ? QStringLiteral("sequence %1").arg(j + 1) : names[j];
        QCOMPARE(sequence_name(data, j), name);
        QCOMPARE(sequence_title(data, j), name + (j == 0 ? QStringLiteral("  0 bp") : QStringLiteral("  100 bp")));
        QVERIFY(name.startsWith(sequence_label(data, j)));
    }
}

void MapTest::legendKeyRows_data()
{
    QTest::addColumn<QList<int>>("holders");  // per MUM, the first so many of five sequences hold it
    QTest::addColumn<bool>("flipped");        // a record shown reverse-complemented
    QTest::addColumn<QStringList>("key");

    const QString marked = QStringLiteral("every stretch of 500 bp or more marked");
    const QString differ = QStringLiteral("where two MUMs meet, drawn when few: sequences differ; bold: extra bases here");
    const QString strip = QStringLiteral("strip under a bar: its share of bases in no MUM, darker to 20% or more");
    const QString faded = QStringLiteral("faded: MUMs over less than 5,000 bp, out of order with their neighbours");
    QTest::newRow("held by all") << QList<int>{5, 5} << false
                                 << QStringList{"same strand in both sequences", "opposite strands", "sequence in MUMs",
                                                "in no MUM: not shared by all, " + marked, strip, differ};
    // Holder counts in classes: most (at least two thirds), few.
    QTest::newRow("held by at least 3") << QList<int>{5, 3, 4} << false
                                        << QStringList{"same strand in both sequences", "opposite strands",
                                                       "in MUMs held by all 5", "by most (4 of 5)", "by few (3 of 5)",
                                                       "in no MUM held by at least 3 of 5, " + marked, strip, differ,
                                                       faded};
    QTest::newRow("records flipped for display") << QList<int>{5} << true
                                                 << QStringList{"same orientation as drawn", "opposite orientation",
                                                                "sequence in MUMs", "in no MUM: not shared by all, " + marked,
                                                                strip, differ};
}

void MapTest::legendKeyRows()
{
    QFETCH(QList<int>, holders);
    QFETCH(bool, flipped);
    QFETCH(QStringList, key);

    std::vector<std::vector<int32_t>> rows;
    for (qsizetype m = 0; m < holders.size(); ++m) {
        std::vector<int32_t> row;
        for (int j = 0; j < 5; ++j)
            row.push_back(j < holders[m] ? int32_t(1 + 100 * m) : 0);
        row.push_back(50);
        rows.push_back(row);
    }
    mum_table table = make_table(std::vector<int64_t>(5, 1000), rows);
    if (flipped) {
        // Every sequence one record; the second's MUM on its reverse strand, so shown turned.
        for (auto& sequence : table.sequences)
            sequence.records = {{"r", 1000}};
        table.starts[1] = -1;
        table.records.assign(table.starts.size(), 0);
        table.sequences[1].records = {{"r1", 500}, {"r2", 500}};
    }
    map_settings settings;
    settings.both_strands = true;
    const map_data data = make_map_data(table, settings);
    QStringList made;
    for (const legend_item& item : make_legend(data).key)
        made.append(item.text);
    QCOMPARE(made, key);
}

void MapTest::legendWithinWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("500 pixels") << 500;
    QTest::newRow("300 pixels") << 300;
    QTest::newRow("1200 pixels") << 1200;
}

void MapTest::legendWithinWidth()
{
    QFETCH(int, width);

    mum_table table = make_table(std::vector<int64_t>(5, 2800000), {{1, 1, 1, 0, 0, 100}});
    table.sequences[0].path = "/data/a-rather-long-folder-name/COL-with-a-long-file-name.fasta";
    map_settings settings;
    settings.both_strands = true;
    settings.min_length = 20;
    const map_data data = make_map_data(table, settings);
    const map_style style;
    const legend_layout layout = layout_legend(data, style, width);
    QFont bold = style.font;
    bold.setBold(true);
    const QFontMetricsF metrics(style.font), bold_metrics(bold);
    // Every line inside the picture, and all the words of each text kept, in order.
    auto check = [&](const std::vector<placed_line>& lines, const QString& text, const QFontMetricsF& fm) {
        QStringList pieces;
        for (const placed_line& line : lines) {
            QVERIFY2(line.at.x() + fm.horizontalAdvance(line.text) <= width, qPrintable(line.text));
            pieces.append(line.text);
        }
        QCOMPARE(pieces.join(' ').simplified(), text.simplified());
    };
    check(layout.title, layout.content.title, bold_metrics);
    check(layout.run, layout.content.run, metrics);
    QCOMPARE(layout.key.size(), layout.content.key.size());
    for (size_t i = 0; i < layout.key.size(); ++i) {
        QVERIFY(layout.key[i].box.right() <= width);
        check(layout.key[i].lines, layout.content.key[i].text, metrics);
    }
    // Wider pictures wrap less.
    QVERIFY(layout.height <= layout_legend(data, style, width / 2).height);
}

// Blocks drawn from a level are those of the MUMs joined for the picture
// at the level's join; a view with few MUMs joins them for the picture.
void MapTest::levelsGiveTheBlocksOfTheMums()
{
    // Along 204,800 positions, MUMs of 300 every 400, one stretch of them reversed in the last sequence.
    std::vector<std::vector<int32_t>> rows;
    for (int32_t at = 0; at + 300 <= 204800; at += 400) {
        const bool inverted = at >= 60000 && at < 70000;
        rows.push_back({at + 1, at + 1, inverted ? -(130000 - at - 300 + 1) : at + 1, 300});
    }
    const mum_table table = make_table({204800, 204800, 204800}, rows);
    const map_data data = make_map_data(table);
    QCOMPARE(data.pairs.size(), size_t(2));
    const pair_index& index = data.pairs[1];
    QVERIFY(!index.levels.empty());
    const int64_t join = index.levels[0].join;
    // A plot 600 pixels wide showing 200 join lengths: 3 pixels a join.
    const QSize size(100 + 600 + 30, 452);
    const QRectF view(50000, 0, 200.0 * double(join), 1);
    const map_frame frame = layout_map(data, size, view, track_legend);
    QCOMPARE(frame.plot.width(), 600.0);
    auto bands = [&](map_detail detail) {
        shape_options options;
        options.detail = detail;
        map_primitives out;
        collect_primitives(data, frame, out, options);
        QList<QList<double>> made;
        for (const map_primitives::band& band : out.bands) {
            QList<double> row{double(band.pair), double(band.reverse), double(band.thin)};
            for (uint32_t i = band.first; i < band.first + band.count; ++i)
                row << std::round(out.band_points[i].x() * 100) / 100 << out.band_points[i].y();
            made.append(row);
        }
        std::sort(made.begin(), made.end());
        return std::pair{made, out.finest_level};
    };
    const auto [by_level, level] = bands(map_detail::levels);
    const auto [by_mums, one_by_one] = bands(map_detail::mums);
    QCOMPARE(level, 0);
    QCOMPARE(one_by_one, -1);
    QCOMPARE(by_level, by_mums);
    // Forward and crossed blocks between the last two bars, not one per MUM.
    QVERIFY(by_level.size() >= 3 && by_level.size() < 10);
    // Few MUMs in view: joined for the picture.
    QCOMPARE(bands(map_detail::automatic).second, -1);
}

void MapTest::legendOfWhatTheViewDraws_data()
{
    QTest::addColumn<QRectF>("view");
    QTest::addColumn<bool>("differences");

    // 130 places where the sequences differ along 1000 positions: too many for the full view.
    QTest::newRow("full view: no marks") << QRectF(0, 0, 1000, 1) << false;
    QTest::newRow("zoomed in: marks") << QRectF(0, 0, 400, 1) << true;
}

void MapTest::legendOfWhatTheViewDraws()
{
    QFETCH(QRectF, view);
    QFETCH(bool, differences);

    std::vector<std::vector<int32_t>> rows;
    for (int32_t at = 1; at + 7 <= 1000; at += 7)
        rows.push_back({at, at, at, 6});
    const mum_table table = make_table({1000, 1000, 1000}, rows);
    const map_data data = make_map_data(table);
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, view, track_legend), out);
    QStringList rows_drawn;
    for (const legend_item& item : make_legend(data, out).key)
        rows_drawn.append(item.text);
    const bool marked = std::any_of(out.differences.begin(), out.differences.end(),
                                    [](const auto& marks) { return !marks.empty(); });
    QCOMPARE(marked, differences);
    QCOMPARE(rows_drawn.filter(QStringLiteral("where two MUMs meet")).size(), differences ? 1 : 0);
    // Nothing reversed, nothing faded: neither keyed, though the full legend has room for them.
    QVERIFY(rows_drawn.filter(QStringLiteral("opposite")).isEmpty());
    QVERIFY(rows_drawn.contains(QStringLiteral("same strand in both sequences")));
}

void MapTest::anchorsFaded_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("faded") << false;
    QTest::newRow("hidden") << true;
}

void MapTest::anchorsFaded()
{
    QFETCH(bool, hide);

    // Five collinear sequences of 1,000,000: MUMs held by all end to end; a
    // long block held by the first three (twelve MUMs of 500); a lone MUM of
    // 1,800 held by three, out of order with its neighbours.
    std::vector<std::vector<int32_t>> rows;
    for (int32_t at = 0; at < 400000; at += 1000)
        rows.push_back({at + 1, at + 1, at + 1, at + 1, at + 1, 1000});
    for (int32_t at = 500000; at < 506000; at += 500)
        rows.push_back({at + 1, at + 1, at + 1, 0, 0, 500});
    rows.push_back({700001, 100001, 900001, 0, 0, 1800});
    const mum_table table = make_table(std::vector<int64_t>(5, 1000000), rows);
    const map_data data = make_map_data(table);
    const uint32_t lone = uint32_t(rows.size() - 1);
    for (size_t p = 0; p < 2; ++p)
        QCOMPARE(data.pairs[p].anchors_by_upper, std::vector<uint32_t>{lone});
    shape_options options;
    options.hide_anchors = hide;
    map_primitives out;
    collect_primitives(data, layout_map(data, track_size, full_view(data), track_legend), out, options);
    int faded = 0, long_few = 0;
    for (const map_primitives::band& band : out.bands) {
        QCOMPARE(band.faded, band.mum == lone);
        faded += band.faded ? 1 : 0;
        long_few += band.mum >= 400 && band.mum < lone ? 1 : 0;
    }
    QCOMPARE(faded, hide ? 0 : 2);                    // between the first and second bars, and the second and third
    QCOMPARE(out.anchors_not_drawn, size_t(hide ? 4 : 0));  // each seen from both its bars
    QCOMPARE(long_few, 2);                             // the long block held by few: drawn in full
    QStringList keyed;
    for (const legend_item& item : make_legend(data, out).key)
        if (item.swatch == legend_swatch::anchor)
            keyed.append(item.text);
    QCOMPARE(keyed.size(), 1);
    QCOMPARE(keyed[0].startsWith(QStringLiteral("faded")), !hide);
}

void MapTest::anchorClusterStaysFaint_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("step");

    QTest::newRow("one MUM of 1,800") << 1 << 1800 << 0;
    QTest::newRow("40 MUMs of 40 over 4 kb") << 40 << 40 << 100;
    QTest::newRow("80 MUMs of 25 over 4 kb") << 80 << 25 << 50;
}

void MapTest::anchorClusterStaysFaint()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(int, step);

    // Five collinear sequences of 1,000,000 (MUMs held by all over the first
    // 400,000), and short MUMs held by the first three, close together, far
    // out of order and reversed in the second (homologous prophages, say):
    // one short match, an anchor between the first two bars and the next two.
    std::vector<std::vector<int32_t>> rows;
    for (int32_t at = 0; at < 400000; at += 1000)
        rows.push_back({at + 1, at + 1, at + 1, at + 1, at + 1, 1000});
    const auto collinear = uint32_t(rows.size());
    for (int32_t i = 0; i < count; ++i)
        rows.push_back({600001 + i * step, -(800001 + (count - 1 - i) * step), 900001 + i * step, 0, 0, length});
    const mum_table table = make_table(std::vector<int64_t>(5, 1000000), rows);
    const map_data data = make_map_data(table);
    for (size_t p = 0; p < 2; ++p)
        QCOMPARE(data.pairs[p].anchors_by_upper.size(), size_t(count));
    const QRectF view = full_view(data);
    const map_frame frame = layout_map(data, track_size, view, track_legend);
    // Painted, it is no stronger than one faded band: its faint fills do not
    // add up to an orange line that reads as a rearrangement. Looked at
    // between the second and third bars (clear of the legend), near the
    // upper one (away from where the crossed band narrows to nothing).
    const QImage image = render(data, track_size, view, track_legend);
    const map_style style;
    const double span = double((count - 1) * step + length) / 2;
    const double bottom = frame.track_top[1] + frame.bar_height, top = frame.track_top[2];
    const double y = bottom + (top - bottom) / 10;
    const double middle = frame.x(800000 + span) + (frame.x(900000 + span) - frame.x(800000 + span)) / 10;
    const QColor background = colour_at(image, QPointF(middle + 40, y).toPoint());
    QCOMPARE(background, style.background);
    int strongest = 0;
    for (int dx = -4; dx <= 4; ++dx) {
        const QColor drawn = colour_at(image, QPointF(middle + dx, y).toPoint());
        strongest = std::max({strongest, std::abs(drawn.red() - background.red()),
                              std::abs(drawn.green() - background.green()), std::abs(drawn.blue() - background.blue())});
    }
    QVERIFY(strongest > 0);
    QVERIFY2(strongest <= style.anchor_alpha + 1, qPrintable(QStringLiteral("off the background by %1").arg(strongest)));
    // One faded band per pair, however many MUMs make the match.
    map_primitives out;
    collect_primitives(data, frame, out);
    int faded = 0;
    for (const map_primitives::band& band : out.bands) {
        QCOMPARE(band.faded, band.mum >= collinear);
        faded += band.faded ? 1 : 0;
    }
    QCOMPARE(faded, 2);
}

void MapTest::holderClasses_data()
{
    QTest::addColumn<int>("holders");
    QTest::addColumn<int>("all");
    QTest::addColumn<int>("held");  // holder_class

    QTest::newRow("10 of 10: all") << 10 << 10 << int(holder_class::all);
    QTest::newRow("9 of 10: most") << 9 << 10 << int(holder_class::most);
    QTest::newRow("7 of 10: most") << 7 << 10 << int(holder_class::most);
    QTest::newRow("6 of 10: few") << 6 << 10 << int(holder_class::few);
    QTest::newRow("4 of 5: most") << 4 << 5 << int(holder_class::most);
    QTest::newRow("3 of 5: few") << 3 << 5 << int(holder_class::few);
    QTest::newRow("2 of 3: most") << 2 << 3 << int(holder_class::most);
}

void MapTest::holderClasses()
{
    QFETCH(int, holders);
    QFETCH(int, all);
    QFETCH(int, held);
    QCOMPARE(int(class_of(holders, all)), held);
    // One shade per class, told apart: the bar's for all, two others.
    const map_style style;
    const QColor shade = held_colour(style, holders, 2, all);
    QCOMPARE(shade, held == int(holder_class::all) ? style.bar
                    : held == int(holder_class::most) ? style.held_by_most : style.held_by_fewest);
}

QTEST_MAIN(MapTest)
#include "map_test.moc"
