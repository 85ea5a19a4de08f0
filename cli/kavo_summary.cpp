/*
 * Builds the whole summary in memory first, then hands it to one writer that serves both standard
 * output and a named file.
 */
#include "kavo_summary.h"

#include <cstdio>

void write_summary_file(const mum_table& table, bool both_strands, const std::string& path)
{
    const std::string summary = kavo::mum_summary(table, both_strands);
    const auto write = [](FILE* out, void* context) {
        const auto& text = *static_cast<const std::string*>(context);
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    };
    if (path == "-") {
        // fwrite may only fill the stream's buffer, so a full disk can first show at the flush.
        if (!write(stdout, const_cast<std::string*>(&summary)) || std::fflush(stdout) != 0)
            throw kavo_failure(kavo_failure_kind::cannot_write_result, kavo_message::cannot_write_result);
        return;
    }
    kavo::write_whole_file(path.c_str(), write, const_cast<std::string*>(&summary));
}
