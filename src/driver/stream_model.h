// The model options of a block-format stream, for the listings: those its
// version 2 header states (its first option set), or for version 1, which
// states none, those of its first model block's payload header (every block
// of such a stream has the stream's).
#pragma once
#include <optional>

#include "common/container_header.h"
#include "frame/random_access.h"

// The model options of stream `s` of file `f`; none for a version 1 stream
// without a model block. A failed read gives a read failure at the header's
// offset.
FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::optional<ContainerHeader>& model);
