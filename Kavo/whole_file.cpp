// Result files written whole or not at all: a result goes to a temporary file
// beside its path, which takes the path's place once complete, so a failed
// run never leaves half a result behind nor spoils an earlier one. The one
// place that words the failures of writing a file; the run's result lines
// and the index file both come here.
#include "whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::detail {

std::string folder_of(const char* path)
{
    const std::string whole = path;
    const size_t slash = whole.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
}

namespace {

// The system's word for the last failed call, when it left one.
std::optional<std::string> system_reason(int error)
{
    if (error == 0)
        return std::nullopt;
    return std::string(std::strerror(error));
}


[[noreturn]] void cannot_open(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_result, kavo_message::cannot_open_result, path,
                       system_reason(error));
}

// An existing result file whose folder takes no new file: it is refused
// rather than written in place, where a failure or a signal would leave a
// cut-off result under its name.
[[noreturn]] void refuse_folder(const char* path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_open_result, kavo_message::cannot_open_result, path,
                       "its folder " + folder_of(path) + " takes no new file (" + std::strerror(error) +
                           "), and a result is written whole beside the file before it replaces it; make the "
                           "folder writable, or write the result elsewhere");
}

// The temporary files being written in this process, for a signal handler
// to remove: slots of plain pointers it can read without a lock.
std::atomic<const char*> incomplete_files[64];

void note_incomplete(const std::string& path)
{
    for (auto& slot : incomplete_files) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path.c_str()))
            return;
    }
}

void forget_incomplete(const std::string& path)
{
    for (auto& slot : incomplete_files) {
        const char* held = path.c_str();
        if (slot.compare_exchange_strong(held, nullptr))
            return;
    }
}


}  // namespace

[[noreturn]] void cannot_write_result(std::optional<std::string> path, int error)
{
    throw kavo_failure(kavo_failure_kind::cannot_write_result, kavo_message::cannot_write_result, std::move(path),
                       system_reason(error));
}

void finish_stream(FILE* stream)
{
    errno = 0;
    if (fflush(stream) != 0 || ferror(stream))
        cannot_write_result(std::nullopt, errno);
}

void open_result_file(result_file& file)
{
    struct stat status;
    const bool exists = stat(file.path, &status) == 0;
    int fd = -1;
    if (exists && !S_ISREG(status.st_mode)) {
        fd = open(file.path, O_WRONLY | O_CLOEXEC);
    } else {
        // A link keeps leading to the new file: it replaces the one linked to.
        char* resolved = exists ? realpath(file.path, nullptr) : nullptr;
        file.target = resolved ? resolved : file.path;
        free(resolved);
        // An existing file's permissions carry over; a new one's follow the umask.
        const mode_t mode = exists ? status.st_mode & 07777 : 0666;
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%06x", unsigned(seed()) & 0xffffffu);
            file.written = file.target + ".kavo-incomplete-" + suffix;
            // Known to a signal handler before it exists, so that it is never left behind.
            note_incomplete(file.written);
            fd = open(file.written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0)
                forget_incomplete(file.written);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0 && exists)
            fchmod(fd, mode);  // the umask may have taken bits the earlier file had
        if (fd < 0 && exists) {
            // Written in place, a cut-off result could stand under the real name.
            const int error = errno;
            file.written.clear();
            refuse_folder(file.path, error);
        }
    }
    if (fd < 0) {
        file.written.clear();
        cannot_open(file.path, errno);
    }
    file.out = fdopen(fd, "w");
    if (!file.out) {
        const int error = errno;
        close(fd);
        discard_result_file(file);
        cannot_open(file.path, error);
    }
    setvbuf(file.out, nullptr, _IOFBF, size_t(1) << 20);  // fewer system calls on large results
}

void discard_result_file(result_file& file)
{
    if (file.out)
        fclose(file.out);
    file.out = nullptr;
    if (!file.written.empty()) {
        forget_incomplete(file.written);
        unlink(file.written.c_str());
    }
    file.written.clear();
}

void close_result_file(result_file& file)
{
    // A failed flush or close (disk full) means the file is incomplete.
    errno = 0;
    bool written = fflush(file.out) == 0 && !ferror(file.out);
    written = fclose(file.out) == 0 && written;
    file.out = nullptr;
    if (written && !file.written.empty()) {
        forget_incomplete(file.written);
        written = rename(file.written.c_str(), file.target.c_str()) == 0;
    }
    const int error = errno;
    if (!written) {
        discard_result_file(file);
        cannot_write_result(file.path, error);
    }
    file.written.clear();
}

}  // namespace kavo::detail

namespace kavo {

using namespace detail;

void check_result_path(const char* path)
{
    struct stat status;
    const bool exists = stat(path, &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode))
            cannot_open(path, EISDIR);
        // Only a regular file is replaced through a file beside it; a pipe or
        // a device is written directly, and opening a pipe would wait for a reader.
        if (!S_ISREG(status.st_mode)) {
            if (access(path, W_OK) != 0)
                cannot_open(path, errno);
            return;
        }
        // Opened without O_TRUNC and closed: the file keeps its bytes and times.
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            cannot_open(path, errno);
        close(fd);
    } else if (errno != ENOENT || !*path) {
        cannot_open(path, errno);
    }
    // Its folder must take a new file. The probe is a hidden name beside it.
    std::string probe = path;
    const size_t slash = probe.find_last_of('/');
    probe = (slash == std::string::npos ? std::string() : probe.substr(0, slash + 1)) + ".kavo-check-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        if (exists)
            refuse_folder(path, errno);
        cannot_open(path, errno);
    }
    close(fd);
    unlink(probe.c_str());
}

void write_whole_file(const char* path, bool (*write)(FILE* stream, void* context), void* context)
{
    result_file file{path};
    open_result_file(file);
    errno = 0;
    bool written = false;
    try {
        written = write(file.out, context);
    } catch (...) {
        discard_result_file(file);
        throw;
    }
    if (!written) {
        const int error = errno;
        discard_result_file(file);
        cannot_write_result(std::string(path), error);
    }
    close_result_file(file);
}

void remove_incomplete_results()
{
    for (auto& slot : incomplete_files)
        if (const char* path = slot.exchange(nullptr))
            unlink(path);
}

}  // namespace kavo
