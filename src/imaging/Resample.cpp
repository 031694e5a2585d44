/*
 * Resizes three-byte BGR bitmaps in two separable passes: a horizontal pass from the source into a
 * work bitmap of destination width and source height, then a vertical pass from it into the
 * destination. buildContributions first turns the filter into tables of source indices and
 * weights, one list per output column and per output row, and both passes only read those tables.
 * The scalar and AVX2 paths share the tables and add each product in the same order with a
 * separate multiply and add, so they give the same bytes. stretch takes the vector path when the
 * processor has AVX2, stretchOn forces a path, and resizeToFit fits a picture into a box with the
 * Mitchell filter.
 */
#include "imaging/Resample.h"
#include "imaging/ResamplePaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only marks that the AVX2 code is compiled in; its functions carry target attributes, so whether
// it runs is decided at run time by resamplePathAvailable.
#define SHOTLYN_RESAMPLE_AVX2 1
#endif

// This file is compiled with -ffp-contract=off: a fused multiply-add would round differently from the
// separate multiply and add that every path here relies on to give identical bytes.

// As the formula reads: the powers first, then their factors.
float mitchellFilter(float x) {
    // A piecewise cubic of the distance that is zero from 2 onwards. Worked values: 16/3/6 ≈ 0.889
    // at 0, 1/18 ≈ 0.056 at 1 from both branches, and exactly 0 at 2, so the pieces meet.
    const float a = std::fabs(x);
    const float a2 = a * a;
    const float a3 = a2 * a;
    if (a < 1.0f)
        return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
    if (a < 2.0f)
        return (-(7.0f / 3.0f) * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

namespace {

// The contributors of every output column (or row), each list padded with zero weights to a common length so
// that the vector path can walk several lists in step. Adding a zero product leaves a sum's rounding
// unchanged.
struct Contributions {
    // Number of output columns or rows the tables describe.
    int outputs = 0;
    // Length of the longest real list; every list occupies this many slots in indices and weights.
    int maxCount = 0;
    // Real contributors per output; the scalar loops stop here, while the padded slots after it
    // carry zero weights.
    std::vector<int> counts;
    std::vector<int> indices;
    std::vector<float> weights;

    const int *indicesOf(int output) const { return indices.data() + qsizetype(output) * maxCount; }
    const float *weightsOf(int output) const { return weights.data() + qsizetype(output) * maxCount; }
};

struct Contributor {
    int index;
    float weight;
};

// Maps the first and last output onto the first and last source sample. For example, source 5 and
// destination 3 give 2/4 = 0.5, so output 2 is centred on source 4. A one-pixel source gives dst/1
// instead of dividing by zero.
float scaleFactor(int dstSize, int srcSize) {
    if (srcSize == 1)
        return float(dstSize) / float(srcSize);
    return float(dstSize - 1) / float(srcSize - 1);
}

// Mirrors an index at the edges; an axis shorter than the kernel needs more than one reflection.
int mirrorIndex(int j, int size) {
    // Traced for size 3: -1 gives 1, 3 gives 2, 4 gives 1. For size 1, -1 goes to 1 and then to 0,
    // so the loop ends within the axis.
    while (j < 0 || j >= size)
        j = j < 0 ? -j : 2 * size - j - 1;
    return j;
}

std::vector<Contributor> contributorsOf(int output, float scale, int srcSize, FilterFunction filter,
                                        float support) {
    // When enlarging, the stretch is 1 and dividing by it changes nothing.
    const bool shrinking = scale < 1.0f;
    // When shrinking, the kernel is widened by 1/scale in source pixels and its weights divided by
    // the same stretch. For scale 0.5 and support 2, output 3 has centre 6, j runs 2 to 10 with
    // weight filter((6 - j) / 2) / 2, and the ends, at distance 2, weigh 0.
    const float radius = shrinking ? support / scale : support;
    const float stretch = shrinking ? 1.0f / scale : 1.0f;
    const float center = float(output) / scale;
    const int first = int(std::floor(center - radius));
    const int last = int(std::ceil(center + radius));
    std::vector<Contributor> list;
    for (int j = first; j <= last; ++j) {
        const float weight = filter((center - float(j)) / stretch) / stretch;
        // Zero weights are dropped here, so counts hold only the real contributors before padding.
        if (weight != 0.0f)
            list.push_back({mirrorIndex(j, srcSize), weight});
    }
    return list;
}

Contributions buildContributions(int srcSize, int dstSize, FilterFunction filter, float support) {
    const float scale = scaleFactor(dstSize, srcSize);
    // One output line from a longer source gives a scale of 0: there is no centre to put it at.
    if (!(scale > 0.0f))
        throw std::runtime_error("Target bitmap too small");
    // A first pass builds every list to learn maxCount; the second lays them out flat at output *
    // maxCount.
    std::vector<std::vector<Contributor>> lists(dstSize);
    Contributions result;
    result.outputs = dstSize;
    for (int i = 0; i < dstSize; ++i) {
        lists[i] = contributorsOf(i, scale, srcSize, filter, support);
        result.maxCount = std::max(result.maxCount, int(lists[i].size()));
    }
    result.counts.resize(dstSize);
    result.indices.resize(size_t(dstSize) * result.maxCount);
    // Filled with zeros, so every padded slot's weight is 0 and the vector loops can run all
    // maxCount slots.
    result.weights.resize(size_t(dstSize) * result.maxCount, 0.0f);
    for (int i = 0; i < dstSize; ++i) {
        const auto &list = lists[i];
        result.counts[i] = int(list.size());
        const size_t base = size_t(i) * result.maxCount;
        for (int k = 0; k < result.maxCount; ++k) {
            // Padded slots repeat the last real index, so a vector load for a padded slot still
            // reads a pixel inside the row; an empty list falls back to index 0.
            const int from = std::min<int>(k, int(list.size()) - 1);
            result.indices[base + k] = from < 0 ? 0 : list[from].index;
            if (k < int(list.size()))
                result.weights[base + k] = list[k].weight;
        }
    }
    return result;
}

// Nearest integer with halves to even (the default rounding mode), clamped to a byte.
uint8_t toByte(float value) {
    // nearbyint follows the current rounding mode, so 2.5 gives 2 and 3.5 gives 4; the negative
    // lobes of the filter can make sums below 0, which clamp to 0.
    const float rounded = std::nearbyint(value);
    if (rounded <= 0.0f)
        return 0;
    if (rounded >= 255.0f)
        return 255;
    return uint8_t(rounded);
}

void horizontalRowScalar(const uint8_t *src, uint8_t *dst, const Contributions &columns) {
    for (int i = 0; i < columns.outputs; ++i) {
        const int *index = columns.indicesOf(i);
        const float *weight = columns.weightsOf(i);
        float blue = 0.0f, green = 0.0f, red = 0.0f;
        // Written as sum = sum + weight * value, in contributor order, to match the vector path's
        // separate multiply and add.
        for (int k = 0; k < columns.counts[i]; ++k) {
            const uint8_t *pixel = src + qsizetype(index[k]) * 3;
            blue = blue + weight[k] * float(pixel[0]);
            green = green + weight[k] * float(pixel[1]);
            red = red + weight[k] * float(pixel[2]);
        }
        dst[i * 3] = toByte(blue);
        dst[i * 3 + 1] = toByte(green);
        dst[i * 3 + 2] = toByte(red);
    }
}

// Destination bytes [from, to) of output row `row`; sums runs along the bytes so rows are read in order.
void verticalRowScalar(const Bitmap &work, uint8_t *dst, const Contributions &rows, int row, int from, int to,
                       std::vector<float> &sums) {
    // The caller's sums buffer is reused across rows; from and to let the AVX2 path hand over only
    // the bytes left after its eight-byte blocks.
    sums.assign(size_t(to - from), 0.0f);
    const int *index = rows.indicesOf(row);
    const float *weight = rows.weightsOf(row);
    // Contributor rows are the outer loop, so each source row is read from start to end once per
    // contributor.
    for (int k = 0; k < rows.counts[row]; ++k) {
        const uint8_t *line = work.row(index[k]);
        for (int b = from; b < to; ++b)
            sums[b - from] = sums[b - from] + weight[k] * float(line[b]);
    }
    for (int b = from; b < to; ++b)
        dst[b] = toByte(sums[b - from]);
}

void stretchScalar(const Bitmap &src, Bitmap &work, Bitmap &dst, const Contributions &columns,
                   const Contributions &rows) {
    // Every source row becomes a work row of destination width; the vertical pass then needs only
    // the work bitmap.
    for (int y = 0; y < src.height(); ++y)
        horizontalRowScalar(src.row(y), work.row(y), columns);
    std::vector<float> sums;
    for (int i = 0; i < dst.height(); ++i)
        verticalRowScalar(work, dst.row(i), rows, i, 0, int(dst.stride()), sums);
}

#ifdef SHOTLYN_RESAMPLE_AVX2

// The horizontal pass takes eight source rows at a time: one lane a row, so that every lane of a vector
// shares the column's contributors and the eight rows' bytes are turned into floats once.
constexpr int kLanes = 8;

// Unaligned 16-byte load; row pointers carry no alignment guarantee.
__attribute__((target("avx2"))) inline __m128i loadBytes16(const uint8_t *bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// pair holds two bytes' eight rows; each becomes eight floats.
__attribute__((target("avx2"))) inline void storeColumnPair(float *out, __m128i pair) {
    // The low eight bytes of pair are byte b of rows 0-7 and the high eight bytes byte b + 1, so
    // sixteen floats are written.
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(pair)));
    _mm256_storeu_ps(out + kLanes, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(pair, 8))));
}

// buffer[b * 8 + r] = row r's byte b, as a float.
__attribute__((target("avx2"))) void transposeRowsToFloats(const Bitmap &src, int y0, float *buffer) {
    // Needs rows y0 to y0 + 7 to exist; stretchAvx2 only calls it for whole groups of eight.
    const uint8_t *rows[kLanes];
    for (int r = 0; r < kLanes; ++r)
        rows[r] = src.row(y0 + r);
    const int bytes = int(src.stride());
    int b = 0;
    for (; b + 16 <= bytes; b += 16) {
        // Bytes, then pairs of bytes, then quads interleave until each register holds two bytes' eight rows.
        const __m128i r0 = loadBytes16(rows[0] + b), r1 = loadBytes16(rows[1] + b);
        const __m128i r2 = loadBytes16(rows[2] + b), r3 = loadBytes16(rows[3] + b);
        const __m128i r4 = loadBytes16(rows[4] + b), r5 = loadBytes16(rows[5] + b);
        const __m128i r6 = loadBytes16(rows[6] + b), r7 = loadBytes16(rows[7] + b);
        const __m128i p01l = _mm_unpacklo_epi8(r0, r1), p01h = _mm_unpackhi_epi8(r0, r1);
        const __m128i p23l = _mm_unpacklo_epi8(r2, r3), p23h = _mm_unpackhi_epi8(r2, r3);
        const __m128i p45l = _mm_unpacklo_epi8(r4, r5), p45h = _mm_unpackhi_epi8(r4, r5);
        const __m128i p67l = _mm_unpacklo_epi8(r6, r7), p67h = _mm_unpackhi_epi8(r6, r7);
        const __m128i q0 = _mm_unpacklo_epi16(p01l, p23l), q1 = _mm_unpackhi_epi16(p01l, p23l);
        const __m128i q2 = _mm_unpacklo_epi16(p01h, p23h), q3 = _mm_unpackhi_epi16(p01h, p23h);
        const __m128i q4 = _mm_unpacklo_epi16(p45l, p67l), q5 = _mm_unpackhi_epi16(p45l, p67l);
        const __m128i q6 = _mm_unpacklo_epi16(p45h, p67h), q7 = _mm_unpackhi_epi16(p45h, p67h);
        // Sixteen bytes of eight rows fill 128 floats, written in eight stores of two bytes each,
        // 2 * kLanes floats apart.
        float *out = buffer + qsizetype(b) * kLanes;
        storeColumnPair(out, _mm_unpacklo_epi32(q0, q4));
        storeColumnPair(out + 2 * kLanes, _mm_unpackhi_epi32(q0, q4));
        storeColumnPair(out + 4 * kLanes, _mm_unpacklo_epi32(q1, q5));
        storeColumnPair(out + 6 * kLanes, _mm_unpackhi_epi32(q1, q5));
        storeColumnPair(out + 8 * kLanes, _mm_unpacklo_epi32(q2, q6));
        storeColumnPair(out + 10 * kLanes, _mm_unpackhi_epi32(q2, q6));
        storeColumnPair(out + 12 * kLanes, _mm_unpacklo_epi32(q3, q7));
        storeColumnPair(out + 14 * kLanes, _mm_unpackhi_epi32(q3, q7));
    }
    // Bytes after the last whole sixteen are converted one at a time into the same layout.
    for (; b < bytes; ++b)
        for (int r = 0; r < kLanes; ++r)
            buffer[qsizetype(b) * kLanes + r] = float(rows[r][b]);
}

// cvtps rounds halves to even in the default mode; the two saturating packs clamp to 0-255.
__attribute__((target("avx2"))) inline __m128i toBytes(__m256 sums) {
    // packs_epi32 saturates to signed 16-bit and packus_epi16 then to 0-255; the lower eight bytes
    // hold the eight lanes in order.
    const __m256i whole = _mm256_cvtps_epi32(sums);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
    return _mm_packus_epi16(words, words);
}

__attribute__((target("avx2"))) inline void storeBytes(uint8_t *out, __m256 sums) {
    // Writes only eight bytes, one per lane.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), toBytes(sums));
}

__attribute__((target("avx2"))) inline __m256 accumulate(__m256 sum, __m256 weight, const float *values) {
    // A multiply and then an add, never fused, so each step rounds as the scalar code does.
    return _mm256_add_ps(sum, _mm256_mul_ps(weight, _mm256_loadu_ps(values)));
}

// out[(i * 3 + channel) * 8 + r]: output column i of the eight rows held in buffer.
__attribute__((target("avx2"))) void horizontalLanes(const float *buffer, uint8_t *out,
                                                     const Contributions &columns) {
    // Runs all maxCount slots; the padded ones add weight 0 times a real value, which leaves each
    // sum unchanged.
    const int n = columns.maxCount;
    int i = 0;
    // Two columns at once give six independent sums to hide the latency of the additions.
    for (; i + 2 <= columns.outputs; i += 2) {
        const int *indexA = columns.indicesOf(i);
        const int *indexB = indexA + n;
        const float *weightA = columns.weightsOf(i);
        const float *weightB = weightA + n;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, b0 = a0, b1 = a0, b2 = a0;
        for (int k = 0; k < n; ++k) {
            // A pixel index times 3 channels times 8 lanes locates that pixel's blue floats for
            // all eight rows; green and red follow at +8 and +16.
            const float *pa = buffer + qsizetype(indexA[k]) * 3 * kLanes;
            const float *pb = buffer + qsizetype(indexB[k]) * 3 * kLanes;
            const __m256 wa = _mm256_set1_ps(weightA[k]);
            const __m256 wb = _mm256_set1_ps(weightB[k]);
            a0 = accumulate(a0, wa, pa);
            a1 = accumulate(a1, wa, pa + kLanes);
            a2 = accumulate(a2, wa, pa + 2 * kLanes);
            b0 = accumulate(b0, wb, pb);
            b1 = accumulate(b1, wb, pb + kLanes);
            b2 = accumulate(b2, wb, pb + 2 * kLanes);
        }
        // Column i's three channels fill 24 bytes, 8 rows each, which is the layout
        // transposeLanesToRows expects.
        uint8_t *o = out + qsizetype(i) * 3 * kLanes;
        storeBytes(o, a0);
        storeBytes(o + kLanes, a1);
        storeBytes(o + 2 * kLanes, a2);
        storeBytes(o + 3 * kLanes, b0);
        storeBytes(o + 4 * kLanes, b1);
        storeBytes(o + 5 * kLanes, b2);
    }
    for (; i < columns.outputs; ++i) {
        const int *index = columns.indicesOf(i);
        const float *weight = columns.weightsOf(i);
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0;
        for (int k = 0; k < n; ++k) {
            const float *p = buffer + qsizetype(index[k]) * 3 * kLanes;
            const __m256 w = _mm256_set1_ps(weight[k]);
            s0 = accumulate(s0, w, p);
            s1 = accumulate(s1, w, p + kLanes);
            s2 = accumulate(s2, w, p + 2 * kLanes);
        }
        uint8_t *o = out + qsizetype(i) * 3 * kLanes;
        storeBytes(o, s0);
        storeBytes(o + kLanes, s1);
        storeBytes(o + 2 * kLanes, s2);
    }
}

// The reverse of the transposition: out[b * 8 + r] goes to byte b of row y0 + r.
__attribute__((target("avx2"))) void transposeLanesToRows(const uint8_t *out, Bitmap &work, int y0) {
    // Each 64-byte block of out holds eight bytes for all eight rows and becomes eight bytes in
    // each of the eight work rows.
    uint8_t *rows[kLanes];
    for (int r = 0; r < kLanes; ++r)
        rows[r] = work.row(y0 + r);
    const int bytes = int(work.stride());
    int b = 0;
    for (; b + 8 <= bytes; b += 8) {
        const uint8_t *block = out + qsizetype(b) * kLanes;
        __m128i pairs[4], halves[4];
        for (int p = 0; p < 4; ++p) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * p));
            pairs[p] = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8)); // per row: bytes 2p, 2p + 1
        }
        halves[0] = _mm_unpacklo_epi16(pairs[0], pairs[1]); // rows 0-3, bytes 0-3
        halves[1] = _mm_unpackhi_epi16(pairs[0], pairs[1]); // rows 4-7, bytes 0-3
        halves[2] = _mm_unpacklo_epi16(pairs[2], pairs[3]); // rows 0-3, bytes 4-7
        halves[3] = _mm_unpackhi_epi16(pairs[2], pairs[3]); // rows 4-7, bytes 4-7
        // rowPairs[q] holds row 2q's eight bytes in its low half and row 2q + 1's in its high
        // half.
        const __m128i rowPairs[4] = {
            _mm_unpacklo_epi32(halves[0], halves[2]), _mm_unpackhi_epi32(halves[0], halves[2]),
            _mm_unpacklo_epi32(halves[1], halves[3]), _mm_unpackhi_epi32(halves[1], halves[3])};
        for (int q = 0; q < 4; ++q) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(rows[2 * q] + b), rowPairs[q]);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(rows[2 * q + 1] + b),
                             _mm_srli_si128(rowPairs[q], 8));
        }
    }
    // Bytes after the last whole eight are copied one by one.
    for (; b < bytes; ++b)
        for (int r = 0; r < kLanes; ++r)
            rows[r][b] = out[qsizetype(b) * kLanes + r];
}

__attribute__((target("avx2"))) inline __m256 accumulateBytes(__m256 sum, __m256 weight,
                                                              const uint8_t *bytes) {
    // Widens eight unsigned bytes into eight floats for the multiply.
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
    return _mm256_add_ps(sum, _mm256_mul_ps(weight, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight))));
}

// The vertical pass reads rows directly: one lane a destination byte.
__attribute__((target("avx2"))) void verticalRowAvx2(const Bitmap &work, uint8_t *dst,
                                                     const Contributions &rows, int row,
                                                     std::vector<float> &sums) {
    const int *index = rows.indicesOf(row);
    const float *weight = rows.weightsOf(row);
    // Uses the real count, not maxCount, since each lane here is a destination byte and all lanes
    // share the row's contributor list.
    const int count = rows.counts[row];
    const int bytes = int(work.stride());
    int b = 0;
    // Thirty-two bytes at a time keep four independent sums; contributors are added in the same
    // order as in verticalRowScalar, so each byte's sum rounds the same way.
    for (; b + 32 <= bytes; b += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k) {
            const uint8_t *line = work.row(index[k]) + b;
            const __m256 w = _mm256_set1_ps(weight[k]);
            s0 = accumulateBytes(s0, w, line);
            s1 = accumulateBytes(s1, w, line + 8);
            s2 = accumulateBytes(s2, w, line + 16);
            s3 = accumulateBytes(s3, w, line + 24);
        }
        storeBytes(dst + b, s0);
        storeBytes(dst + b + 8, s1);
        storeBytes(dst + b + 16, s2);
        storeBytes(dst + b + 24, s3);
    }
    for (; b + 8 <= bytes; b += 8) {
        __m256 s = _mm256_setzero_ps();
        for (int k = 0; k < count; ++k)
            s = accumulateBytes(s, _mm256_set1_ps(weight[k]), work.row(index[k]) + b);
        storeBytes(dst + b, s);
    }
    // Fewer than eight bytes remain, so the scalar routine finishes them with the same order of
    // additions.
    if (b < bytes)
        verticalRowScalar(work, dst, rows, row, b, bytes, sums);
}

__attribute__((target("avx2"))) void stretchAvx2(const Bitmap &src, Bitmap &work, Bitmap &dst,
                                                 const Contributions &columns, const Contributions &rows) {
    // buffer holds one float per source byte per lane, out one byte per work byte per lane, both
    // reused for every group of eight rows.
    std::vector<float> buffer(size_t(src.stride()) * kLanes);
    std::vector<uint8_t> out(size_t(work.stride()) * kLanes);
    int y = 0;
    for (; y + kLanes <= src.height(); y += kLanes) {
        transposeRowsToFloats(src, y, buffer.data());
        horizontalLanes(buffer.data(), out.data(), columns);
        transposeLanesToRows(out.data(), work, y);
    }
    // The last height % 8 source rows go through the scalar horizontal routine, which adds in the
    // same order.
    for (; y < src.height(); ++y)
        horizontalRowScalar(src.row(y), work.row(y), columns);
    std::vector<float> sums;
    for (int i = 0; i < dst.height(); ++i)
        verticalRowAvx2(work, dst.row(i), rows, i, sums);
}

#endif

} // namespace

bool resamplePathAvailable(ResamplePath path) {
    if (path == ResamplePath::Scalar)
        return true;
#ifdef SHOTLYN_RESAMPLE_AVX2
    // The CPU query runs once; a static local is initialised once even when several threads call
    // this.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

void stretchOn(ResamplePath path, const Bitmap &src, Bitmap &dst, FilterFunction filter, float support) {
    // Both sizes are checked before any tables are built or the work bitmap is allocated.
    if (src.isEmpty())
        throw std::runtime_error("Source bitmap too small");
    if (dst.isEmpty())
        throw std::runtime_error("Target bitmap too small");
    if (!resamplePathAvailable(path))
        throw std::logic_error("This processor has no vector path for the resampler");
    const Contributions columns = buildContributions(src.width(), dst.width(), filter, support);
    const Contributions rows = buildContributions(src.height(), dst.height(), filter, support);
    // Intermediate of destination width and source height, rebuilt on every call.
    Bitmap work(dst.width(), src.height());
#ifdef SHOTLYN_RESAMPLE_AVX2
    if (path == ResamplePath::Vector) {
        stretchAvx2(src, work, dst, columns, rows);
        return;
    }
#endif
    stretchScalar(src, work, dst, columns, rows);
}

void stretch(const Bitmap &src, Bitmap &dst, FilterFunction filter, float support) {
    const bool vector = resamplePathAvailable(ResamplePath::Vector);
    stretchOn(vector ? ResamplePath::Vector : ResamplePath::Scalar, src, dst, filter, support);
}

void resizeToFit(const Bitmap &src, Bitmap &dst, int maxWidth, int maxHeight) {
    if (src.isEmpty())
        throw std::runtime_error("Source bitmap too small");
    // Width starts at the box width and the height follows the aspect ratio in 64-bit arithmetic,
    // which avoids int overflow of the product. For 400x300 into 200x100: height 150 is too tall,
    // so width becomes 200 * 100 / 150 = 133 with truncation, and height 100.
    qint64 width = maxWidth;
    qint64 height = qint64(maxWidth) * src.height() / src.width();
    if (height > maxHeight) {
        width = width * maxHeight / height;
        height = maxHeight;
    }
    // Very small boxes or extreme aspect ratios can truncate a side to 0.
    if (width < 1 || height < 1)
        throw std::runtime_error("Target bitmap too small");
    // A picture already of the fitted size is copied: the filter at 1:1 would only soften it.
    if (width == src.width() && height == src.height()) {
        dst = src;
        return;
    }
    Bitmap target(static_cast<int>(width), static_cast<int>(height));
    stretch(src, target, mitchellFilter, kMitchellSupport);
    // The result is moved into dst only after stretch returns, so a throw leaves dst as it was.
    dst = std::move(target);
}
