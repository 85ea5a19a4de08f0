#include "kavo_plot.h"

#include "kavo_summary.h"
#include "mum_map_paint.h"

#include <CLI/CLI.hpp>

#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int failure_status = 255;

// Standard error is kavo-cli's own: Qt's notes (a missing runtime folder and
// the like) are dropped, its errors kept.
void drop_qt_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool parse_size(const std::string& text, int& width, int& height)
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
                return picture_format_of(QString::fromLocal8Bit(text.c_str()))
                           ? ""
                           : "'" + text + "' is neither a .png nor a .svg file";
            },
            ""));
    app.add_option_function<std::string>(
           "--plot-size",
           [&request](const std::string& text) { parse_size(text, request.width, request.height); },
           "the picture's width and height in pixels [1200x900]")
        ->type_name("WxH")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int width = 0, height = 0;
                return parse_size(text, width, height)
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

int compute_mums_and_plot(int file_count, const char* const* paths, int32_t min_length, const std::string& output,
                          const mum_run_options& options, const plot_request& request,
                          const std::string& summary_path)
{
    // Fonts and painting need a GUI application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(drop_qt_notes);
    static int argc = 1;
    static char name[] = "kavo-cli";
    static char* argv[] = {name, nullptr};
    const auto application = std::make_unique<QGuiApplication>(argc, argv);

    const mum_table table = find_mums(file_count, paths, min_length, options);
    if (output == "-")
        write_mum_table(table, stdout, options.format);
    else
        write_mum_table(table, output.c_str(), options.format);
    if (!summary_path.empty())
        write_summary_file(table, options.both_strands, summary_path);

    map_settings settings;
    settings.min_length = min_length;
    settings.both_strands = options.both_strands;
    settings.order = request.file_order ? record_order::file : record_order::reference;
    const map_data data = make_map_data(table, settings);
    const QString path = QString::fromLocal8Bit(request.path.c_str());
    const QString error = save_map_picture(data, full_view(data), QSize(request.width, request.height), path);
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "I can't write the picture file: %s\nkavo-cli: %s\n", qPrintable(error), request.path.c_str());
    return failure_status;
}
