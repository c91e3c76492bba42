// The block format's checksums, all XXH3-64 with seed 0: a block's original
// bytes and its packed bytes are checked with all 64 bits, each record's own
// bytes with the low 32 bits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

struct XXH3_state_s;  // xxHash's streaming state

namespace vorl {

uint64_t Checksum64(const void* data, size_t size);

// The low 32 bits of Checksum64: the checksum a record carries of its own bytes.
uint32_t RecordChecksum(const void* data, size_t size);

// Checksum64 of bytes that arrive in pieces (a block's original bytes as its
// literal runs and its copies, its packed bytes as copy list and payload):
// the value equals Checksum64 of the pieces joined.
class ChecksumStream {
 public:
  ChecksumStream();
  ~ChecksumStream();
  ChecksumStream(ChecksumStream&&) noexcept;
  ChecksumStream& operator=(ChecksumStream&&) noexcept;

  void Add(const void* data, size_t size);
  uint64_t Value() const;  // of everything added so far; adding may go on
  void Reset();            // back to no bytes

 private:
  struct Free {
    void operator()(XXH3_state_s* s) const;
  };
  std::unique_ptr<XXH3_state_s, Free> State;
};

}  // namespace vorl
