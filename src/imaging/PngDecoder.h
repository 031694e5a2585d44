// Reads the common form of PNG files straight from their bytes, giving the pixels libpng gives, faster.
#pragma once

#include "imaging/Bitmap.h"

#include <QByteArrayView>
#include <cstdint>
#include <vector>

// Reads the PNG form nearly every file takes - 8 bits a sample, not interlaced, any colour type, palette and
// tRNS included - straight from the file's bytes: the chunks are checked (lengths, order, checksums), all
// IDAT data is inflated in one go with libdeflate into a buffer of exactly the size the header promises, and
// each row is unfiltered and turned into BGR, alpha laid onto white, while it is still in the cache (for RGB,
// in the same buffer). The
// pixels are the ones libpng gives for the same file. Other forms (interlaced, 1-, 2-, 4- and 16-bit samples)
// are left to the caller: handles() is false for them.
class PngDecoder {
public:
    // Reads the signature and the header chunk. Throws CodecError when they are damaged or when the picture
    // is over the decoders' size limit, before anything the size of the picture is allocated.
    explicit PngDecoder(QByteArrayView file);

    // Reads the chunks up to the end of the pixel data (IDAT): throws CodecError when they are damaged, out
    // of order or cut, and when they hold too few bytes to fill the picture however well compressed.
    void readChunks();

    bool handles() const { return m_bitDepth == 8 && !m_interlaced; }

    // The picture, after readChunks() and only when handles(); throws CodecError on damaged pixel data and
    // when the decode would take more than codec::kMaxDecodeBytes.
    Bitmap decode();

private:
    struct Chunk {
        uint32_t type = 0;
        const uint8_t *data = nullptr;
        uint32_t length = 0;
        bool intact = false; // its checksum matches
    };

    Chunk nextChunk(); // throws when the file ends inside the chunk or its length or name is not possible
    void readPalette(const Chunk &chunk);
    void readTransparency(const Chunk &chunk);
    size_t inflatedSize() const;
    std::vector<uint8_t, PixelAllocator> inflatePixelData() const;
    void unfilterInto(const std::vector<uint8_t, PixelAllocator> &scanlines, uint8_t *pixels) const;

    const uint8_t *m_file = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_bitDepth = 0;
    int m_colorType = 0;
    bool m_interlaced = false;

    bool m_paletteSeen = false;
    int m_paletteSize = -1; // -1 until a usable PLTE chunk was read
    uint8_t m_palette[256][3] = {};
    bool m_hasTransparency = false;
    uint8_t m_paletteAlpha[256] = {};
    uint16_t m_transparentSample[3] = {}; // grey, or red, green and blue
    std::vector<Chunk> m_idats;
};
