// The checks every run and every program over the engine share before any
// work: the settings a run can take, and outputs that would replace an input
// or each other, the inputs that cannot be read, and the texts of the
// settings. One owner, so that kavo-cli, Python and the window refuse
// the same things with the same words.
#include "Kavo.h"
#include "sequence_reader.h"
#include "whole_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace kavo {

namespace {

[[noreturn]] void refuse_setting(const std::string& reason)
{
    throw kavo_failure(kavo_failure_kind::invalid_setting, kavo_message::invalid_setting, std::nullopt, reason);
}

// Where a path leads: an existing file by its device and inode after links;
// a file yet to be made by its folder's device and inode and its name, which
// tell two spellings of one new file apart from two new files.
struct file_identity {
    bool known = false;     // false for standard input or output, devices, pipes: they never clash
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;       // a new file's name in its folder
};

file_identity identify(const char* path)
{
    file_identity id;
    if (!path || !*path || std::string(path) == "-")
        return id;
    struct stat status;
    if (stat(path, &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return id;
        id.known = id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
        return id;
    }
    if (errno != ENOENT)
        return id;  // the write itself will say why it cannot be made
    const std::string whole = path;
    const std::string folder = detail::folder_of(path);
    id.name = whole.substr(whole.find_last_of('/') + 1);  // npos + 1: the whole name
    struct stat folder_status;
    if (id.name.empty() || stat(folder.c_str(), &folder_status) != 0)
        return id;
    id.known = true;
    id.device = folder_status.st_dev;
    id.inode = folder_status.st_ino;
    return id;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    return a.known && b.known && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
           a.name == b.name;
}

[[noreturn]] void refuse_clash(const mum_file_role& output, const mum_file_role& other)
{
    const std::string reason = std::string(output.role) + " " + output.path + " is the same file as " + other.role +
                               " " + other.path;
    throw kavo_failure(kavo_failure_kind::output_clash, kavo_message::output_clash, std::string(output.path),
                       reason);
}

}  // namespace

void check_run_options(int file_count, const mum_run_options& options)
{
    const mum_index* index = options.index;
    // From an index, the files given are the further ones alone.
    const int sequences = index ? file_count + 1 : file_count;
    if (file_count < (index ? 0 : 1))
        refuse_setting("a run needs at least the reference: " + std::to_string(file_count) + " files given");
    if (options.threads < 0)
        refuse_setting("threads " + std::to_string(options.threads) + ": give 0 (one per processor) or more");
    if (options.min_sequences < 0)
        refuse_setting("min_sequences " + std::to_string(options.min_sequences) +
                       ": give 0 (held by all) or the fewest sequences that must hold a MUM");
    if (options.format != mum_format::mums && options.format != mum_format::paf &&
        options.format != mum_format::bed && options.format != mum_format::mummer)
        refuse_setting("the result format is none of MUM lines, PAF, BED or MUMmer's");
    if (options.bed_sequence < 0 || options.bed_sequence >= sequences)
        refuse_setting("bed_sequence " + std::to_string(options.bed_sequence) + ": give 0 for the reference, or 1 to " +
                       std::to_string(sequences - 1) + " for a further file in path order");
    if (index && !index->data)
        refuse_setting("the index given holds nothing: build or open one first");
    const bool records = options.records || (index && index->records);
    if (options.part != 0 || options.part_count != 0) {
        const std::string part =
            "part " + std::to_string(options.part) + " of " + std::to_string(options.part_count);
        if (options.part_count < 1 || options.part < 1 || options.part > options.part_count)
            refuse_setting(part + ": a part is from 1 to the part count");
        if (options.part_count > max_part_count)
            refuse_setting(part + ": at most " + std::to_string(max_part_count) + " parts");
        if (!records)
            refuse_setting(part + ": parts are dealt by records, so a part needs the files read as records");
    }
    if (!index)
        return;
    // Settings the caller switched on must be the index's: a run takes them
    // from the index, and silently running without one asked for misleads.
    const std::string built = " the index was built ";
    if (options.both_strands && !index->both_strands)
        refuse_setting("both strands asked for, but" + built + "for the forward strand alone: build one with both strands");
    if (options.records && !index->records)
        refuse_setting("records asked for, but" + built + "with files joined: build one read as records");
    if (options.part_count != 0 && (options.part != index->part || options.part_count != index->part_count))
        refuse_setting("part " + std::to_string(options.part) + " of " + std::to_string(options.part_count) +
                       " asked for, but" + built +
                       (index->part_count ? "for part " + std::to_string(index->part) + " of " +
                                                std::to_string(index->part_count)
                                          : std::string("for the whole reference")));
}

void check_output_paths(int input_count, const mum_file_role* inputs, int output_count,
                        const mum_file_role* outputs)
{
    for (int o = 0; o < output_count; ++o) {
        const file_identity out = identify(outputs[o].path);
        if (!out.known)
            continue;
        for (int i = 0; i < input_count; ++i)
            if (same_file(out, identify(inputs[i].path)))
                refuse_clash(outputs[o], inputs[i]);
        for (int other = 0; other < o; ++other)
            if (same_file(out, identify(outputs[other].path)))
                refuse_clash(outputs[o], outputs[other]);
    }
}

bool read_part_text(const std::string& text, int& part, int& part_count)
{
    // Digits alone, so that "+1/2", " 1/2" and "1/2x" are refused.
    const size_t slash = text.find('/');
    auto number = [&](size_t from, size_t to, long& value) {
        if (to <= from || to - from > 9)
            return false;
        for (size_t c = from; c < to; ++c)
            if (text[c] < '0' || text[c] > '9')
                return false;
        value = std::strtol(text.c_str() + from, nullptr, 10);
        return true;
    };
    long i = 0, k = 0;
    if (slash == std::string::npos || !number(0, slash, i) || !number(slash + 1, text.size(), k))
        return false;
    if (i < 1 || k < 1 || i > k || k > max_part_count)
        return false;
    part = int(i);
    part_count = int(k);
    return true;
}

bool read_size_text(const std::string& text, uint64_t& bytes)
{
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 15 || text.size() - digits > 1)
        return false;
    const std::string units = "KMGT";
    const size_t unit = digits < text.size() ? units.find(char(std::toupper(static_cast<unsigned char>(text[digits]))))
                                             : std::string::npos;
    if (digits < text.size() && unit == std::string::npos)
        return false;
    const int shift = unit == std::string::npos ? 0 : int(10 * (unit + 1));
    const uint64_t number = std::stoull(text.substr(0, digits));
    if (number == 0 || number > (uint64_t(INT64_MAX) >> shift))  // beyond any machine; and the shift would wrap
        return false;
    bytes = number << shift;
    return true;
}

void check_inputs(int file_count, const char* const* paths)
{
    bool standard_input = false;
    for (int j = 0; j < file_count; ++j) {
        detail::check_input_file(paths[j]);
        // Standard input is read once: a second "-" would read as empty.
        if (detail::is_standard_input(paths[j]) && std::exchange(standard_input, true))
            throw kavo_failure(kavo_failure_kind::cannot_open_input, kavo_message::cannot_open_input, paths[j],
                               "standard input is given more than once");
    }
}

}  // namespace kavo
