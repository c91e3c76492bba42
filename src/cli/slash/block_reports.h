// What a block-format session prints: its progress line, its report or terse
// line, and the listing of a packed file of either format. The figures of a
// block-format report are totals over the blocks; its memory is the peak over
// the blocks in flight at once.
#pragma once
#include <cstdint>
#include <vector>

#include "blocks/block_options.h"
#include "blocks/block_report.h"
#include "cli/slash/slash_session.h"
#include "common/container_header.h"
#include "frame/random_access.h"

namespace vorl {

void PrintBlockProgress(SlashSession& r, uint64_t bytesDone);
void PrintBlockEncodeStats(SlashSession& r, const BlockOptions& o, const BlockTotals& t);
void PrintBlockDecodeStats(SlashSession& r, const BlockTotals& t);

void PrintSingleStreamListing(SlashSession& r, const ContainerHeader& h, uint64_t packedSize);
// `model` is the first block's payload header, or null for a file without blocks.
void PrintBlockListing(SlashSession& r, const std::vector<StreamInfo>& streams, uint64_t packedSize,
                       const ContainerHeader* model);

}  // namespace vorl
