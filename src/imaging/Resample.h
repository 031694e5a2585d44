// Scales pictures with the Mitchell filter, for the upload width the settings ask for.
#pragma once

#include "imaging/Bitmap.h"

#include <stdexcept>

// The filter a resampling uses: a weight for a distance.
using FilterFunction = float (*)(float);

// Mitchell-Netravali cubic, B = C = 1/3, support 2.
float mitchellFilter(float x);
constexpr float kMitchellSupport = 2.0f;

// Resamples src into dst at the size dst already has, in two separable passes with unnormalised weights in
// single precision, halves rounded to even. Throws std::runtime_error("Source bitmap too small") for a source
// under one pixel in either direction.
void stretch(const Bitmap &src, Bitmap &dst, FilterFunction filter, float support);

// Fills dst with src scaled to maxWidth, keeping the aspect ratio, capped at maxHeight (Mitchell filter); a
// src already of that size is copied as it is. Throws std::runtime_error for a target that would be empty.
void resizeToFit(const Bitmap &src, Bitmap &dst, int maxWidth, int maxHeight);
