#include "kavo_plot.h"

#include "kavo_plot_module.h"

#include <CLI/CLI.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// By the name's extension, in any case, as the map's picture_format_of reads
// it: what follows the last dot of the part after the last slash.
bool is_picture_name(const std::string& path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string suffix = name.substr(dot + 1);
    for (char& c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == "png" || suffix == "svg";
}

// The folder of the running program, its links resolved, as the loader's
// $ORIGIN; empty when /proc does not tell.
std::filesystem::path program_folder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// A module that cannot be had, reported as kavo-cli reports a failure: the
// fixed message, then where and why, then what to do.
void report_module_failure(const char* message, const std::string& where)
{
    std::fprintf(stderr,
                 "I can't draw the map: its module " KAVO_PLOT_MODULE_NAME " %s\nkavo-cli: %s\n"
                 "kavo-cli: build the target kavo_plot_module, or install KAVO again (its package brings the "
                 "module and the Qt 6 libraries it needs), or run without --plot\n",
                 message, where.c_str());
}

bool parse_picture_size(const std::string& text, int& width, int& height)
{
    int w = 0, h = 0, used = 0;
    if (std::sscanf(text.c_str(), "%5dx%5d%n", &w, &h, &used) != 2 || size_t(used) != text.size())
        return false;
    if (w < 200 || h < 150 || w > 20000 || h > 20000)
        return false;
    width = w;
    height = h;
    return true;
}

}  // namespace

void add_plot_options(CLI::App& app, plot_request& request)
{
    app.add_option("--plot", request.path, "also draw the map of the MUMs into FILE, PNG or SVG by its extension")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return is_picture_name(text) ? "" : "'" + text + "' is neither a .png nor a .svg file";
            },
            ""));
    app.add_option_function<std::string>(
           "--plot-size",
           [&request](const std::string& text) { parse_picture_size(text, request.width, request.height); },
           "the picture's width and height in pixels [1200x900]")
        ->type_name("WxH")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int width = 0, height = 0;
                return parse_picture_size(text, width, height)
                           ? ""
                           : "'" + text + "' is not a size WIDTHxHEIGHT from 200x150 to 20000x20000";
            },
            ""));
    app.add_option_function<std::string>(
           "--plot-order", [&request](const std::string& text) { request.file_order = text == "file"; },
           "a further sequence's records on the map: 'reference' places and orients each along the reference "
           "[default], 'file' keeps the file's order and strands")
        ->type_name("ORDER")
        ->check(CLI::IsMember({"reference", "file"}));
}

// Stays loaded until the program ends.
kavo_plot_draw_function* load_plot_module()
{
    const std::filesystem::path folder = program_folder();
    if (folder.empty()) {
        report_module_failure("is not found", "/proc/self/exe does not name the program's folder");
        return nullptr;
    }
    const std::filesystem::path places[] = {folder, (folder / ".." / "lib" / "kavo").lexically_normal()};
    for (const auto& place : places) {
        const std::string path = (place / KAVO_PLOT_MODULE_NAME).string();
        if (access(path.c_str(), F_OK) != 0)
            continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = module ? dlsym(module, KAVO_PLOT_ENTRY_NAME) : nullptr;
        if (!entry) {
            // The loader names what is missing: a Qt library, or the entry point;
            // the module's own path goes first when the loader leaves it out.
            const char* reason = dlerror();
            std::string where = reason ? reason : "";
            if (where.rfind(path + ":", 0) != 0)
                where = path + (where.empty() ? "" : ": " + where);
            report_module_failure("does not load", where);
            if (module)
                dlclose(module);
            return nullptr;
        }
        return reinterpret_cast<kavo_plot_draw_function*>(entry);
    }
    report_module_failure("is not found",
                          "it is neither in " + places[0].string() + " nor in " + places[1].string());
    return nullptr;
}
