// libvips' Mitchell resize of a decoded camera-sized picture to 800 pixels wide, on one thread: the reference
// the resampler is measured against. SHOTLYN_BENCH_PICTURE names the same PNG that bench_resample reads.

#include "PhotoLike.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vips/vips.h>

namespace {

VipsImage *LoadSource() {
    const char *path = std::getenv("SHOTLYN_BENCH_PICTURE");
    if (path != nullptr && *path != '\0') {
        VipsImage *file = vips_image_new_from_file(path, nullptr);
        if (file != nullptr) {
            VipsImage *decoded = vips_image_copy_memory(file);
            g_object_unref(file);
            if (decoded != nullptr)
                return decoded;
        }
    }
    const Bitmap photo = PhotoLike(4000, 3000);
    return vips_image_new_from_memory_copy(photo.Bits(), size_t(photo.Stride()) * size_t(photo.Height()),
                                           photo.Width(), photo.Height(), 3, VIPS_FORMAT_UCHAR);
}

void BM_VipsResizeMitchell(benchmark::State &state) {
    static VipsImage *const source = LoadSource();
    if (source == nullptr) {
        state.SkipWithError(vips_error_buffer());
        return;
    }
    const double scale = 800.0 / double(vips_image_get_width(source));
    for (auto _ : state) {
        VipsImage *scaled = nullptr;
        if (vips_resize(source, &scaled, scale, "kernel", VIPS_KERNEL_MITCHELL, nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            return;
        }
        VipsImage *pixels = vips_image_copy_memory(scaled); // evaluates the pipeline
        benchmark::DoNotOptimize(pixels);
        g_object_unref(pixels);
        g_object_unref(scaled);
    }
}

} // namespace

BENCHMARK(BM_VipsResizeMitchell)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

int main(int argc, char **argv) {
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0); // every iteration computes the picture again
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
