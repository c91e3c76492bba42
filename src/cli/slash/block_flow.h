// The "/" command line's sessions of the block format, and the integrity test and the
// listing of packed files of either format.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cli/slash/echo.h"
#include "cli/slash/slash_session.h"
#include "common/byte_io.h"

namespace vorl {

// The block size of the settings in bytes.
uint32_t SlashBlockSize(const SlashSettings& s);

// Encoding with the settings normalised and echoed up to the memory limit.
int EncodeBlockFormat(SlashSession& r, const Echo& echo);

// Decoding a packed file whose first `prefixSize` bytes (in `prefix`) are
// the block format's magic; the rest comes from `packed`.
int DecodeBlockFormat(SlashSession& r, const Echo& echo, const uint8_t* prefix, size_t prefixSize, ByteSource& packed);

// Decodes the input, of either format, writing nothing, and says what it found.
int TestPacked(SlashSession& r);

// Prints what the input, a packed file of either format, holds, decoding nothing.
int ListPacked(SlashSession& r);

}  // namespace vorl
