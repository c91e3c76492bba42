#include "repeats/match_table.h"

#include <cassert>
#include <new>

namespace vorl {

uint64_t MatchTable::SlotCount(uint64_t entries) {
  if (entries == 0) return 0;
  uint64_t slots = 1;
  while (slots < entries) slots <<= 1;
  return slots;
}

MatchTable::MatchTable(uint64_t entries) : SlotTotal(SlotCount(entries)) {
  if (SlotTotal == 0) return;
  const size_t bytes = static_cast<size_t>(SlotTotal * sizeof(Slot));
  Slots = reinterpret_cast<Slot*>(CommitNext(Range, bytes, bytes));
  while ((uint64_t{1} << (64 - Shift)) < SlotTotal) Shift--;
}

MatchTable::~MatchTable() { ReleaseRange(Range); }

MatchTable::Slot& MatchTable::At(uint64_t hash) const {
  // The hash's high bits hold all of the window; a multiply spreads them,
  // and its high bits are the slot.
  const uint64_t mixed = hash * 0x9E3779B97F4A7C15u;
  return Slots[Shift == 64 ? 0 : mixed >> Shift];
}

bool MatchTable::Find(uint64_t hash, uint64_t before, uint64_t* position) const {
  assert(SlotTotal != 0);
  const Slot& s = At(hash);
  const uint32_t check = static_cast<uint32_t>(hash >> 32) | 1;
  if (s.Check != check) return false;
  const uint64_t back = static_cast<uint32_t>(static_cast<uint32_t>(before) - s.Position);
  if (back == 0 || back > before) return false;
  *position = before - back;
  return true;
}

void MatchTable::Insert(uint64_t hash, uint64_t position) {
  assert(SlotTotal != 0);
  At(hash) = Slot{static_cast<uint32_t>(position), static_cast<uint32_t>(hash >> 32) | 1};
}

}  // namespace vorl
