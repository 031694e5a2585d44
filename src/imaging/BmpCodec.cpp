// Our own BMP reader and writer: uncompressed 24- and 32-bit pictures, either row order.

#include "imaging/CodecSupport.h"
#include "imaging/ImageCodecs.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kMasksOffset = kFileHeaderSize + kInfoHeaderSize; // red, green, blue, alpha masks follow here
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

[[noreturn]] void damaged(const char *what) {
    throw CodecError(std::string("The BMP picture is damaged: ") + what + ".");
}

[[noreturn]] void unsupported(const char *what) {
    throw CodecError(std::string("This kind of BMP picture cannot be opened: ") + what + ".");
}

// Little-endian fields of the headers; a field past the end of the bytes is damage, never a read.
class HeaderReader {
public:
    explicit HeaderReader(QByteArrayView bytes) : m_bytes(bytes) {}

    uint32_t u32(qsizetype at) const {
        const uint8_t *p = field(at, 4);
        // Little-endian: the bytes 28 00 00 00 read as 40, the size of the info header.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t u16(qsizetype at) const {
        const uint8_t *p = field(at, 2);
        return uint16_t(p[0] | p[1] << 8);
    }
    // The bits are reinterpreted as signed, so a stored height of 0xFFFFFFFF reads as -1, which
    // means top-down.
    int32_t i32(qsizetype at) const { return int32_t(u32(at)); }

private:
    const uint8_t *field(qsizetype at, qsizetype size) const {
        // Every caller passes a fixed, non-negative offset, so this one comparison bounds each
        // read.
        if (at + size > m_bytes.size())
            damaged("the header is cut short");
        return reinterpret_cast<const uint8_t *>(m_bytes.data()) + at;
    }

    QByteArrayView m_bytes;
};

// The decoded layout that copyPixels follows; the defaults describe a 24-bit picture in blue,
// green, red byte order with no alpha.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 3;
    int blue = 0, green = 1, red = 2; // byte of each channel within a pixel
    int alpha = -1;                   // -1: no alpha channel
    // Counted from the start of the file.
    qsizetype pixelOffset = 0;
    // Bytes of one row in the file, padded to a multiple of four.
    qsizetype stride = 0;
};

// The byte a channel mask selects, or -1 for an empty mask; masks that do not cover one whole byte are
// refused.
int maskByte(uint32_t mask) {
    if (mask == 0)
        return -1;
    // A mask of 0x00FF0000 equals 0xFF << 16 and gives byte 2, where red sits in a little-endian
    // BGRA pixel.
    for (int byte = 0; byte < 4; ++byte)
        if (mask == 0xFFu << (8 * byte))
            return byte;
    unsupported("unusual colour masks");
}

void readMasks(const HeaderReader &header, uint32_t infoSize, uint32_t compression, BmpLayout &layout) {
    // The red, green and blue masks lie at 54, 58 and 62 bytes into the file.
    layout.red = maskByte(header.u32(kMasksOffset));
    layout.green = maskByte(header.u32(kMasksOffset + 4));
    layout.blue = maskByte(header.u32(kMasksOffset + 8));
    if (layout.red < 0 || layout.green < 0 || layout.blue < 0)
        unsupported("a colour mask is empty");
    // The alpha mask ends at byte 70, which only a header of at least 56 bytes covers (14 + 56);
    // an empty alpha mask gives -1, no alpha.
    const bool hasAlphaMask = infoSize >= 56 || compression == kBiAlphaBitfields;
    layout.alpha = hasAlphaMask ? maskByte(header.u32(kMasksOffset + 12)) : -1;
}

void readPixelFormat(const HeaderReader &header, uint32_t infoSize, BmpLayout &layout) {
    // Offsets from the file's start: 28 is the bit count and 30 the compression within the info
    // header.
    const uint16_t bitCount = header.u16(28);
    const uint32_t compression = header.u32(30);
    if (bitCount == 24) {
        if (compression != kBiRgb)
            unsupported("compressed 24-bit pixels");
        return;
    }
    if (bitCount != 32)
        unsupported("only 24- and 32-bit pictures are read");
    // The channel bytes stay 0, 1 and 2 unless masks say otherwise.
    layout.bytesPerPixel = 4;
    if (compression == kBiRgb)
        layout.alpha = 3; // often unused (all zero); decided when the pixels are read
    else if (compression == kBiBitfields || compression == kBiAlphaBitfields)
        readMasks(header, infoSize, compression, layout);
    else
        unsupported("compressed 32-bit pixels");
}

BmpLayout readLayout(QByteArrayView bytes) {
    const HeaderReader header(bytes);
    // Checked before any field is read; the reader would refuse a short file anyway.
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        throw CodecError("This is not a BMP picture.");
    const uint32_t infoSize = header.u32(14);
    // A header shorter than 40 bytes lacks the fields read below.
    if (infoSize < kInfoHeaderSize)
        unsupported("old-style headers");
    // Widened to qint64 so that a huge infoSize cannot wrap around.
    if (kFileHeaderSize + qint64(infoSize) > bytes.size())
        damaged("the header is cut short");

    BmpLayout layout;
    const int32_t width = header.i32(18);
    const int32_t height = header.i32(22);
    // INT32_MIN has no positive int32, so negating it below would overflow.
    if (height == std::numeric_limits<int32_t>::min())
        damaged("the height is out of range");
    // Capping the picture at kMaxPixels keeps the stride and row products below within qint64 and
    // int.
    codec::checkDimensions(width, height < 0 ? -int64_t(height) : height, "BMP");
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    // A negative height means the file's first row is the picture's top row.
    layout.topDown = height < 0;
    readPixelFormat(header, infoSize, layout);

    const uint32_t pixelOffset = header.u32(10);
    // Rounded up to four bytes: a 24-bit width of 5 takes 15 bytes, (15 + 3) / 4 * 4 = 16; 32-bit
    // rows need no padding.
    layout.stride = (qsizetype(layout.width) * layout.bytesPerPixel + 3) / 4 * 4;
    // The last row needs only its pixels, not its padding: 24-bit, 5 x 2 needs 16 * 1 + 15 = 31
    // bytes.
    const qint64 pixelBytes =
        layout.stride * (layout.height - 1) + qint64(layout.width) * layout.bytesPerPixel;
    // The offset must lie past the two headers and inside the file, which also keeps the
    // subtraction below from going negative.
    if (pixelOffset < kFileHeaderSize + qint64(kInfoHeaderSize) || pixelOffset > bytes.size())
        damaged("the pixel data offset is out of range");
    if (pixelBytes > bytes.size() - qint64(pixelOffset))
        damaged("the pixel data is cut short");
    layout.pixelOffset = pixelOffset;
    return layout;
}

const uint8_t *sourceRow(QByteArrayView bytes, const BmpLayout &layout, int y) {
    // Bottom-up files store the bottom row first: in a picture 10 rows high, y = 0 reads file row
    // 9.
    const int fileRow = layout.topDown ? y : layout.height - 1 - y;
    return reinterpret_cast<const uint8_t *>(bytes.data()) + layout.pixelOffset + fileRow * layout.stride;
}

// An alpha channel that is zero everywhere was never written: such pictures are opaque.
bool alphaIsMeaningful(QByteArrayView bytes, const BmpLayout &layout) {
    // Only 32-bit layouts set an alpha byte, so a 24-bit picture returns here without a scan.
    if (layout.alpha < 0)
        return false;
    // Stops at the first nonzero alpha; a channel that is all zero costs a pass over every pixel.
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t *src = sourceRow(bytes, layout, y);
        for (int x = 0; x < layout.width; ++x)
            if (src[x * 4 + layout.alpha] != 0)
                return true;
    }
    return false;
}

void copyPixels(QByteArrayView bytes, const BmpLayout &layout, Bitmap &bitmap) {
    // Without meaningful alpha each pixel is taken as opaque (255), which flatten passes through
    // unchanged: 200 gives (200 * 255 + 127) / 255 = 200.
    const bool flatten = alphaIsMeaningful(bytes, layout);
    const int step = layout.bytesPerPixel;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t *src = sourceRow(bytes, layout, y);
        uint8_t *dst = bitmap.row(y);
        // 24-bit rows already hold blue, green, red as Bitmap does, so the pixels are copied whole
        // and the row padding is left behind.
        if (step == 3) {
            std::memcpy(dst, src, size_t(layout.width) * 3);
            continue;
        }
        for (int x = 0; x < layout.width; ++x, src += step, dst += 3) {
            // Alpha 0 turns any component into 255, the white background; alpha 255 keeps it.
            const unsigned a = flatten ? src[layout.alpha] : 255;
            dst[0] = codec::flatten(src[layout.blue], a);
            dst[1] = codec::flatten(src[layout.green], a);
            dst[2] = codec::flatten(src[layout.red], a);
        }
    }
}

// Little-endian writers, the counterparts of the header reader.
void putU16(char *at, uint16_t value) {
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}

void putU32(char *at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

Bitmap decodeBmp(QByteArrayView bytes) {
    const BmpLayout layout = readLayout(bytes);
    // The constructor zero-fills the pixels; copyPixels then overwrites every row.
    Bitmap bitmap(layout.width, layout.height);
    copyPixels(bytes, layout, bitmap);
    return bitmap;
}

qint64 bmpFileSize(const Bitmap &bitmap) {
    // Must match encodeBmp's layout: width 5, height 2 pads rows of 15 bytes to 16, giving 54 + 16
    // * 2 = 86 bytes.
    return kFileHeaderSize + kInfoHeaderSize + (bitmap.stride() + 3) / 4 * 4 * qint64(bitmap.height());
}

QByteArray encodeBmp(const Bitmap &bitmap) {
    if (bitmap.isEmpty())
        throw CodecError("An empty picture cannot be saved as BMP.");
    const qint64 stride = (bitmap.stride() + 3) / 4 * 4;
    const qint64 pixelBytes = stride * bitmap.height();
    const qint64 fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
    // The file size field holds only 32 bits.
    if (fileSize > std::numeric_limits<uint32_t>::max())
        throw CodecError("The picture is too large to be saved as BMP.");

    // Zero-filled, so row padding and unset header fields, compression 0 (uncompressed) at byte 30
    // and the colour counts at 46 and 50, read as zero.
    QByteArray file(fileSize, '\0');
    char *p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    putU32(p + 2, uint32_t(fileSize));
    // Pixels follow the 54 header bytes directly, with no masks or palette.
    putU32(p + 10, kFileHeaderSize + kInfoHeaderSize);
    putU32(p + 14, kInfoHeaderSize);
    putU32(p + 18, uint32_t(bitmap.width()));
    putU32(p + 22, uint32_t(bitmap.height())); // positive: bottom row first
    putU16(p + 26, 1);
    putU16(p + 28, 24);
    // The padded pixel bytes, stored in the image size field.
    putU32(p + 34, uint32_t(pixelBytes));
    putU32(p + 38, 2835); // 72 pixels an inch, in pixels a metre
    putU32(p + 42, 2835);
    for (int y = 0; y < bitmap.height(); ++y) {
        // The picture's top row goes to the last row of the file.
        char *row = p + kFileHeaderSize + kInfoHeaderSize + (bitmap.height() - 1 - y) * stride;
        std::memcpy(row, bitmap.row(y), size_t(bitmap.stride()));
    }
    return file;
}
