// Uses the installed engine on the README's worked example (examples/tiny):
// writes the three sequences, runs find_mums for a table, checks its rows,
// then checks that a missing file comes back as a kavo_failure of its kind.
// Exit status 0 when everything matches.
#include <Kavo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Mismatches counted by check; main reads it last to choose the exit status.
int failures = 0;

// Reports a mismatch and carries on, so one run lists every failed check instead of stopping at
// the first.
void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }
}

// Joins the starts in file order and then the length with single spaces, the form the expected
// rows are written in.
std::string row_text(const mum_table& table, size_t m)
{
    const mum_row row = table.row(m);
    std::string text;
    for (int j = 0; j < table.file_count; ++j)
        text += std::to_string(row.starts[j]) + " ";
    return text + std::to_string(row.length);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path work = argc > 1 ? argv[1] : ".";
    struct fasta { const char* name; const char* text; };
    const fasta files[] = {
        {"reference.fa", ">reference\nGATTACAGATTACCA\n"},
        {"first.fa", ">first\nCCGATTACATTACC\n"},
        {"second.fa", ">second\nTTGATTACAGGTTACCA\n"},
    };
    std::vector<std::string> paths;
    for (const fasta& file : files) {
        paths.push_back((work / file.name).string());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // find_mums opens the file.
        std::ofstream(paths.back()) << file.text;
    }
    // These pointers borrow from the strings in paths, so they are taken once paths has stopped
    // growing; a later push_back could leave them dangling.
    std::vector<const char*> path_args;
    for (const std::string& path : paths)
        path_args.push_back(path.c_str());
    const int file_count = int(path_args.size());

    const mum_table table = kavo::find_mums(file_count, path_args.data(), 3);
    // Starts count from 1: GATTACA (7) begins at 1, 3 and 3, and TTACC (5) at 10, 10 and 12.
    const std::vector<std::string> expected = {"1 3 3 7", "10 10 12 5"};
    check(table.file_count == file_count, "file count " + std::to_string(table.file_count));
    check(table.size() == expected.size(), "row count " + std::to_string(table.size()));
    // Bounded by both sizes, so a wrong row count is reported above without reading past either
    // list.
    for (size_t m = 0; m < table.size() && m < expected.size(); ++m)
        check(row_text(table, m) == expected[m], "row " + std::to_string(m) + ": " + row_text(table, m));

    const std::string missing = (work / "no-such-file.fa").string();
    // The first path exists, so the failure has to name the second.
    const char* missing_args[] = {path_args[0], missing.c_str()};
    try {
        kavo::find_mums(2, missing_args, 3);
        // Reached only when nothing was thrown; an exception of another type would leave main
        // uncaught.
        check(false, "a missing file raised nothing");
    } catch (const kavo_failure& failure) {
        check(failure.kind == kavo_failure_kind::cannot_open_input, "missing file: wrong kind");
        check(failure.path == missing, "missing file: wrong path");
    }

    if (failures == 0)
        std::puts("installed engine: worked example as expected");
    return failures == 0 ? 0 : 1;
}
