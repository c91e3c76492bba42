#include "run/model_settings.h"

#include "common/status.h"

namespace vorl {

SettingsCheck NormaliseForEncoding(ModelSettings& s, bool* raised) {
  *raised = false;
  // Tested before the span is cleaned up below, so a span of 1 ends as 0 yet still leaves path
  // compression off.
  if (s.sMaxOrder1 != 0) s.NoPathCompression = true;
  // Both bounds apply, also when no path compression will set MaxOrder2 aside.
  if (s.MaxOrder1 > MaxOrderBound || s.MaxOrder2 > MaxOrderBound) return SettingsCheck::OrderOutOfBounds;
  if (s.MaxOrder1 == 0) s.MaxOrder2 = 0;
  if (s.NoPathCompression) {
    s.MaxOrder2 = s.MaxOrder1;
  } else if (s.MaxOrder2 < s.MaxOrder1) {
    // Orders 32 and 8 become 32 and 32 here with the flag set; without path compression the same
    // change is made silently.
    s.MaxOrder2 = s.MaxOrder1;
    *raised = true;
  }
  if (s.sMaxOrder1 < 2) s.sMaxOrder1 = 0;
  if (s.sMaxOrder1 > MAX_sMaxOrder1) return SettingsCheck::SparseTooHigh;
  if (s.MemLimitMb < MinMemLimitMb) return SettingsCheck::MemoryTooSmall;
  if (s.MemLimitMb > MaxMemLimitMb) s.MemLimitMb = MaxMemLimitMb;
  return SettingsCheck::Accepted;
}

const char* SettingsMessage(SettingsCheck c) {
  switch (c) {
    case SettingsCheck::OrderOutOfBounds:
      return "Given max order is out of bounds.";
    case SettingsCheck::SparseTooHigh:
      return "\nGiven max order for fixedly distant contexts is too high.";
    case SettingsCheck::MemoryTooSmall:
      return "\nMemory limit is too small.";
    case SettingsCheck::Accepted:
      break;
  }
  return "";
}

HeaderCheck CheckHeader(const ContainerHeader& h) {
  if (h.MaxOrder1 > MaxOrderBound || h.MaxOrder2 > MaxOrderBound) return HeaderCheck::OrderOutOfBounds;
  if (h.MaxOrder2 < h.MaxOrder1) return HeaderCheck::Order2BelowOrder1;
  if (h.sMaxOrder1 > MAX_sMaxOrder1) return HeaderCheck::SparseTooHigh;
  if (h.MemLimitMb < MinMemLimitMb || h.MemLimitMb > MaxMemLimitMb) return HeaderCheck::MemLimitOutOfRange;
  // A span of 1 passes with path compression on, as only spans from 2 up need it off.
  if (h.sMaxOrder1 >= 2 && h.NoPathCompression == 0) return HeaderCheck::SparseWithPathCompression;
  return HeaderCheck::Accepted;
}

int HeaderStatus(HeaderCheck c) {
  switch (c) {
    case HeaderCheck::Accepted:
      return StatusCompleted;
    case HeaderCheck::OrderOutOfBounds:
      return StatusSettingError;
    // Failures other than an order out of bounds share this status, and a new check lands here
    // unless given its own case.
    default:
      return StatusBadHeader;
  }
}

const char* HeaderMessage(HeaderCheck c) {
  switch (c) {
    case HeaderCheck::OrderOutOfBounds:
      return "\nBad archive header: MaxOrder is out of bounds.";
    case HeaderCheck::Order2BelowOrder1:
      return "\nBad archive header: MaxOrder2<MaxOrder1 (which is incorrect).";
    case HeaderCheck::SparseTooHigh:
      return "\nBad archive header: sMaxOrder1>MAX_sMaxOrder1.";
    case HeaderCheck::MemLimitOutOfRange:
      return "\nBad archive header: MemLimitMb is incorrect.";
    case HeaderCheck::SparseWithPathCompression:
      return "\nBad archive header: fixedly distant contexts need no path compression.";
    case HeaderCheck::Accepted:
      break;
  }
  return "";
}

ModelSettings SettingsOf(const ContainerHeader& h) {
  ModelSettings s;
  s.MaxOrder1 = h.MaxOrder1;
  s.MaxOrder2 = h.MaxOrder2;
  s.sMaxOrder1 = h.sMaxOrder1;
  s.MemLimitMb = h.MemLimitMb;
  s.NoPathCompression = h.NoPathCompression != 0;
  return s;
}

ContainerHeader HeaderFor(const ModelSettings& s, uint32_t length) {
  ContainerHeader h;
  h.OriginalLength = length;
  h.NoPathCompression = s.NoPathCompression ? 1 : 0;
  // This cast and the span's below lose nothing after normalisation, which keeps the limit within
  // 2047 and the span within 32.
  h.MemLimitMb = static_cast<uint16_t>(s.MemLimitMb);
  h.MaxOrder1 = s.MaxOrder1;
  h.MaxOrder2 = s.MaxOrder2;
  h.sMaxOrder1 = static_cast<uint16_t>(s.sMaxOrder1);
  return h;
}

}  // namespace vorl
