// A block's branch filter over its literal bytes, placed by its copies: each
// run of literal bytes between two copies goes through the filter's
// transform on its own, its origin the run's offset among the block's
// original bytes (the literal bytes before it and the bytes its copies
// restore). A call keeps the target it has in the original bytes, so calls
// to one function on both sides of a copy carry the same four bytes; counted
// among the literal bytes alone, every copy would shift the targets after it.
// A call that a copy cuts is left alone, and so is it by the inverse.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filters/branch_filter.h"
#include "frame/records.h"

namespace vorl {

// `copies` in ascending position, as a block's copy list holds them; positions
// past `n` end the runs at `n`.
void ApplyPlacedFilter(BranchFilter filter, uint8_t* literal, size_t n, const CopyEntry* copies, size_t count);
void RevertPlacedFilter(BranchFilter filter, uint8_t* literal, size_t n, const CopyEntry* copies, size_t count);

}  // namespace vorl
