#include "ResultFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace result_file {

namespace {

// A cancel is seen within a few thousand lines: well under a second.
constexpr size_t lines_between_checks = 1024;

struct table_writing {
    const mum_table* table;
    const mum_run_options* options;
};

void report_writing(const mum_run_options& options, double share)
{
    if (options.progress)
        options.progress({mum_stage::writing, -1, 0, 0, share, 1.0, 0}, options.progress_context);
}

bool write_lines(FILE* out, void* context)
{
    const auto& [table, options] = *static_cast<table_writing*>(context);
    int shown = -1;  // the percentage last reported
    for (size_t m = 0; m < table->size(); ++m) {
        if (m % lines_between_checks == 0) {
            const int percent = int(100 * m / table->size());
            if (percent != shown)
                report_writing(*options, double(m) / double(table->size()));
            shown = percent;
            // Thrown from here, the new file is removed and the earlier one kept.
            if (options->cancel && options->cancel->load())
                throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        }
        std::string line = kavo::mum_line(*table, m);
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

// The lines of one piece of the file: counts them all, and keeps what lies
// before the end of line `limit` in `head`.
void take_piece(const char* data, qsizetype size, qsizetype limit, QByteArray& head, qint64& lines)
{
    const char* const end = data + size;
    const char* kept = lines < limit ? end : data;
    for (const char* at = data; at < end;) {
        const auto* line_end = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!line_end)
            break;
        at = line_end + 1;
        if (++lines == limit)
            kept = at;
    }
    head.append(data, kept - data);
}

}  // namespace

void write_table(const mum_table& table, const char* path, const mum_run_options& options)
{
    table_writing writing{&table, &options};
    kavo::write_whole_file(path, write_lines, &writing);
    report_writing(options, 1.0);
}

QString count_line(qint64 lines, const QString& path)
{
    return QStringLiteral("\u2026 %1 lines in all: %2")
        .arg(QLocale(QLocale::English).toString(lines), QFileInfo(path).absoluteFilePath());
}

std::unique_ptr<QTextDocument> read_preview(const QString& path, qsizetype limit, const std::atomic<bool>& cancel,
                                            const std::function<void(double share)>& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toLocal8Bit().toStdString());
    const double size = double(std::max<qint64>(file.size(), 1));
    QByteArray head, piece(1 << 20, Qt::Uninitialized);
    qint64 lines = 0, read = 0;
    char last = '\n';
    int shown = -1;
    for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;) {
        if (cancel.load())
            throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        take_piece(piece.constData(), got, limit, head, lines);
        last = piece[got - 1];
        read += got;
        const int percent = int(100 * std::min(double(read) / size, 1.0));
        if (percent != shown && progress)
            progress(percent / 100.0);
        shown = percent;
    }
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()).toLocal8Bit().toStdString());
    if (last != '\n')
        ++lines;  // a last line without its line feed
    QString text = QString::fromLocal8Bit(head);
    if (lines > limit)
        text += count_line(lines, path);
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setPlainText(text);
    return document;
}

uint64_t table_bytes(const mum_table& table)
{
    return table.starts.size() * sizeof(int64_t) + (table.lengths.size() + table.records.size()) * sizeof(int32_t);
}

uint64_t map_bytes(const mum_table& table)
{
    // Three indexes per MUM kept (12 bytes; making them takes 32 more for a
    // while), and the drawing primitives of the full view: about 220 bytes
    // per MUM of ten sequences (bench/run_window_bench.sh --map).
    return uint64_t(table.size()) * 240;
}

uint64_t memory_available()
{
    FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (!meminfo)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, meminfo))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    std::fclose(meminfo);
    return uint64_t(kib) * 1024;
}

namespace {

QString mebibytes(uint64_t bytes)
{
    const QLocale english(QLocale::English);
    if (bytes < 1024)
        return english.toString(qulonglong(bytes)) + QStringLiteral(" bytes");
    if (bytes < (uint64_t(1) << 20))
        return english.toString(qulonglong((bytes + 1023) >> 10)) + QStringLiteral(" KiB");
    return english.toString(qulonglong((bytes + (uint64_t(1) << 20) - 1) >> 20)) + QStringLiteral(" MiB");
}

const QString fewer_mums = QStringLiteral(
    "For the map, close other programs and run again, or ask for fewer MUMs: a larger minimum length, or more "
    "sequences that must hold each MUM.");

}  // namespace

QString map_memory_message(const mum_table& table, uint64_t room, const QString& result_path)
{
    return QStringLiteral("Not enough memory for the map: its %1 MUMs take %2, the map needs about %3 more, "
                          "and %4 are available. The result file is complete:\n%5\n%6")
        .arg(QLocale(QLocale::English).toString(qulonglong(table.size())), mebibytes(table_bytes(table)),
             mebibytes(map_bytes(table)), mebibytes(room), QFileInfo(result_path).absoluteFilePath(), fewer_mums);
}

QString table_memory_message(const QString& result_path)
{
    return QStringLiteral("Not enough memory to keep the MUMs of this run: the window keeps them for the map, and "
                          "the run found more than the memory available holds. The result file was not written; an "
                          "earlier one is as it was:\n%1\nAsk for fewer MUMs (a larger minimum length, or more "
                          "sequences that must hold each MUM), close other programs, or run kavo-cli, which writes "
                          "the MUMs as it finds them without keeping them.")
        .arg(QFileInfo(result_path).absoluteFilePath());
}

QString load_memory_message(const QString& result_path)
{
    return QStringLiteral("Not enough memory to show the results: the result file is complete, but there was no "
                          "memory left to read its first lines back:\n%1\nOpen it in another program, or close other "
                          "programs and run again.")
        .arg(QFileInfo(result_path).absoluteFilePath());
}

QStringList empty_inputs(const mum_table& table)
{
    QStringList paths;
    for (const mum_sequence& sequence : table.sequences)
        if (sequence.length == 0)
            paths.append(QString::fromLocal8Bit(sequence.path.c_str()));
    paths.removeDuplicates();  // a file given twice is named once
    return paths;
}

}  // namespace result_file
