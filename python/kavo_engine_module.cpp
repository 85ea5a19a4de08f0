// kavo._engine: the engine for Python. A run goes on a thread of its own while
// the calling thread, without the GIL but for brief checks, hands the progress
// reports to the Python callback, watches for Ctrl-C and the caller's cancel
// event, and cancels the run when either comes. Everything Python is done on
// the calling thread.
#include "Kavo.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// The kavo exception class of each failure kind, named in kavo/__init__.py.
const char* failure_class(kavo_failure_kind kind)
{
    switch (kind) {
    case kavo_failure_kind::cannot_open_input: return "CannotOpenInputError";
    case kavo_failure_kind::cannot_read_input: return "CannotReadInputError";
    case kavo_failure_kind::cannot_decompress_input: return "CannotDecompressInputError";
    case kavo_failure_kind::format_refused: return "FormatRefusedError";
    case kavo_failure_kind::too_large: return "TooLargeError";
    case kavo_failure_kind::not_enough_memory: return "NotEnoughMemoryError";
    case kavo_failure_kind::cannot_open_result: return "CannotOpenResultError";
    case kavo_failure_kind::cannot_write_result: return "CannotWriteResultError";
    case kavo_failure_kind::cancelled: return "CancelledError";
    }
    return "Error";
}

// Raises the failure as its kavo exception: the message without its line
// feed, the path and the system's reason (None when there is none).
[[noreturn]] void raise_failure(const kavo_failure& failure)
{
    std::string message = failure.what();
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? py::object(py::str(*text)) : py::object(py::none());
    };
    const py::object kind = py::module_::import("kavo").attr(failure_class(failure.kind));
    const py::object error = kind(message, optional_text(failure.path), optional_text(failure.reason));
    PyErr_SetObject(kind.ptr(), error.ptr());
    throw py::error_already_set();
}

mum_format format_named(const std::string& name)
{
    if (name == "mums")
        return mum_format::mums;
    if (name == "paf")
        return mum_format::paf;
    throw py::value_error("format is 'mums' or 'paf', not '" + name + "'");
}

// A run's result, kept whole so that the NumPy arrays can be views of it.
struct python_table {
    mum_table table;
    bool records = false;  // read as records: the table has record indexes, even with no MUM
};

// A view of rows x columns values that keeps owner alive.
template <class T>
py::array_t<T> table_view(const std::vector<T>& values, size_t rows, size_t columns, py::handle owner, bool matrix)
{
    std::vector<py::ssize_t> shape{py::ssize_t(rows)};
    std::vector<py::ssize_t> strides{py::ssize_t(columns * sizeof(T))};
    if (matrix) {
        shape.push_back(py::ssize_t(columns));
        strides.push_back(sizeof(T));
    }
    if (values.empty())  // no data to point at: a fresh empty array
        return py::array_t<T>(shape);
    py::array_t<T> view(shape, strides, values.data(), owner);
    // The table's numbers are the result as written: not to be changed in place.
    view.attr("setflags")(py::arg("write") = false);
    return view;
}

// What the run's thread and the calling thread share.
struct run_exchange {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<mum_progress_report> reports;
    bool finished = false;
    std::atomic<bool> cancel{false};
};

void queue_progress(const mum_progress_report& report, void* context)
{
    auto& exchange = *static_cast<run_exchange*>(context);
    std::lock_guard<std::mutex> hold(exchange.lock);
    exchange.reports.push_back(report);
    exchange.changed.notify_one();
}

// How often the calling thread looks at Ctrl-C and the cancel event.
constexpr std::chrono::milliseconds poll_interval{50};

python_table run_find_mums(const std::vector<std::string>& paths, int32_t min_length, bool both_strands,
                           bool records, int threads, const py::object& progress, const py::object& cancel)
{
    std::vector<const char*> pointers;
    for (const auto& path : paths)
        pointers.push_back(path.c_str());
    run_exchange exchange;
    mum_run_options options;
    options.threads = threads;
    options.both_strands = both_strands;
    options.records = records;
    options.cancel = &exchange.cancel;
    if (!progress.is_none()) {
        options.progress = queue_progress;
        options.progress_context = &exchange;
    }
    // An event set before the run cancels it at its start.
    auto cancel_is_set = [&] { return !cancel.is_none() && py::bool_(cancel.attr("is_set")()); };
    exchange.cancel = cancel_is_set();
    python_table result;
    result.records = records;
    std::exception_ptr failure;
    std::thread engine([&] {
        try {
            result.table = find_mums(int(pointers.size()), pointers.data(), min_length, options);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(exchange.lock);
        exchange.finished = true;
        exchange.changed.notify_one();
    });
    // Python's own error (Ctrl-C, or one raised by the callback or the event)
    // cancels the run and is raised once the run has ended.
    std::optional<py::error_already_set> raised;
    for (bool finished = false; !finished;) {
        std::deque<mum_progress_report> reports;
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> hold(exchange.lock);
            exchange.changed.wait_for(hold, poll_interval,
                                      [&] { return exchange.finished || !exchange.reports.empty(); });
            reports.swap(exchange.reports);
            finished = exchange.finished;
        }
        if (raised)
            continue;
        try {
            for (const auto& report : reports)
                progress(mum_stage_name(report.stage),
                         report.file < 0 ? py::object(py::none()) : py::object(py::int_(report.file)),
                         report.stage_done);
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            if (cancel_is_set())
                exchange.cancel = true;
        } catch (py::error_already_set& error) {
            raised.emplace(std::move(error));
            exchange.cancel = true;
        }
    }
    engine.join();
    if (raised)
        throw std::move(*raised);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const kavo_failure& engine_failure) {
            raise_failure(engine_failure);
        }
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(_engine, module)
{
    module.doc() = "The KAVO engine for Python; use the package kavo, which wraps it.";
    module.attr("__version__") = KAVO_VERSION;

    py::class_<python_table>(module, "Table", "The MUMs of a run as the engine returns them.")
        .def_property_readonly("file_count", [](const python_table& t) { return t.table.file_count; })
        .def_property_readonly("starts",
                               [](py::object self) {
                                   const mum_table& t = self.cast<const python_table&>().table;
                                   return table_view(t.starts, t.size(), size_t(t.file_count), self, true);
                               })
        .def_property_readonly("lengths",
                               [](py::object self) {
                                   const mum_table& t = self.cast<const python_table&>().table;
                                   return table_view(t.lengths, t.size(), 1, self, false);
                               })
        .def_property_readonly("records",
                               [](py::object self) -> py::object {
                                   const mum_table& t = self.cast<const python_table&>().table;
                                   if (!self.cast<const python_table&>().records)
                                       return py::none();
                                   return table_view(t.records, t.size(), size_t(t.file_count), self, true);
                               })
        .def_property_readonly("paths",
                               [](const python_table& t) {
                                   std::vector<std::string> paths;
                                   for (const auto& sequence : t.table.sequences)
                                       paths.push_back(sequence.path);
                                   return paths;
                               })
        .def_property_readonly("sequence_lengths",
                               [](const python_table& t) {
                                   std::vector<int64_t> lengths;
                                   for (const auto& sequence : t.table.sequences)
                                       lengths.push_back(sequence.length);
                                   return lengths;
                               })
        .def_property_readonly("record_names",
                               [](const python_table& t) {
                                   std::vector<std::vector<std::string>> names;
                                   for (const auto& sequence : t.table.sequences) {
                                       names.emplace_back();
                                       for (const auto& record : sequence.records)
                                           names.back().push_back(record.name);
                                   }
                                   return names;
                               })
        .def_property_readonly("record_lengths",
                               [](const python_table& t) {
                                   std::vector<std::vector<int64_t>> lengths;
                                   for (const auto& sequence : t.table.sequences) {
                                       lengths.emplace_back();
                                       for (const auto& record : sequence.records)
                                           lengths.back().push_back(record.length);
                                   }
                                   return lengths;
                               })
        .def(
            "text",
            [](const python_table& t, const std::string& format) {
                const mum_format lines = format_named(format);
                std::string text;
                for (size_t m = 0; m < t.table.size(); ++m)
                    text += lines == mum_format::paf ? paf_lines(t.table, m) : mum_line(t.table, m) + '\n';
                return text;
            },
            py::arg("format"), "Every MUM's lines, as kavo-cli writes them in format 'mums' or 'paf'.")
        .def(
            "write",
            [](const python_table& t, const std::string& path, const std::string& format) {
                const mum_format lines = format_named(format);
                try {
                    py::gil_scoped_release release;
                    write_mum_table(t.table, path.c_str(), lines);
                } catch (const kavo_failure& failure) {
                    raise_failure(failure);
                }
            },
            py::arg("path"), py::arg("format"), "Writes the lines of text(format) to path, as kavo-cli -o does.");

    module.def("find_mums", &run_find_mums, py::arg("paths"), py::arg("min_length"), py::arg("both_strands"),
               py::arg("records"), py::arg("threads"), py::arg("progress"), py::arg("cancel"),
               "The MUMs of paths as a Table; see kavo.find_mums.");
}
