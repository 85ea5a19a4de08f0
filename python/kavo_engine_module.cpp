// kavo._engine: the engine for Python. A run goes on a thread of its own while
// the calling thread, without the GIL but for brief checks, hands the progress
// reports and the warnings to Python, watches for Ctrl-C and the caller's
// cancel event, and cancels the run when either comes. Everything Python is
// done on the calling thread.
//
// Paths come in as bytes (kavo encodes them with os.fsencode) and every text
// of the engine goes out as os.fsdecode would decode it: a file name or a
// record name that is not UTF-8 comes back with its bytes kept as surrogate
// escapes, never as a UnicodeDecodeError that loses a finished result.
#include "Kavo.h"
#include "kavo_plot_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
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
    case kavo_failure_kind::index_refused: return "IndexRefusedError";
    case kavo_failure_kind::index_outdated: return "IndexOutdatedError";
    case kavo_failure_kind::invalid_setting: return "InvalidSettingError";
    case kavo_failure_kind::output_clash: return "OutputClashError";
    }
    return "Error";
}

// The engine's text as Python's str, decoded as os.fsdecode does.
py::str decoded(const std::string& text)
{
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefaultAndSize(text.data(), py::ssize_t(text.size())));
}

// ValueError with a message that may hold paths, which py::value_error would
// decode strictly.
[[noreturn]] void raise_value_error(const std::string& message)
{
    PyErr_SetObject(PyExc_ValueError, decoded(message).ptr());
    throw py::error_already_set();
}

// Raises the failure as its kavo exception: the message without its line
// feed, the path and the system's reason (None when there is none).
[[noreturn]] void raise_failure(const kavo_failure& failure)
{
    std::string message = failure.what();
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? py::object(decoded(*text)) : py::object(py::none());
    };
    const py::object kind = py::module_::import("kavo").attr(failure_class(failure.kind));
    const py::object error = kind(message, optional_text(failure.path), optional_text(failure.reason));
    PyErr_SetObject(kind.ptr(), error.ptr());
    throw py::error_already_set();
}

// An index as Python holds it: the file it was opened from ("" when built),
// which a table of a run from it counts among its inputs.
struct python_index {
    mum_index index;
    std::string file;
};

// A run as Python asks for it: the minimum length and every run setting.
// With an index, options.index is left null here (a run_request is copied
// about): the run points it at index.
struct run_request {
    int32_t min_length = 10;
    mum_run_options options;
    std::optional<mum_index> index;
    std::string index_file;                 // the file the index comes from, "" for none
    std::optional<std::string> index_path;  // an index file to open once every setting is checked
    std::vector<std::string> given;         // the settings named, in the order read
    bool was_given(const char* name) const { return std::find(given.begin(), given.end(), name) != given.end(); }
};

std::string type_name(py::handle value)
{
    return py::str(py::type::handle_of(value).attr("__name__"));
}

[[noreturn]] void wrong_type(const char* name, const char* wanted, py::handle value)
{
    throw py::type_error(std::string(name) + " must be " + wanted + ", not " + type_name(value));
}

bool flag(const char* name, py::handle value)
{
    // A flag is True or False: bool("no") would be True and run what was not asked for.
    if (!PyBool_Check(value.ptr()))
        wrong_type(name, "a bool", value);
    return value.ptr() == Py_True;
}

// A whole number from low to high, or ValueError with refusal. Anything with
// __index__ but a bool is one (NumPy's integers too); a float is not, lest
// 20.9 quietly become 20.
int64_t whole(const char* name, py::handle value, int64_t low, int64_t high, const std::string& refusal)
{
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        wrong_type(name, "an int", value);
    const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    const long long taken = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || taken < low || taken > high)
        throw py::value_error(refusal + ", not " + std::string(py::str(number)));
    return taken;
}

// What a run may take is the engine's to say (check_run_options): Python
// refuses only what does not fit the engine's numbers.
int c_int(const char* name, py::handle value)
{
    return int(whole(name, value, INT_MIN, INT_MAX, std::string(name) + " must fit in a 32-bit int"));
}

const std::string part_refusal =
    "part is (I, K) or 'I/K' with 1 <= I <= K <= " + std::to_string(kavo::max_part_count);

// The run settings Python passes by name, each read and checked as kavo-cli
// checks its option of that name. kavo.find_mums's keywords are these names;
// kavo.build_index takes those that shape or bound the building of an index.
struct run_setting {
    const char* name;
    void (*read)(py::handle value, run_request& run, int file_count);
    bool builds_index = false;
};

const run_setting run_settings[] = {
    {"min_length",
     [](py::handle value, run_request& run, int) {
         run.min_length = int32_t(whole("min_length", value, INT32_MIN, INT32_MAX,
                                        "min_length is from -2147483648 to 2147483647 (0 or less: every MUM)"));
     }},
    {"both_strands",
     [](py::handle value, run_request& run, int) { run.options.both_strands = flag("both_strands", value); },
     true},
    {"records", [](py::handle value, run_request& run, int) { run.options.records = flag("records", value); },
     true},
    {"threads",
     [](py::handle value, run_request& run, int) {
         run.options.threads = c_int("threads", value);
     },
     true},
    {"min_sequences",
     [](py::handle value, run_request& run, int file_count) {
         if (value.is_none())
             return;  // 0: held by all
         const int64_t k = whole("min_sequences", value, 1, INT32_MAX, "min_sequences is 1 or more");
         if (k > file_count)
             throw py::value_error("min_sequences: " + std::to_string(k) + " is more than the " +
                                   std::to_string(file_count) + " sequences given");
         run.options.min_sequences = int(k);
     }},
    {"max_memory",
     [](py::handle value, run_request& run, int) {
         if (value.is_none())
             return;  // 0: what the machine has available
         if (py::isinstance<py::str>(value)) {
             const std::string text = value.cast<std::string>();
             if (!kavo::read_size_text(text, run.options.max_memory))
                 throw py::value_error("max_memory: '" + text + "' is not a size such as '8G', '512M' or '1000000'");
             return;
         }
         if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
             wrong_type("max_memory", "an int (bytes) or a str such as '8G'", value);
         run.options.max_memory =
             uint64_t(whole("max_memory", value, 1, INT64_MAX, "max_memory is 1 byte or more"));
     },
     true},
    {"part",
     [](py::handle value, run_request& run, int) {
         if (value.is_none())
             return;  // the whole reference
         if (py::isinstance<py::str>(value)) {
             const std::string text = value.cast<std::string>();
             if (!kavo::read_part_text(text, run.options.part, run.options.part_count))
                 throw py::value_error(part_refusal + ", not '" + text + "'");
             return;
         }
         if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value))
             wrong_type("part", "a tuple (I, K) or a str 'I/K'", value);
         const auto pair = py::reinterpret_borrow<py::sequence>(value);
         if (pair.size() != 2)
             throw py::value_error(part_refusal + ", not " + std::string(py::repr(value)));
         // Their bounds are the engine's to check, with the rest of the run.
         run.options.part = int(whole("part", pair[0], INT_MIN, INT_MAX, part_refusal));
         run.options.part_count = int(whole("part", pair[1], INT_MIN, INT_MAX, part_refusal));
     },
     true},
    {"index",
     [](py::handle value, run_request& run, int) {
         if (value.is_none())
             return;  // the reference read and its tree built by the run
         if (py::isinstance<python_index>(value)) {
             const auto& given = value.cast<const python_index&>();
             run.index = given.index;  // a copy sharing the arrays: they outlive the run
             run.index_file = given.file;
         } else if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
             run.index_path = value.cast<std::string>();
         } else {
             wrong_type("index", "a kavo.Index or the path of an index file", value);
         }
     }},
};

// The index saved at path, opened without the GIL.
python_index open_index_file(const std::string& path)
{
    try {
        py::gil_scoped_release release;
        return {kavo::open_mum_index(path.c_str()), path};
    } catch (const kavo_failure& failure) {
        raise_failure(failure);
    }
}

// The engine's refusal of settings no run can take, as InvalidSettingError.
void check_settings(int file_count, const mum_run_options& options)
{
    try {
        kavo::check_run_options(file_count, options);
    } catch (const kavo_failure& failure) {
        raise_failure(failure);
    }
}

std::string part_text(int part, int part_count)
{
    return std::to_string(part) + "/" + std::to_string(part_count);
}

// A run from an index takes the settings the index was built with. One
// switched on that the index lacks is the engine's to refuse; one given as
// off (False, part=None) where the index has it on is Python's, since only
// Python tells a setting given from one left out: it would give another
// result than asked for, so it is refused, naming both values.
void take_index_settings(run_request& run, const py::dict& settings, int file_count)
{
    const mum_index& index = *run.index;
    mum_run_options checked = run.options;
    checked.index = &index;
    check_settings(file_count - 1, checked);  // from an index, the further files alone
    auto refuse = [&](const char* name, const std::string& built_with) {
        raise_value_error(std::string(name) + "=" + std::string(py::repr(settings[name])) +
                          " contradicts the index of '" + index.reference_path + "', built with " + name + "=" +
                          built_with + ": leave " + name + " out to take the index's");
    };
    auto python_bool = [](bool value) { return value ? "True" : "False"; };
    if (run.was_given("both_strands") && !run.options.both_strands && index.both_strands)
        refuse("both_strands", python_bool(index.both_strands));
    if (run.was_given("records") && !run.options.records && index.records)
        refuse("records", python_bool(index.records));
    if (run.was_given("part") && run.options.part_count == 0 && index.part_count > 0)
        refuse("part", "'" + part_text(index.part, index.part_count) + "'");
    run.options.both_strands = index.both_strands;
    run.options.records = index.records;
    run.options.part = index.part;
    run.options.part_count = index.part_count;
}

// The run that settings ask for, every value checked; settings left out keep
// kavo-cli's defaults. function names the caller in the refusal of a setting
// it does not take; building takes only those that build an index. An index
// file is opened last, so that a wrong setting is refused before any file is:
// what it holds is not known until then, so a part is taken for one of
// records at first, and checked against the index once it is open.
run_request read_settings(const py::dict& settings, int file_count, const char* function = "find_mums",
                          bool building = false)
{
    run_request run;
    for (const auto& [key, value] : settings) {
        const std::string name = py::str(key);
        const run_setting* setting = std::find_if(std::begin(run_settings), std::end(run_settings),
                                                  [&](const run_setting& s) { return name == s.name; });
        if (setting == std::end(run_settings) || (building && !setting->builds_index))
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
        setting->read(value, run, file_count);
        run.given.push_back(name);
    }
    mum_run_options before_index = run.options;
    before_index.records = run.options.records || run.index_path.has_value() || run.index.has_value();
    check_settings(file_count, before_index);
    if (run.index_path) {
        python_index opened = open_index_file(*run.index_path);
        run.index = opened.index;
        run.index_file = opened.file;
    }
    if (run.index)
        take_index_settings(run, settings, file_count);
    return run;
}

mum_format format_named(py::handle format)
{
    if (!py::isinstance<py::str>(format))
        wrong_type("format", "a str", format);
    const std::string name = format.cast<std::string>();
    if (name == "mums")
        return mum_format::mums;
    if (name == "paf")
        return mum_format::paf;
    if (name == "bed")
        return mum_format::bed;
    if (name == "mummer")
        return mum_format::mummer;
    throw py::value_error("format is 'mums', 'paf', 'bed' or 'mummer', not '" + name + "'");
}

// A run's result, kept whole so that the NumPy arrays can be views of it.
struct python_table {
    mum_table table;
    mum_run_options options;  // as run: records gives the table record indexes, even with no MUM
    std::string index_file;   // the index file the run read, "" for none
    std::vector<bool> in_memory;  // per sequence: held in memory, named by the caller, no file of its own
    int32_t min_length = 10;  // as run: the map's legend tells it
};

// Refuses, before anything is written, an output that is the same file as
// one of inputs (their paths and roles) as OutputClashError: writing it
// would destroy the input.
void check_output(const std::vector<std::pair<std::string, const char*>>& inputs, const std::string& output,
                  const char* output_role)
{
    std::vector<mum_file_role> roles;
    for (const auto& [path, role] : inputs)
        roles.push_back({path.c_str(), role});
    const mum_file_role written{output.c_str(), output_role};
    try {
        py::gil_scoped_release release;
        kavo::check_output_paths(int(roles.size()), roles.data(), 1, &written);
    } catch (const kavo_failure& failure) {
        raise_failure(failure);
    }
}

// The files a table was made from: its sequences, and the index file the run read.
std::vector<std::pair<std::string, const char*>> table_inputs(const python_table& t)
{
    std::vector<std::pair<std::string, const char*>> inputs;
    for (size_t j = 0; j < t.table.sequences.size(); ++j)
        if (j >= t.in_memory.size() || !t.in_memory[j])
            inputs.emplace_back(t.table.sequences[j].path, j == 0 ? "the reference" : "the further file");
    if (!t.index_file.empty())
        inputs.emplace_back(t.index_file, "the index");
    return inputs;
}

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
    std::deque<int> empty_inputs;  // files that hold no nucleotide, to be warned of
    std::deque<mum_warning> warnings;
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

void queue_empty_input(int file, void* context)
{
    auto& exchange = *static_cast<run_exchange*>(context);
    std::lock_guard<std::mutex> hold(exchange.lock);
    exchange.empty_inputs.push_back(file);
    exchange.changed.notify_one();
}

void queue_warning(const mum_warning& warning, void* context)
{
    auto& exchange = *static_cast<run_exchange*>(context);
    std::lock_guard<std::mutex> hold(exchange.lock);
    exchange.warnings.push_back(warning);
    exchange.changed.notify_one();
}

// What the run went on past, as a kavo.KavoWarning pointing at the caller of
// kavo's function; one turned into an error (warnings.simplefilter("error"))
// raises here.
void warn(const std::string& text)
{
    const py::object category = py::module_::import("kavo").attr("KavoWarning");
    py::module_::import("warnings").attr("warn")(decoded(text), category, 2);
}

// A file without a nucleotide: the run goes on.
void warn_empty_input(const std::string& path)
{
    warn(path + " holds no nucleotide (A, C, G, T or U), so no MUM involves it");
}

// A report as Python reads it: a kavo.Progress.
py::object make_report(const mum_progress_report& report, int file_count, const char* const* paths)
{
    const py::object progress_type = py::module_::import("kavo").attr("Progress");
    return progress_type(kavo::mum_stage_name(report.stage),
                         report.file < 0 ? py::object(py::none()) : py::object(py::int_(report.file)),
                         report.part, report.part_count, report.stage_done, report.run_done,
                         decoded(kavo::mum_progress_text(report, file_count, paths)));
}

// text with each engine path that shown names otherwise replaced by its
// name: the longest paths first, so that no path is taken for the start of a
// longer one.
std::string shown_text(std::string text, const std::vector<std::string>& paths, const std::vector<std::string>& shown)
{
    std::vector<size_t> order;
    for (size_t j = 0; j < paths.size(); ++j)
        if (paths[j] != shown[j])
            order.push_back(j);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return paths[a].size() > paths[b].size(); });
    for (size_t j : order)
        for (size_t at = text.find(paths[j]); at != std::string::npos; at = text.find(paths[j], at + shown[j].size()))
            text.replace(at, paths[j].size(), shown[j]);
    return text;
}

// How often the calling thread looks at Ctrl-C and the cancel event.
constexpr std::chrono::milliseconds poll_interval{50};

// What the engine's threads queued for Python since it last looked.
struct run_events {
    std::deque<mum_progress_report> reports;
    std::deque<int> empty_inputs;
    std::deque<mum_warning> warnings;
    bool finished = false;  // the run has ended: nothing more will come
};

// Waits, without the GIL, up to poll_interval for the run to queue something
// or end, and takes what it queued.
run_events take_events(run_exchange& exchange)
{
    run_events events;
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> hold(exchange.lock);
    exchange.changed.wait_for(hold, poll_interval, [&] {
        return exchange.finished || !exchange.reports.empty() || !exchange.empty_inputs.empty() ||
               !exchange.warnings.empty();
    });
    events.reports.swap(exchange.reports);
    events.empty_inputs.swap(exchange.empty_inputs);
    events.warnings.swap(exchange.warnings);
    events.finished = exchange.finished;
    return events;
}

// Raises the engine's failure in Python, its file and reason naming each
// input as shown names it.
[[noreturn]] void raise_shown(std::exception_ptr failure, const std::vector<std::string>& paths,
                              const std::vector<std::string>& shown)
{
    try {
        std::rethrow_exception(failure);
    } catch (const kavo_failure& engine_failure) {
        kavo_failure named = engine_failure;
        if (named.path)
            named.path = shown_text(*named.path, paths, shown);
        if (named.reason)
            named.reason = shown_text(*named.reason, paths, shown);
        raise_failure(named);
    }
}

// Calls work(paths, options) on a thread of its own, options being run's
// with the progress, the warnings and the cancel flag that this thread, the
// caller's, hands to Python and watches meanwhile. paths are the engine's;
// the reports, warnings and failures name each input as shown names it (a
// sequence held in memory by its name, not the descriptor the engine reads).
template <class Work>
void run_watched(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                 const mum_run_options& run, const py::object& progress, const py::object& cancel, Work work)
{
    std::vector<const char*> pointers;
    for (const auto& path : paths)
        pointers.push_back(path.c_str());
    std::vector<const char*> shown_pointers;
    for (const auto& name : shown)
        shown_pointers.push_back(name.c_str());
    run_exchange exchange;
    mum_run_options options = run;
    options.cancel = &exchange.cancel;
    options.progress_context = &exchange;
    options.empty_input = queue_empty_input;
    options.warning = queue_warning;
    if (!progress.is_none())
        options.progress = queue_progress;
    // An event set before the run cancels it at its start.
    auto cancel_is_set = [&] { return !cancel.is_none() && py::bool_(cancel.attr("is_set")()); };
    exchange.cancel = cancel_is_set();
    std::exception_ptr failure;
    std::thread engine([&] {
        try {
            work(pointers, options);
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
        const run_events events = take_events(exchange);
        finished = events.finished;
        if (raised)
            continue;
        try {
            for (int file : events.empty_inputs)
                warn_empty_input(shown[size_t(file)]);
            for (const auto& warning : events.warnings)
                warn(shown_text(warning.text, paths, shown));
            for (const auto& report : events.reports)
                progress(make_report(report, int(shown_pointers.size()), shown_pointers.data()));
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
    if (failure)
        raise_shown(failure, paths, shown);
}

// kavo.find_mums: paths are the further files alone when settings name an
// index, whose reference then comes first in the table as it would from
// the plain run. names has one entry per path: None for a file, or the name
// of a sequence held in memory, which the engine reads through its path and
// the table, the reports and the failures name by this name instead. Such a
// sequence whose residues come before any header has a first record named
// after its path, as a file's is after its base name: first_records then
// gives the name it takes instead (None to keep it).
python_table run_find_mums(const std::vector<std::string>& given_paths, const py::dict& settings,
                           const py::object& progress, const py::object& cancel, const py::object& names,
                           const py::object& first_records)
{
    std::vector<std::optional<std::string>> first_record_names(given_paths.size());
    if (!first_records.is_none()) {
        const auto list = py::reinterpret_borrow<py::sequence>(first_records);
        for (size_t j = 0; j < given_paths.size() && j < list.size(); ++j)
            if (!py::object(list[j]).is_none())
                first_record_names[j] = py::object(list[j]).cast<std::string>();
    }
    std::vector<std::optional<std::string>> given_names(given_paths.size());
    if (!names.is_none()) {
        const auto list = py::reinterpret_borrow<py::sequence>(names);
        if (list.size() != given_paths.size())
            throw py::value_error("names has " + std::to_string(list.size()) + " entries for " +
                                  std::to_string(given_paths.size()) + " paths");
        for (size_t j = 0; j < given_paths.size(); ++j)
            if (!py::object(list[j]).is_none())
                given_names[j] = py::object(list[j]).cast<std::string>();
    }
    const bool indexed = settings.contains("index") && !py::object(settings["index"]).is_none();
    const run_request run = read_settings(settings, int(given_paths.size()) + (indexed ? 1 : 0));
    std::vector<std::string> paths = given_paths;
    mum_run_options options = run.options;
    if (run.index) {
        paths.insert(paths.begin(), run.index->reference_path);
        given_names.insert(given_names.begin(), std::nullopt);
        first_record_names.insert(first_record_names.begin(), std::nullopt);
        options.index = &*run.index;
    }
    std::vector<std::string> shown;
    python_table result;
    for (size_t j = 0; j < paths.size(); ++j) {
        shown.push_back(given_names[j].value_or(paths[j]));
        result.in_memory.push_back(given_names[j].has_value());
    }
    result.options = run.options;
    result.index_file = run.index_file;
    result.min_length = run.min_length;
    run_watched(paths, shown, options, progress, cancel,
                [&](const std::vector<const char*>& engine_paths, const mum_run_options& watched) {
                    // From an index the engine takes the further files alone; the reports count the reference.
                    const int skip = watched.index ? 1 : 0;
                    result.table = kavo::find_mums(int(engine_paths.size()) - skip, engine_paths.data() + skip,
                                                   run.min_length, watched);
                });
    for (size_t j = 0; j < result.table.sequences.size() && j < shown.size(); ++j) {
        mum_sequence& sequence = result.table.sequences[j];
        sequence.path = shown[j];
        if (first_record_names[j] && !sequence.records.empty())
            sequence.records[0].name = *first_record_names[j];
    }
    return result;
}

// kavo.build_index: the index of reference for the settings that shape it.
python_index run_build_index(const std::string& reference, const py::dict& settings, const py::object& progress,
                             const py::object& cancel)
{
    const run_request run = read_settings(settings, 1, "build_index", true);
    python_index built;
    run_watched({reference}, {reference}, run.options, progress, cancel,
                [&](const std::vector<const char*>& engine_paths, const mum_run_options& watched) {
                    built.index = kavo::build_mum_index(engine_paths[0], watched);
                });
    return built;
}

// The table's description of its sequences: paths, lengths, records.
void add_sequence_properties(py::class_<python_table>& table)
{
    table
        .def_property_readonly("paths",
                               [](const python_table& t) {
                                   py::list paths;
                                   for (const auto& sequence : t.table.sequences)
                                       paths.append(decoded(sequence.path));
                                   return paths;
                               })
        .def_property_readonly("in_memory",
                               [](const python_table& t) {
                                   py::list held;
                                   for (size_t j = 0; j < t.table.sequences.size(); ++j)
                                       held.append(py::bool_(j < t.in_memory.size() && t.in_memory[j]));
                                   return held;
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
                                   py::list names;
                                   for (const auto& sequence : t.table.sequences) {
                                       py::list file;
                                       for (const auto& record : sequence.records)
                                           file.append(decoded(record.name));
                                       names.append(file);
                                   }
                                   return names;
                               })
        .def_property_readonly("record_lengths", [](const python_table& t) {
            std::vector<std::vector<int64_t>> lengths;
            for (const auto& sequence : t.table.sequences) {
                lengths.emplace_back();
                for (const auto& record : sequence.records)
                    lengths.back().push_back(record.length);
            }
            return lengths;
        });
}

// The table's lines, as text or written to a file.
void add_line_methods(py::class_<python_table>& table)
{
    table
        .def(
            "text",
            [](const python_table& t, py::handle format, int sequence) {
                const mum_format lines = format_named(format);
                if (sequence < 0 || sequence >= t.table.file_count)
                    throw py::value_error("sequence " + std::to_string(sequence) +
                                          " names no file of the table: give 0 for the reference, or 1 to " +
                                          std::to_string(t.table.file_count - 1) + " for a further file");
                if (lines == mum_format::mummer)
                    return decoded(kavo::mummer_text(t.table));
                std::string text;
                for (size_t m = 0; m < t.table.size(); ++m)
                    text += lines == mum_format::paf   ? kavo::paf_lines(t.table, m)
                            : lines == mum_format::bed ? kavo::bed_line(t.table, m, sequence)
                                                       : kavo::mum_line(t.table, m) + '\n';
                return decoded(text);
            },
            py::arg("format"), py::arg("sequence") = 0,
            "Every MUM's lines, as kavo-cli writes them in format 'mums', 'paf', 'bed' (for file number sequence, "
            "kavo-cli's --bed-sequence) or 'mummer'.")
        .def(
            "write",
            [](const python_table& t, const std::string& path, py::handle format, int sequence) {
                const mum_format lines = format_named(format);
                check_output(table_inputs(t), path, "the result file");
                try {
                    py::gil_scoped_release release;
                    kavo::write_mum_table(t.table, path.c_str(), lines, sequence);
                } catch (const kavo_failure& failure) {
                    raise_failure(failure);
                }
            },
            py::arg("path"), py::arg("format"), py::arg("sequence") = 0,
            "Writes the lines of text(format, sequence) to path, as kavo-cli -o does, unless path is one of the "
            "table's inputs.");
}

// The table's summary, as kavo-cli --summary computes it: per sequence a
// tuple (name, forward MUMs, forward bases, reverse MUMs, reverse bases, length).
void add_summary_method(py::class_<python_table>& table)
{
    table.def(
        "summary",
        [](const python_table& t) {
            py::list rows;
            const std::vector<mum_sequence_summary> summaries = kavo::summarize_mums(t.table);
            for (size_t j = 0; j < summaries.size(); ++j) {
                const mum_sequence_summary& s = summaries[j];
                rows.append(py::make_tuple(decoded(t.table.sequences[j].path), s.mums[0], s.bases[0], s.mums[1],
                                           s.bases[1], s.length));
            }
            return rows;
        },
        "Per sequence: (name, forward MUMs, forward bases, reverse MUMs, reverse bases, length).");
}

// ---- The MUM map: MumTable.plot, drawn by kavo-cli's module kavo-plot.so.

// Raises kavo.PlotModuleError: the module cannot be had; reason says why.
[[noreturn]] void raise_plot_module_error(const std::string& reason)
{
    const py::object kind = py::module_::import("kavo").attr("PlotModuleError");
    const py::object error = kind(
        "the MUM map needs " KAVO_PLOT_MODULE_NAME ", which comes with the kavo package's Qt libraries",
        py::none(), decoded(reason));
    PyErr_SetObject(kind.ptr(), error.ptr());
    throw py::error_already_set();
}

// The drawing entry point of the module in the first of folders that holds
// one. The module stays loaded: Qt is not made to be unloaded.
kavo_plot_render_function* load_plot_render(const std::vector<std::string>& folders)
{
    std::string looked_in;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" KAVO_PLOT_MODULE_NAME;
        if (access(path.c_str(), F_OK) != 0) {
            looked_in += (looked_in.empty() ? "" : ", ") + folder;
            continue;
        }
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = module ? dlsym(module, KAVO_PLOT_RENDER_NAME) : nullptr;
        if (entry)
            return reinterpret_cast<kavo_plot_render_function*>(entry);
        // The loader names what is missing: a Qt library, or the entry point
        // of an older module; the module's own path goes first when it does not.
        const char* reason = dlerror();
        std::string where = reason ? reason : "it has no entry point " KAVO_PLOT_RENDER_NAME;
        if (where.rfind(path + ":", 0) != 0)
            where = path + ": " + where;
        if (module)
            dlclose(module);
        raise_plot_module_error(where);
    }
    raise_plot_module_error("it is in none of " + looked_in);
}

void append_bytes(const char* data, size_t size, void* context)
{
    static_cast<std::string*>(context)->append(data, size);
}

// The map of the table as kavo-cli --plot draws it for the same run: format
// "png" or "svg", its legend from the run's minimum length and strands.
// Arguments are checked by kavo.MumTable.plot.
py::bytes plot_table(const python_table& t, const std::vector<std::string>& folders, int width, int height,
                     const std::string& format, bool file_order)
{
    kavo_plot_render_function* render = load_plot_render(folders);
    const std::string name = "map." + format;  // the module reads the format off the extension
    const kavo_plot_picture picture{name.c_str(), width, height, file_order ? 1 : 0, t.min_length,
                                    t.options.both_strands ? 1 : 0};
    std::string bytes;
    char error[256] = "";
    // The GIL stays held: one drawing at a time, as Qt has one application.
    if (render(&t.table, &picture, append_bytes, &bytes, error, sizeof error) != 0)
        throw std::runtime_error(std::string("I can't draw the map: ") + error);
    return py::bytes(bytes);
}

bool write_picture_bytes(FILE* stream, void* context)
{
    const auto& bytes = *static_cast<const std::string*>(context);
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// A picture of the table written to path, whole or not at all, unless path is
// one of the table's inputs.
void save_picture(const python_table& t, const std::string& path, const std::string& bytes)
{
    check_output(table_inputs(t), path, "the picture");
    try {
        py::gil_scoped_release release;
        kavo::write_whole_file(path.c_str(), write_picture_bytes, const_cast<std::string*>(&bytes));
    } catch (const kavo_failure& failure) {
        raise_failure(failure);
    }
}

void add_plot_methods(py::class_<python_table>& table)
{
    table
        .def("plot", &plot_table, py::arg("folders"), py::arg("width"), py::arg("height"), py::arg("format"),
             py::arg("file_order"), "The MUM map as PNG or SVG bytes, drawn by the first kavo-plot.so in folders.")
        .def("save_picture", &save_picture, py::arg("path"), py::arg("data"),
             "Writes a picture of the table to path, whole, unless path is one of the table's inputs.");
}

}  // namespace

PYBIND11_MODULE(_engine, module)
{
    module.doc() = "The KAVO engine for Python; use the package kavo, which wraps it.";
    module.attr("__version__") = KAVO_VERSION;

    py::class_<python_table> table(module, "Table", "The MUMs of a run as the engine returns them.");
    table.def_property_readonly("file_count", [](const python_table& t) { return t.table.file_count; })
        .def_property_readonly("both_strands", [](const python_table& t) { return t.options.both_strands; })
        .def_property_readonly("min_sequences",
                               [](const python_table& t) {
                                   const int k = t.options.min_sequences;
                                   return k > 0 && k < t.table.file_count ? k : t.table.file_count;
                               })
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
        .def_property_readonly("records", [](py::object self) -> py::object {
            const mum_table& t = self.cast<const python_table&>().table;
            if (!self.cast<const python_table&>().options.records)
                return py::none();
            return table_view(t.records, t.size(), size_t(t.file_count), self, true);
        });
    add_sequence_properties(table);
    add_line_methods(table);
    add_summary_method(table);
    add_plot_methods(table);

    py::class_<python_index>(module, "Index", "A reference prepared for runs; see kavo.Index.")
        .def_property_readonly("reference_path", [](const python_index& i) { return decoded(i.index.reference_path); })
        .def_property_readonly("both_strands", [](const python_index& i) { return i.index.both_strands; })
        .def_property_readonly("records", [](const python_index& i) { return i.index.records; })
        .def_property_readonly("part",
                               [](const python_index& i) -> py::object {
                                   if (i.index.part_count == 0)
                                       return py::none();
                                   return py::str(part_text(i.index.part, i.index.part_count));
                               })
        .def_property_readonly("bases", [](const python_index& i) { return i.index.bases; })
        .def_property_readonly("bytes", [](const python_index& i) { return i.index.bytes; })
        .def_property_readonly("mapped", [](const python_index& i) { return i.index.mapped; })
        .def(
            "save",
            [](const python_index& i, const std::string& path) {
                check_output({{i.index.reference_path, "the reference"}}, path, "the index file");
                try {
                    py::gil_scoped_release release;
                    kavo::save_mum_index(i.index, path.c_str());
                } catch (const kavo_failure& failure) {
                    raise_failure(failure);
                }
            },
            py::arg("path"), "Writes the index to path, whole or not at all, unless path is its reference.");

    module.def("find_mums", &run_find_mums, py::arg("paths"), py::arg("settings"), py::arg("progress"),
               py::arg("cancel"), py::arg("names") = py::none(), py::arg("first_records") = py::none(), "The MUMs of paths as a Table, settings by name; see kavo.find_mums.");
    module.def("build_index", &run_build_index, py::arg("reference"), py::arg("settings"), py::arg("progress"),
               py::arg("cancel"), "The Index of reference, settings by name; see kavo.build_index.");
    module.def("open_index", &open_index_file, py::arg("path"), "The Index saved at path; see kavo.open_index.");
    module.attr("max_part_count") = kavo::max_part_count;
    // Where the installed kavo-plot.so lies, from the installed package's folder.
    module.attr("plot_module_from_package") = KAVO_PLOT_FROM_PACKAGE;
    py::tuple names(std::size(run_settings));
    std::vector<std::string> index_names;
    for (size_t s = 0; s < std::size(run_settings); ++s) {
        names[s] = run_settings[s].name;
        if (run_settings[s].builds_index)
            index_names.push_back(run_settings[s].name);
    }
    module.attr("run_settings") = names;
    module.attr("index_settings") = py::tuple(py::cast(index_names));
}
