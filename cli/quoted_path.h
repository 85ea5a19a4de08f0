// A path as messages show it, shared by kavo-cli and the window.
#pragma once

#include <string>

// In single quotes when it holds a blank or a control character, so that a
// stray blank shows; "no file given" for "".
std::string quoted_path(const std::string& path);
