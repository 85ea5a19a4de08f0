/*
 * Leaves a path bare unless one of its characters calls for quotes.
 */
#include "quoted_path.h"

#include <algorithm>
#include <cctype>

std::string quoted_path(const std::string& path)
{
    if (path.empty())
        return "no file given";
    const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
        // Without the cast, a negative char, as in UTF-8 names, would be undefined behaviour here.
        return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c));
    });
    return plain ? path : "'" + path + "'";
}
