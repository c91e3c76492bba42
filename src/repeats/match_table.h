// The match table: where the latest literal occurrence of a sampled window
// of MatchSpan bytes starts, found by the window's rolling hash.
//
// A window's hash is a gear hash (gear_hash.h) whose state shifts by
// MatchShift bits a byte. A window is sampled when the top MatchSampleBits
// bits of its hash are 0,
// a choice made by its content alone, so that a repeat samples the same
// windows as its source. The table is a direct-mapped cache of 8-byte slots,
// a newer window taking its slot: the low 32 bits of the window's position
// and 32 bits of its hash. A hit is only a candidate, which the caller
// confirms byte by byte and against the literal bytes before it copies
// anything: a lost slot costs a match, never correctness.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/reserved_range.h"

namespace vorl {

// The bytes a window spans: a byte's contribution to the rolling hash,
// shifted MatchShift bits at each later byte, has left it MatchSpan bytes on.
// Measured on executables (bench/README.md): windows of 16 bytes find more of
// the matches of 32 bytes than windows of 32.
constexpr int MatchShift = 4;
constexpr uint32_t MatchSpan = 64 / MatchShift;
// One window in 2^MatchSampleBits is sampled.
constexpr int MatchSampleBits = 3;
// A slot per MatchSlotSpacing bytes of the reach: half of the windows sampled
// in it, the newer taking the slots of older ones.
constexpr uint64_t MatchSlotSpacing = 16;

inline bool Sampled(uint64_t hash) { return hash >> (64 - MatchSampleBits) == 0; }

class MatchTable {
 public:
  // Room for `entries` windows, a power of two of slots; none for 0 (then
  // neither Find nor Insert may be called). Ready() says whether the memory
  // was obtained.
  explicit MatchTable(uint64_t entries);
  ~MatchTable();
  MatchTable(const MatchTable&) = delete;
  MatchTable& operator=(const MatchTable&) = delete;
  bool Ready() const { return SlotTotal == 0 || Slots != nullptr; }

  // The start of the window last stored with this hash, taken as the latest
  // position before `before` with the stored low 32 bits; false if none.
  bool Find(uint64_t hash, uint64_t before, uint64_t* position) const;
  void Insert(uint64_t hash, uint64_t position);
  // Starts fetching the slot of this hash, for a Find or Insert soon after.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&At(hash)); }

  static uint64_t SlotCount(uint64_t entries);
  static uint64_t MemoryBytes(uint64_t entries) { return SlotCount(entries) * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t Position;  // low 32 bits; with Check 0, an empty slot
    uint32_t Check;     // the hash's high word
  };
  Slot& At(uint64_t hash) const;

  // Read at random all over: in huge pages where the system gives them, so
  // that fewer of the reads miss the address translation caches.
  ReservedRange Range;
  Slot* Slots = nullptr;
  uint64_t SlotTotal = 0;
  int Shift = 64;
};

}  // namespace vorl
