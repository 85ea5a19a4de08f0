// libFuzzer target: the whole computation, compute_mums, against the
// brute-force MUM finder, on small generated sequences.
//
// Input layout:
//   byte 0   bits 0-3: minimum length + 2 (so -2 to 13)
//            bit 4: both strands
//            bit 5: MUMs held by some: at least 1 + (last byte % sequences)
//            bits 6-7: scanning threads (0: one per processor)
//   byte 1   bits 0-1: alphabet size - 1 (A; AC; ACG; ACGT)
//            bit 2: lowercase letters      bit 3: CRLF line ends
//            bit 4: lines of 7 letters     bit 5: gzip-compressed files
//            bit 6: several FASTA records per file (a header every 11 letters)
//            bit 7: files read as records (byte 248 and above in the
//                   sequences are then the letter N, which no MUM crosses)
//   rest     the sequences, separated by ','; byte b is letter b % alphabet.
//            1 to 4 sequences (a fifth ',' and later ones are ignored), each
//            cut to max_letters.
// The files are written in the chosen layout; the engine must report exactly
// the MUMs the brute-force finder finds in the letters.
#include "Kavo.h"
#include "fuzz_scratch.h"
#include "brute_force_mums.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t max_letters = 160;  // keeps the brute-force finder fast
constexpr size_t max_sequences = 4;

const std::filesystem::path& scratch_dir() { return fuzz_scratch_dir("mums"); }

struct Layout {
    bool lowercase, crlf, short_lines, gzip, records;
};

std::string fasta_text(const std::string& letters, int index, const Layout& layout)
{
    const char* eol = layout.crlf ? "\r\n" : "\n";
    std::string text = ">sequence " + std::to_string(index) + eol;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i > 0 && layout.records && i % 11 == 0)
            text += std::string(eol) + ">record at " + std::to_string(i) + eol;
        else if (i > 0 && layout.short_lines && i % 7 == 0)
            text += eol;
        char c = letters[i];
        text += layout.lowercase ? char(c - 'A' + 'a') : c;
    }
    text += eol;
    return text;
}

void write_file(const std::string& path, const std::string& text, bool compressed)
{
    if (compressed) {
        gzFile out = gzopen(path.c_str(), "wb");
        if (!out || (!text.empty() && gzwrite(out, text.data(), unsigned(text.size())) != int(text.size())) ||
            gzclose(out) != Z_OK) {
            std::fprintf(stderr, "fuzz_mums: cannot write %s\n", path.c_str());
            std::abort();
        }
        return;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "fuzz_mums: cannot write %s\n", path.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int min_length = data[0] % 16 - 2;
    mum_run_options options;
    options.threads = data[0] >> 6;
    options.both_strands = (data[0] & 16) != 0;
    options.records = (data[1] & 128) != 0;
    const int alphabet = 1 + (data[1] & 3);
    const Layout layout{(data[1] & 4) != 0, (data[1] & 8) != 0, (data[1] & 16) != 0, (data[1] & 32) != 0,
                        (data[1] & 64) != 0};

    std::vector<std::string> sequences(1);
    for (size_t k = 2; k < size; ++k) {
        if (data[k] == ',') {
            if (sequences.size() < max_sequences)
                sequences.emplace_back();
            else
                break;
        } else if (sequences.back().size() < max_letters) {
            sequences.back().push_back(options.records && data[k] >= 248 ? 'N' : "ACGT"[data[k] % alphabet]);
        }
    }

    if (data[0] & 32)
        options.min_sequences = 1 + int(data[size - 1] % sequences.size());

    std::vector<std::string> paths;
    std::vector<std::vector<kavo_test::record_text>> files;
    for (size_t s = 0; s < sequences.size(); ++s) {
        std::string name = "sequence-" + std::to_string(s) + (layout.gzip ? ".fa.gz" : ".fa");
        paths.push_back((scratch_dir() / name).string());
        std::string text = fasta_text(sequences[s], int(s), layout);
        write_file(paths.back(), text, layout.gzip);
        files.push_back(kavo_test::parse_records(text, name));
    }
    std::vector<const char*> path_pointers;
    for (const auto& p : paths)
        path_pointers.push_back(p.c_str());

    char* result = nullptr;
    size_t result_size = 0;
    FILE* stream = open_memstream(&result, &result_size);
    if (!stream)
        std::abort();
    try {
        compute_mums(int(path_pointers.size()), path_pointers.data(), min_length, stream, options);
    } catch (const kavo_failure& failure) {
        std::fprintf(stderr, "fuzz_mums: compute_mums failed: %s", failure.what());
        std::abort();
    }
    std::fclose(stream);
    std::string found(result, result_size);
    std::free(result);

    std::string expected = options.records
                               ? kavo_test::brute_force_record_mums(files, min_length, options.both_strands,
                                                                    options.min_sequences)
                               : kavo_test::brute_force_mums(sequences, min_length, options.both_strands,
                                                             options.min_sequences);
    if (found != expected) {
        std::fprintf(stderr, "fuzz_mums: MUMs differ at minimum length %d, %d threads%s%s, held by %d (0: all)\n",
                     min_length, options.threads, options.both_strands ? ", both strands" : "",
                     options.records ? ", records" : "", options.min_sequences);
        for (const auto& s : sequences)
            std::fprintf(stderr, "  sequence \"%s\"\n", s.c_str());
        std::fprintf(stderr, "compute_mums:\n%sbrute force:\n%s", found.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
