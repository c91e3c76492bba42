#include "frame/frame_status.h"

#include "common/status.h"

namespace vorl {

namespace {

// Parts without a case of their own are called a record.
const char* PartName(FramePart part) {
  switch (part) {
    case FramePart::StreamHeader:
      return "stream header";
    case FramePart::EndRecord:
      return "end record";
    case FramePart::Footer:
      return "footer";
    default:
      return "record";
  }
}

// Adds the leading newline and the final period, so callers pass text without either.
FrameStatus WrongData(FramePart part, std::string text) {
  FrameStatus s;
  s.Status = WrongDataStatus;
  s.Message = "\nWrong data: " + text + ".";
  s.Part = part;
  return s;
}

// The first stream goes unnamed, so files with a single stream get the shorter message.
std::string BlockName(const BlockPlace& place) {
  std::string name = place.Stream == 0 ? "" : "stream " + std::to_string(place.Stream) + ", ";
  return name + "block " + std::to_string(place.Index) + " at original offset " + std::to_string(place.OriginalOffset);
}

}  // namespace

FrameStatus BlockFault(const BlockPlace& place, const std::string& what) {
  FrameStatus s = WrongData(FramePart::Block, BlockName(place) + ": " + what);
  s.Stream = place.Stream;
  s.Block = place.Index;
  return s;
}

// Stream and Block stay 0 here; a caller that knows them fills them in.
FrameStatus PartFault(FramePart part, uint64_t packedOffset, const std::string& what) {
  return WrongData(part,
                   std::string(PartName(part)) + " at packed offset " + std::to_string(packedOffset) + ": " + what);
}

FrameStatus RecordTruncated(const BlockPlace& next, uint64_t packedOffset) {
  FrameStatus s =
      WrongData(FramePart::Record, "packed file is truncated at packed offset " + std::to_string(packedOffset) +
                                       ", after " + std::to_string(next.Index) + " blocks of its stream");
  // Indices start at 0, so the index of the missing block is also the number of blocks before it:
  // index 3 reads as "after 3 blocks".
  s.Stream = next.Stream;
  s.Block = next.Index;
  return s;
}

FrameStatus AfterStreamFault(uint64_t packedOffset) {
  return WrongData(FramePart::AfterStream, "bytes at packed offset " + std::to_string(packedOffset) +
                                               ", after the end of a stream, do not begin another stream");
}

FrameStatus ReadFailed(uint64_t packedOffset) {
  FrameStatus s;
  s.Status = ReadFailedStatus;
  s.Message = "\nPacked file could not be read at packed offset " + std::to_string(packedOffset) + ".";
  return s;
}

FrameStatus MemoryRefusedFault() {
  FrameStatus s;
  s.Status = StatusMemoryRefused;
  s.Message = RefusedMemory.Message;
  return s;
}

}  // namespace vorl
