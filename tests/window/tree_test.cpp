// The reference's tree the window keeps between runs, through the real window
// and the real engine: a run from the kept tree gives byte for byte the result
// of a run of its own and says so in the status line; the tree is built again
// once the reference file or a switch is no longer what it was built from, and
// a tree not built to its end, or that the map's memory needs, is not kept.
// Every run's stages are logged, so that a test sees whether a tree was built.
#include "KeptTree.h"
#include "ResultFile.h"
#include "TForm1.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>

using namespace window_test;

namespace {

// The stages of the engine's run as each begins ("building 0", "scanning 2"),
// and the one to hold at its beginning until the run is cancelled.
struct StageLog {
    std::mutex mutex;
    QStringList stages;
    QMap<QString, uint64_t> estimates;  // by stage name: the run's memory estimate as last reported
    QList<double> shares;               // the run's share done, report by report
    QMap<QString, double> begun_at;     // by stage ("scanning 1"): the run's share as it began
    QString hold;
    uint64_t max_memory = 0;  // the run's budget, when the test sets one
    const mum_run_options* form_options = nullptr;
};

void log_stage(const mum_progress_report& report, void* context)
{
    auto& log = *static_cast<StageLog*>(context);
    log.form_options->progress(report, log.form_options->progress_context);
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.estimates[QLatin1String(kavo::mum_stage_name(report.stage))] = report.memory_estimate;
        log.shares.append(report.run_done);
    }
    if (report.stage_done != 0.0)
        return;
    const QString stage = QStringLiteral("%1 %2").arg(QLatin1String(kavo::mum_stage_name(report.stage))).arg(report.file);
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.stages.append(stage);
        log.begun_at[stage] = report.run_done;
    }
    if (stage != log.hold)
        return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!log.form_options->cancel->load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

#define WAIT_FOR_RUN() QTRY_VERIFY_WITH_TIMEOUT(!form->running(), 120000)

QByteArray reverse_complement(const QByteArray& fasta)
{
    QByteArray bases;
    for (const QByteArray& line : fasta.split('\n'))
        if (!line.startsWith('>'))
            bases += line;
    QByteArray text(">reversed\n");
    for (qsizetype i = bases.size() - 1; i >= 0; --i)
        text.append(bases[i] == 'A' ? 'T' : bases[i] == 'C' ? 'G' : bases[i] == 'G' ? 'C' : 'A');
    return text.append('\n');
}

// The same sequence read as `count` records of whole lines.
QByteArray as_records(const QByteArray& fasta, int count)
{
    const QList<QByteArray> lines = fasta.trimmed().split('\n').mid(1);
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i % ((lines.size() + count - 1) / count) == 0)
            text += ">record" + QByteArray::number(text.count('>') + 1) + "\n";
        text += lines[i] + "\n";
    }
    return text;
}

int64_t now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The modification time of a file, set to `time` (to the nanosecond).
void set_modified(const QString& path, const timespec& time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modified(const QString& path)
{
    struct stat status {};
    stat(QFile::encodeName(path).constData(), &status);
    return status.st_mtim;
}

QString status_of(qsizetype mums, bool reused)
{
    const QString count = mums == 1 ? QStringLiteral("1 MUM")
                                    : QLocale(QLocale::English).toString(qlonglong(mums)) + QStringLiteral(" MUMs");
    return count + (reused ? QStringLiteral(" (tree reused)") : QString())
           + (mums == 1 ? QStringLiteral("; double-click the results for its map")
                        : QStringLiteral("; double-click the results for their map"));
}

}  // namespace

class TreeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameResultAsRunsOfTheirOwn_data();
    void sameResultAsRunsOfTheirOwn();
    void changedReferenceBuildsAgain_data();
    void changedReferenceBuildsAgain();
    void recentChangeIsNotTrusted();
    void cancelKeepsOnlyAWholeTree_data();
    void cancelKeepsOnlyAWholeTree();
    void mapComesBeforeTheTree_data();
    void mapComesBeforeTheTree();
    void referenceTooLargeForOneTree_data();
    void referenceTooLargeForOneTree();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Fills the window as a user would; the result file is out.txt.
    void fill(const QString& reference, const QStringList& further, int min_length, int min_sequences = 0);
    // The same, and runs it to its end.
    void run(const QString& reference, const QStringList& further, int min_length, int min_sequences = 0);
    // The result of the same run in a run of its own, straight from the engine.
    QByteArray runOfItsOwn(const QString& reference, const QStringList& further, int min_length,
                           int min_sequences = 0);
    // Clicks compute with the log emptied first, so that nothing of an earlier run is read as this one's.
    void compute();
    bool built();  // the last run built a tree: its reference was read and a building stage began
    bool reached(const QString& stage);  // the run going on has begun `stage`

    QTemporaryDir dir;
    TForm1::Engine real_engine = TForm1::engine;
    TForm1* form = nullptr;
    std::unique_ptr<MessageLog> messages;
    StageLog log;
};

void TreeTest::initTestCase()
{
    QVERIFY(dir.isValid());
    const QByteArray mid = random_sequence(40'000, 5);
    write_file(path("mid.fa"), mid);
    write_file(path("mid-records.fa"), as_records(mid, 4));
    // Changes at two spacings: MUMs of many lengths.
    write_file(path("mid-1.fa"), mutated(mutated(mid, 97), 41));
    write_file(path("mid-2.fa"), reverse_complement(mutated(mutated(mid, 89), 37)));
    for (const char* name : {"copy.fa", "touched.fa", "rewritten.fa", "renamed.fa", "future.fa"})
        write_file(path(name), mid);
    QVERIFY(QFile::link(path("mid.fa"), path("link.fa")));
    // Over a million positions, so that reading and building look at the cancel flag on their way.
    const QByteArray big = random_sequence(1'500'000, 12);
    write_file(path("big.fa"), big);
    write_file(path("big-1.fa"), mutated(big, 997));
    const qsizetype half = big.indexOf('\n', big.size() / 2) + 1;
    write_file(path("two-records.fa"), ">first\n" + big.left(half) + ">second\n" + big.mid(half));

    timespec future{};
    clock_gettime(CLOCK_REALTIME, &future);
    future.tv_sec += 3600;
    set_modified(path("future.fa"), future);
    // A tree is kept only of a file left alone for a while: wait until these are.
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::all_of(QDir(dir.path()).entryList(QDir::Files),
                                                 [this](const QString& name) {
                                                     const auto source = source_of(
                                                         QFile::encodeName(path(name)).constData(), {});
                                                     return name == "future.fa" || (source && settled(*source, now_ns()));
                                                 }),
                             10000);
}

void TreeTest::init()
{
    messages = std::make_unique<MessageLog>();
    form = new TForm1;
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    log.hold.clear();
    log.max_memory = 0;
    TForm1::engine = [this](int file_count, const char* const* paths, int32_t min_lenght, const char* result_path,
                            const mum_run_options& options, KeptTree& tree) {
        log.form_options = &options;
        mum_run_options logged = options;
        if (log.max_memory)
            logged.max_memory = log.max_memory;
        logged.progress = log_stage;
        logged.progress_context = &log;
        return real_engine(file_count, paths, min_lenght, result_path, logged, tree);
    };
}

void TreeTest::cleanup()
{
    delete form;
    form = nullptr;
    TForm1::engine = real_engine;
    TForm1::memoryLimit = 0;
    QFile::remove(path("out.txt"));
    const QList<Shown> unexpected = messages->take();
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected message: " + unexpected.value(0).text));
}

void TreeTest::fill(const QString& reference, const QStringList& further, int min_length, int min_sequences)
{
    form->edtFileTree->setText(reference);
    form->lstboxFiles->clear();
    form->lstboxFiles->addItems(further);
    form->edtFileOut->setText(path("out.txt"));
    form->edt_minlenght->selectAll();
    QTest::keyClick(form->edt_minlenght, Qt::Key_Backspace);
    QTest::keyClicks(form->edt_minlenght, QString::number(min_length));
    form->spnMinSequences->setValue(min_sequences);
}

void TreeTest::compute()
{
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.stages.clear();
        log.estimates.clear();
        log.shares.clear();
        log.begun_at.clear();
    }
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
}

void TreeTest::run(const QString& reference, const QStringList& further, int min_length, int min_sequences)
{
    fill(reference, further, min_length, min_sequences);
    compute();
    WAIT_FOR_RUN();
}

QByteArray TreeTest::runOfItsOwn(const QString& reference, const QStringList& further, int min_length,
                                 int min_sequences)
{
    std::vector<QByteArray> texts{QFile::encodeName(reference)};
    for (const QString& file : further)
        texts.push_back(QFile::encodeName(file));
    std::vector<const char*> paths;
    for (const QByteArray& text : texts)
        paths.push_back(text.constData());
    mum_run_options options;
    options.both_strands = form->chkBothStrands->isChecked();
    options.records = form->chkRecords->isChecked();
    options.min_sequences = min_sequences;
    compute_mums(int(paths.size()), paths.data(), min_length, QFile::encodeName(path("own.txt")).constData(), options);
    return read_file(path("own.txt"));
}

bool TreeTest::built()
{
    const std::lock_guard<std::mutex> lock(log.mutex);
    return log.stages.contains(QStringLiteral("reading 0"))
           && std::ranges::any_of(log.stages, [](const QString& stage) { return stage.startsWith("building"); });
}

bool TreeTest::reached(const QString& stage)
{
    const std::lock_guard<std::mutex> lock(log.mutex);
    return log.stages.contains(stage);
}

void TreeTest::sameResultAsRunsOfTheirOwn_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("bothStrands");
    QTest::addColumn<bool>("records");
    QTest::addColumn<QStringList>("further");  // of the first run, then of the second
    QTest::addColumn<QStringList>("furtherThen");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lengthThen");
    QTest::addColumn<int>("sequences");  // in at least, 0: all
    QTest::addColumn<int>("sequencesThen");

    const QStringList one{"mid-1.fa"};
    const QStringList both{"mid-1.fa", "mid-2.fa"};
    QTest::newRow("another minimum length") << "mid.fa" << false << false << one << one << 20 << 40 << 0 << 0;
    QTest::newRow("in at least 2") << "mid.fa" << false << false << both << both << 15 << 15 << 0 << 2;
    QTest::newRow("other further files") << "mid.fa" << true << false << one << QStringList{"mid-2.fa", "mid-1.fa"}
                                         << 20 << 20 << 0 << 0;
    QTest::newRow("both strands") << "mid.fa" << true << false << both << both << 25 << 12 << 0 << 2;
    QTest::newRow("records") << "mid-records.fa" << false << true << both << both << 20 << 30 << 0 << 2;
    QTest::newRow("records on both strands") << "mid-records.fa" << true << true << QStringList{"mid-2.fa"}
                                             << QStringList{"mid-2.fa"} << 20 << 14 << 0 << 0;
}

void TreeTest::sameResultAsRunsOfTheirOwn()
{
    QFETCH(QString, reference);
    QFETCH(bool, bothStrands);
    QFETCH(bool, records);
    QFETCH(QStringList, further);
    QFETCH(QStringList, furtherThen);
    QFETCH(int, length);
    QFETCH(int, lengthThen);
    QFETCH(int, sequences);
    QFETCH(int, sequencesThen);

    reference = path(reference);
    for (QString& file : further)
        file = path(file);
    for (QString& file : furtherThen)
        file = path(file);
    form->chkBothStrands->setChecked(bothStrands);
    form->chkRecords->setChecked(records);

    // Built once, then reused by the second run and by the first again.
    run(reference, further, length, sequences);
    const QByteArray first = runOfItsOwn(reference, further, length, sequences);
    QCOMPARE(read_file(path("out.txt")), first);
    QVERIFY(built());
    QCOMPARE(form->lblStatus->toolTip(), status_of(first.count('\n'), false));
    // The run's share counts the building and the scans as one run: it never goes back, and the
    // building leaves the scans their share.
    QVERIFY(std::ranges::is_sorted(log.shares));
    QVERIFY(log.estimates.contains("building") && log.shares.last() == 1.0);
    QVERIFY(log.begun_at.value("scanning 1") > 0.0 && log.begun_at.value("scanning 1") < 1.0);
    QVERIFY(form->keptTree());
    QCOMPARE(form->keptTree()->both_strands, bothStrands);
    QCOMPARE(form->keptTree()->records, records);

    run(reference, furtherThen, lengthThen, sequencesThen);
    const QByteArray second = runOfItsOwn(reference, furtherThen, lengthThen, sequencesThen);
    QCOMPARE(read_file(path("out.txt")), second);
    QVERIFY(second != first);  // the second run asked for something else
    QVERIFY(!built());
    QCOMPARE(form->lblStatus->toolTip(), status_of(second.count('\n'), true));
    QVERIFY(std::ranges::is_sorted(log.shares) && log.shares.last() == 1.0);
    QCOMPARE(form->list_mums->toPlainText().toLatin1(), second);

    run(reference, further, length, sequences);
    QCOMPARE(read_file(path("out.txt")), first);
    QVERIFY(!built());
    QCOMPARE(form->lblStatus->toolTip(), status_of(first.count('\n'), true));
}

void TreeTest::changedReferenceBuildsAgain_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reused");  // by the run after the change

    QTest::newRow("touched") << "touched.fa" << "touch" << false;
    QTest::newRow("other bases of the same size, its time set back") << "rewritten.fa" << "rewrite" << false;
    QTest::newRow("replaced by a rename, its time set back") << "renamed.fa" << "rename" << false;
    QTest::newRow("a copy named instead") << "mid.fa" << "copy" << false;
    QTest::newRow("a link to the same file named instead") << "mid.fa" << "link" << true;
    QTest::newRow("both strands switched on") << "mid.fa" << "both strands" << false;
    QTest::newRow("records switched on") << "mid.fa" << "records" << false;
    QTest::newRow("modified in the future") << "future.fa" << "" << false;
}

void TreeTest::changedReferenceBuildsAgain()
{
    QFETCH(QString, reference);
    QFETCH(QString, change);
    QFETCH(bool, reused);

    const QStringList further{path("mid-1.fa"), path("mid-2.fa")};
    reference = path(reference);
    run(reference, further, 20, 2);
    QVERIFY(built());
    QCOMPARE(read_file(path("out.txt")), runOfItsOwn(reference, further, 20, 2));
    // A file whose times are ahead of the clock may yet change unseen.
    QCOMPARE(form->keptTree() != nullptr, !change.isEmpty());

    const timespec before = modified(reference);
    const QByteArray other = random_sequence(40'000, 6);  // as long as mid.fa: a file of the same size
    if (change == "touch") {
        set_modified(reference, {before.tv_sec + 1, before.tv_nsec});
    } else if (change == "rewrite") {
        write_file(reference, other);
        set_modified(reference, before);
    } else if (change == "rename") {
        write_file(reference + ".new", other);
        set_modified(reference + ".new", before);
        QCOMPARE(std::rename(QFile::encodeName(reference + ".new").constData(), QFile::encodeName(reference).constData()),
                 0);
    } else if (change == "copy") {
        reference = path("copy.fa");
    } else if (change == "link") {
        reference = path("link.fa");
    } else if (change == "both strands") {
        QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
        QVERIFY(!form->keptTree());  // its memory given back at once
    } else if (change == "records") {
        QTest::mouseClick(form->chkRecords, Qt::LeftButton);
        QVERIFY(!form->keptTree());
    }
    QCOMPARE(QFileInfo(reference).size(), qint64(read_file(path("mid.fa")).size()));

    run(reference, further, 20, 2);
    const QByteArray own = runOfItsOwn(reference, further, 20, 2);
    QCOMPARE(read_file(path("out.txt")), own);
    QCOMPARE(built(), !reused);
    QCOMPARE(form->lblStatus->toolTip(), status_of(own.count('\n'), reused));
    if (change == "rewrite" || change == "rename")
        QVERIFY(own != runOfItsOwn(path("mid.fa"), further, 20, 2));  // the bases did change
}

void TreeTest::recentChangeIsNotTrusted()
{
    // Within the same tick of the file system's clock a change leaves the times as they were.
    tree_source source;
    source.modified_ns = 1'000'000'000'000;
    source.changed_ns = source.modified_ns + 500'000'000;
    QVERIFY(!settled(source, source.changed_ns));
    QVERIFY(!settled(source, source.changed_ns + 1'999'999'999));
    QVERIFY(settled(source, source.changed_ns + 2'000'000'000));
    source.modified_ns = source.changed_ns + 1;  // either time counts
    QVERIFY(!settled(source, source.changed_ns + 2'000'000'000));
}

void TreeTest::cancelKeepsOnlyAWholeTree_data()
{
    QTest::addColumn<bool>("keptBefore");  // a run that kept the tree came first
    QTest::addColumn<QString>("hold");     // the stage cancelled
    QTest::addColumn<bool>("kept");

    QTest::newRow("reading the reference") << false << "reading 0" << false;
    QTest::newRow("building") << false << "building 0" << false;
    QTest::newRow("scanning after the building") << false << "scanning 1" << true;
    QTest::newRow("scanning from the kept tree") << true << "scanning 1" << true;
    QTest::newRow("writing from the kept tree") << true << "writing -1" << true;
}

void TreeTest::cancelKeepsOnlyAWholeTree()
{
    QFETCH(bool, keptBefore);
    QFETCH(QString, hold);
    QFETCH(bool, kept);

    const QStringList further{path("big-1.fa")};
    if (keptBefore) {
        run(path("big.fa"), further, 20);
        QVERIFY(form->keptTree());
    }
    fill(path("big.fa"), further, 20);
    log.hold = hold;
    compute();
    QTRY_VERIFY_WITH_TIMEOUT(reached(hold), 60000);
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
    WAIT_FOR_RUN();
    QCOMPARE(form->lblStatus->text(), QStringLiteral("The run was cancelled"));
    QCOMPARE(form->keptTree() != nullptr, kept);

    log.hold.clear();
    run(path("big.fa"), further, 20);
    QCOMPARE(built(), !kept);
    const QByteArray own = runOfItsOwn(path("big.fa"), further, 20);
    QCOMPARE(read_file(path("out.txt")), own);
    QCOMPARE(form->lblStatus->toolTip(), status_of(own.count('\n'), kept));
    QVERIFY(form->keptTree());
}

void TreeTest::mapComesBeforeTheTree_data()
{
    QTest::addColumn<int>("spare");  // bytes over the table, its map and the tree; negative: short
    QTest::addColumn<bool>("shortOfTheMap");  // short of the map's memory even without the tree
    QTest::addColumn<bool>("kept");

    QTest::newRow("room for the map and the tree") << 0 << false << true;
    QTest::newRow("room for the map alone") << -1 << false << false;
    QTest::newRow("room for neither") << -1 << true << false;
}

void TreeTest::mapComesBeforeTheTree()
{
    QFETCH(int, spare);
    QFETCH(bool, shortOfTheMap);
    QFETCH(bool, kept);

    const QStringList further{path("mid-1.fa")};
    run(path("mid.fa"), further, 20);
    QVERIFY(form->keptTree());
    const uint64_t tree = form->keptTree()->bytes;
    QVERIFY(tree > 0);

    std::vector<QByteArray> texts{QFile::encodeName(path("mid.fa")), QFile::encodeName(further[0])};
    const char* paths[] = {texts[0].constData(), texts[1].constData()};
    const mum_table table = kavo::find_mums(2, paths, 30, {});
    QVERIFY(table.size() > 1);
    TForm1::memoryLimit = result_file::table_bytes(table) + result_file::map_bytes(table) + (shortOfTheMap ? 0 : tree)
                          + uint64_t(int64_t(spare));
    run(path("mid.fa"), further, 30);

    QVERIFY(!built());
    QCOMPARE(form->keptTree() != nullptr, kept);
    QCOMPARE(read_file(path("out.txt")), runOfItsOwn(path("mid.fa"), further, 30));
    const QString mums = QLocale(QLocale::English).toString(qulonglong(table.size())) + " MUMs (tree reused)";
    if (shortOfTheMap) {
        QCOMPARE(form->lblStatus->toolTip(), mums + QStringLiteral("; no map: not enough memory"));
        const QList<Shown> shown = messages->take();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("Not enough memory for the map")), qPrintable(shown[0].text));
    } else {
        QCOMPARE(form->lblStatus->toolTip(), mums + QStringLiteral("; double-click the results for their map"));
        QVERIFY(form->actShowMap->isEnabled());
    }
}

void TreeTest::referenceTooLargeForOneTree_data()
{
    QTest::addColumn<bool>("records");
    QTest::addColumn<QString>("budget");  // what fits in the run's memory

    for (const bool records : {true, false}) {
        const char* how = records ? "records: run in parts" : "one sequence: refused";
        QTest::addRow("%s, the tree alone fits", how) << records << "the tree alone";
        QTest::addRow("%s, not even the tree fits", how) << records << "nothing";
        QTest::addRow("%s, the kept tree alone fits", how) << records << "the kept tree alone";
    }
}

void TreeTest::referenceTooLargeForOneTree()
{
    QFETCH(bool, records);
    QFETCH(QString, budget);

    // The memory the tree takes while it is built, and the run from it.
    form->chkRecords->setChecked(records);
    const QString reference = path("two-records.fa");
    const QStringList further{path("big-1.fa")};
    run(reference, further, 20);
    QVERIFY(form->keptTree());
    const uint64_t building = log.estimates.value("building");  // the run ended: no lock needed
    const uint64_t scanning = log.estimates.value("scanning");
    QVERIFY2(building > 0 && building < scanning, qPrintable(QStringLiteral("%1 %2").arg(building).arg(scanning)));
    if (budget != "the kept tree alone") {
        delete form;  // a window of its own: nothing kept
        init();
        form->chkRecords->setChecked(records);
        fill(reference, further, 20);
    }
    log.max_memory = budget == "nothing" ? building - 1 : (building + scanning) / 2;

    compute();
    WAIT_FOR_RUN();
    QVERIFY(!form->keptTree());
    if (records) {
        QVERIFY(log.stages.contains(QStringLiteral("part -1")));
        const QByteArray own = runOfItsOwn(reference, further, 20);
        QCOMPARE(read_file(path("out.txt")), own);
        QCOMPARE(form->lblStatus->toolTip(), status_of(own.count('\n'), false));
        return;
    }
    // Refused in the words of a run without a tree to keep.
    const QList<Shown> refused = messages->take();
    QCOMPARE(refused.size(), 1);
    TForm1::engine = [budget = log.max_memory](int file_count, const char* const* paths, int32_t min_lenght,
                                               const char* result_path, const mum_run_options& options, KeptTree&) {
        mum_run_options budgeted = options;
        budgeted.max_memory = budget;
        kavo::check_inputs(file_count, paths);
        kavo::check_result_path(result_path);
        mum_table table = kavo::find_mums(file_count, paths, min_lenght, budgeted);
        result_file::write_table(table, result_path, budgeted);
        return table;
    };
    compute();
    WAIT_FOR_RUN();
    const QList<Shown> own = messages->take();
    QCOMPARE(own.size(), 1);
    QCOMPARE(refused[0].icon, own[0].icon);
    QCOMPARE(refused[0].text, own[0].text);
}

QTEST_MAIN(TreeTest)
#include "tree_test.moc"
