// Names the scalar and the vector implementation of resampling so that tests and benchmarks can compare them.
#pragma once

#include "imaging/Resample.h"

// The two implementations behind Stretch. Both give the same bytes: the vector path processes several pixels
// at once but sums each pixel's contributors in the scalar order with separate multiplies and adds. Stretch
// takes the vector path when the processor has it; tests and benchmarks name a path to compare the two.
enum class ResamplePath { Scalar, Vector };

bool resamplePathAvailable(ResamplePath path);
void stretchOn(ResamplePath path, const Bitmap &src, Bitmap &dst, FilterFunction filter, float support);
