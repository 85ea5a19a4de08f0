// What the window does with a run's result off the interface thread: writes
// the table to the result file so that a cancel keeps the earlier file,
// indexes the file's lines for the results table, and judges whether the
// map's data fit in the memory. No widget is touched here.
#pragma once

#include "Kavo.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QFile;

namespace result_file {

// Writes `table` to `path` as write_mum_table does, whole or not at all
// (write_whole_file). Looks at `cancel` every few thousand lines: once set,
// the new file is removed, an earlier one stays byte for byte, and
// kavo_failure (cancelled) is thrown. `written` gets the share written, from
// 0 to 1, never less than the last.
void write_table(const mum_table& table, const char* path, const std::atomic<bool>* cancel,
                 const std::function<void(double share)>& written);

// Where the lines of a result file begin, one in every lines_per_mark: what
// a table needs to read any row without holding the file.
constexpr qint64 lines_per_mark = 256;
struct line_index {
    std::vector<qint64> marks;  // mark k: the offset of line k * lines_per_mark
    qint64 lines = 0;           // a last line without its line feed counts
    qint64 size = 0;            // bytes indexed
    int columns = 0;            // of the first line, split at blanks; 0 for an empty file
};

// Indexes `file`, open for reading, from its start, in pieces, never held
// whole. `done` (when given) moves forward from 0 to 1 with the bytes read.
// Throws kavo_failure (cancelled) once `cancel` is set, and
// std::runtime_error with the path and the system's reason when the file
// cannot be read.
line_index index_lines(QFile& file, const std::atomic<bool>& cancel, std::atomic<double>* done);

// The result file opened for reading, or std::runtime_error with the path and the system's reason.
void open_for_reading(QFile& file);

// The columns' titles of a result of `column_count` columns from a run of
// `paths` (the reference first), read as records or not: each sequence by
// its file's name told apart as the map does ("a/x.fa"), with records a
// "record" and a "start" column each, then "length". Numbers from 1 and
// "length" when the count is not the run's (the file changed since).
QStringList column_titles(const QStringList& paths, bool records, int column_count);

// A path as messages show it, as kavo-cli shows it (quoted_path): in single
// quotes when it holds a blank or a control character.
QString quoted(const QString& path);

// Bytes the table takes, and about what the map adds to it at its peak: its data and its drawing.
uint64_t table_bytes(const mum_table& table);
uint64_t map_bytes(const mum_table& table);

// The memory the system has available now, in bytes (0 when unknown).
uint64_t memory_available();

// Why the map of `table` is not shown, for a message box: what failed, why,
// what to do. `room` is the memory there was for the map's data.
QString map_memory_message(const mum_table& table, uint64_t room, const QString& result_path);

// The run's table did not fit in the memory (the engine could not keep its MUMs).
QString table_memory_message(const QString& result_path);

// The result file was written but there was no memory to read it back.
QString load_memory_message(const QString& result_path);

// The inputs of the table that hold no nucleotide, by their paths as given.
QStringList empty_inputs(const mum_table& table);

}  // namespace result_file
