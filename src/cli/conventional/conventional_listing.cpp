#include "cli/conventional/conventional_listing.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/stream_model.h"
#include "filters/branch_filter.h"
#include "frame/random_access.h"
#include "frame/records.h"
#include "run/model_settings.h"

namespace vorl {

namespace {

// A packed file as the listing shows it.
struct Survey {
  bool BlockFormat = false;
  ContainerHeader Single;  // the single stream's header
  std::vector<StreamInfo> Streams;
  std::vector<std::vector<ContainerHeader>> Models;  // the option sets of each stream
  uint64_t Packed = 0, Original = 0, Blocks = 0, Copied = 0, Copies = 0;
};

// Reads the index of a seekable block-format file, or the header of a
// single stream (and counts its bytes). False with the reason.
bool Take(const Input& in, Survey& s, std::string* reason) {
  uint8_t head[ContainerHeaderSize];
  size_t got = std::fread(head, 1, sizeof head, in.File);
  if (got >= sizeof StreamMagic && BeginsWithStreamMagic(head, sizeof StreamMagic)) {
    if (!in.Regular) {
      *reason = "a listing of the block format needs a file it can seek in";
      return false;
    }
    s.BlockFormat = true;
    s.Packed = static_cast<uint64_t>(in.Status.st_size);
    PackedFile file{ReadAtFile, in.File, s.Packed};
    FrameStatus f = ListStreams(file, s.Streams);
    for (const StreamInfo& stream : s.Streams) {
      if (!f.Ok()) break;
      s.Models.emplace_back();
      f = StreamModelOptions(file, stream, s.Models.back());
      s.Original += stream.OriginalLength;
      s.Blocks += stream.Blocks.size();
      for (const BlockInfo& b : stream.Blocks) {
        s.Copied += CopiedBytes(b.Record);
        s.Copies += b.Record.CopyCount;
      }
    }
    if (!f.Ok()) *reason = ReasonOf(f.Message.c_str());
    return f.Ok();
  }
  if (got < sizeof head) {
    *reason = "not a vorl file (shorter than any packed file)";
    return false;
  }
  s.Single = ParseHeader(head);
  if (CheckHeader(s.Single) != HeaderCheck::Accepted) {
    *reason = "not a vorl file";
    return false;
  }
  s.Original = s.Single.OriginalLength;
  if (in.Regular) {
    s.Packed = static_cast<uint64_t>(in.Status.st_size);
    return true;
  }
  uint8_t rest[1 << 16];
  s.Packed = got;
  while ((got = std::fread(rest, 1, sizeof rest, in.File)) != 0) s.Packed += got;
  if (std::ferror(in.File)) *reason = FileNotRead.Message + 1;  // the line is the listing's own
  return !std::ferror(in.File);
}

// A size for people: bytes below 1 KiB, else KiB, MiB or GiB with one decimal.
std::string Human(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = bytes / 1024.0;
  int unit = 0;
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    unit++;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, units[unit]);
  return text;
}

// A size as the options write it: in whole GiB, MiB or KiB where it is one.
std::string OptionSize(uint64_t bytes) {
  static const char* const units[] = {"GiB", "MiB", "KiB"};
  for (int i = 0; i < 3; i++) {
    const uint64_t unit = uint64_t{1} << (30 - 10 * i);
    if (bytes != 0 && bytes % unit == 0) return std::to_string(bytes / unit) + units[i];
  }
  return std::to_string(bytes);
}

// "1 block", "2 blocks".
std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Ratio(uint64_t original, uint64_t packed) {
  if (packed == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(original) / static_cast<double>(packed));
  return text;
}

// The options that give a model these settings.
std::string ModelOptions(const ContainerHeader& h) {
  std::string o = "--order=" + std::to_string(h.MaxOrder1) + " --max-path-order=" + std::to_string(h.MaxOrder2);
  if (h.sMaxOrder1 != 0)
    o += " --sparse=" + std::to_string(h.sMaxOrder1);
  else if (h.NoPathCompression != 0)
    o += " --no-path-compression";
  return o + " --model-memory=" + OptionSize(uint64_t{h.MemLimitMb} << 20);
}

constexpr const char* TableHeading = "Streams  Blocks      Packed    Original   Ratio  Check    Name\n";

void PrintRow(const std::string& streams, const std::string& blocks, uint64_t packed, uint64_t original,
              const char* check, const std::string& name) {
  std::printf("%7s  %6s  %10s  %10s  %6s  %-7s  %s\n", streams.c_str(), blocks.c_str(), Human(packed).c_str(),
              Human(original).c_str(), Ratio(original, packed).c_str(), check, name.c_str());
}

const char* CheckOf(const Survey& s) { return s.BlockFormat ? "XXH3-64" : "none"; }

void PrintDetail(const std::string& name, const Survey& s) {
  std::printf("%s\n", name.c_str());
  if (!s.BlockFormat) {
    std::printf("  Format: single stream, no checksum\n");
    std::printf("  Packed: %" PRIu64 " bytes; original: %" PRIu64 " bytes; ratio %s\n", s.Packed, s.Original,
                Ratio(s.Original, s.Packed).c_str());
    std::printf("  Model: %s\n", ModelOptions(s.Single).c_str());
    return;
  }
  std::printf("  Format: block format, version %u, XXH3-64 checksums\n",
              s.Streams.empty() ? 0u : s.Streams.front().Header.Version);
  std::printf("  %s, %s\n", Count(s.Streams.size(), "stream", "streams").c_str(),
              Count(s.Blocks, "block", "blocks").c_str());
  std::printf("  Packed: %" PRIu64 " bytes; original: %" PRIu64 " bytes; ratio %s\n", s.Packed, s.Original,
              Ratio(s.Original, s.Packed).c_str());
  std::printf("  Copied: %" PRIu64 " bytes in %s; modelled: %" PRIu64 " bytes\n", s.Copied,
              Count(s.Copies, "copy", "copies").c_str(), s.Original - s.Copied);
  for (size_t i = 0; i < s.Streams.size(); i++) {
    const StreamInfo& st = s.Streams[i];
    const StreamHeader& h = st.Header;
    std::printf("  Stream %zu: %s of up to %s, %" PRIu64 " bytes at %" PRIu64 ", packed %" PRIu64 " at %" PRIu64
                ", %s%s\n",
                i, Count(st.Blocks.size(), "block", "blocks").c_str(), OptionSize(h.BlockSize).c_str(),
                st.OriginalLength, st.OriginalOffset, st.PackedSize, st.PackedOffset,
                h.Window != 0 ? ("repeats within " + OptionSize(h.Window)).c_str() : "no repeat stage",
                h.OriginalLength == UnknownLength ? "" : ", length stated");
    const std::vector<ContainerHeader>& models = s.Models[i];
    for (size_t m = 0; m < models.size(); m++) {
      if (models.size() == 1)
        std::printf("    Model: %s\n", ModelOptions(models[m]).c_str());
      else
        std::printf("    Model %zu: %s\n", m, ModelOptions(models[m]).c_str());
    }
    for (const BlockInfo& b : st.Blocks) {
      std::printf("    Block %" PRIu64 ": %" PRIu64 " bytes at %" PRIu64, b.Record.Index, b.Record.OriginalLength,
                  b.Place.OriginalOffset);
      if (b.Record.CopyCount != 0)
        std::printf(", %" PRIu64 " copied in %s", CopiedBytes(b.Record),
                    Count(b.Record.CopyCount, "copy", "copies").c_str());
      std::printf(", packed %" PRIu64 " at %" PRIu64, PackedSize(b.Record), b.PackedOffset);
      if (IsStoredKind(b.Record.Kind))
        std::printf(", stored");
      else if (models.size() > 1)
        std::printf(", model %u", b.Record.OptionSetIndex);
      if (HasVerbatimStretches(b.Record.Kind)) std::printf(", with verbatim stretches");
      if (b.Record.Filter != 0)
        std::printf(", %s filter", BranchFilterName(static_cast<BranchFilter>(b.Record.Filter)));
      std::putchar('\n');
    }
  }
}

// A block's kind in a robot line: what its payload holds.
const char* KindName(uint8_t kind) {
  if (IsStoredKind(kind)) return "stored";
  return HasVerbatimStretches(kind) ? "mixed" : "model";
}

// The model fields of a stream line: those of its first option set, then
// the length its header states and how many option sets it has.
void PrintRobotModel(const std::vector<ContainerHeader>& models, uint64_t stated) {
  if (models.empty()) {
    std::printf("\t-\t-\t-\t-\t-");
  } else {
    const ContainerHeader& m = models.front();
    std::printf("\t%u\t%u\t%d\t%u\t%u", m.MaxOrder1, m.MaxOrder2, m.NoPathCompression == 0 ? 1 : 0, m.sMaxOrder1,
                m.MemLimitMb);
  }
  if (stated == UnknownLength)
    std::printf("\t-");
  else
    std::printf("\t%" PRIu64, stated);
  std::printf("\t%zu\n", models.size());
}

void PrintRobot(const std::string& name, const Survey& s, bool verbose) {
  std::printf("name\t%s\n", name.c_str());
  std::printf("file\t%s\t%zu\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%s\t%s\n", s.BlockFormat ? "block" : "single",
              s.BlockFormat ? s.Streams.size() : size_t{1}, s.Blocks, s.Packed, s.Original,
              Ratio(s.Original, s.Packed).c_str(), CheckOf(s));
  if (!verbose) return;
  if (!s.BlockFormat) {
    std::printf("stream\t0\t0\t0\t%" PRIu64 "\t0\t%" PRIu64 "\t0\t0", s.Packed, s.Original);
    return PrintRobotModel({s.Single}, s.Original);
  }
  for (size_t i = 0; i < s.Streams.size(); i++) {
    const StreamInfo& st = s.Streams[i];
    std::printf("stream\t%zu\t%zu\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%u\t%" PRIu64, i,
                st.Blocks.size(), st.PackedOffset, st.PackedSize, st.OriginalOffset, st.OriginalLength,
                st.Header.BlockSize, st.Header.Window);
    PrintRobotModel(s.Models[i], st.Header.OriginalLength);
  }
  for (size_t i = 0; i < s.Streams.size(); i++)
    for (const BlockInfo& b : s.Streams[i].Blocks)
      std::printf("block\t%zu\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%u\t%" PRIu64
                  "\t%s\t%u\t%s\n",
                  i, b.Record.Index, b.Place.OriginalOffset, b.Record.OriginalLength, b.PackedOffset,
                  PackedSize(b.Record), b.Record.CopyCount, CopiedBytes(b.Record), KindName(b.Record.Kind),
                  b.Record.OptionSetIndex, BranchFilterName(static_cast<BranchFilter>(b.Record.Filter)));
}

}  // namespace

void ListInput(ConventionalSession& r, const Input& in) {
  Survey s;
  std::string reason;
  if (!Take(in, s, &reason)) return Complain(r, in.Name, reason);
  const ConventionalOptions& o = r.Options;
  ListTotals& t = r.Listed;
  const uint64_t streams = s.BlockFormat ? s.Streams.size() : 1;
  if (o.Robot) {
    PrintRobot(in.Name, s, o.Verbose);
  } else if (o.Verbose) {
    if (t.Files != 0) std::putchar('\n');
    PrintDetail(in.Name, s);
  } else {
    if (t.Files == 0) std::fputs(TableHeading, stdout);
    PrintRow(std::to_string(streams), s.BlockFormat ? std::to_string(s.Blocks) : "-", s.Packed, s.Original, CheckOf(s),
             in.Name);
  }
  std::fflush(stdout);
  t.Files++;
  t.Streams += streams;
  t.Blocks += s.Blocks;
  t.Packed += s.Packed;
  t.Original += s.Original;
}

void FinishListing(ConventionalSession& r) {
  const ListTotals& t = r.Listed;
  if (r.Options.Robot) {
    std::printf("totals\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%s\n", t.Files, t.Streams,
                t.Blocks, t.Packed, t.Original, Ratio(t.Original, t.Packed).c_str());
  } else if (t.Files > 1) {
    if (r.Options.Verbose) std::printf("\nTotals:\n%s", TableHeading);
    std::printf("-------------------------------------------------------------------\n");
    PrintRow(std::to_string(t.Streams), std::to_string(t.Blocks), t.Packed, t.Original, "",
             std::to_string(t.Files) + " files");
  }
  std::fflush(stdout);
}

}  // namespace vorl
