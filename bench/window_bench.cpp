// The window with a large result: drives the real main window as a user does
// (paths, minimum length, "in at least K sequences", compute), with a 50 ms
// timer ticking on the interface thread, and reports when the run, the writing
// and the loading are all done: the longest gap between two ticks (how long
// the window could not repaint), the wall time, the result's lines and MUMs,
// the table's size (8 bytes per file and 4 per MUM, one MUM a line) and the
// process's peak resident memory. The memory the window keeps for the next
// run, the reference's tree, is reported too.
//
//   build/release/bench/window_bench [--map] [--rounds N] [--again] [--picture PNG]
//                                    [--cancel-at STAGE] [-k K] [-l MIN_LENGTH] RESULT REFERENCE FURTHER...
//
// --map: the map's window is then opened as a double click in the results
// does, zoomed three wheel notches and panned three arrow-key steps, and
// closed: how long it takes to answer (the event handled and the map
// repainted) and to show each finished picture, the longest gap meanwhile,
// the time closing takes, and the memory held once it is closed.
// --rounds N: the run made N times (with --map, the map opened and closed
// each time); the resident memory once idle after each.
// --again: once done, compute is clicked again: the same run from the kept
// tree; its wall time is reported apart, the other figures cover both runs.
// --picture: the main window once done, its results table scrolled to the end.
// --cancel-at STAGE: cancel is clicked once the status line's first word is
// STAGE (writing, loading, preparing...); reports how long the run took to end.
//
// Run it under QT_QPA_PLATFORM=offscreen (bench/run_window_bench.sh does).
#include "MumMap.h"
#include "TForm1.h"
#include "TFormMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

long long count_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    long long lines = 0;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;)
        lines += std::count(piece.constData(), piece.constData() + got, '\n');
    return lines;
}

// The resident memory now, from /proc (0 when unknown).
double resident_mib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double peak_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// What the command line asks for.
struct Options {
    bool map = false;
    int rounds = 1;
    bool again = false;
    QString picture;
    QString cancel_at;  // the stage (the status line's first word) at which cancel is clicked
    int min_sequences = 0;
    QString min_length = QStringLiteral("12");
    QStringList files;  // the result, the reference, the further files
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--map"))
            options.map = true;
        else if (!std::strcmp(argv[i], "--rounds") && value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--again"))
            options.again = true;
        else if (!std::strcmp(argv[i], "--cancel-at") && value)
            options.cancel_at = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--picture") && value)
            options.picture = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "-k") && value)
            options.min_sequences = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-l") && value)
            options.min_length = QString::fromLocal8Bit(argv[++i]);
        else
            options.files.append(QString::fromLocal8Bit(argv[i]));
    }
    return options.files.size() >= 3;
}

// The peak so far at the end of each kind of stage the status line names
// (its first word: reading, building, scanning, writing, loading,
// preparing), the last time it ends: where the memory goes.
struct StagePeaks {
    QString stage;
    QString longest_gap_stage;  // the stage the longest gap ended in
    QStringList order;
    QHash<QString, double> peaks;

    void look(const QString& status)
    {
        const QString now = status.section(QLatin1Char(' '), 0, 0);
        if (now != stage && !stage.isEmpty()) {
            if (!peaks.contains(stage))
                order.append(stage);
            peaks[stage] = peak_mib();
        }
        stage = now;
    }
};

void report(TForm1& form, qint64 wall, qint64 again_wall, qint64 longest_gap, const StagePeaks& stages,
            const Options& options, qint64 cancelled, uint64_t kept_tree)
{
    if (cancelled >= 0)
        std::printf("cancel_to_end_ms\t%lld\n", static_cast<long long>(cancelled));
    std::printf("status\t%s\n", qPrintable(form.lblStatus->toolTip()));
    std::printf("wall_s\t%.1f\n", double(wall) / 1000.0);
    if (again_wall >= 0)
        std::printf("again_wall_s\t%.1f\n", double(again_wall) / 1000.0);
    std::printf("longest_gap_ms\t%lld\n", static_cast<long long>(longest_gap));
    std::printf("longest_gap_ended_in\t%s\n", qPrintable(stages.longest_gap_stage.isEmpty() ? QStringLiteral("-") : stages.longest_gap_stage));
    const long long lines = count_lines(form.edtFileOut->text());
    const double file_count = double(options.files.size()) - 1;
    std::printf("result_lines\t%lld\n", lines);
    std::printf("table_MiB\t%.0f\n", double(lines) * (8.0 * file_count + 4) / (1 << 20));
    std::printf("peak_rss_MiB\t%.0f\n", peak_mib());
    std::printf("rss_after_MiB\t%.0f\n", resident_mib());
    std::printf("kept_tree_MiB\t%.0f\n", double(kept_tree) / (1 << 20));
    for (const QString& name : stages.order)
        std::printf("peak_rss_MiB_by_the_end_of\t%s\t%.0f\n", qPrintable(name), stages.peaks[name]);
    if (!options.picture.isEmpty()) {  // the results table at its end: the last lines shown
        form.list_mums->scrollToBottom();
        form.grab().save(options.picture);
    }
}

// The longest gap between two ticks: of the whole, and since `phase` was reset.
struct Gaps {
    qint64 longest = 0;
    qint64 phase = 0;
    QStringList doing;  // what the bench had the window do since the last tick
    QString phase_at;   // that, at the phase's longest gap
    void now(const char* what)
    {
        if (!doing.contains(QLatin1String(what)))
            doing.append(QLatin1String(what));
    }
    void saw(qint64 gap)
    {
        longest = std::max(longest, gap);
        if (gap > phase) {
            phase = gap;
            phase_at = doing.join(QLatin1Char('+'));
        }
        if (!doing.isEmpty())
            doing = QStringList{doing.last()};
    }
};

// Runs the window's events until `done` holds (looked at every 5 ms).
void wait_until(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
}

void wait_for(int ms)
{
    QElapsedTimer timer;
    timer.start();
    wait_until([&] { return timer.elapsed() >= ms; });
}

// The map of the result opened as a double click does, then zoomed and
// panned a few steps, then closed; how long each step takes to answer (the
// event handled and the window repainted) and to show its finished picture.
// Without `say` (a round among several), it is only opened, drawn and closed.
bool measure_map(TForm1& form, Gaps& gaps, bool say)
{
    gaps.phase = 0;
    gaps.now("opening");
    QElapsedTimer timer;
    timer.start();
    form.showMap();
    if (!form.FormMap)
        return std::fprintf(stderr, "window_bench: the run has no map\n"), false;
    kavo::map::MumMap* map = form.FormMap->MumMap1;
    map->repaint();
    const qint64 opened = timer.elapsed();
    gaps.now("drawing");
    wait_until([&] { return !map->drawing(); });
    const qint64 first = timer.elapsed();
    if (say) {
        std::printf("map_open_ms\t%lld\tanswered\n", static_cast<long long>(opened));
        std::printf("map_open_ms\t%lld\tits picture shown\n", static_cast<long long>(first));
    }
    if (!say) {  // a round among several: opened, drawn, closed
        form.FormMap->close();
        return true;
    }
    auto step = [&](const char* name, int n, const std::function<void()>& act) {
        QElapsedTimer step_timer;
        step_timer.start();
        gaps.now(name);
        act();
        map->repaint();
        const qint64 answered = step_timer.elapsed();
        gaps.now("drawing");
        wait_until([&] { return !map->drawing(); });
        std::printf("map_step_ms\t%s %d\t%lld answered\t%lld its picture shown\n", name, n,
                    static_cast<long long>(answered), static_cast<long long>(step_timer.elapsed()));
    };
    const QPointF centre = map->frame().plot.center();
    for (int n = 1; n <= 3; ++n)
        step("zoom", n, [&] {
            QWheelEvent wheel(centre, map->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(map, &wheel);
        });
    for (int n = 1; n <= 3; ++n)
        step("pan", n, [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(map, &key);
        });
    timer.restart();
    gaps.now("closing");
    form.FormMap->close();
    const qint64 closed = timer.elapsed();
    gaps.now("closed");
    std::printf("map_close_ms\t%lld\n", static_cast<long long>(closed));
    std::printf("map_longest_gap_ms\t%lld\t%s\n", static_cast<long long>(gaps.phase),
                qPrintable(gaps.phase_at));
    wait_for(1500);  // the memory given back on other threads
    std::printf("map_peak_rss_MiB\t%.0f\n", peak_mib());
    std::printf("rss_map_closed_MiB\t%.0f\n", resident_mib());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: window_bench [--map] [--rounds N] [--again] [--picture PNG] "
                             "[--cancel-at STAGE] [-k K] [-l MIN_LENGTH] RESULT REFERENCE FURTHER...\n");
        return 2;
    }
    TForm1 form;
    form.show();
    // The list first: typing a path applies the rule that enables compute.
    form.lstboxFiles->addItems(options.files.mid(2));
    form.edtFileOut->setText(options.files[0]);
    form.edtFileTree->setText(options.files[1]);
    form.edt_minlenght->setText(options.min_length);
    form.spnMinSequences->setValue(options.min_sequences);

    // Every 50 ms on the interface thread; a long gap is a window that does not repaint.
    QElapsedTimer clock, since_tick;
    Gaps gaps;
    StagePeaks stages;
    QElapsedTimer since_cancel;  // from the click on cancel
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 gap = since_tick.restart();
        const bool longest = gap > gaps.longest;
        gaps.saw(gap);
        stages.look(form.lblStatus->toolTip());
        if (longest)
            stages.longest_gap_stage = stages.stage;  // where the window stood when it could tick again
        if (!options.cancel_at.isEmpty() && !since_cancel.isValid() && stages.stage == options.cancel_at) {
            since_cancel.start();
            form.btnCompute->click();
        }
        form.update();
        if (form.FormMap)
            form.FormMap->update();
    });
    QTimer::singleShot(0, &form, [&] {
        clock.start();
        since_tick.start();
        ticker.start();
        if (!form.btnCompute->isEnabled()) {
            std::fprintf(stderr, "window_bench: compute is not available\n");
            application.exit(1);
            return;
        }
        qint64 first_wall = -1, again_wall = -1;
        for (int round = 1; round <= options.rounds; ++round) {
            form.btnCompute->click();
            wait_until([&] { return !form.running(); });
            if (round == 1)
                first_wall = clock.elapsed();
            if (options.again && round == 1) {
                QElapsedTimer again_clock;
                again_clock.start();
                form.btnCompute->click();
                wait_until([&] { return !form.running(); });
                again_wall = again_clock.elapsed();
            }
            if (options.map && !measure_map(form, gaps, options.rounds == 1)) {
                application.exit(1);
                return;
            }
            if (options.rounds > 1) {
                wait_for(1500);  // the memory given back on other threads
                std::printf("idle_rss_MiB_after_run\t%d\t%.0f\n", round, resident_mib());
                std::fflush(stdout);
            }
        }
        gaps.saw(since_tick.elapsed());
        // Asked before quit(), which closes the window and so gives the tree back.
        const uint64_t kept_tree = form.keptTree() ? form.keptTree()->bytes : 0;
        application.quit();
        report(form, first_wall, again_wall, gaps.longest, stages, options,
               since_cancel.isValid() ? since_cancel.elapsed() : -1, kept_tree);
    });
    return application.exec();
}
