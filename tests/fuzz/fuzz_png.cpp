// Feeds arbitrary bytes to the PNG reader, once as they come and once with every chunk's checksum made right,
// so that mutations reach the chunks and the pixel data behind the checksums. The reader must give a picture
// or throw CodecError and never read outside the bytes (AddressSanitizer watches), and so must the whole-file
// check; a picture the reader gives must be the one plain libpng gives whenever libpng reads the file too,
// and must survive our writer and a re-read.
#include "LibpngReference.h"
#include "imaging/ImageCodecs.h"

#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

namespace {

QByteArray withChecksumsMadeRight(QByteArray bytes) {
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const qint64 length = qFromBigEndian<uint32_t>(bytes.constData() + at);
        if (length > bytes.size() - at - 12)
            break;
        const auto *typeAndData = reinterpret_cast<const Bytef *>(bytes.constData() + at + 4);
        qToBigEndian(uint32_t(crc32(0, typeAndData, uInt(length + 4))), bytes.data() + at + 8 + length);
        at += 12 + qsizetype(length);
    }
    return bytes;
}

void check(const QByteArray &file) {
    try {
        checkPng(file); // the whole-file check reads the same bytes another way
    } catch (const CodecError &) {
    }
    Bitmap picture;
    try {
        picture = decodePng(file);
    } catch (const CodecError &) {
        return;
    }
    const Bitmap expected = reference::libpngPixels(file);
    if (!expected.isEmpty() && !(expected == picture))
        std::abort();
    if (!(decodePng(encodePng(picture)) == picture))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(bytes);
    const QByteArray repaired = withChecksumsMadeRight(bytes);
    if (repaired != bytes)
        check(repaired);
    return 0;
}
