// What a block's model is worth, judged before the whole block is modelled:
// bytes no model makes smaller (random or already compressed data) are found
// from their byte counts and a sample, so that storing them costs little more
// than reading them.
#pragma once
#include <cstdint>

#include "run/model_settings.h"

namespace vorl {

// Blocks shorter than this are modelled whatever their bytes: their model
// takes little longer than a sample's.
constexpr uint32_t TrialMinBlock = 256u << 10;
// The sample: this many slices of SampleSlice bytes, spread evenly over the block.
constexpr uint32_t SampleSlices = 4;
constexpr uint32_t SampleSlice = 16u << 10;

// Whether bytes whose counts are this close to even could be incompressible:
// the chance that two bytes drawn from them are equal, their sum of squared
// counts over n squared, is within 1/8 of that of 256 even counts (an order-0
// entropy of at least 7.8 bits a byte). Integer arithmetic, so that every
// machine decides alike.
bool NearlyEvenCounts(const uint8_t* bytes, uint32_t length);

// Whether a model with settings `s` makes `length` bytes smaller: false when
// their counts are nearly even and a model of their sample does not make it
// smaller either. Sure for blocks below TrialMinBlock.
bool WorthModelling(const ModelSettings& s, const uint8_t* bytes, uint32_t length);

}  // namespace vorl
