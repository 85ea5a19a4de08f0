/*
 * Turns the MUMs of a finished run into the lines of the result file, then reads that file back to
 * find where its lines start. write_table passes write_lines to write_whole_file, which hands it
 * the stream to fill; later open_for_reading must come before index_lines, whose column count then
 * goes to column_titles. Both long steps poll a cancel flag and leave by exception, so another
 * thread can stop them. The remaining functions estimate what the table and the map take, read
 * what the system has free, and word the messages for a run that does not fit.
 */
#include "ResultFile.h"

#include "map_data.h"
#include "quoted_path.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace result_file {

namespace {

// A cancel is seen within a few thousand lines: well under a second.
constexpr size_t lines_between_checks = 1024;

// Carries three values through the one void pointer that write_whole_file passes on to
// write_lines. They are borrowed: write_table keeps them alive until write_whole_file returns.
struct table_writing {
    const mum_table* table;
    const std::atomic<bool>* cancel;
    const std::function<void(double share)>* written;
};

// Looks at the cancel flag and the percentage at every 1024th line, and reports only when the
// whole percentage has changed. With 5,000 MUMs the checks fall at m = 0, 1024, 2048, 3072 and
// 4096, which is 0, 20, 40, 61 and 81 percent. An empty table skips the loop, so its size never
// divides as zero.
bool write_lines(FILE* out, void* context)
{
    const auto& [table, cancel, written] = *static_cast<table_writing*>(context);
    int shown = -1;  // the percentage last reported
    for (size_t m = 0; m < table->size(); ++m) {
        if (m % lines_between_checks == 0) {
            const int percent = int(100 * m / table->size());
            if (percent != shown && *written)
                (*written)(double(m) / double(table->size()));
            shown = percent;
            // Thrown from here, the new file is removed and the earlier one kept.
            if (cancel && cancel->load())
                throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        }
        std::string line = mum_line(*table, m);
        line += '\n';
        // A short write, as on a full disk, is told by false rather than by an exception. Bytes
        // still in the stream's buffer can fail later, when it is flushed outside this function.
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
            return false;
    }
    return true;
}

[[noreturn]] void throw_unreadable(const char* what, const QFile& file)
{
    // One arg call fills all the places in a single pass, so a path that itself contains "%3" is
    // shown unchanged.
    throw std::runtime_error(QStringLiteral("%1 %2. %3")
                                 .arg(QString::fromLatin1(what), quoted(file.fileName()), file.errorString())
                                 .toLocal8Bit()
                                 .toStdString());
}

}  // namespace

void write_table(const mum_table& table, const char* path, const std::atomic<bool>* cancel,
                 const std::function<void(double share)>& written)
{
    table_writing writing{&table, cancel, &written};
    write_whole_file(path, write_lines, &writing);
    // Reached only when write_whole_file did not throw. write_lines stays below 1, since its m
    // never reaches the table's size.
    if (written)
        written(1.0);
}

void open_for_reading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw_unreadable("Cannot open file", file);
}

line_index index_lines(QFile& file, const std::atomic<bool>& cancel, std::atomic<double>* done)
{
    line_index index;
    // At least 1, so that an empty file does not divide by zero; the share is capped at 1 below
    // because the file may grow while it is read.
    const double size = double(std::max<qint64>(file.size(), 1));
    QByteArray piece(1 << 20, Qt::Uninitialized);
    QByteArray first;  // the first line, until its end is seen
    bool first_whole = false;
    char last = '\n';
    if (!file.seek(0))
        throw_unreadable("Cannot read file", file);
    for (qint64 got; (got = file.read(piece.data(), piece.size())) > 0;) {
        if (cancel.load())
            throw kavo_failure(kavo_failure_kind::cancelled, kavo_message::cancelled);
        const char* const begin = piece.constData();
        const char* const end = begin + got;
        // Handles a line that starts just where a piece does. The test of `last` keeps a line that
        // runs on from the previous piece from getting a second mark.
        if (last == '\n' && index.lines % lines_per_mark == 0)  // a mark at the piece's first byte
            index.marks.push_back(index.size);
        for (const char* at = begin; at < end;) {
            const auto* line_end = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            // The first line may span several pieces, so its parts are gathered until its line
            // feed is met.
            if (!first_whole)
                first.append(at, (line_end ? line_end : end) - at);
            if (!line_end)
                break;
            first_whole = true;
            at = line_end + 1;
            // When the line feed is the piece's last byte, the mark is left to the next piece. If
            // none follows, no line starts there: a file of exactly 256 lines has one mark.
            if (++index.lines % lines_per_mark == 0 && at < end)
                index.marks.push_back(index.size + (at - begin));
        }
        last = end[-1];
        index.size += got;
        if (done)
            kavo::map::advance_share(done, std::min(double(index.size) / size, 1.0));
    }
    // The loop ends both at the end of the file and on a failed read; only the file's error state
    // tells them apart.
    if (file.error() != QFileDevice::NoError)
        throw_unreadable("Cannot read file", file);
    if (last != '\n')
        ++index.lines;  // a last line without its line feed
    // A file whose first line is blank still gets one column, as splitting an empty text gives one
    // empty part.
    if (!first.isEmpty() || index.lines > 0)
        index.columns = int(first.trimmed().split(' ').size());
    if (done)
        kavo::map::advance_share(done, 1.0);
    return index;
}

QStringList column_titles(const QStringList& paths, bool records, int column_count)
{
    const int per_sequence = records ? 2 : 1;
    QStringList titles;
    // Three paths need 3 * 1 + 1 = 4 columns, or 3 * 2 + 1 = 7 with records. If four columns are
    // expected and five are found, the titles are 1, 2, 3, 4 and length.
    if (column_count == int(paths.size()) * per_sequence + 1) {
        std::vector<std::string> texts;
        for (const QString& path : paths)
            texts.push_back(path.toLocal8Bit().toStdString());
        for (const std::string& name : kavo::map::distinct_names(texts)) {
            const QString shown = QString::fromLocal8Bit(name.c_str());
            if (records)
                titles << shown + QStringLiteral(" record") << shown + QStringLiteral(" start");
            else
                titles << shown;
        }
    } else {
        for (int c = 1; c < column_count; ++c)
            titles << QString::number(c);
    }
    if (column_count > 0)
        titles << QStringLiteral("length");
    return titles;
}

QString quoted(const QString& path)
{
    return QString::fromLocal8Bit(quoted_path(path.toLocal8Bit().toStdString()).c_str());
}

uint64_t table_bytes(const mum_table& table)
{
    // Counts the elements in use, not spare capacity: 3,000 starts and 1,000 lengths without
    // records make 24,000 + 4,000 = 28,000 bytes.
    return table.starts.size() * sizeof(int64_t) + (table.lengths.size() + table.records.size()) * sizeof(int32_t);
}

uint64_t map_bytes(const mum_table& table)
{
    // Three indexes per MUM kept (12 bytes; making them takes 32 more for a
    // while), and the drawing primitives of the full view: about 220 bytes
    // per MUM of ten sequences (bench/run_window_bench.sh --map).
    return uint64_t(table.size()) * 240;
}

// Gives 0 both when the file cannot be opened and when it has no such line. prepare_map takes 0 as
// unknown and then tries the map anyway, unless a memory limit is set.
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

// Picks the unit by size and rounds up: 1,023 stays in bytes, 1,025 becomes 2 KiB, and the
// 240,000,000 bytes of a million MUMs' map become 229 MiB.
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

// Reads the sizes from the table itself, so it must be called before the table is emptied to give
// its memory back.
QString map_memory_message(const mum_table& table, uint64_t room, const QString& result_path)
{
    return QStringLiteral("Not enough memory for the map: its %1 MUMs take %2, the map needs about %3 more, "
                          "and %4 are available. The result file is complete:\n%5\n%6")
        .arg(QLocale(QLocale::English).toString(qulonglong(table.size())), mebibytes(table_bytes(table)),
             mebibytes(map_bytes(table)), mebibytes(room), quoted(QFileInfo(result_path).absoluteFilePath()), fewer_mums);
}

// Takes only the path, since work calls it when the engine's call ran out of memory and returned
// no table.
QString table_memory_message(const QString& result_path)
{
    return QStringLiteral("Not enough memory to keep the MUMs of this run: the window keeps them for the map, and "
                          "the run found more than the memory available holds. The result file was not written; an "
                          "earlier one is as it was:\n%1\nAsk for fewer MUMs (a larger minimum length, or more "
                          "sequences that must hold each MUM), close other programs, or run kavo-cli, which writes "
                          "the MUMs as it finds them without keeping them.")
        .arg(quoted(QFileInfo(result_path).absoluteFilePath()));
}

QString load_memory_message(const QString& result_path)
{
    return QStringLiteral("Not enough memory to show the results: the result file is complete, but there was no "
                          "memory left to index its lines for the table:\n%1\nOpen it in another program, or close other "
                          "programs and run again.")
        .arg(quoted(QFileInfo(result_path).absoluteFilePath()));
}

QStringList empty_inputs(const mum_table& table)
{
    QStringList paths;
    // The test is the sequence's length, not its number of MUMs: an input that has nucleotides but
    // no match is not listed.
    for (const mum_sequence& sequence : table.sequences)
        if (sequence.length == 0)
            paths.append(QString::fromLocal8Bit(sequence.path.c_str()));
    paths.removeDuplicates();  // a file given twice is named once
    return paths;
}

}  // namespace result_file
