// The reference's tree the window keeps between runs, through the real window
// and the real engine: a second run from the kept tree gives the result of a
// run of its own and says so in the status line; a switch or another
// reference in the field gives the tree's memory back at once; and the map
// comes before the tree. What is kept, reused or built again and why is
// find_mums_keeping_tree's, tested without widgets in kept_tree_test.cpp.
// Every run's stages are logged, so that a test sees whether a tree was built.
#include "KeptTree.h"
#include "ResultFile.h"
#include "TForm1.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTableView>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <mutex>

using namespace window_test;

namespace {

// The stages of the engine's run as each begins ("building 0").
struct StageLog {
    std::mutex mutex;
    QStringList stages;
    const mum_run_options* form_options = nullptr;
};

void log_stage(const mum_progress_report& report, void* context)
{
    auto& log = *static_cast<StageLog*>(context);
    log.form_options->progress(report, log.form_options->progress_context);
    if (report.stage_done != 0.0)
        return;
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.stages.append(QStringLiteral("%1 %2").arg(QLatin1String(mum_stage_name(report.stage))).arg(report.file));
}

#define WAIT_FOR_RUN() QTRY_VERIFY_WITH_TIMEOUT(!form->running(), 120000)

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

// The test's files are new: a clock ahead of the real one by more than the
// file system's tick finds them settled, as files left alone for a while are.
int64_t later_clock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t(now.tv_sec) + 3) * 1'000'000'000 + now.tv_nsec;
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
    void cleanupTestCase();
    void init();
    void cleanup();

    void secondRunSaysTreeReused_data();
    void secondRunSaysTreeReused();
    void fieldsNamingAnotherTreeGiveItBack_data();
    void fieldsNamingAnotherTreeGiveItBack();
    void mapComesBeforeTheTree_data();
    void mapComesBeforeTheTree();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Fills the window as a user would; the result file is out.txt.
    void fill(const QString& reference, const QStringList& further, int min_length, int min_sequences = 0);
    // The same, and runs it to its end.
    void run(const QString& reference, const QStringList& further, int min_length, int min_sequences = 0);
    // The result of the same run in a run of its own, straight from the engine.
    QByteArray runOfItsOwn(const QString& reference, const QStringList& further, int min_length,
                           int min_sequences = 0);
    bool built();  // the last run built a tree: a building stage began

    QTemporaryDir dir;
    TForm1::Engine real_engine = TForm1::engine;
    TForm1* form = nullptr;
    std::unique_ptr<MessageLog> messages;
    StageLog log;
};

void TreeTest::initTestCase()
{
    QVERIFY(dir.isValid());
    const QByteArray mid = random_sequence(4'000, 5);
    write_file(path("mid.fa"), mid);
    write_file(path("mid-records.fa"), as_records(mid, 4));
    write_file(path("copy.fa"), mid);
    // Changes at two spacings: MUMs of many lengths.
    write_file(path("mid-1.fa"), mutated(mutated(mid, 97), 41));
    write_file(path("mid-2.fa"), mutated(mutated(mid, 89), 37));
    QVERIFY(QFile::link(path("mid.fa"), path("link.fa")));
    kept_tree_clock = later_clock;
}

void TreeTest::cleanupTestCase()
{
    kept_tree_clock = nullptr;
}

void TreeTest::init()
{
    messages = std::make_unique<MessageLog>();
    form = new TForm1;
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    TForm1::engine = [this](int file_count, const char* const* paths, int32_t min_lenght, const char* result_path,
                            const mum_run_options& options, KeptTree& tree,
                            const std::function<void(double)>& written) {
        log.form_options = &options;
        mum_run_options logged = options;
        logged.progress = log_stage;
        logged.progress_context = &log;
        return real_engine(file_count, paths, min_lenght, result_path, logged, tree, written);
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

void TreeTest::run(const QString& reference, const QStringList& further, int min_length, int min_sequences)
{
    fill(reference, further, min_length, min_sequences);
    {
        const std::lock_guard<std::mutex> lock(log.mutex);
        log.stages.clear();  // nothing of an earlier run is read as this one's
    }
    QTest::mouseClick(form->btnCompute, Qt::LeftButton);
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
    return std::ranges::any_of(log.stages, [](const QString& stage) { return stage.startsWith("building"); });
}

void TreeTest::secondRunSaysTreeReused_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("bothStrands");
    QTest::addColumn<bool>("records");

    QTest::newRow("one sequence") << "mid.fa" << false << false;
    QTest::newRow("records on both strands") << "mid-records.fa" << true << true;
}

void TreeTest::secondRunSaysTreeReused()
{
    QFETCH(QString, reference);
    QFETCH(bool, bothStrands);
    QFETCH(bool, records);

    reference = path(reference);
    const QStringList further{path("mid-1.fa"), path("mid-2.fa")};
    form->chkBothStrands->setChecked(bothStrands);
    form->chkRecords->setChecked(records);

    run(reference, further, 20);
    const QByteArray first = runOfItsOwn(reference, further, 20);
    QCOMPARE(read_file(path("out.txt")), first);
    QVERIFY(built());
    QCOMPARE(form->lblStatus->toolTip(), status_of(first.count('\n'), false));
    QVERIFY(form->keptTree());
    QCOMPARE(form->keptTree()->both_strands, bothStrands);
    QCOMPARE(form->keptTree()->records, records);

    // Another minimum length, in at least 2: the scans alone.
    run(reference, further, 14, 2);
    const QByteArray second = runOfItsOwn(reference, further, 14, 2);
    QVERIFY(second != first);
    QCOMPARE(read_file(path("out.txt")), second);
    QVERIFY(!built());
    QCOMPARE(form->lblStatus->toolTip(), status_of(second.count('\n'), true));
    QCOMPARE(table_lines(form->list_mums).toLatin1(), second);
    QVERIFY(form->keptTree());
}

void TreeTest::fieldsNamingAnotherTreeGiveItBack_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("released");  // at once, before the next run

    QTest::newRow("both strands switched on") << "both strands" << true;
    QTest::newRow("records switched on") << "records" << true;
    QTest::newRow("another file named as the reference") << "copy.fa" << true;
    QTest::newRow("a link to the same file named as the reference") << "link.fa" << false;
}

void TreeTest::fieldsNamingAnotherTreeGiveItBack()
{
    QFETCH(QString, change);
    QFETCH(bool, released);

    const QStringList further{path("mid-1.fa"), path("mid-2.fa")};
    QString reference = path("mid.fa");
    run(reference, further, 20);
    QVERIFY(form->keptTree());

    if (change == "both strands") {
        QTest::mouseClick(form->chkBothStrands, Qt::LeftButton);
    } else if (change == "records") {
        QTest::mouseClick(form->chkRecords, Qt::LeftButton);
    } else {
        reference = path(change);
        form->edtFileTree->setText(reference);  // at once, as a file dialog or a paste sets it
    }
    QCOMPARE(form->keptTree() == nullptr, released);

    run(reference, further, 20);
    const QByteArray own = runOfItsOwn(reference, further, 20);
    QCOMPARE(read_file(path("out.txt")), own);
    QCOMPARE(built(), released);
    QCOMPARE(form->lblStatus->toolTip(), status_of(own.count('\n'), !released));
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
    const mum_table table = find_mums(2, paths, 30, {});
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

QTEST_MAIN(TreeTest)
#include "tree_test.moc"
