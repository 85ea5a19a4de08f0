// libFuzzer target: open_mum_index on damaged, forged and foreign files.
//
// Input layout:
//   byte 0   bit 0 clear: the rest of the input is the file, as it is.
//            bit 0 set:   the rest are patches to a valid index of a small
//                         reference: 3 bytes each, a little-endian 16-bit
//                         offset (modulo the file's size) and a byte to xor
//                         there; bit 1 set: the patches cut the file to the
//                         first offset instead.
//            bit 2 set:   (with bit 0) the patches fall in the arrays, after
//                         the header (offset modulo their size), and the
//                         checksum is then made to fit again: a forged file,
//                         which only the check of its arrays can refuse.
//            bit 3 set:   the index is of the reference alone, forward, not
//                         read as records on both strands, so that its
//                         thresholds are the tree's own.
// Opening must either refuse the file with kavo_failure, or, when the
// patches left it as it was, open it; a run from it must then give the
// plain run's MUMs. A forged file the check lets through must still run to
// its end (the sanitizers watching), with every MUM inside the sequences.
#include "Kavo.h"
#include "fuzz_scratch.h"
#include "index_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::filesystem::path& scratch_dir() { return fuzz_scratch_dir("index"); }

std::string path_of(const char* name) { return (scratch_dir() / name).string(); }

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 300 letters, the same every time: a repeat longer than the byte that
// holds most thresholds, so that the index keeps some apart.
std::string long_repeat()
{
    std::string letters;
    for (uint32_t state = 7; letters.size() < 300;) {
        state = state * 1103515245u + 12345u;
        letters += "ACGT"[state >> 29 & 3];
    }
    return letters;
}

// A reference of two records with repeats on both strands, one of them
// long, its further sequence, a valid index of it and the plain run's MUMs,
// in one setting.
struct Fixture {
    std::string reference = path_of("reference.fa"), further = path_of("further.fa");
    std::string index_bytes;
    mum_table plain;
    Fixture(bool records_both, const char* index_name)
    {
        if (!std::filesystem::exists(reference)) {  // written once, so that the other index's stamp holds
            const std::string repeat = long_repeat();
            write_file(reference, ">a\nACGTTGCAACGTAGGCTTACCGATTACA" + repeat + "\n>b\nTGTAATCGGTAAGCCTACGTTGCAACGTAA" +
                                      repeat + "\n");
            write_file(further, ">q\nCCGATTACATGTAATCGGTAAGGGACGTTGCAAC" + repeat.substr(0, 280) + "\n");
        }
        mum_run_options options;
        options.records = records_both;
        options.both_strands = records_both;
        const std::string index_path = path_of(index_name);
        kavo::save_mum_index(kavo::build_mum_index(reference.c_str(), options), index_path.c_str());
        index_bytes = read_file(index_path);
        const char* paths[] = {reference.c_str(), further.c_str()};
        plain = kavo::find_mums(2, paths, 3, options);
    }
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Every start held lies inside its sequence, with the MUM's length.
void check_inside(const mum_table& table)
{
    const size_t files = size_t(table.file_count);
    for (size_t m = 0; m < table.lengths.size(); ++m) {
        if (table.lengths[m] < 3)
            fail("a MUM from a forged index is shorter than asked");
        for (size_t j = 0; j < files; ++j) {
            const int64_t start = std::llabs(table.starts[m * files + j]);
            const int64_t length = table.sequences[j].length;
            if (start != 0 && start - 1 + table.lengths[m] > length)
                fail("a MUM from a forged index lies outside its sequence");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture records_both(true, "valid.kavo-index");
    static const Fixture forward(false, "forward.kavo-index");
    if (size == 0)
        return 0;
    const Fixture& fixture = data[0] & 8 ? forward : records_both;
    const bool forged = (data[0] & 5) == 5 && (data[0] & 2) == 0;
    std::string file;
    if ((data[0] & 1) == 0) {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        file = fixture.index_bytes;
        const uint64_t arrays = kavo::detail::index_array_places_of(
                                    reinterpret_cast<const unsigned char*>(fixture.index_bytes.data()))
                                    .nodes;
        for (size_t at = 1; at + 3 <= size; at += 3) {
            const size_t patch = size_t(data[at]) | size_t(data[at + 1]) << 8;
            const size_t offset = forged ? arrays + patch % (file.size() - arrays) : patch % file.size();
            if (data[0] & 2) {
                file.resize(offset);
                break;
            }
            file[offset] = char(file[offset] ^ data[at + 2]);
        }
        if (forged)
            kavo::detail::seal_index_file(reinterpret_cast<unsigned char*>(file.data()), file.size());
    }
    const std::string path = path_of("fuzzed.kavo-index");
    write_file(path, file);
    mum_index index;
    try {
        index = kavo::open_mum_index(path.c_str());
    } catch (const kavo_failure&) {
        return 0;
    }
    if (file != fixture.index_bytes && !forged)
        fail("a changed index was opened");
    mum_run_options options;
    options.index = &index;
    const char* further[] = {fixture.further.c_str()};
    const mum_table from_index = kavo::find_mums(1, further, 3, options);
    if (file != fixture.index_bytes) {
        check_inside(from_index);
        return 0;
    }
    if (from_index.starts != fixture.plain.starts || from_index.lengths != fixture.plain.lengths ||
        from_index.records != fixture.plain.records)
        fail("the run from the index differs from the plain run");
    return 0;
}
