// Suffix tree and active contexts on tiny inputs: the fresh tree, the
// abracadabra example with path compression (paths cut beyond MaxOrder1,
// cut at MaxOrder1 with a new node behind), runs of one byte with and
// without path compression, the memory-full mode, the tree counters, the
// choice of the credited context, and the tree dump.
#include "context/suffix_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alloc/block_allocator.h"
#include "allocator_support.h"
#include "context/suffix_tree_dump.h"
#include "context/suffix_tree_update.h"
#include "test_support.h"

using namespace vorl;

namespace {

using vorltest::StartedAllocator;

// The records are packed and lie at any offset: tests read their fields by value.
struct NodeView {
  uint32_t K, T, O, SparseLink, List;
};
struct PathView {
  uint32_t Last, O2, Text, Next;
};

struct Entry {
  uint8_t Symbol;
  uint32_t Count;
  bool IsLeaf;
  uint32_t Target;  // leaf position, or node reference
  bool operator==(const Entry& o) const {
    return Symbol == o.Symbol && Count == o.Count && IsLeaf == o.IsLeaf && Target == o.Target;
  }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{'" << e.Symbol << "' " << e.Count << (e.IsLeaf ? " leaf " : " node ") << e.Target << "}";
}

Entry LeafEntry(uint8_t symbol, uint32_t count, uint32_t position) { return Entry{symbol, count, true, position}; }

// A tree over our own bytes, updated as the coding loop does: the byte at
// Cur is recorded, then Cur moves on. Nobody is credited unless asked.
struct TreeRun {
  std::unique_ptr<BlockAllocator> A;
  std::string Bytes;
  DataBuffer D;
  SuffixTree T;

  TreeRun(std::string bytes, uint32_t maxOrder1, uint32_t maxOrder2, bool pathCompression)
      : A(StartedAllocator()), Bytes(std::move(bytes)) {
    D = DataBuffer{reinterpret_cast<uint8_t*>(Bytes.data()), 0, static_cast<uint32_t>(Bytes.size())};
    InitSuffixTree(T, *A, maxOrder1, maxOrder2, pathCompression);
  }

  void Update(const CodingOutcome& outcome = CodingOutcome{}) {
    UpdateSuffixTree(T, *A, D, outcome);
    D.Cur++;
  }
  void UpdateAll() {
    while (D.Cur < D.Length) Update();
  }

  NodeView Node(Ref r) const {
    const ContextNode* n = NodeAt(*A, r);
    return NodeView{n->K, n->T, n->O, n->SparseLink, n->List};
  }
  PathView Path(Ref r) const {
    const PathRecord* p = PathAt(*A, Node(r).List);
    return PathView{p->Last, p->O2, p->Text, p->Next};
  }
  std::vector<Entry> Entries(Ref r) const {
    std::vector<Entry> out;
    const ContextNode* n = NodeAt(*A, r);
    EXPECT_NE(Node(r).K, PathCompressedK);
    SymbolList list = ListOf(*A, n);
    for (uint32_t j = 0; j < list.K; j++) {
      uint32_t child = list.Child(j);
      out.push_back(Entry{list.Symbol(j), list.Count(j), IsLeaf(child), IsLeaf(child) ? LeafPosition(child) : child});
    }
    return out;
  }
  // The node below `r` for `symbol` (which must not be a leaf).
  Ref Child(Ref r, uint8_t symbol) const {
    SymbolList list = ListOf(*A, NodeAt(*A, r));
    uint32_t j = list.Find(symbol);
    EXPECT_LT(j, list.K);
    EXPECT_FALSE(IsLeaf(list.Child(j)));
    return list.Child(j);
  }
  std::string PathText(Ref r) const {
    PathView p = Path(r);
    return Bytes.substr(p.Text, p.Last + 1u);
  }
};

std::string Dump(const TreeRun& run) {
  FILE* f = std::tmpfile();
  PrintSuffixTree(f, run.T, *run.A, run.D);
  std::fflush(f);
  long size = std::ftell(f);
  std::rewind(f);
  std::string text(static_cast<size_t>(size), '\0');
  text.resize(std::fread(&text[0], 1, text.size(), f));
  std::fclose(f);
  return text;
}

TEST(SuffixTree, FreshTreeIsTheRootAlone) {
  for (bool pc : {true, false}) {
    SCOPED_TRACE(pc ? "path compression" : "no path compression");
    TreeRun run("", 5, pc ? 9 : 5, pc);
    const SuffixTree& t = run.T;
    EXPECT_EQ(t.Set.SlotCount, 1u);
    EXPECT_EQ(t.Set.Slots[0].Node, t.Root);
    EXPECT_EQ(t.Root, 0u);  // the first block of the first SuperBlock
    NodeView root = run.Node(t.Root);
    EXPECT_EQ(root.K, 0u);
    EXPECT_EQ(root.T, 0u);
    EXPECT_EQ(root.O, 0u);
    EXPECT_EQ(root.SparseLink, NoNode);
    EXPECT_EQ(t.NodeCount, 1u);
    EXPECT_EQ(t.DeterministicCount, 1u);
    EXPECT_EQ(t.EntryCount, 0u);
    EXPECT_EQ(t.CompressedCount, 0u);
    EXPECT_EQ(t.IneffectiveCount, 0u);
    EXPECT_EQ(t.ActualMO, 0u);
    // A node of 18 bytes and an empty list of request size 0 (a 9-byte block);
    // slot arrays of MaxOrder2 + 1 elements: five of them with path compression.
    EXPECT_EQ(run.A->BytesLeft, 65536u - 18 - 9);
    uint32_t arrays = pc ? 5 : 1;
    EXPECT_EQ(run.A->MAllocBlockCount, arrays);
    EXPECT_EQ(run.A->BytesObtained, 65536u + arrays * (4 * ((pc ? 9 : 5) + 1) + 8));
    EXPECT_EQ(t.Set.Slots[0].Order, 0u);
  }
}

TEST(SuffixTree, AbracadabraWithPathCompression) {
  TreeRun run("abracadabra ", 3, 8, true);
  for (int i = 0; i < 11; i++) run.Update();
  const SuffixTree& t = run.T;
  const Ref root = t.Root;
  const Ref a = run.Child(root, 'a'), b = run.Child(root, 'b'), r = run.Child(root, 'r');
  const Ref ab = run.Child(a, 'b');

  // Before the space: ab at path position 2 (order 4, beyond MaxOrder1),
  // b at position 2 (order 3), r at position 1 = Last (order 2), a, the root.
  ASSERT_EQ(t.Set.SlotCount, 5u);
  const Ref nodes[] = {ab, b, r, a, root};
  const uint32_t orders[] = {4, 3, 2, 1, 0};
  const uint32_t positions[] = {2, 2, 1, 0, 0};
  for (uint32_t i = 0; i < 5; i++) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(t.Set.Slots[i].Node, nodes[i]);
    EXPECT_EQ(t.Set.Slots[i].Order, orders[i]);
    if (i < 3) {
      EXPECT_EQ(t.Set.Slots[i].PathPos, positions[i]);
    }
  }
  EXPECT_EQ(run.PathText(ab), "rac");
  EXPECT_EQ(run.PathText(b), "rac");
  EXPECT_EQ(run.PathText(r), "ac");

  run.Update();  // the space
  EXPECT_EQ(t.Set.SlotCount, 1u);
  EXPECT_EQ(t.Set.Slots[0].Node, root);
  EXPECT_EQ(t.ActualMO, 4u);

  // Root and a gain the space in front.
  EXPECT_EQ(run.Node(root).T, 12u);
  std::vector<Entry> rootEntries = run.Entries(root);
  ASSERT_EQ(rootEntries.size(), 6u);
  EXPECT_EQ(rootEntries[0], LeafEntry(' ', 1, 11));
  EXPECT_EQ(rootEntries[1], (Entry{'a', 5, false, a}));
  EXPECT_EQ(rootEntries[2], (Entry{'r', 2, false, r}));
  EXPECT_EQ(rootEntries[3], (Entry{'b', 2, false, b}));
  EXPECT_EQ(rootEntries[4], LeafEntry('d', 1, 6));
  EXPECT_EQ(rootEntries[5], LeafEntry('c', 1, 4));
  EXPECT_EQ(run.Node(a).T, 5u);
  EXPECT_EQ(run.Entries(a), (std::vector<Entry>{LeafEntry(' ', 1, 11), Entry{'b', 2, false, ab}, LeafEntry('d', 1, 6),
                                                LeafEntry('c', 1, 4)}));

  // ab was beyond MaxOrder1: cut to ra, pointing at its latest occurrence, no Next.
  ASSERT_EQ(run.Node(ab).K, PathCompressedK);
  EXPECT_EQ(run.Node(ab).T, 2u);
  EXPECT_EQ(run.Path(ab).Text, 9u);
  EXPECT_EQ(run.Path(ab).Last, 1u);
  EXPECT_EQ(run.Path(ab).Next, NoNode);

  // b was at MaxOrder1: its path is ra, followed by a new node for bra.
  ASSERT_EQ(run.Node(b).K, PathCompressedK);
  EXPECT_EQ(run.PathText(b), "ra");
  const Ref bra = run.Path(b).Next;
  ASSERT_NE(bra, NoNode);
  EXPECT_EQ(run.Node(bra).T, 2u);
  EXPECT_EQ(run.Node(bra).O, 0u);
  EXPECT_EQ(run.Entries(bra), (std::vector<Entry>{LeafEntry(' ', 1, 11), LeafEntry('c', 1, 4)}));

  // r's path ended at the mismatch: it becomes a, followed by a node for ra.
  ASSERT_EQ(run.Node(r).K, PathCompressedK);
  EXPECT_EQ(run.PathText(r), "a");
  const Ref ra = run.Path(r).Next;
  ASSERT_NE(ra, NoNode);
  EXPECT_EQ(run.Node(ra).T, 2u);
  EXPECT_EQ(run.Entries(ra), (std::vector<Entry>{LeafEntry(' ', 1, 11), LeafEntry('c', 1, 4)}));

  EXPECT_EQ(t.NodeCount, 7u);
  EXPECT_EQ(t.EntryCount, 14u);
  EXPECT_EQ(t.CompressedCount, 3u);
  EXPECT_EQ(t.IneffectiveCount, 1u);  // r's one-character path
  EXPECT_EQ(t.DeterministicCount, 4u);
  // The suffix tree's memory as the statistics give it.
  EXPECT_EQ((t.EntryCount + 2 * t.NodeCount) * 9 + 12 * t.CompressedCount, 288u);
}

TEST(SuffixTree, RunOfOneByteWithPathCompressionFillsEverySlotWithOneNode) {
  constexpr uint32_t M1 = 2, M2 = 6, Length = 20;
  TreeRun run(std::string(Length, 'c'), M1, M2, true);
  const SuffixTree& t = run.T;
  Ref node = NoNode;
  for (uint32_t n = 1; n <= Length; n++) {
    SCOPED_TRACE("after byte " + std::to_string(n));
    run.Update();
    ASSERT_EQ(t.Set.SlotCount, std::min(n, M2 + 1));
    NodeView root = run.Node(t.Root);
    EXPECT_EQ(root.K, 1u);
    EXPECT_EQ(root.T, n);
    if (n == 1) continue;
    if (node == NoNode) node = run.Child(t.Root, 'c');
    EXPECT_EQ(run.Node(node).K, PathCompressedK);
    EXPECT_EQ(run.Node(node).T, n - 1);  // one more per byte
    EXPECT_EQ(t.NodeCount, 2u);
    EXPECT_EQ(t.CompressedCount, 1u);
    // The path grows with the deepest slot, also beyond MaxOrder1, up to MaxOrder2.
    EXPECT_EQ(run.Path(node).Last, std::min(n - 2, M2 - 1));
    EXPECT_EQ(t.IneffectiveCount, n == 2 ? 1u : 0u);
  }
  // Steady state: slots 0..5 on the node at path positions 5..0, orders 6..1.
  for (uint32_t i = 0; i < M2; i++) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(t.Set.Slots[i].Node, node);
    EXPECT_EQ(t.Set.Slots[i].Order, M2 - i);
    EXPECT_EQ(t.Set.Slots[i].PathPos, M2 - 1 - i);
    // The total of the implicit contexts: the node's T when the slot passed position 0.
    if (t.Set.Slots[i].PathPos != 0) {
      EXPECT_EQ(t.Set.Slots[i].PathT, Length - t.Set.Slots[i].PathPos - 1);
    }
  }
  EXPECT_EQ(t.Set.Slots[M2].Node, t.Root);
  EXPECT_EQ(t.Set.Slots[M2].Order, 0u);
  EXPECT_EQ(run.Path(node).Text, 1u);
  EXPECT_EQ(run.Path(node).Next, NoNode);
  EXPECT_EQ(run.Path(node).O2, Length - M2 - 1);  // once per byte since slot 0 reached MaxOrder2
  EXPECT_EQ(t.ActualMO, M2);
}

TEST(SuffixTree, RunOfOneByteWithoutPathCompressionHasOneNodePerOrder) {
  constexpr uint32_t M1 = 4, Length = 12;
  TreeRun run(std::string(Length, 'c'), M1, M1, false);
  const SuffixTree& t = run.T;
  for (uint32_t n = 1; n <= Length; n++) {
    run.Update();
    ASSERT_EQ(t.Set.SlotCount, std::min(n, M1 + 1)) << "after byte " << n;
  }
  // Orders consecutive from 4 down to the root, every node K = 1 with T = Length − order.
  Ref expected = t.Root;
  for (uint32_t order = 0; order <= M1; order++) {
    SCOPED_TRACE("order " + std::to_string(order));
    uint32_t slot = M1 - order;
    EXPECT_EQ(t.Set.Slots[slot].Node, expected);
    EXPECT_EQ(SlotOrder(t, slot), order);
    NodeView n = run.Node(expected);
    ASSERT_EQ(n.K, 1u);
    EXPECT_EQ(n.T, Length - order);
    std::vector<Entry> e = run.Entries(expected);
    EXPECT_EQ(e[0].Symbol, 'c');
    EXPECT_EQ(e[0].Count, Length - order);
    EXPECT_EQ(e[0].IsLeaf, order == M1);  // no node above MaxOrder1
    if (order < M1) expected = e[0].Target;
  }
  EXPECT_EQ(t.NodeCount, M1 + 1);
  EXPECT_EQ(t.EntryCount, M1 + 1);
  EXPECT_EQ(t.DeterministicCount, M1 + 1);
  EXPECT_EQ(t.CompressedCount, 0u);
}

TEST(SuffixTree, CountersAfterSmallInputs) {
  struct Case {
    const char* Input;
    bool PathCompression;
    uint32_t Nodes, Entries, Compressed, Ineffective, Deterministic, Slots;
  };
  const Case cases[] = {
      {"a", true, 1, 1, 0, 0, 1, 1},
      {"ab", false, 1, 2, 0, 0, 0, 1},
      {"aa", true, 2, 1, 1, 1, 2, 2},
      {"aa", false, 2, 2, 0, 0, 2, 2},
      {"aab", false, 2, 4, 0, 0, 0, 1},
      {"aab", true, 2, 4, 0, 0, 1, 1},  // the one-character path turns back into a list
      {"abab", false, 4, 5, 0, 0, 3, 3},
      {"abab", true, 3, 2, 2, 1, 2, 3},
      {"abcabd", true, 4, 8, 1, 1, 2, 1},
      {"abracadabra ", true, 7, 14, 3, 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + (c.PathCompression ? " with" : " without") + " path compression");
    TreeRun run(c.Input, 3, c.PathCompression ? 8 : 3, c.PathCompression);
    run.UpdateAll();
    EXPECT_EQ(run.T.NodeCount, c.Nodes);
    EXPECT_EQ(run.T.EntryCount, c.Entries);
    EXPECT_EQ(run.T.CompressedCount, c.Compressed);
    EXPECT_EQ(run.T.IneffectiveCount, c.Ineffective);
    EXPECT_EQ(run.T.DeterministicCount, c.Deterministic);
    EXPECT_EQ(run.T.Set.SlotCount, c.Slots);
  }
}

TEST(SuffixTree, WithMemoryFullNewBytesChangeNothingAndKnownOnesStillCount) {
  TreeRun run("abca", 3, 3, false);
  run.Update();
  run.Update();
  run.A->MemoryLimit = 0;  // everything in use is over the limit
  ASSERT_TRUE(UpdateMemoryFull(*run.A));
  const uint32_t obtained = run.A->BytesObtained, left = run.A->BytesLeft, free = run.A->BytesInFreeLists;
  const Ref root = run.T.Root;
  ASSERT_EQ(run.Entries(root), (std::vector<Entry>{LeafEntry('b', 1, 1), LeafEntry('a', 1, 0)}));

  run.Update();  // c: new to the root, not even T changes
  EXPECT_EQ(run.Node(root).K, 2u);
  EXPECT_EQ(run.Node(root).T, 2u);
  EXPECT_EQ(run.Entries(root), (std::vector<Entry>{LeafEntry('b', 1, 1), LeafEntry('a', 1, 0)}));

  run.Update();  // a: counted and moved to the front, but no node is made for it
  EXPECT_EQ(run.Node(root).T, 3u);
  EXPECT_EQ(run.Entries(root), (std::vector<Entry>{LeafEntry('a', 2, 0), LeafEntry('b', 1, 1)}));
  EXPECT_EQ(run.T.NodeCount, 1u);
  EXPECT_EQ(run.T.EntryCount, 2u);
  EXPECT_EQ(run.T.Set.SlotCount, 1u);
  EXPECT_TRUE(run.A->MemoryFull);
  EXPECT_EQ(run.A->BytesObtained, obtained);
  EXPECT_EQ(run.A->BytesLeft, left);
  EXPECT_EQ(run.A->BytesInFreeLists, free);
}

TEST(SuffixTree, WithMemoryFullAMismatchAtTheStartOfAPathWithoutNextCutsItAndTellsTheHook) {
  TreeRun run("aab", 3, 8, true);
  run.Update();
  run.Update();
  const Ref a = run.Child(run.T.Root, 'a');
  ASSERT_EQ(run.T.Set.Slots[0].Node, a);
  run.A->MemoryLimit = 0;
  ASSERT_TRUE(UpdateMemoryFull(*run.A));

  int cuts = 0;
  run.T.PathCut = [](void* counter) { ++*static_cast<int*>(counter); };
  run.T.PathCutContext = &cuts;
  run.Update();
  EXPECT_EQ(cuts, 1);

  EXPECT_EQ(run.Node(a).K, PathCompressedK);
  EXPECT_EQ(run.Path(a).Last, 0u);
  EXPECT_EQ(run.Path(a).Text, 1u);
  EXPECT_EQ(run.Node(a).T, 1u);
  EXPECT_EQ(run.T.CompressedCount, 1u);
  EXPECT_EQ(run.T.Set.SlotCount, 1u);
  EXPECT_EQ(run.Node(run.T.Root).K, 1u);  // b was not recorded at the root either
}

TEST(SuffixTree, CreditGoesToTheContextThatPredictedTheByteBest) {
  // Without path compression, after "abcabdab" the set is [ab, b, root],
  // every node with at least two entries, so the credit follows RelFreq.
  struct Case {
    const char* Name;
    uint32_t CodedSlot;
    float Rel[3];  // RelFreq of c in the rows of slots 0, 1, 2
    int Credited;  // slot, or -1
  };
  const Case cases[] = {
      {"deepest of a tie", 0, {0.5f, 0.5f, 0.25f}, 0},
      {"tie below the coded slot goes deeper", 0, {0.25f, 0.5f, 0.5f}, 1},
      {"strictly larger at the root", 0, {0.1f, 0.2f, 0.3f}, 2},
      {"slots above the coded one are not considered", 1, {0.9f, 0.2f, 0.3f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TreeRun run("abcabdabc", 3, 3, false);
    for (int i = 0; i < 8; i++) run.Update();
    ASSERT_EQ(run.T.Set.SlotCount, 3u);
    Ref slots[3];
    for (int i = 0; i < 3; i++) {
      slots[i] = run.T.Set.Slots[i].Node;
      ASSERT_EQ(run.Node(slots[i]).K, i == 2 ? 4u : 2u);
      ASSERT_EQ(run.Node(slots[i]).O, 0u);
    }
    std::vector<float> rel(3 * 256, 0.0f);
    for (int j = 0; j < 3; j++) rel[j * 256 + 'c'] = c.Rel[j];
    CodingOutcome outcome;
    outcome.CodedOrder = 2 - c.CodedSlot;
    outcome.CodedSlot = c.CodedSlot;
    outcome.RelFreq = rel.data();
    run.Update(outcome);
    for (int i = 0; i < 3; i++) EXPECT_EQ(run.Node(slots[i]).O, i == c.Credited ? 1u : 0u) << "slot " << i;
  }
}

TEST(SuffixTree, CreditOfDeterministicAndCompressedContexts) {
  // A K = 1 context in which the byte was coded is credited itself.
  {
    TreeRun run("ababa", 3, 3, false);
    for (int i = 0; i < 4; i++) run.Update();
    ASSERT_EQ(run.T.Set.SlotCount, 3u);  // [ab, b, root]
    Ref b = run.T.Set.Slots[1].Node;
    ASSERT_EQ(run.Node(b).K, 1u);
    CodingOutcome outcome;
    outcome.CodedOrder = 1;
    outcome.CodedSlot = 1;
    run.Update(outcome);
    EXPECT_EQ(run.Node(b).O, 1u);
    EXPECT_EQ(run.Node(run.T.Set.Slots[0].Node).O, 0u);
  }
  // A compressed slot: the deepest node when slot 0 is at its position 0, else nobody.
  struct Case {
    const char* Input;
    uint32_t CodedSlot;
    bool Credited;
  };
  const Case cases[] = {{"aaa", 0, true}, {"ababa", 0, false}, {"ababa", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + " slot " + std::to_string(c.CodedSlot));
    TreeRun run(c.Input, 3, 8, true);
    while (run.D.Cur + 1 < run.D.Length) run.Update();
    std::vector<Ref> nodes;
    for (uint32_t i = 0; i < run.T.Set.SlotCount; i++) nodes.push_back(run.T.Set.Slots[i].Node);
    ASSERT_EQ(run.Node(nodes[c.CodedSlot]).K, PathCompressedK);
    CodingOutcome outcome;
    outcome.CodedOrder = run.T.Set.Slots[c.CodedSlot].Order;
    outcome.CodedSlot = c.CodedSlot;
    run.Update(outcome);
    for (size_t i = 0; i < nodes.size(); i++)
      EXPECT_EQ(run.Node(nodes[i]).O, c.Credited && i == 0 ? 1u : 0u) << "slot " << i;
  }
}

TEST(SuffixTreeDump, SmallTrees) {
  struct Case {
    std::string Input;
    uint32_t MaxOrder1;
    std::string Expected;
  };
  const std::string summary1 = "=== 1 nodes, including 0 path-compressed; 0 paths exceeding MaxOrder1.\n\n";
  const Case cases[] = {
      {"a", 3, "\na001\n" + summary1},
      {" ", 3,
       "\n\x14"
       "001\n" +
           summary1},                                       // blanks and control bytes show as 20
      {std::string(1200, 'z'), 0, "\nz1200\n" + summary1},  // MaxOrder1 0: the root only; all digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input.substr(0, 3));
    TreeRun run(c.Input, c.MaxOrder1, c.MaxOrder1, true);
    run.UpdateAll();
    EXPECT_EQ(run.T.NodeCount, 1u);
    EXPECT_EQ(Dump(run), c.Expected);
  }
}

TEST(SuffixTreeDump, AbracadabraMatchesTheReferenceConsole) {
  REQUIRE_SHARED();
  std::string console = vorltest::ReadFile(vorltest::SharedDir() + "/reference/console/enc-abracadabra-o3-do8-st.txt");
  const std::string heading = "=== Printing final suffix tree ===\n";
  size_t start = console.find(heading);
  size_t end = console.find("Active contexts after");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string expected = console.substr(start + heading.size(), end - start - heading.size());

  TreeRun run("abracadabra ", 3, 8, true);
  run.UpdateAll();  // the final update with the last byte included, as for the dump
  EXPECT_EQ(Dump(run), expected);
}

// Two slots on one compressed path that disagree (a state reached only once
// memory is full): the deeper one matches and moves on, the shallower one
// mismatches above MaxOrder1 and cuts the path to the latest occurrence. The
// deeper slot would then read bytes after the current position, which the
// decoder has not made yet; it ends instead.
TEST(SuffixTreeUpdate, SlotCarriedPastACutEnds) {
  auto a = StartedAllocator();
  std::string bytes = "abcdzd";  // the byte recorded is the last 'd', at position 5
  DataBuffer d{reinterpret_cast<uint8_t*>(bytes.data()), 5, static_cast<uint32_t>(bytes.size())};
  SuffixTree t;
  InitSuffixTree(t, *a, 1, 8, true);

  // A compressed node of order 1 whose path is "abcdz" (Text 0, Last 4).
  Ref n = AllocBlock(*a, NodeRequest);
  Ref pathRef = AllocBlock(*a, PathRecordRequest);
  ContextNode* node = NodeAt(*a, n);
  node->K = PathCompressedK;
  node->T = 2;
  node->O = 0;
  node->SparseLink = NoNode;
  node->List = pathRef;
  PathRecord* path = PathAt(*a, pathRef);
  path->Last = 4;
  path->O2 = 0;
  path->Text = 0;
  path->Next = NoNode;
  // Slot 0 at path position 3 (predicts 'd': matches), slot 1 at position 1
  // (predicts 'b': mismatches at order 2, above MaxOrder1), then the root.
  ActiveContextSet& s = t.Set;
  s.SlotCount = 3;
  const uint32_t nodes[] = {n, n, t.Root}, orders[] = {4, 2, 0}, positions[] = {3, 1, 0};
  for (uint32_t i = 0; i < 3; i++) {
    s.Slots[i].Node = nodes[i];
    s.Slots[i].Order = orders[i];
    s.Slots[i].PathPos = positions[i];
    s.Slots[i].PathT = 1;
    s.Slots[i].PathO = 0;
  }

  UpdateSuffixTree(t, *a, d, CodingOutcome{});

  PathView cut{path->Last, path->O2, path->Text, path->Next};
  EXPECT_EQ(cut.Text, 4u);  // "z" just matched by slot 1, in its latest occurrence
  EXPECT_EQ(cut.Last, 0u);
  ASSERT_EQ(s.SlotCount, 1u) << "the slot that moved past the cut must end";
  EXPECT_EQ(s.Slots[0].Node, t.Root);
}

// Once memory is full, a slot can stand past its path's end: a shallower slot
// cut the path to one character while this one had already moved on. When
// this slot in turn mismatches, the cut gives the path its sp characters
// just matched: the count of one-character paths follows what the path now
// holds, also when it held one character before.
TEST(SuffixTreeUpdate, CutByASlotPastThePathsEndKeepsTheIneffectiveCount) {
  struct Case {
    const char* Bytes;  // the slot's context ends with the PathPos bytes after Text; 'z' is recorded
    uint32_t PathPos, Text, Last, Ineffective;
  };
  const Case cases[] = {{"ababz", 2, 2, 1, 0}, {"abaz", 1, 2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("slot at path position " + std::to_string(c.PathPos));
    TreeRun run(c.Bytes, 1, 8, true);
    run.D.Cur = run.D.Length - 1;
    // A compressed node of order 1 whose path is "a" (Text 0, Last 0): one character.
    Ref pathRef = AllocBlock(*run.A, PathRecordRequest);
    *PathAt(*run.A, pathRef) = PathRecord{0, 0, 0, NoNode};
    Ref n = AllocBlock(*run.A, NodeRequest);
    *NodeAt(*run.A, n) = ContextNode{PathCompressedK, 2, 0, NoNode, pathRef};
    run.T.CompressedCount = 1;
    run.T.IneffectiveCount = 1;
    // Slot 0 past the end, above MaxOrder1, predicting the byte at Text + PathPos ('a' or 'b').
    run.T.Set.SlotCount = 2;
    run.T.Set.Slots[0] = ActiveSlot{n, 1 + c.PathPos, c.PathPos, 1, 0};
    run.T.Set.Slots[1] = ActiveSlot{run.T.Root, 0, 0, 0, 0};

    run.Update();

    EXPECT_EQ(run.Path(n).Text, c.Text);
    EXPECT_EQ(run.Path(n).Last, c.Last);
    EXPECT_EQ(run.T.IneffectiveCount, c.Ineffective);
  }
}

}  // namespace
