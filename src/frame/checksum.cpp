#include "frame/checksum.h"

#include <xxhash.h>

#include <new>

namespace vorl {

uint64_t Checksum64(const void* data, size_t size) { return XXH3_64bits(data, size); }

uint32_t RecordChecksum(const void* data, size_t size) { return static_cast<uint32_t>(Checksum64(data, size)); }

void ChecksumStream::Free::operator()(XXH3_state_s* s) const { XXH3_freeState(s); }

ChecksumStream::ChecksumStream() : State(XXH3_createState()) {
  // The state is a few hundred bytes of the heap; failing to get them is
  // treated as any other failed allocation.
  if (State == nullptr) throw std::bad_alloc();
  Reset();
}

ChecksumStream::~ChecksumStream() = default;
ChecksumStream::ChecksumStream(ChecksumStream&&) noexcept = default;
ChecksumStream& ChecksumStream::operator=(ChecksumStream&&) noexcept = default;

void ChecksumStream::Add(const void* data, size_t size) { XXH3_64bits_update(State.get(), data, size); }

uint64_t ChecksumStream::Value() const { return XXH3_64bits_digest(State.get()); }

void ChecksumStream::Reset() { XXH3_64bits_reset(State.get()); }

}  // namespace vorl
