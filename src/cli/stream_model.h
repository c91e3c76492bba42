// The model options of a block-format stream, for the listings: the option
// sets its version 2 header states, or for version 1, which states none,
// those of its first model block's payload header (every block of such a
// stream has the stream's).
#pragma once
#include <vector>

#include "common/container_header.h"
#include "frame/random_access.h"

namespace vorl {

// The model options of stream `s` of file `f`, one for each of its option
// sets; none for a version 1 stream without a model block. A failed read
// gives a read failure at the header's offset.
FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::vector<ContainerHeader>& models);

}  // namespace vorl
