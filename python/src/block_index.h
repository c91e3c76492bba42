// A block-format file's index for Python, read once (vorl_index): its blocks
// described, and decoded by any number of Python threads at once, each with
// a Context of its own and without the GIL, reading only each block's own
// bytes and those of its copies' sources. The PackedSource it reads through
// lives as long as the index (the module's binding keeps it alive).
#ifndef VORL_PYTHON_BLOCK_INDEX_H
#define VORL_PYTHON_BLOCK_INDEX_H

#include <pybind11/pybind11.h>

#include <cstdint>

#include "context.h"
#include "packed_source.h"
#include "vorl.h"

namespace vorlpy {

class BlockIndex {
 public:
  // Reads and checks every record of the file; its failure is `ctx`'s.
  BlockIndex(Context& ctx, PackedSource& packed, uint64_t file_size);
  ~BlockIndex() { vorl_index_free(index_); }
  BlockIndex(const BlockIndex&) = delete;
  BlockIndex& operator=(const BlockIndex&) = delete;

  // The blocks as tuples of BlockInfo's fields, in file order.
  pybind11::list Blocks() const;
  // Block `n`'s restored bytes.
  pybind11::bytes Decode(Context& ctx, uint64_t n) const;

 private:
  PackedSource& packed_;
  vorl_index* index_;
};

}  // namespace vorlpy

#endif
