// The window with a large result: drives the real main window as a user does
// (paths, minimum length, "in at least K sequences", compute), with a 50 ms
// timer ticking on the interface thread, and reports when the run, the writing
// and the loading are all done: the longest gap between two ticks (how long
// the window could not repaint), the wall time, the result's lines and MUMs,
// the table's size (8 bytes per file and 4 per MUM, one MUM a line) and the
// process's peak resident memory. With --map the map's window is then opened
// and drawn, as a double click in the results does, within the gap figure.
// The memory the window keeps for the next run, the reference's tree, is
// reported too.
//
//   build/release/bench/window_bench [--map] [--again] [--picture PNG]
//                                    [--cancel-at STAGE] [-k K] [-l MIN_LENGTH] RESULT REFERENCE FURTHER...
//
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

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: window_bench [--map] [--again] [--picture PNG] "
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
    qint64 longest_gap = 0;
    StagePeaks stages;
    QElapsedTimer since_cancel;  // from the click on cancel
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 gap = since_tick.restart();
        stages.look(form.lblStatus->toolTip());
        if (gap > longest_gap)
            stages.longest_gap_stage = stages.stage;  // where the window stood when it could tick again
        longest_gap = std::max(longest_gap, gap);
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
        }
        form.btnCompute->click();
    });
    // Done once the run has ended (and, with --map, the map is drawn).
    QTimer watcher;
    watcher.setInterval(10);
    bool drawn = false;
    qint64 first_wall = -1;
    QElapsedTimer again_clock;
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (form.running())
            return;
        if (options.again && first_wall < 0) {
            first_wall = clock.elapsed();
            again_clock.start();
            form.btnCompute->click();
            return;
        }
        if (options.map && !drawn) {  // the map of the result, drawn as the window shows it
            drawn = true;
            form.showMap();
            if (form.FormMap)
                form.FormMap->MumMap1->grab();
            return;
        }
        longest_gap = std::max(longest_gap, since_tick.elapsed());
        // Asked before quit(), which closes the window and so gives the tree back.
        const uint64_t kept_tree = form.keptTree() ? form.keptTree()->bytes : 0;
        application.quit();
        const qint64 again_wall = again_clock.isValid() ? again_clock.elapsed() : -1;
        report(form, first_wall >= 0 ? first_wall : clock.elapsed(), again_wall, longest_gap, stages, options,
               since_cancel.isValid() ? since_cancel.elapsed() : -1, kept_tree);
    });
    watcher.start();
    return application.exec();
}
