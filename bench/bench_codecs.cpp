// Picture codecs: our PNG writer against libpng at its default settings on a screenshot and a photo, PNG
// decoding of a camera-sized photo, and JPEG both ways.

#include "imaging/ImageCodecs.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cmath>
#include <png.h>

namespace {

Bitmap fromImage(const QImage &image) {
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    Bitmap bitmap(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(bitmap.row(y), rgb.constScanLine(y), size_t(bitmap.stride()));
    return bitmap;
}

Bitmap photo(int width, int height);

QImage toImage(const Bitmap &bitmap) {
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.stride(), QImage::Format_BGR888)
        .copy();
}

// A desktop with a wallpaper gradient, windows with title bars, text, lines and small icons, a picture viewer
// showing a photo (the part that only a difference filter compresses well) and a dark panel along the bottom.
Bitmap screenshot() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, 1920, 1080);
    wallpaper.setColorAt(0, QColor(32, 74, 135));
    wallpaper.setColorAt(1, QColor(170, 110, 190));
    painter.fillRect(image.rect(), wallpaper);
    QRandomGenerator random(7);
    const QRect windows[] = {{60, 40, 1100, 760}, {700, 300, 1100, 700}, {1300, 60, 560, 420}};
    for (const QRect &window : windows) {
        painter.fillRect(window, QColor(246, 245, 244));
        QLinearGradient title(window.topLeft(), window.topLeft() + QPoint(0, 30));
        title.setColorAt(0, QColor(235, 235, 235));
        title.setColorAt(1, QColor(205, 205, 210));
        painter.fillRect(window.x(), window.y(), window.width(), 30, title);
        painter.setPen(QColor(180, 180, 180));
        painter.setBrush(Qt::NoBrush); // the icons' colour must not fill the frame
        painter.drawRect(window.adjusted(0, 0, -1, -1));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        for (int y = window.y() + 50; y < window.bottom() - 20; y += 18) {
            QString line;
            const int words = int(random.bounded(3, 14));
            for (int w = 0; w < words; ++w) {
                for (int letters = int(random.bounded(2, 10)); letters > 0; --letters)
                    line += QChar(u'a' + random.bounded(26));
                line += u' ';
            }
            painter.setPen(random.bounded(6) == 0 ? QColor(20, 90, 200) : QColor(30, 30, 30));
            painter.drawText(window.x() + 40, y, line);
            if (random.bounded(8) == 0)
                painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 220)),
                    painter.drawEllipse(window.x() + 14, y - 11, 14, 14);
        }
    }
    const QRect viewer(1240, 520, 640, 500);
    painter.fillRect(viewer, QColor(246, 245, 244));
    painter.fillRect(viewer.x(), viewer.y(), viewer.width(), 30, QColor(215, 215, 218));
    painter.drawImage(viewer.x() + 8, viewer.y() + 38, toImage(photo(624, 420)));
    painter.fillRect(0, 1040, 1920, 40, QColor(40, 40, 46));
    painter.setPen(QColor(230, 230, 230));
    painter.drawText(1800, 1065, QStringLiteral("10:42"));
    painter.end();
    if (qEnvironmentVariableIsSet("SHOTLYN_BENCH_SAVE_SCREENSHOT")) // to look at it
        image.save(qEnvironmentVariable("SHOTLYN_BENCH_SAVE_SCREENSHOT"));
    return fromImage(image);
}

// Smooth structure with a little grain, as a camera gives it.
Bitmap photo(int width, int height) {
    Bitmap bitmap(width, height);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y) {
        uint8_t *p = bitmap.row(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const double u = x * 6.0 / width, v = y * 6.0 / height;
            const double base = std::sin(u * 1.7 + std::cos(v * 2.3)) + std::sin(v * 1.1 - u * 0.6);
            for (int c = 0; c < 3; ++c) {
                const double value = 128 + 50 * base + 30 * std::sin(u * (c + 1) + v) + random.bounded(9) - 4;
                p[c] = uint8_t(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return bitmap;
}

void appendBytes(png_structp png, png_bytep data, size_t size) {
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The usual way to write a PNG: plain libpng, its default filters, at the given zlib level (-1: its default).
QByteArray libpngEncode(const Bitmap &bitmap, int level = -1) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, nullptr);
    if (level >= 0)
        png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(bitmap.width()), png_uint_32(bitmap.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < bitmap.height(); ++y)
        png_write_row(png, bitmap.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

const Bitmap &screenshotPicture() {
    static const Bitmap picture = screenshot();
    return picture;
}

const Bitmap &smallPhoto() {
    static const Bitmap picture = photo(800, 600);
    return picture;
}

void reportSize(benchmark::State &state, const QByteArray &file, const Bitmap &picture) {
    state.counters["bytes"] = double(file.size());
    state.counters["vs_libpng_size"] = double(file.size()) / double(libpngEncode(picture).size());
}

void BM_PngEncodeScreenshot_Ours(benchmark::State &state) {
    QByteArray file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file = encodePng(screenshotPicture()));
    reportSize(state, file, screenshotPicture());
}

void BM_PngEncodeScreenshot_LibpngDefault(benchmark::State &state) {
    QByteArray file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file = libpngEncode(screenshotPicture()));
    reportSize(state, file, screenshotPicture());
}

void BM_PngEncodePhoto800_Ours(benchmark::State &state) {
    QByteArray file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file = encodePng(smallPhoto()));
    reportSize(state, file, smallPhoto());
}

void BM_PngEncodePhoto800_Libpng(benchmark::State &state) {
    QByteArray file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file = libpngEncode(smallPhoto(), int(state.range(0))));
    reportSize(state, file, smallPhoto());
}

// A camera-sized photo as our writer stores it (as it stores the input of prepare_file in compare-imaging)
// and as libpng stores it at its defaults (every filter type, 8 KB IDAT chunks), read by our decoder and by
// libpng.
const QByteArray &photoFile(int writer) {
    static const Bitmap picture = photo(4000, 3000);
    static const QByteArray ours = encodePng(picture);
    static const QByteArray libpngs = libpngEncode(picture);
    return writer == 0 ? ours : libpngs;
}

// libpng's simplified reader straight to BGR, the usual way to read a PNG with it.
Bitmap libpngDecode(const QByteArray &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.constData(), size_t(file.size())))
        return {};
    image.format = PNG_FORMAT_BGR;
    Bitmap bitmap = Bitmap::uninitialized(int(image.width), int(image.height));
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, bitmap.bits(), int32_t(bitmap.stride()), nullptr))
        return {};
    return bitmap;
}

void BM_PngDecodePhoto4000_Ours(benchmark::State &state) {
    const QByteArray &file = photoFile(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePng(file));
    state.counters["bytes"] = double(file.size());
}

void BM_PngDecodePhoto4000_Libpng(benchmark::State &state) {
    const QByteArray &file = photoFile(int(state.range(0)));
    if (!(libpngDecode(file) == decodePng(file)))
        state.SkipWithError("libpng and our decoder disagree");
    for (auto _ : state)
        benchmark::DoNotOptimize(libpngDecode(file));
    state.counters["bytes"] = double(file.size());
}

void BM_JpegEncodePhoto4000(benchmark::State &state) {
    static const Bitmap picture = photo(4000, 3000);
    QByteArray file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file = encodeJpeg(picture, int(state.range(0))));
    state.counters["bytes"] = double(file.size());
}

void BM_JpegDecodePhoto4000(benchmark::State &state) {
    static const QByteArray file = encodeJpeg(photo(4000, 3000), 85);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeJpeg(file));
}

BENCHMARK(BM_PngEncodeScreenshot_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeScreenshot_LibpngDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodePhoto800_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodePhoto800_Libpng)->Arg(-1)->Arg(1)->Unit(benchmark::kMillisecond);
// Argument: the file's writer, 0 ours, 1 libpng.
BENCHMARK(BM_PngDecodePhoto4000_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodePhoto4000_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodePhoto4000)->Arg(85)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodePhoto4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Text needs fonts, and fonts need a GUI application; no screen is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
