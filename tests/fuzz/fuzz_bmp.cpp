// Feeds arbitrary bytes to the picture decoders: each must either give a picture or throw CodecError, and
// never read outside the bytes (AddressSanitizer watches). A decoded BMP must also survive a write and a
// re-read.
#include "imaging/ImageCodecs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Decoder> void tryDecode(Decoder decode, QByteArrayView bytes) {
    try {
        decode(bytes);
    } catch (const CodecError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Bitmap bitmap = decodeBmp(bytes);
        if (!(decodeBmp(encodeBmp(bitmap)) == bitmap))
            std::abort();
    } catch (const CodecError &) {
    }
    tryDecode(decodePng, bytes);
    tryDecode(decodeJpeg, bytes);
    return 0;
}
