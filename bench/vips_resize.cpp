// libvips' Mitchell resize of a decoded camera-sized picture to 800 pixels wide, on one thread: the reference
// the resampler is measured against. SHOTLYN_BENCH_PICTURE names the same PNG that bench_resample reads.

#include "PhotoLike.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glib/gstdio.h>
#include <vector>
#include <vips/vips.h>

namespace {

VipsImage *loadPicture() {
    const char *path = std::getenv("SHOTLYN_BENCH_PICTURE");
    if (path != nullptr && *path != '\0')
        return vips_image_new_from_file(path, nullptr);
    const Bitmap photo = photoLike(4000, 3000);
    return vips_image_new_from_memory_copy(photo.bits(), size_t(photo.stride()) * size_t(photo.height()),
                                           photo.width(), photo.height(), 3, VIPS_FORMAT_UCHAR);
}

// The picture decoded into memory. It goes through libvips' own file format first: a memory image made
// straight from a PNG or from raw pixels resizes about four times slower here, and the comparison should give
// libvips its best case.
VipsImage *loadSource() {
    VipsImage *picture = loadPicture();
    if (picture == nullptr)
        return nullptr;
    gchar *folder = g_dir_make_tmp("vips-resize-XXXXXX", nullptr);
    if (folder == nullptr)
        return picture;
    gchar *native = g_build_filename(folder, "picture.v", nullptr);
    VipsImage *decoded = nullptr;
    if (vips_image_write_to_file(picture, native, nullptr) == 0) {
        if (VipsImage *file = vips_image_new_from_file(native, nullptr)) {
            decoded = vips_image_copy_memory(file);
            g_object_unref(file);
        }
    }
    g_remove(native);
    g_rmdir(folder);
    g_free(native);
    g_free(folder);
    if (decoded == nullptr)
        return picture;
    g_object_unref(picture);
    return decoded;
}

// Milliseconds of one resize, with the result's pixels computed; negative on an error.
double resizeOnce(VipsImage *source, double scale) {
    const auto start = std::chrono::steady_clock::now();
    VipsImage *scaled = nullptr;
    if (vips_resize(source, &scaled, scale, "kernel", VIPS_KERNEL_MITCHELL, nullptr) != 0)
        return -1;
    VipsImage *pixels = vips_image_copy_memory(scaled); // evaluates the pipeline
    const auto end = std::chrono::steady_clock::now();
    if (pixels != nullptr)
        g_object_unref(pixels);
    g_object_unref(scaled);
    return pixels == nullptr ? -1 : std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

// Prints "vips_resize_mitchell_ms MEDIAN MIN" over RUNS resizes (default 15) after one warm-up.
int main(int argc, char **argv) {
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0); // every run computes the picture again
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    VipsImage *source = loadSource();
    if (source == nullptr) {
        std::fprintf(stderr, "vips_resize: %s\n", vips_error_buffer());
        return 1;
    }
    const double scale = 800.0 / double(vips_image_get_width(source));
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const double ms = resizeOnce(source, scale);
        if (ms < 0) {
            std::fprintf(stderr, "vips_resize: %s\n", vips_error_buffer());
            return 1;
        }
        if (i > 0)
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("vips_resize_mitchell_ms %.1f %.1f\n", times[times.size() / 2], times.front());
    g_object_unref(source);
    vips_shutdown();
    return 0;
}
