// Temporary files for the engine tests.
#pragma once

#include "sequence_reader.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace kavo::detail;

namespace kavo_test {

// A scratch folder of its own for each test process, removed at exit.
inline const std::filesystem::path& scratch_dir()
{
    static struct Dir {
        std::filesystem::path path;
        Dir()
        {
            path = std::filesystem::temp_directory_path() / ("kavo-test-" + std::to_string(getpid()));
            std::filesystem::create_directories(path);
        }
        ~Dir() { std::filesystem::remove_all(path); }
    } dir;
    return dir.path;
}

// A warning's kind by its name in Kavo.h, for test logs.
inline const char* warning_kind_name(mum_warning_kind kind)
{
    switch (kind) {
    case mum_warning_kind::data_ended_early: return "data_ended_early";
    case mum_warning_kind::data_after_gzip: return "data_after_gzip";
    case mum_warning_kind::duplicate_record_names: return "duplicate_record_names";
    }
    return "?";
}

inline std::string write_file(const std::string& name, const std::string& bytes)
{
    std::string path = (scratch_dir() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string gzip_file(const std::string& name, const std::string& content)
{
    std::string path = (scratch_dir() / name).string();
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, content.data(), unsigned(content.size()));
    gzclose(out);
    return path;
}

// count copies of text (at least 1) as one gzip member, made in memory a copy
// at a time: a file of a few hundred kilobytes that expands to hundreds of
// megabytes is made without holding them.
inline std::string gzip_bytes(const std::string& text, int64_t count = 1)
{
    z_stream zip{};
    deflateInit2(&zip, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string packed;
    std::string block(1 << 16, '\0');
    for (int64_t k = 0; k < count; ++k) {
        zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        zip.avail_in = uInt(text.size());
        const int flush = k + 1 == count ? Z_FINISH : Z_NO_FLUSH;
        for (bool done = false; !done;) {
            zip.next_out = reinterpret_cast<Bytef*>(block.data());
            zip.avail_out = uInt(block.size());
            const int status = deflate(&zip, flush);
            packed.append(block.data(), block.size() - zip.avail_out);
            done = flush == Z_FINISH ? status == Z_STREAM_END : zip.avail_out > 0;
        }
    }
    deflateEnd(&zip);
    return packed;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Codes 1 to 4 from letters (X: the separator of records, 5), laid out as the
// reader does: the terminator, the extra 0 and the padding.
inline std::string encode(const std::string& letters)
{
    std::string codes;
    for (char c : letters)
        codes.push_back(c == 'A' ? 1 : c == 'C' ? 2 : c == 'G' ? 3 : c == 'X' ? 5 : 4);
    codes.append(2 + sequence_padding, '\0');
    return codes;
}

inline const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The files of the repository's examples folder, by their names under it.
inline std::vector<std::string> example_paths(const std::vector<std::string>& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(KAVO_SOURCE_DIR "/examples/" + file);
    return paths;
}

// Every writer of a run's lines gives `expected`: find_mums, its table made
// text by `text`; compute_mums to a file and to a stream; write_mum_table in
// options' format.
inline void expect_every_writer(const std::vector<std::string>& paths, int32_t min_length,
                                const mum_run_options& options, const std::string& expected,
                                const std::function<std::string(const mum_table&)>& text)
{
    std::vector<const char*> pointers;
    for (const auto& path : paths)
        pointers.push_back(path.c_str());
    const int count = int(paths.size());
    const mum_table table = kavo::find_mums(count, pointers.data(), min_length, options);
    EXPECT_EQ(text(table), expected) << "find_mums";
    const std::string result = (scratch_dir() / "writers-result").string();
    compute_mums(count, pointers.data(), min_length, result.c_str(), options);
    EXPECT_EQ(read_file(result), expected) << "compute_mums to a file";
    std::unique_ptr<FILE, int (*)(FILE*)> stream(fopen(result.c_str(), "w"), fclose);
    compute_mums(count, pointers.data(), min_length, stream.get(), options);
    stream.reset();
    EXPECT_EQ(read_file(result), expected) << "compute_mums to a stream";
    kavo::write_mum_table(table, result.c_str(), options.format, options.bed_sequence);
    EXPECT_EQ(read_file(result), expected) << "write_mum_table";
}

}  // namespace kavo_test
