// JPEG reading and writing with libjpeg-turbo, straight from and into BGR rows.

#include "imaging/CodecSupport.h"
#include "imaging/ImageCodecs.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports errors through error_exit, which here longjmps back into the function that called setjmp.
// Those functions hold only plain data, so the jump never skips a C++ destructor.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// Pixel data that ends before the picture does, at the end of the file or at a marker (the end marker of a
// picture whose header claims more rows than it holds), is a warning to libjpeg, which fills the rest with
// grey; here it is an error like any other damage.
void onJpegWarning(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        onJpegError(info);
}

void installErrors(JpegErrors &errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onJpegError;
    errors.manager.emit_message = onJpegWarning;
    errors.manager.output_message = onJpegMessage;
}

// ---- Reading ----

struct JpegReader {
    jpeg_decompress_struct info = {};
    JpegErrors errors = {};
    bool created = false;
    bool cmyk = false;
    int64_t coefficientBytes = 0; // what libjpeg holds for a picture of several scans

    ~JpegReader() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// A picture of several scans (progressive) keeps all its coefficients, 128 bytes a block of every component,
// rounded up to whole MCUs as libjpeg allocates them, whatever the output's size.
int64_t coefficientBytes(j_decompress_ptr info) {
    if (!jpeg_has_multiple_scans(info))
        return 0;
    int64_t total = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info &component = info->comp_info[c];
        const auto roundUp = [](int64_t value, int64_t step) { return (value + step - 1) / step * step; };
        total += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * int64_t(sizeof(JBLOCK));
    }
    return total;
}

// scaleEighths: the output's size in eighths of the picture's (1 to 8), which libjpeg-turbo reaches by
// decoding fewer coefficients rather than by scaling afterwards.
bool startReading(JpegReader &reader, QByteArrayView bytes, int scaleEighths) {
    reader.info.err = &reader.errors.manager;
    installErrors(reader.errors);
    if (setjmp(reader.errors.jump))
        return false;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char *>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&reader.info, TRUE);
    const J_COLOR_SPACE space = reader.info.jpeg_color_space;
    reader.cmyk = space == JCS_CMYK || space == JCS_YCCK;
    reader.info.out_color_space = reader.cmyk ? JCS_CMYK : JCS_EXT_BGR; // grey is expanded to BGR
    reader.info.scale_num = unsigned(scaleEighths);
    reader.info.scale_denom = 8;
    jpeg_calc_output_dimensions(&reader.info);
    reader.coefficientBytes = coefficientBytes(&reader.info);
    return true;
}

// Rows are 3 bytes a pixel, or 4 for CMYK, which cmykToBgr then narrows in place.
bool readRows(JpegReader &reader, unsigned char **rows) {
    if (setjmp(reader.errors.jump))
        return false;
    jpeg_start_decompress(&reader.info);
    while (reader.info.output_scanline < reader.info.output_height)
        jpeg_read_scanlines(&reader.info, rows + reader.info.output_scanline,
                            reader.info.output_height - reader.info.output_scanline);
    jpeg_finish_decompress(&reader.info);
    return true;
}

// Every row through one row's memory, up to the end of the file.
bool readEveryRow(JpegReader &reader, unsigned char *row) {
    if (setjmp(reader.errors.jump))
        return false;
    jpeg_start_decompress(&reader.info);
    while (reader.info.output_scanline < reader.info.output_height)
        jpeg_read_scanlines(&reader.info, &row, 1);
    jpeg_finish_decompress(&reader.info);
    return true;
}

[[noreturn]] void throwJpegError(const JpegErrors &errors, const char *doing) {
    throw CodecError(std::string("The JPEG picture cannot be ") + doing + ": " + errors.message + ".");
}

// CMYK JPEGs come from Adobe software with inverted components: a byte of 255 means no ink.
void cmykToBgr(const std::vector<unsigned char> &cmyk, Bitmap &bitmap) {
    const unsigned char *src = cmyk.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t *dst = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x, src += 4, dst += 3) {
            dst[0] = uint8_t((src[2] * src[3] + 127) / 255);
            dst[1] = uint8_t((src[1] * src[3] + 127) / 255);
            dst[2] = uint8_t((src[0] * src[3] + 127) / 255);
        }
    }
}

void readInto(JpegReader &reader, Bitmap &bitmap) {
    std::vector<unsigned char *> rows(size_t(bitmap.height()));
    std::vector<unsigned char> cmyk;
    if (reader.cmyk)
        cmyk.resize(size_t(bitmap.width()) * 4 * size_t(bitmap.height()));
    for (int y = 0; y < bitmap.height(); ++y)
        rows[size_t(y)] = reader.cmyk ? cmyk.data() + size_t(y) * size_t(bitmap.width()) * 4 : bitmap.row(y);
    if (!readRows(reader, rows.data()))
        throwJpegError(reader.errors, "read");
    if (reader.cmyk)
        cmykToBgr(cmyk, bitmap);
}

// ---- Writing ----

struct JpegWriter {
    jpeg_compress_struct info = {};
    JpegErrors errors = {};
    unsigned char *buffer = nullptr; // grown by libjpeg with malloc
    unsigned long size = 0;
    bool created = false;

    ~JpegWriter() {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

void setChroma444(jpeg_compress_struct &info) {
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
}

// Huffman tables fitted to the picture save a few percent, but libjpeg keeps all coefficients of the picture
// for them (two bytes a sample): three bytes a pixel, six at full-resolution colour. They are used only while
// that and the picture together stay within the decoders' memory limit; a larger picture is written in one
// pass with the standard tables.
bool fitsOptimizedCoding(const jpeg_compress_struct &info, const Bitmap &bitmap) {
    int maxH = 1, maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    const auto blocks = [](int64_t size, int factor, int largest) {
        const int64_t samples = (size * factor + largest - 1) / largest;
        const int64_t count = (samples + DCTSIZE - 1) / DCTSIZE;
        return (count + factor - 1) / factor * factor; // whole MCUs
    };
    int64_t coefficients = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &component = info.comp_info[c];
        coefficients += blocks(bitmap.width(), component.h_samp_factor, maxH) *
                        blocks(bitmap.height(), component.v_samp_factor, maxV) * int64_t(sizeof(JBLOCK));
    }
    return int64_t(bitmap.stride()) * bitmap.height() + coefficients <= codec::kMaxDecodeBytes;
}

bool writeJpeg(JpegWriter &writer, const Bitmap &bitmap, int quality) {
    writer.info.err = &writer.errors.manager;
    installErrors(writer.errors);
    if (setjmp(writer.errors.jump))
        return false;
    jpeg_create_compress(&writer.info);
    writer.created = true;
    jpeg_mem_dest(&writer.info, &writer.buffer, &writer.size);
    writer.info.image_width = JDIMENSION(bitmap.width());
    writer.info.image_height = JDIMENSION(bitmap.height());
    writer.info.input_components = 3;
    writer.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&writer.info);
    jpeg_set_quality(&writer.info, quality, TRUE);
    // Full-resolution colour at the high qualities, where the user asked for a faithful picture.
    if (quality >= 90)
        setChroma444(writer.info);
    writer.info.optimize_coding = fitsOptimizedCoding(writer.info, bitmap) ? TRUE : FALSE;
    jpeg_start_compress(&writer.info, TRUE);
    while (writer.info.next_scanline < writer.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(int(writer.info.next_scanline)));
        jpeg_write_scanlines(&writer.info, &row, 1);
    }
    jpeg_finish_compress(&writer.info);
    return true;
}

Bitmap decodeScaled(QByteArrayView bytes, int scaleEighths) {
    if (bytes.isEmpty())
        throw CodecError("This is not a JPEG picture.");
    JpegReader reader;
    if (!startReading(reader, bytes, scaleEighths))
        throwJpegError(reader.errors, "read");
    codec::checkDimensions(reader.info.image_width, reader.info.image_height, "JPEG");
    const int64_t pixels = int64_t(reader.info.output_width) * int64_t(reader.info.output_height);
    codec::checkDecodeMemory(pixels * (reader.cmyk ? 7 : 3) + reader.coefficientBytes, "JPEG");
    // Every pixel is written below, or the picture is not returned.
    Bitmap bitmap = Bitmap::uninitialized(int(reader.info.output_width), int(reader.info.output_height));
    readInto(reader, bitmap);
    return bitmap;
}

// The smallest share of the picture, in eighths, that still covers what fits into the box.
int eighthsToCover(QByteArrayView bytes, int boxWidth, int boxHeight) {
    JpegReader reader;
    if (!startReading(reader, bytes, 8))
        throwJpegError(reader.errors, "read");
    const double width = reader.info.image_width;
    const double height = reader.info.image_height;
    const double fit = std::min({1.0, boxWidth / width, boxHeight / height});
    return std::clamp(int(std::ceil(fit * 8)), 1, 8);
}

} // namespace

Bitmap decodeJpeg(QByteArrayView bytes) {
    return decodeScaled(bytes, 8);
}

void checkJpeg(QByteArrayView bytes) {
    if (bytes.isEmpty())
        throw CodecError("This is not a JPEG picture.");
    JpegReader reader;
    // An eighth of the size: each block's average is all that is computed, yet every byte is read.
    if (!startReading(reader, bytes, 1))
        throwJpegError(reader.errors, "read");
    codec::checkDimensions(reader.info.image_width, reader.info.image_height, "JPEG");
    codec::checkDecodeMemory(reader.coefficientBytes, "JPEG");
    std::vector<unsigned char> row(size_t(reader.info.output_width) * size_t(reader.info.output_components));
    if (!readEveryRow(reader, row.data()))
        throwJpegError(reader.errors, "read");
}

Bitmap decodeJpegToCover(QByteArrayView bytes, int boxWidth, int boxHeight) {
    if (bytes.isEmpty())
        throw CodecError("This is not a JPEG picture.");
    return decodeScaled(bytes, eighthsToCover(bytes, std::max(boxWidth, 1), std::max(boxHeight, 1)));
}

QByteArray encodeJpeg(const Bitmap &bitmap, int quality) {
    if (bitmap.isEmpty())
        throw CodecError("An empty picture cannot be saved as JPEG.");
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION)
        throw CodecError("The picture is too large to be saved as JPEG.");
    JpegWriter writer;
    if (!writeJpeg(writer, bitmap, std::clamp(quality, 1, 100)))
        throwJpegError(writer.errors, "saved");
    return QByteArray(reinterpret_cast<const char *>(writer.buffer), qsizetype(writer.size));
}

Bitmap decodePngOrJpeg(QByteArrayView bytes, QStringView type) {
    return type == QLatin1String(".png") ? decodePng(bytes) : decodeJpeg(bytes);
}
