// Branch-address filters: reversible transforms of machine code that make the
// targets of calls absolute before the model sees them. A function called
// from many places is reached through as many different relative offsets;
// once each offset has the instruction's position added, every call to it
// carries the same four bytes, which the model learns as it learns any
// repeated string.
//
// The transforms work in place on a buffer of any length, and RevertFilter
// with the same filter and origin restores exactly the bytes ApplyFilter was
// given, for every input: random bytes, bytes that are not code at all, and
// buffers cut anywhere. Nothing outside [bytes, bytes + n) is read or
// written, and nothing is allocated.
//
// `origin` is the address of bytes[0]: a branch's position counts from it.
// A block that is to be decoded on its own passes 0; passing the block's
// offset in the stream instead gives the same targets to code that a block
// boundary cuts, at no other cost. Only the low 25 bits (x86) or bits 2..27
// (arm64) of the positions matter, so any 64-bit origin works.
//
// X86: the operand of every E8 (CALL rel32) whose value lies within +-16 MiB
// becomes the target relative to origin (x86_branches.h).
// Arm64: the offset of every BL instruction word becomes the target's word
// index (arm64_branches.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorl {

// Stored in the block format: never renumber. X86Placed is the transform of
// x86-64 calls and RIP-relative loads (x86_loads.h), which a block applies to
// each run of its literal bytes between its copies, with the run's position
// among the block's original bytes as its origin (placed_filter.h in
// src/blocks/), so that the bytes a copy takes out of the literal bytes
// still count and the calls and loads of one target on both sides of a copy
// keep one value.
enum class BranchFilter : uint8_t { None = 0, X86 = 1, Arm64 = 2, X86Placed = 3 };

const char* BranchFilterName(BranchFilter filter);  // "none", "x86", "arm64" (placed or not)

void ApplyFilter(BranchFilter filter, uint8_t* bytes, size_t n, uint64_t origin);   // forward, in place
void RevertFilter(BranchFilter filter, uint8_t* bytes, size_t n, uint64_t origin);  // its inverse

// The filter that should go before the model for these bytes, judged by their
// content alone (filter_detection.cpp): X86 or Arm64 where the bytes look like
// that machine's code and the transform makes its call targets repeat more
// often than it breaks repeats that were there, None otherwise (text, media,
// compressed or random bytes, zeros, unlinked object code). One pass over the
// bytes per machine, at gigabytes a second; no allocation, 32 KiB of tables
// on the stack.
BranchFilter DetectFilter(const uint8_t* bytes, size_t n);

}  // namespace vorl
