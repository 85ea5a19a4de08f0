#include "mum_results.h"

#include "Kavo.h"

#include <sys/stat.h>
#include <unistd.h>

void merge_spans(MatchSpan* running_spans, MatchSpan* query_spans, const int32_t* thresholds,
                 int32_t ref_len)
{
    for (int32_t i = 0; i < ref_len; ++i) {
        MatchSpan& run = running_spans[i];
        const MatchSpan& query = query_spans[i];
        if (query.threshold > run.threshold)
            run.threshold = query.threshold;
        if (query.reach < run.reach)
            run.reach = query.reach;
        query_spans[i] = MatchSpan{thresholds[i], thresholds[i]};
    }
}

bool write_mum_lines(FILE* out, const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght,
                     int file_count, int32_t* const* match_starts)
{
    int32_t last_reach = 0;
    for (int32_t i = 0; i < ref_len; ++i) {
        int32_t r = running_spans[i].reach;
        if (r <= last_reach || r <= running_spans[i].threshold)
            continue;
        // Set before the length test: positions inside a MUM too short to be
        // written must not produce lines of their own.
        last_reach = r;
        int32_t length = r - i;
        if (length < min_lenght)
            continue;
        if (fprintf(out, "%d", i + 1) < 0)
            return false;
        for (int j = 1; j < file_count; ++j)
            if (fprintf(out, " %d", match_starts[j][i] + 1) < 0)
                return false;
        if (fprintf(out, " %d\n", length) < 0)
            return false;
    }
    return fflush(out) == 0 && !ferror(out);
}

void write_mums(const MatchSpan* running_spans, int32_t ref_len, int32_t min_lenght, int file_count,
                int32_t* const* match_starts, const char* result_path)
{
    FILE* out = fopen(result_path, "w");
    if (!out)
        throw kavo_failure("I can't open the output file\n", -1, result_path);
    struct stat status;
    bool regular = fstat(fileno(out), &status) == 0 && S_ISREG(status.st_mode);
    bool written = write_mum_lines(out, running_spans, ref_len, min_lenght, file_count, match_starts);
    // A failed flush or close (disk full) means the file is incomplete.
    written = fclose(out) == 0 && written;
    if (!written) {
        if (regular)
            unlink(result_path);
        throw kavo_failure("I can't write the output file\n", -1, result_path);
    }
}
