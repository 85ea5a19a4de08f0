// libFuzzer target: open_mum_index on damaged and foreign files.
//
// Input layout:
//   byte 0   bit 0 clear: the rest of the input is the file, as it is.
//            bit 0 set:   the rest are patches to a valid index of a small
//                         reference: 3 bytes each, a little-endian 16-bit
//                         offset (modulo the file's size) and a byte to xor
//                         there; bit 1 set: the patches cut the file to the
//                         first offset instead.
// Opening must either refuse the file with kavo_failure, or, when the
// patches left it as it was, open it; a run from it must then give the
// plain run's MUMs.
#include "Kavo.h"
#include "fuzz_scratch.h"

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

// A reference of two records with repeats on both strands, its further
// sequence, a valid index of it and the plain run's MUMs.
struct Fixture {
    std::string reference = path_of("reference.fa"), further = path_of("further.fa");
    std::string index_bytes;
    mum_table plain;
    Fixture()
    {
        write_file(reference, ">a\nACGTTGCAACGTAGGCTTACCGATTACA\n>b\nTGTAATCGGTAAGCCTACGTTGCAACGTAA\n");
        write_file(further, ">q\nCCGATTACATGTAATCGGTAAGGGACGTTGCAAC\n");
        mum_run_options options;
        options.records = true;
        options.both_strands = true;
        const std::string index_path = path_of("valid.kavo-index");
        save_mum_index(build_mum_index(reference.c_str(), options), index_path.c_str());
        index_bytes = read_file(index_path);
        const char* paths[] = {reference.c_str(), further.c_str()};
        plain = find_mums(2, paths, 3, options);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture fixture;
    if (size == 0)
        return 0;
    std::string file;
    if ((data[0] & 1) == 0) {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        file = fixture.index_bytes;
        for (size_t at = 1; at + 3 <= size; at += 3) {
            const size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % file.size();
            if (data[0] & 2) {
                file.resize(offset);
                break;
            }
            file[offset] = char(file[offset] ^ data[at + 2]);
        }
    }
    const std::string path = path_of("fuzzed.kavo-index");
    write_file(path, file);
    mum_index index;
    try {
        index = open_mum_index(path.c_str());
    } catch (const kavo_failure&) {
        return 0;
    }
    if (file != fixture.index_bytes) {
        std::fprintf(stderr, "a changed index was opened\n");
        std::abort();
    }
    mum_run_options options;
    options.index = &index;
    const char* paths[] = {fixture.reference.c_str(), fixture.further.c_str()};
    const mum_table from_index = find_mums(2, paths, 3, options);
    if (from_index.starts != fixture.plain.starts || from_index.lengths != fixture.plain.lengths ||
        from_index.records != fixture.plain.records) {
        std::fprintf(stderr, "the run from the index differs from the plain run\n");
        std::abort();
    }
    return 0;
}
