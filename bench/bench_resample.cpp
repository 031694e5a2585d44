// The resampler on a camera-sized picture scaled for upload (4000 x 3000 to 800 x 600), one thread, on the
// scalar path and on the vector path. SHOTLYN_BENCH_PICTURE names a PNG to use in place of the generated one,
// so the side-by-side script can give every program the same pixels.

#include "PhotoLike.h"
#include "imaging/ImageCodecs.h"
#include "imaging/Resample.h"
#include "imaging/ResamplePaths.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

const Bitmap &sourcePicture() {
    static const Bitmap source = [] {
        const char *path = std::getenv("SHOTLYN_BENCH_PICTURE");
        if (path == nullptr || *path == '\0')
            return photoLike(4000, 3000);
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly))
            return photoLike(4000, 3000);
        return decodePng(file.readAll());
    }();
    return source;
}

void stretchFor(benchmark::State &state, ResamplePath path) {
    if (!resamplePathAvailable(path)) {
        state.SkipWithError("this processor has no vector path");
        return;
    }
    const Bitmap &source = sourcePicture();
    const int width = 800, height = source.height() * 800 / source.width();
    for (auto _ : state) {
        Bitmap target(width, height);
        stretchOn(path, source, target, mitchellFilter, kMitchellSupport);
        benchmark::DoNotOptimize(target.bits());
    }
}

void BM_StretchScalar(benchmark::State &state) {
    stretchFor(state, ResamplePath::Scalar);
}
void BM_StretchVector(benchmark::State &state) {
    stretchFor(state, ResamplePath::Vector);
}

} // namespace

BENCHMARK(BM_StretchScalar)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StretchVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
