// The five settings that make a model, with the checks and corrections they
// get: before encoding (from a command line or a library caller) and when a
// packed file's header supplies them for decoding.
#pragma once
#include <cstdint>

#include "common/container_header.h"

namespace vorl {

constexpr uint32_t MaxOrderBound = 65536;  // both MaxOrder1 and MaxOrder2
constexpr uint32_t MAX_sMaxOrder1 = 32;
constexpr uint32_t MinMemLimitMb = 12;
constexpr uint32_t MaxMemLimitMb = 2047;

struct ModelSettings {
  uint32_t MaxOrder1 = 32;   // highest order of a context node
  uint32_t MaxOrder2 = 256;  // highest order reached along compressed paths
  uint32_t sMaxOrder1 = 0;   // span of the fixedly distant contexts; 0: none
  uint32_t MemLimitMb = 2047;
  bool NoPathCompression = false;
};

// What the encoding checks found, in the order they are made: each failure
// stops them, the settings corrected up to that point.
enum class SettingsCheck {
  Accepted,
  OrderOutOfBounds,  // an order above 65536
  SparseTooHigh,     // sMaxOrder1 above 32
  MemoryTooSmall,    // MemLimitMb below 12
};

// Corrects the settings for encoding: fixedly distant contexts turn path
// compression off; MaxOrder1 0 makes MaxOrder2 0; MaxOrder2 is raised to
// MaxOrder1 (and *raised says so), or set to it without path compression;
// sMaxOrder1 below 2 becomes 0; MemLimitMb above 2047 becomes 2047.
SettingsCheck NormaliseForEncoding(ModelSettings& s, bool* raised);

// The message of a failed check (each begins as the command line prints it).
const char* SettingsMessage(SettingsCheck c);

// The header's checks, in order; a header that passes them decodes.
enum class HeaderCheck {
  Accepted,
  OrderOutOfBounds,           // status -1
  Order2BelowOrder1,          // -3
  SparseTooHigh,              // -3
  MemLimitOutOfRange,         // -3
  SparseWithPathCompression,  // -3: fixedly distant contexts need every active context ordinary
};

HeaderCheck CheckHeader(const ContainerHeader& h);
int HeaderStatus(HeaderCheck c);
const char* HeaderMessage(HeaderCheck c);

// The settings a header gives (no correction is applied to them).
ModelSettings SettingsOf(const ContainerHeader& h);

// The header an encoder writes for normalised settings and a length.
ContainerHeader HeaderFor(const ModelSettings& s, uint32_t length);

}  // namespace vorl
