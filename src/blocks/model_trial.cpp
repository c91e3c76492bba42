#include "blocks/model_trial.h"

#include <vector>

#include "blocks/block_coding.h"

namespace vorl {

bool NearlyEvenCounts(const uint8_t* bytes, uint32_t length) {
  uint64_t counts[256] = {};
  for (uint32_t i = 0; i < length; i++) counts[bytes[i]]++;
  unsigned __int128 squares = 0;
  for (uint64_t c : counts) squares += static_cast<unsigned __int128>(c) * c;
  // 256 * sum(c^2) <= (1 + 1/8) * n^2
  const unsigned __int128 n = length;
  return squares * 256 * 8 <= n * n * 9;
}

bool WorthModelling(const ModelSettings& s, const uint8_t* bytes, uint32_t length) {
  if (length < TrialMinBlock || !NearlyEvenCounts(bytes, length)) return true;
  std::vector<uint8_t> sample;
  sample.reserve(SampleSlices * SampleSlice);
  const uint64_t step = length / SampleSlices;
  for (uint32_t i = 0; i < SampleSlices; i++)
    sample.insert(sample.end(), bytes + i * step, bytes + i * step + SampleSlice);
  std::vector<uint8_t> payload;
  BlockCoding report;
  // A sample the model cannot code says nothing: the block is modelled, and
  // meets the same fault there.
  if (!EncodeBlock(s, sample.data(), static_cast<uint32_t>(sample.size()), payload, nullptr, nullptr, report))
    return true;
  return payload.size() < sample.size();
}

}  // namespace vorl
