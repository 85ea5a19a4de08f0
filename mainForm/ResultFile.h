// What the window does with a run's result off the interface thread: writes
// the table to the result file so that a cancel keeps the earlier file, reads
// back a bounded preview for the results box, and judges whether the map's
// data fit in the memory. No widget is touched here.
#pragma once

#include "Kavo.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QTextDocument;

namespace result_file {

// Writes `table` to `path` as write_mum_table does, whole or not at all
// (write_whole_file). Looks at options.cancel every few thousand lines:
// once set, the new file is removed, an earlier one stays byte for byte, and
// kavo_failure (cancelled) is thrown. The share written goes to
// options.progress as the writing stage with the whole run done.
void write_table(const mum_table& table, const char* path, const mum_run_options& options);

// The first `limit` lines of the text file at `path` as a plain-text document
// for a QPlainTextEdit; when the file holds more, a last line saying how many
// and where it is: "… 2,904,117 lines in all: /data/result.txt". The file is
// read in pieces, never held whole. Made on the calling thread and left
// there: the caller moves it to the thread that shows it. `progress` gets the
// share read. Throws kavo_failure (cancelled) once `cancel` is set, and
// std::runtime_error with the path and the system's reason when the file
// cannot be read.
std::unique_ptr<QTextDocument> read_preview(const QString& path, qsizetype limit, const std::atomic<bool>& cancel,
                                            const std::function<void(double share)>& progress);

// The line after a preview cut at its limit.
QString count_line(qint64 lines, const QString& path);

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
