#pragma once

// A reproducible picture with the statistics of a photo: smooth shading at several scales plus sensor-like
// noise, so codecs and the resampler see neither flat areas nor pure noise.

#include "imaging/Bitmap.h"

#include <cmath>
#include <cstdint>
#include <random>

inline Bitmap photoLike(int width, int height, unsigned seed = 42) {
    Bitmap bitmap(width, height);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = bitmap.row(y);
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / float(width), fy = float(y) / float(height);
            for (int c = 0; c < 3; ++c) {
                const float shade = 120.0f + 70.0f * std::sin(3.1f * fx + 2.3f * fy + float(c)) +
                                    35.0f * std::sin(17.0f * fx - 11.0f * fy + 0.7f * float(c)) +
                                    15.0f * std::sin(90.0f * fx * fy + float(c));
                const float value = std::round(shade + noise(random));
                row[x * 3 + c] = uint8_t(value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value);
            }
        }
    }
    return bitmap;
}
