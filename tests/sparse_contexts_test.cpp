// Sparse (fixedly distant) contexts driven beside a suffix tree without path
// compression, as the coding loop drives them: the records in use and their
// order over a run of one byte, the chains of sparse nodes and their seed
// entries, sMaxOrder1 = 0, the memory-full mode, and the crediting rule.
#include "context/sparse_contexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alloc/block_allocator.h"
#include "allocator_support.h"
#include "context/suffix_tree.h"
#include "context/suffix_tree_update.h"

using namespace vorl;

namespace {

using vorltest::StartedAllocator;

// The records are packed and lie at any offset: tests read their fields by value.
struct NodeView {
  uint32_t K, T, O, SparseLink, List;
};

using RunGap = std::pair<int, int>;  // (m, g) = (RunLength, sOrder − RunLength)

struct SparseRun {
  std::unique_ptr<BlockAllocator> A;
  std::string Bytes;
  DataBuffer D;
  SuffixTree T;
  SparseContexts Sc;

  SparseRun(std::string bytes, uint32_t sMaxOrder1, uint32_t maxOrder1 = 3)
      : A(StartedAllocator()), Bytes(std::move(bytes)) {
    D = DataBuffer{reinterpret_cast<uint8_t*>(Bytes.data()), 0, static_cast<uint32_t>(Bytes.size())};
    InitSuffixTree(T, *A, maxOrder1, maxOrder1, false);
    InitSparseContexts(Sc, *A, sMaxOrder1);
  }

  // One position: the sparse update, then the tree update, then on.
  void Sparse(bool byteWasCoded = false) { UpdateSparseContexts(Sc, T, *A, D, byteWasCoded); }
  void Tree() {
    UpdateSuffixTree(T, *A, D, CodingOutcome{});
    D.Cur++;
  }
  void Position() {
    Sparse();
    Tree();
  }

  std::vector<Ref> RecordRefs() const {
    std::vector<Ref> refs;
    Ref rr = Sc.sListHead;
    for (uint32_t k = 0; k < Sc.sListInUse; k++, rr = RecordAt(*A, rr)->NextStruct) refs.push_back(rr);
    return refs;
  }
  std::vector<RunGap> Records() const {
    std::vector<RunGap> out;
    for (Ref rr : RecordRefs()) {
      const sListStruct* r = RecordAt(*A, rr);
      out.emplace_back(r->RunLength, r->sOrder - r->RunLength);
    }
    return out;
  }
  std::vector<Ref> RecordNodes() const {
    std::vector<Ref> out;
    for (Ref rr : RecordRefs()) {
      Ref node = RecordAt(*A, rr)->sNode;
      out.push_back(node);
    }
    return out;
  }
  NodeView Node(Ref r) const {
    const ContextNode* n = NodeAt(*A, r);
    return NodeView{n->K, n->T, n->O, n->SparseLink, n->List};
  }
  // The suffix-tree node of order o in the current set (no path compression).
  NodeView SlotNode(uint32_t order) const { return Node(T.Set.Slots[T.Set.SlotCount - 1 - order].Node); }
};

TEST(SparseContexts, RecordsInUseOverARunOfOneByte) {
  SparseRun run(std::string(7, 'c'), 3);
  struct Step {
    uint32_t SlotCount;
    std::vector<RunGap> Records;
  };
  const Step steps[] = {
      {1, {}},
      {1, {}},
      {2, {{1, 1}}},
      {3, {{1, 2}, {2, 1}, {1, 1}}},
      {4, {{2, 1}, {1, 1}, {1, 2}}},
      {4, {{2, 1}, {1, 2}, {1, 1}}},
      {4, {{2, 1}, {1, 1}, {1, 2}}},
  };
  for (uint32_t p = 0; p < 7; p++) {
    SCOPED_TRACE("position " + std::to_string(p));
    ASSERT_EQ(run.T.Set.SlotCount, steps[p].SlotCount);
    run.Sparse();
    EXPECT_EQ(run.Records(), steps[p].Records);
    for (Ref rr : run.RecordRefs()) {
      const sListStruct* r = RecordAt(*run.A, rr);
      uint32_t pattern = r->Pattern, m = r->RunLength, g = r->sOrder - m;
      EXPECT_EQ(pattern, ((1u << m) - 1) << g);
    }
    if (p == 6) {
      // Each record holds the node of its chain: run length m from the
      // suffix-tree node of order m, one link per unit of gap.
      std::vector<Ref> nodes = run.RecordNodes();
      EXPECT_EQ(nodes[0], run.SlotNode(2).SparseLink);
      EXPECT_EQ(nodes[1], run.SlotNode(1).SparseLink);
      EXPECT_EQ(nodes[2], run.Node(run.SlotNode(1).SparseLink).SparseLink);
      for (Ref n : nodes) {
        EXPECT_EQ(run.Node(n).K, 1u);
        EXPECT_EQ(ListOf(*run.A, NodeAt(*run.A, n)).Symbol(0), 'c');
      }
    }
    run.Tree();
  }
  // Chains are entered no further than before: three nodes, each with its seed only.
  EXPECT_EQ(run.Sc.fdNodes, 3u);
  EXPECT_EQ(run.Sc.SparseEntryCount, 3u);
  EXPECT_EQ(run.Sc.sListAllocated, 3u);
  EXPECT_EQ(run.Sc.sListInUse, 3u);
}

TEST(SparseContexts, SeededNodesContinueAnEarlierOccurrence) {
  SparseRun run("ababz", 3);
  for (int p = 0; p < 4; p++) run.Position();
  // At position 3 the context a at gap 1 was made from the order-1 node of a,
  // whose one entry is b at position 1: its seed is the byte at 2.
  ASSERT_EQ(run.Records(), (std::vector<RunGap>{{1, 1}}));
  const Ref aGap1 = run.RecordNodes()[0];

  run.Sparse();  // z at position 4
  EXPECT_EQ(run.Records(), (std::vector<RunGap>{{1, 2}, {2, 1}, {1, 1}}));
  for (Ref n : run.RecordNodes()) {
    SCOPED_TRACE("node " + std::to_string(n));
    NodeView node = run.Node(n);
    EXPECT_EQ(node.K, 1u);
    EXPECT_EQ(node.T, 1u);
    EXPECT_EQ(node.O, 0u);
    SymbolList list = ListOf(*run.A, NodeAt(*run.A, n));
    EXPECT_EQ(list.Symbol(0), 'b');  // the byte at 3, after an earlier a, ab or b at that gap
    EXPECT_EQ(list.Count(0), 1u);
    EXPECT_EQ(list.Child(0), 3u);
  }
  EXPECT_EQ(run.RecordNodes()[0], run.Node(aGap1).SparseLink);
  // The old node of the followed context records z in front.
  ASSERT_EQ(run.Node(aGap1).K, 2u);
  EXPECT_EQ(run.Node(aGap1).T, 2u);
  SymbolList list = ListOf(*run.A, NodeAt(*run.A, aGap1));
  EXPECT_EQ(list.Symbol(0), 'z');
  EXPECT_EQ(list.Child(0), 4u);
  EXPECT_EQ(list.Symbol(1), 'a');
  EXPECT_EQ(list.Child(1), 2u);
  EXPECT_EQ(run.Sc.fdNodes, 4u);
  EXPECT_EQ(run.Sc.SparseEntryCount, 5u);
  EXPECT_EQ(run.Sc.sListAllocated, 3u);
}

TEST(SparseContexts, OrderZeroKeepsOneSpareRecordAndChangesNothing) {
  SparseRun run("abababab", 0);
  EXPECT_EQ(run.Sc.sListAllocated, 1u);
  EXPECT_EQ(run.Sc.sListInUse, 0u);
  Ref afterHead = RecordAt(*run.A, run.Sc.sListHead)->NextStruct;
  EXPECT_EQ(afterHead, run.Sc.sListHead);
  EXPECT_EQ(run.Sc.sListTail, run.Sc.sListHead);
  for (uint32_t p = 0; p < run.D.Length; p++) {
    uint32_t left = run.A->BytesLeft, obtained = run.A->BytesObtained;
    run.Sparse(true);
    EXPECT_EQ(run.A->BytesLeft, left);
    EXPECT_EQ(run.A->BytesObtained, obtained);
    for (uint32_t i = 0; i < run.T.Set.SlotCount; i++) EXPECT_EQ(run.Node(run.T.Set.Slots[i].Node).SparseLink, NoNode);
    run.Tree();
  }
  EXPECT_GT(run.T.Set.SlotCount, 2u);
  EXPECT_EQ(run.Sc.sListInUse, 0u);
  EXPECT_EQ(run.Sc.sListAllocated, 1u);
  EXPECT_EQ(run.Sc.fdNodes, 0u);
  EXPECT_EQ(run.Sc.SparseEntryCount, 0u);
}

TEST(SparseContexts, WithMemoryFullNewBytesAreNotRecordedAndKnownOnesCount) {
  struct Case {
    char Byte;
    uint32_t TotalGrowth;
  };
  for (const Case& c : {Case{'d', 0}, Case{'c', 1}}) {
    SCOPED_TRACE(std::string("byte ") + c.Byte);
    SparseRun run(std::string(6, 'c') + c.Byte, 3);
    for (int p = 0; p < 6; p++) run.Position();
    ASSERT_EQ(run.Records(), (std::vector<RunGap>{{2, 1}, {1, 2}, {1, 1}}));
    run.A->MemoryLimit = 0;
    ASSERT_TRUE(UpdateMemoryFull(*run.A));
    std::vector<Ref> nodes = run.RecordNodes();
    std::vector<uint32_t> k, t;
    for (Ref n : nodes) k.push_back(run.Node(n).K), t.push_back(run.Node(n).T);
    const SparseContexts before = run.Sc;
    const uint32_t left = run.A->BytesLeft, obtained = run.A->BytesObtained;

    run.Sparse();
    for (size_t i = 0; i < nodes.size(); i++) {
      EXPECT_EQ(run.Node(nodes[i]).K, k[i]) << "record " << i;
      EXPECT_EQ(run.Node(nodes[i]).T, t[i] + c.TotalGrowth) << "record " << i;
    }
    // Every chain needed exists already: the contexts go on, nothing is made.
    EXPECT_EQ(run.Records(), (std::vector<RunGap>{{2, 1}, {1, 1}, {1, 2}}));
    EXPECT_EQ(run.Sc.fdNodes, before.fdNodes);
    EXPECT_EQ(run.Sc.SparseEntryCount, before.SparseEntryCount);
    EXPECT_EQ(run.Sc.sListAllocated, before.sListAllocated);
    EXPECT_EQ(run.A->BytesLeft, left);
    EXPECT_EQ(run.A->BytesObtained, obtained);
  }
}

TEST(SparseContexts, WithMemoryFullAContextWithoutAChainEnds) {
  SparseRun run(std::string(6, 'c'), 3);
  for (int p = 0; p < 3; p++) run.Position();
  ASSERT_EQ(run.Records(), (std::vector<RunGap>{{1, 1}}));
  const Ref gap1 = run.RecordNodes()[0];
  run.A->MemoryLimit = 0;
  ASSERT_TRUE(UpdateMemoryFull(*run.A));
  ASSERT_EQ(run.T.Set.SlotCount, 3u);  // the tree made the order-2 node before memory ran out

  run.Sparse();
  // (1, 1) has no node at gap 2 and the order-2 slot has no chain: the record
  // is released; the order-1 slot's chain exists, so (1, 1) starts there again.
  EXPECT_EQ(run.Records(), (std::vector<RunGap>{{1, 1}}));
  EXPECT_EQ(run.RecordNodes()[0], gap1);
  EXPECT_EQ(run.Sc.fdNodes, 1u);
  EXPECT_EQ(run.Sc.sListAllocated, 1u);
  EXPECT_EQ(run.Node(gap1).T, 2u);  // it still counted the known byte
  EXPECT_EQ(run.SlotNode(2).SparseLink, NoNode);
}

TEST(SparseContexts, CreditGoesToTheLargestRelativeFrequencyEarlierRecordOnTies) {
  struct Case {
    const char* Name;
    uint32_t Count[3], Total[3];
    bool Coded;
    int Credited;  // record index, or -1
  };
  // Relative frequency is Count × (1.0 / T): 3 × (1/5) is above 9 × (1/15).
  const Case cases[] = {
      {"equal values: the first", {1, 1, 1}, {1, 1, 1}, true, 0},
      {"a later strictly larger value", {1, 1, 2}, {2, 3, 2}, true, 2},
      {"9/15 then 3/5: the later, by the reciprocal's rounding", {9, 3, 1}, {15, 5, 2}, true, 1},
      {"3/5 then 9/15: the first", {3, 9, 1}, {5, 15, 2}, true, 0},
      {"byte not coded in any context: nobody", {1, 1, 1}, {1, 1, 1}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SparseRun run(std::string(8, 'c'), 3);
    for (int p = 0; p < 7; p++) run.Position();
    std::vector<Ref> nodes = run.RecordNodes();
    ASSERT_EQ(nodes.size(), 3u);
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(run.Node(nodes[i]).K, 1u);
      ASSERT_EQ(run.Node(nodes[i]).O, 0u);
      ContextNode* n = NodeAt(*run.A, nodes[i]);
      ListOf(*run.A, n).SetCount(0, c.Count[i]);
      n->T = c.Total[i];
    }
    run.Sparse(c.Coded);
    for (int i = 0; i < 3; i++) EXPECT_EQ(run.Node(nodes[i]).O, i == c.Credited ? 1u : 0u) << "record " << i;
  }
}

}  // namespace
