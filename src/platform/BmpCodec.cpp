// Our own BMP reader and writer: uncompressed 24- and 32-bit pictures, either row order.

#include "CodecSupport.h"
#include "ImageCodecs.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kMasksOffset = kFileHeaderSize + kInfoHeaderSize; // red, green, blue, alpha masks follow here
// Compression codes of the info header: plain pixels, pixels described by channel masks, and masks
// with an alpha mask.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Damaged is for a file whose fields contradict its size; Unsupported is for a readable file of a
// kind this reader leaves out.
[[noreturn]] void Damaged(const char *what) {
    throw CodecError(std::string("The BMP picture is damaged: ") + what + ".");
}

[[noreturn]] void Unsupported(const char *what) {
    throw CodecError(std::string("This kind of BMP picture cannot be opened: ") + what + ".");
}

// Little-endian fields of the headers; a field past the end of the bytes is damage, never a read.
class HeaderReader {
public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit HeaderReader(QByteArrayView bytes) : fBytes(bytes) {}

    // Assembles the least significant byte first: bytes 36 00 00 00 give 0x36.
    uint32_t U32(qsizetype at) const {
        const uint8_t *p = Field(at, 4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t U16(qsizetype at) const {
        const uint8_t *p = Field(at, 2);
        return uint16_t(p[0] | p[1] << 8);
    }
    // Takes the same bits as signed, so FF FF FF FF gives -1, which is how a negative (top-down)
    // height arrives.
    int32_t I32(qsizetype at) const { return int32_t(U32(at)); }

private:
    const uint8_t *Field(qsizetype at, qsizetype size) const {
        // Checks before any read, so a short file throws instead of reading past its end.
        if (at + size > fBytes.size())
            Damaged("the header is cut short");
        return reinterpret_cast<const uint8_t *>(fBytes.data()) + at;
    }

    QByteArrayView fBytes;
};

// The defaults describe a 24-bit picture in blue, green, red order with no alpha.
struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 3;
    int blue = 0, green = 1, red = 2; // byte of each channel within a pixel
    int alpha = -1;                   // -1: no alpha channel
    qsizetype pixelOffset = 0;
    // Bytes per file row, padded to a multiple of four.
    qsizetype stride = 0;
};

// The byte a channel mask selects, or -1 for an empty mask; masks that do not cover one whole byte are
// refused.
int MaskByte(uint32_t mask) {
    if (mask == 0)
        return -1;
    // Accepts a mask only if it is one full byte: 0x00FF0000 matches at byte 2, while 0x00FF8000
    // matches none.
    for (int byte = 0; byte < 4; ++byte)
        if (mask == 0xFFu << (8 * byte))
            return byte;
    // Unsupported never returns, so no value is needed after the loop.
    Unsupported("unusual colour masks");
}

// The masks follow the 40-byte info header; a file too short for them throws from HeaderReader.
void ReadMasks(const HeaderReader &header, uint32_t infoSize, uint32_t compression, BmpLayout &layout) {
    layout.red = MaskByte(header.U32(kMasksOffset));
    layout.green = MaskByte(header.U32(kMasksOffset + 4));
    layout.blue = MaskByte(header.U32(kMasksOffset + 8));
    if (layout.red < 0 || layout.green < 0 || layout.blue < 0)
        Unsupported("a colour mask is empty");
    // A fourth mask exists only in an info header of 56 bytes or more, or with the alpha-bitfields
    // code; an empty alpha mask gives -1.
    const bool hasAlphaMask = infoSize >= 56 || compression == kBiAlphaBitfields;
    layout.alpha = hasAlphaMask ? MaskByte(header.U32(kMasksOffset + 12)) : -1;
}

void ReadPixelFormat(const HeaderReader &header, uint32_t infoSize, BmpLayout &layout) {
    // Bit count and compression sit at file offsets 28 and 30, inside the info header.
    const uint16_t bitCount = header.U16(28);
    const uint32_t compression = header.U32(30);
    // A 24-bit picture keeps the default layout.
    if (bitCount == 24) {
        if (compression != kBiRgb)
            Unsupported("compressed 24-bit pixels");
        return;
    }
    if (bitCount != 32)
        Unsupported("only 24- and 32-bit pictures are read");
    layout.bytesPerPixel = 4;
    if (compression == kBiRgb)
        layout.alpha = 3; // often unused (all zero); decided when the pixels are read
    else if (compression == kBiBitfields || compression == kBiAlphaBitfields)
        ReadMasks(header, infoSize, compression, layout);
    else
        Unsupported("compressed 32-bit pixels");
}

BmpLayout ReadLayout(QByteArrayView bytes) {
    const HeaderReader header(bytes);
    // The reader only wraps the view here; the signature is checked before any field is read.
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        throw CodecError("This is not a BMP picture.");
    const uint32_t infoSize = header.U32(14);
    if (infoSize < kInfoHeaderSize)
        Unsupported("old-style headers");
    // The whole info header must lie inside the file before later fields are trusted.
    if (kFileHeaderSize + qint64(infoSize) > bytes.size())
        Damaged("the header is cut short");

    BmpLayout layout;
    const int32_t width = header.I32(18);
    const int32_t height = header.I32(22);
    // This height has no positive counterpart in 32 bits, so negating it would overflow.
    if (height == std::numeric_limits<int32_t>::min())
        Damaged("the height is out of range");
    // Dimensions are checked in 64 bits before they are stored as int.
    codec::CheckDimensions(width, height < 0 ? -int64_t(height) : height, "BMP");
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.topDown = height < 0;
    ReadPixelFormat(header, infoSize, layout);

    const uint32_t pixelOffset = header.U32(10);
    // A row rounds up to four bytes: width 5 at 3 bytes is 15, stored as 16.
    layout.stride = (qsizetype(layout.width) * layout.bytesPerPixel + 3) / 4 * 4;
    // The last row needs no padding: width 5, height 2, 24-bit gives 16 + 15 = 31 bytes.
    const qint64 pixelBytes =
        layout.stride * (layout.height - 1) + qint64(layout.width) * layout.bytesPerPixel;
    // The pixels must start after both headers and no later than the end of the file.
    if (pixelOffset < kFileHeaderSize + qint64(kInfoHeaderSize) || pixelOffset > bytes.size())
        Damaged("the pixel data offset is out of range");
    // The subtraction cannot go negative, because the offset was just checked against the size.
    if (pixelBytes > bytes.size() - qint64(pixelOffset))
        Damaged("the pixel data is cut short");
    layout.pixelOffset = pixelOffset;
    return layout;
}

// A bottom-up file stores the last picture row first: with height 4, row 0 is file row 3.
const uint8_t *SourceRow(QByteArrayView bytes, const BmpLayout &layout, int y) {
    const int fileRow = layout.topDown ? y : layout.height - 1 - y;
    return reinterpret_cast<const uint8_t *>(bytes.data()) + layout.pixelOffset + fileRow * layout.stride;
}

// An alpha channel that is zero everywhere was never written: such pictures are opaque.
bool AlphaIsMeaningful(QByteArrayView bytes, const BmpLayout &layout) {
    // Only a 32-bit layout sets an alpha byte, so the four-byte step below matches the file.
    if (layout.alpha < 0)
        return false;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t *src = SourceRow(bytes, layout, y);
        for (int x = 0; x < layout.width; ++x)
            if (src[x * 4 + layout.alpha] != 0)
                return true;
    }
    return false;
}

void CopyPixels(QByteArrayView bytes, const BmpLayout &layout, Bitmap &bitmap) {
    // With alpha ignored, 255 is used, and flatten gives the component unchanged: (c·255 + 0 +
    // 127) / 255 = c.
    const bool flatten = AlphaIsMeaningful(bytes, layout);
    const int step = layout.bytesPerPixel;
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t *src = SourceRow(bytes, layout, y);
        uint8_t *dst = bitmap.Row(y);
        // A 24-bit file row already has the bitmap's blue, green, red order, so it is copied
        // without its padding.
        if (step == 3) {
            std::memcpy(dst, src, size_t(layout.width) * 3);
            continue;
        }
        // Channels are picked by their mask bytes, so any byte order in a 32-bit pixel ends up as
        // blue, green, red.
        for (int x = 0; x < layout.width; ++x, src += step, dst += 3) {
            const unsigned a = flatten ? src[layout.alpha] : 255;
            dst[0] = codec::Flatten(src[layout.blue], a);
            dst[1] = codec::Flatten(src[layout.green], a);
            dst[2] = codec::Flatten(src[layout.red], a);
        }
    }
}

// Little-endian writers, the mirror of HeaderReader.
void PutU16(char *at, uint16_t value) {
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}

void PutU32(char *at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

// The picture starts black, and every row is filled by CopyPixels; any failed check throws
// CodecError before allocation.
Bitmap DecodeBmp(QByteArrayView bytes) {
    const BmpLayout layout = ReadLayout(bytes);
    Bitmap bitmap(layout.width, layout.height);
    CopyPixels(bytes, layout, bitmap);
    return bitmap;
}

QByteArray EncodeBmp(const Bitmap &bitmap) {
    if (bitmap.IsEmpty())
        throw CodecError("An empty picture cannot be saved as BMP.");
    // Example: width 5 gives a stride of 15, padded to 16 in the file.
    const qint64 stride = (bitmap.Stride() + 3) / 4 * 4;
    const qint64 pixelBytes = stride * bitmap.Height();
    const qint64 fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
    // The file size field holds 32 bits.
    if (fileSize > std::numeric_limits<uint32_t>::max())
        throw CodecError("The picture is too large to be saved as BMP.");

    // Zero-filled, so compression (plain pixels), palette counts and row padding need no writes.
    QByteArray file(fileSize, '\0');
    char *p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, uint32_t(fileSize));
    // The pixels start right after the two headers.
    PutU32(p + 10, kFileHeaderSize + kInfoHeaderSize);
    PutU32(p + 14, kInfoHeaderSize);
    PutU32(p + 18, uint32_t(bitmap.Width()));
    PutU32(p + 22, uint32_t(bitmap.Height())); // positive: bottom row first
    // One plane and 24 bits per pixel.
    PutU16(p + 26, 1);
    PutU16(p + 28, 24);
    PutU32(p + 34, uint32_t(pixelBytes));
    PutU32(p + 38, 2835); // 72 pixels an inch, in pixels a metre
    PutU32(p + 42, 2835);
    for (int y = 0; y < bitmap.Height(); ++y) {
        // Picture row y goes to file row height − 1 − y, because the height written is positive.
        char *row = p + kFileHeaderSize + kInfoHeaderSize + (bitmap.Height() - 1 - y) * stride;
        std::memcpy(row, bitmap.Row(y), size_t(bitmap.Stride()));
    }
    return file;
}
