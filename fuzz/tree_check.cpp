// Encodes made-up inputs with the real model, built with its assertions on,
// and checks what the coder relies on but never tests. The set of active
// contexts is checked where the model reads it, by the assertions of the
// update and the estimator:
//   - the set is ordered: strictly falling orders, the root last at order 0,
//     at most MaxOrder2 + 1 slots, the compressed slots before the ordinary ones;
//   - an ordinary slot lies at an order of at most MaxOrder1, and there are at
//     most MaxOrder1 + 1 of them (the estimator has that many rows);
//   - the character a slot on a compressed path predicts is already known:
//     Text + PathPos <= Cur - 1 when Cur is the byte about to be coded. A later
//     position is a byte the decoder has not made yet, so the two sides would
//     part there.
// Here, after every update of the suffix tree, a slot on a compressed path
// must stand inside the path (PathPos <= Last), and at the end the tree's
// counters must agree with the tree. The first violation, or the failed
// assertion, is reported with the options and the input, which is written to
// a file so that the tool itself can be run on it.
//
//   tree_check [--count N] [--seed S] [--out DIR] [--fill]   random inputs
//                                   (--fill: all under a memory limit they reach;
//                                    --near-limit: all nearly as long as /m23 allows)
//   tree_check --file PATH /o# /do# [/npc] [/so#] [/m#]   one input
//   tree_check --all N K [--part I/P] /o# /do# ...   every input of N letters
//                                                   from an alphabet of K
// With --unknown-only a slot past its path's end is let go on (the assertions
// still stop it once it predicts a byte not yet known). With --as-decoder the
// settings are taken as a packed file's header gives them, without the
// encoder's normalisation (the decoder accepts MaxOrder2 above MaxOrder1
// without path compression, and MaxOrder1 0 with a deeper MaxOrder2), so that
// the bytes a damaged file decodes to can be checked under the very settings
// they were decoded with.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coder/interpolation_table.h"
#include "coder/model.h"
#include "coder/symbol_coding.h"
#include "context/suffix_tree_update.h"

using namespace vorl;

namespace {

struct Options {
  uint32_t MaxOrder1 = 32, MaxOrder2 = 256, sMaxOrder1 = 0, MemLimitMb = 2047;
  bool NoPathCompression = false;
  std::string Text() const {
    std::string s = "/o" + std::to_string(MaxOrder1) + " /do" + std::to_string(MaxOrder2);
    if (NoPathCompression) s += " /npc";
    if (sMaxOrder1 != 0) s += " /so" + std::to_string(sMaxOrder1);
    if (MemLimitMb != 2047) s += " /m" + std::to_string(MemLimitMb);
    return s;
  }
};

bool AsDecoder = false;
uint32_t FullRuns = 0;     // runs that reached the memory limit
bool AlwaysFill = false;   // every random case under a memory limit it reaches
bool NearLimit = false;    // every random case nearly as long as a limit of 23 MiB allows
bool UnknownOnly = false;  // report a slot past its path's end only once it reads an unknown byte

// The case under way, for a failed assertion to report: the library prints
// the assertion itself, then the process aborts.
struct UnderWay {
  const std::vector<uint8_t>* Data = nullptr;
  char KeepAs[512] = "";  // where its input is written, or empty
  char Description[768] = "";
};
UnderWay Current;

void ReportAbort(int) {
  // Only calls that are safe in a signal handler: the process is ending.
  if (Current.Data != nullptr && Current.KeepAs[0] != '\0') {
    int fd = open(Current.KeepAs, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (write(fd, Current.Data->data(), Current.Data->size()) < 0) {
      }
      close(fd);
    }
  }
  if (write(2, Current.Description, std::strlen(Current.Description)) < 0) {
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// Describes the case that Check is about to run, for ReportAbort.
void Describe(const std::vector<uint8_t>& data, const std::string& keepAs, const std::string& what) {
  Current.Data = &data;
  std::snprintf(Current.KeepAs, sizeof Current.KeepAs, "%s", keepAs.c_str());
  std::snprintf(Current.Description, sizeof Current.Description, "%s: an assertion of the model failed\n",
                what.c_str());
}

// The tool's normalisation of the settings, as the encoder applies it.
Options Normalised(Options o) {
  if (AsDecoder) return o;
  if (o.sMaxOrder1 != 0) o.NoPathCompression = true;
  if (o.MaxOrder1 == 0) o.MaxOrder2 = 0;
  if (o.NoPathCompression || o.MaxOrder2 < o.MaxOrder1) o.MaxOrder2 = o.MaxOrder1;
  return o;
}

// A slot past its path's end: a state that a full memory allows
// (findings/README.md), reported unless --unknown-only.
std::string Violation(const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d) {
  const ActiveContextSet& s = t.Set;
  for (uint32_t i = 0; i < s.SlotCount; i++) {
    const ContextNode* n = NodeAt(a, s.Slots[i].Node);
    if (n->K != PathCompressedK) break;
    const PathRecord* p = PathAt(a, n->List);
    const uint32_t pos = s.Slots[i].PathPos;
    if (pos > p->Last && !UnknownOnly) {
      char why[256];
      std::snprintf(why, sizeof why, "slot %u (order %u) at path position %u beyond Last %u (Text %u, Cur %u)", i,
                    SlotOrder(t, i), pos, p->Last, p->Text, d.Cur);
      return why;
    }
  }
  return "";
}

// The tree's counters against the tree itself, walked from the root: nodes,
// compressed nodes, those whose path holds one character, entries, and
// without path compression the nodes with at most one entry. Run once at the
// end of an input: the counters are only printed, so a wrong one shows
// nowhere else.
std::string CounterViolation(const SuffixTree& t, const BlockAllocator& a) {
  uint64_t nodes = 0, compressed = 0, ineffective = 0, entries = 0, deterministic = 0;
  std::vector<Ref> stack{t.Root};
  while (!stack.empty()) {
    const ContextNode* n = NodeAt(a, stack.back());
    stack.pop_back();
    nodes++;
    if (n->K == PathCompressedK) {
      const PathRecord* p = PathAt(a, n->List);
      compressed++;
      if (p->Last == 0) ineffective++;
      const Ref next = p->Next;  // a packed field: copied, not bound to a reference
      if (next != NoNode) stack.push_back(next);
      continue;
    }
    if (n->K <= 1) deterministic++;
    SymbolList list = ListOf(a, n);
    entries += list.K;
    for (uint32_t j = 0; j < list.K; j++)
      if (!IsLeaf(list.Child(j))) stack.push_back(list.Child(j));
  }
  char why[256];
  auto differs = [&](const char* name, uint64_t counted, uint32_t kept) {
    std::snprintf(why, sizeof why, "%s is %u, the tree holds %llu", name, kept,
                  static_cast<unsigned long long>(counted));
    return counted != kept;
  };
  if (differs("NodeCount", nodes, t.NodeCount) || differs("CompressedCount", compressed, t.CompressedCount) ||
      differs("IneffectiveCount", ineffective, t.IneffectiveCount) || differs("EntryCount", entries, t.EntryCount) ||
      (!t.PathCompression && differs("DeterministicCount", deterministic, t.DeterministicCount)))
    return why;
  return "";
}

// Encodes `data` to /dev/null the way the coding loop does, checking the set
// after each update and the tree's counters at the end. Returns the first
// violation, or empty.
std::string Check(const std::vector<uint8_t>& data, const Options& given, uint32_t* where) {
  Options o = Normalised(given);
  auto alloc = std::make_unique<BlockAllocator>();
  auto tables = std::make_unique<TableFamilies>();
  InitTableFamilies(*tables);
  DataBuffer d;
  auto m = std::make_unique<Model>(*alloc, d, *tables);
  StartAllocator(*alloc, o.MemLimitMb << 20);
  StartModel(*m, o.MaxOrder1, o.MaxOrder2, o.sMaxOrder1, !o.NoPathCompression);
  d.Length = static_cast<uint32_t>(data.size());
  d.Start = static_cast<uint8_t*>(NewMAllocBlock(*alloc, d.Length));
  if (!data.empty()) std::memcpy(d.Start, data.data(), data.size());
  d.Cur = 0;
  if (UpdateMemoryFull(*alloc) || d.Length < 2) return "";
  ByteCoder bc;
  CallbackSinkState nowhere{[](void*, const void*, size_t n) { return static_cast<ptrdiff_t>(n); }, nullptr};
  uint8_t buffer[4096];
  CallbackSink(bc.Encoder.Sink, nowhere, buffer, sizeof buffer);
  StartEncoder(bc.Encoder);
  m->BytesDone = 1;
  std::string bad;
  const bool sparse = o.sMaxOrder1 != 0;
  do {
    if (sparse) UpdateSparseContexts(m->Sparse, m->Tree, *alloc, d, m->Est.Outcome.CodedOrder != NotCoded);
    UpdateSuffixTree(m->Tree, *alloc, d, m->Est.Outcome);
    d.Cur++;
    bad = Violation(m->Tree, *alloc, d);
    if (!bad.empty()) {
      *where = d.Cur;
      break;
    }
    CodeNextByte(*m, bc);
    ResetHighOrderVotes(m->Est);
    m->BytesDone++;
  } while (m->BytesDone < d.Length);
  if (alloc->MemoryFull) FullRuns++;
  if (bad.empty()) {
    bad = CounterViolation(m->Tree, *alloc);
    if (!bad.empty()) *where = d.Cur;
  }
  return bad;
}

// Inputs that make contexts recur at overlapping places: runs, periods that
// break, repeats with small changes, over alphabets of one to four letters.
// With `filling`, long enough for a small memory limit to be reached.
std::vector<uint8_t> MakeInput(std::mt19937& rng, bool filling);

// Under a limit of 23 MiB the data buffer itself counts: an input of nearly
// 300 KB leaves room for a few thousand bytes of tree only, so the limit is
// reached early, at a place that varies with the length, and the rest of the
// input is coded with a tree that no longer grows. Made of the short inputs
// below, one after another.
std::vector<uint8_t> MakeNearLimitInput(std::mt19937& rng) {
  uint32_t n = 200000 + static_cast<uint32_t>(rng() % 100000);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    std::vector<uint8_t> piece = MakeInput(rng, false);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(n);
  return out;
}

std::vector<uint8_t> MakeInput(std::mt19937& rng, bool filling) {
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  static const uint32_t lengths[] = {8, 20, 50, 120, 300, 800, 2500, 12000};
  uint32_t n = filling ? 20000 + below(40000) : lengths[below(8)];
  std::vector<uint8_t> out;
  switch (below(4)) {
    case 0: {
      uint32_t k = 1 + below(4);
      while (out.size() < n) out.push_back(static_cast<uint8_t>('a' + below(k)));
      break;
    }
    case 1: {
      std::vector<uint8_t> period;
      for (uint32_t i = 0, len = 1 + below(6); i < len; i++) period.push_back(static_cast<uint8_t>('a' + below(3)));
      while (out.size() < n) {
        for (uint32_t r = 0, times = 1 + below(12); r < times; r++) out.insert(out.end(), period.begin(), period.end());
        if (below(2)) out.push_back(static_cast<uint8_t>('a' + below(4)));
        if (below(4) == 0) period[below(static_cast<uint32_t>(period.size()))] = static_cast<uint8_t>('a' + below(3));
      }
      break;
    }
    case 2: {
      while (out.size() < n) {
        out.insert(out.end(), 1 + below(40), static_cast<uint8_t>('a' + below(2)));
        for (uint32_t i = 0, len = below(3); i < len; i++) out.push_back(static_cast<uint8_t>('a' + below(3)));
      }
      break;
    }
    default: {
      std::vector<uint8_t> block;
      for (uint32_t i = 0, len = 2 + below(30); i < len; i++) block.push_back(static_cast<uint8_t>('a' + below(3)));
      while (out.size() < n) {
        out.insert(out.end(), block.begin(), block.end());
        if (below(2)) block[below(static_cast<uint32_t>(block.size()))] = static_cast<uint8_t>('a' + below(3));
      }
      break;
    }
  }
  out.resize(n);
  return out;
}

Options MakeOptions(std::mt19937& rng) {
  static const uint32_t orders[] = {0, 1, 1, 2, 2, 3, 4, 6, 8, 16, 32};
  static const uint32_t deep[] = {0, 4, 8, 16, 64, 256, 1000};
  Options o;
  o.MaxOrder1 = orders[rng() % 11];
  o.MaxOrder2 = o.MaxOrder1 + deep[rng() % 7];
  o.NoPathCompression = rng() % 5 == 0;
  if (rng() % 6 == 0) o.sMaxOrder1 = 2 + rng() % 31;
  if (AlwaysFill || rng() % 8 == 0) o.MemLimitMb = 23 + rng() % 2;
  return o;
}

bool ParseOption(const char* a, Options& o) {
  if (std::strcmp(a, "/npc") == 0) return o.NoPathCompression = true;
  if (std::strncmp(a, "/do", 3) == 0) return o.MaxOrder2 = std::strtoul(a + 3, nullptr, 10), true;
  if (std::strncmp(a, "/so", 3) == 0) return o.sMaxOrder1 = std::strtoul(a + 3, nullptr, 10), true;
  if (std::strncmp(a, "/o", 2) == 0) return o.MaxOrder1 = std::strtoul(a + 2, nullptr, 10), true;
  if (std::strncmp(a, "/m", 2) == 0) return o.MemLimitMb = std::strtoul(a + 2, nullptr, 10), true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef NDEBUG
  std::fprintf(stderr, "tree_check relies on the model's assertions: build it without -DNDEBUG (fuzz/README.md)\n");
  return 2;
#endif
  std::signal(SIGABRT, ReportAbort);
  uint32_t count = 1000, seed = 1;
  std::string out = ".", file;
  Options fixed;
  uint32_t allLength = 0, alphabet = 0, part = 0, parts = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
      count = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
      seed = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      out = argv[++i];
    else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
      file = argv[++i];
    else if (std::strcmp(argv[i], "--as-decoder") == 0)
      AsDecoder = true;
    else if (std::strcmp(argv[i], "--unknown-only") == 0)
      UnknownOnly = true;
    else if (std::strcmp(argv[i], "--fill") == 0)
      AlwaysFill = true;
    else if (std::strcmp(argv[i], "--near-limit") == 0)
      NearLimit = true;
    else if (std::strcmp(argv[i], "--all") == 0 && i + 2 < argc) {
      allLength = std::strtoul(argv[++i], nullptr, 10);
      alphabet = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--part") == 0 && i + 1 < argc)
      std::sscanf(argv[++i], "%u/%u", &part, &parts);
    else if (!ParseOption(argv[i], fixed)) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!file.empty()) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return 2;
    std::vector<uint8_t> data;
    for (int c; (c = std::getc(f)) != EOF;) data.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    uint32_t where = 0;
    Describe(data, "", file + " with " + Normalised(fixed).Text());
    std::string bad = Check(data, fixed, &where);
    if (bad.empty()) return std::printf("no violation\n"), 0;
    std::printf("%s: at Cur %u with %s: %s\n", file.c_str(), where, Normalised(fixed).Text().c_str(), bad.c_str());
    return 1;
  }
  if (allLength != 0) {
    // Every string of allLength letters, counted in base `alphabet`; part I
    // of P takes every P-th one.
    uint64_t total = 1;
    for (uint32_t i = 0; i < allLength; i++) total *= alphabet;
    uint64_t failures = 0, checked = 0;
    std::vector<uint8_t> data(allLength);
    for (uint64_t x = part; x < total; x += parts) {
      uint64_t v = x;
      for (uint32_t i = 0; i < allLength; i++, v /= alphabet) data[i] = static_cast<uint8_t>('a' + v % alphabet);
      uint32_t where = 0;
      Describe(data, "", std::string(data.begin(), data.end()) + " with " + Normalised(fixed).Text());
      std::string bad = Check(data, fixed, &where);
      checked++;
      if (bad.empty()) continue;
      if (failures++ < 5)
        std::printf("%.*s at Cur %u with %s: %s\n", static_cast<int>(allLength), reinterpret_cast<char*>(data.data()),
                    where, Normalised(fixed).Text().c_str(), bad.c_str());
    }
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(checked - failures),
                static_cast<unsigned long long>(failures));
    return failures != 0 ? 1 : 0;
  }
  std::mt19937 rng(seed);
  uint32_t failures = 0;
  for (uint32_t c = 0; c < count; c++) {
    Options o = MakeOptions(rng);
    if (NearLimit) o.MemLimitMb = 23;
    std::vector<uint8_t> data = NearLimit ? MakeNearLimitInput(rng) : MakeInput(rng, o.MemLimitMb < 30);
    uint32_t where = 0;
    const std::string name = out + "/tree-" + std::to_string(seed) + "-" + std::to_string(c);
    Describe(data, name,
             "case " + std::to_string(c) + " (" + std::to_string(data.size()) + " bytes, kept as " + name + ") with " +
                 Normalised(o).Text());
    std::string bad = Check(data, o, &where);
    if (bad.empty()) continue;
    failures++;
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    std::printf("case %u (%zu bytes, kept as %s) at Cur %u with %s: %s\n", c, data.size(), name.c_str(), where,
                Normalised(o).Text().c_str(), bad.c_str());
    std::fflush(stdout);
  }
  std::printf("(%u runs reached the memory limit)\n%u passed, %u failed\n", FullRuns, count - failures, failures);
  return failures != 0 ? 1 : 0;
}
