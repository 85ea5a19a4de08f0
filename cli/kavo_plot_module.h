// kavo-plot.so, the module that draws kavo-cli's --plot picture with the MUM
// map and Qt. kavo-cli loads it with dlopen only when --plot is given, so that
// a run without a picture maps no Qt library; the Python module loads it for
// MumTable.plot. Entry points looked up by their names, with plain C types:
// the table, and what the picture should be.
#pragma once

#include <cstddef>
#include <cstdint>

struct mum_table;

extern "C" {

// The file name of the module: beside kavo-cli in the build tree, in
// ../lib/kavo/ beside its bin/ folder once installed.
#define KAVO_PLOT_MODULE_NAME "kavo-plot.so"
#define KAVO_PLOT_ENTRY_NAME "kavo_plot_draw"
#define KAVO_PLOT_RENDER_NAME "kavo_plot_render"
// What kavo-cli says when the picture's file cannot be written, then its reason and path.
#define KAVO_PLOT_CANNOT_WRITE "I can't write the picture file: %s\nkavo-cli: %s\n"

struct kavo_plot_picture {
    const char* path;     // .png or .svg, any case
    int width;            // pixels, 200 to 20000
    int height;           // pixels, 150 to 20000
    int file_order;       // 1: a further sequence's records as the file holds them; 0: along the reference
    int32_t min_length;   // of the run, for the legend
    int both_strands;     // 1: the run matched both strands
};

// Receives how much of the picture is done, 0 to 1, only ever more: from a
// thread of the module's, about five times a second while the picture is
// made, never two calls at once; last with 1 from the caller's thread.
typedef void kavo_plot_progress(double share, void* context);

// Draws the map of `table` into picture->path, through a temporary file
// beside it, without a display; progress(share, context), when given,
// follows the work. Returns 0, or 255 once "I can't write the picture file:
// REASON" and "kavo-cli: PATH" are on standard error.
int kavo_plot_draw(const struct mum_table* table, const struct kavo_plot_picture* picture,
                   kavo_plot_progress* progress, void* context);

typedef int kavo_plot_draw_function(const struct mum_table*, const struct kavo_plot_picture*, kavo_plot_progress*,
                                    void*);

// Receives a picture's bytes, whole, in one call.
typedef void kavo_plot_sink(const char* data, size_t size, void* context);

// Draws the same picture as kavo_plot_draw into memory, without a file:
// picture->path only tells the format by its extension ("map.svg"). Hands
// the bytes to sink(context) and returns 0; or returns 255 with the reason,
// cut to error_size, in error, and writes nothing to standard error.
int kavo_plot_render(const struct mum_table* table, const struct kavo_plot_picture* picture, kavo_plot_sink* sink,
                     void* context, char* error, size_t error_size);

typedef int kavo_plot_render_function(const struct mum_table*, const struct kavo_plot_picture*, kavo_plot_sink*,
                                      void*, char*, size_t);

}  // extern "C"
