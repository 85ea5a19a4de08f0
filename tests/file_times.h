// A file's times, read and set back, for tests of what counts as the same file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

namespace kavo_test {

// When the file's contents last changed.
inline timespec modified(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtim;
}

// When the file (its contents or its entry) last changed; no call sets it back.
inline timespec changed(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ctim;
}

// Sets the file's modification time, as a tool that keeps times does.
inline void set_modified(const std::string& path, const timespec& time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace kavo_test
