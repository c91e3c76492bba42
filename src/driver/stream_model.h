// The model options of a block-format stream, for the listings. Each block's
// payload is a single-stream packed file whose header states the options of
// its model, and every block of a stream has those of the stream, so the
// first block's header tells them.
#pragma once
#include <optional>

#include "common/container_header.h"
#include "frame/random_access.h"

// The model options of stream `s` of file `f`; none for a stream without
// blocks. A failed read gives a read failure at the header's offset.
FrameStatus StreamModelOptions(const PackedFile& f, const StreamInfo& s, std::optional<ContainerHeader>& model);
