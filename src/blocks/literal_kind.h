// Which literal bytes look random: compressed or encrypted data, on which the
// model spends about 3 % more than the bytes themselves, against the rest,
// which it predicts. The block builder cuts blocks where one kind gives way
// to the other, so that a random stretch is a block of its own, which is then
// stored, and the structured bytes between such stretches (a tar's headers
// between compressed files) are modelled rather than stored with them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorl {

// Literal bytes are judged in chunks of this many.
constexpr size_t KindChunk = 512;

// Whether a chunk of KindChunk bytes holds at least RandomDistinct byte
// values. Random bytes hold 221 on average, with a spread of 4.5; text holds
// fewer than 100, machine code and pixels fewer than 150, and a chunk that
// is half random and half a tar header about 180.
constexpr unsigned RandomDistinct = 200;
bool LooksRandom(const uint8_t* chunk);

}  // namespace vorl
