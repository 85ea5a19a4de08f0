// A scratch folder of the fuzz target's own, removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// $TMPDIR (or /tmp)/kavo-fuzz-TARGET-PID, made at the first call; later
// calls return the same folder whatever target they name.
inline const std::filesystem::path& fuzz_scratch_dir(const std::string& target)
{
    static const struct Dir {
        std::filesystem::path path;
        explicit Dir(const std::string& name)
        {
            const char* tmp = std::getenv("TMPDIR");
            path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                   ("kavo-fuzz-" + name + "-" + std::to_string(getpid()));
            std::filesystem::create_directories(path);
        }
        ~Dir()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir(target);
    return dir.path;
}
