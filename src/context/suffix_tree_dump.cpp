#include "context/suffix_tree_dump.h"

#include <vector>

#include "context/dump_format.h"

namespace vorl {

namespace {

void Spaces(FILE* out, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) std::fputc(' ', out);
}

struct TreePrinter {
  FILE* out;
  const SuffixTree& t;
  const BlockAllocator& a;
  const DataBuffer& d;
  uint32_t ordinary = 0, compressed = 0, exceeding = 0;

  TreePrinter(FILE* o, const SuffixTree& tree, const BlockAllocator& alloc, const DataBuffer& data)
      : out(o), t(tree), a(alloc), d(data) {}

  // An ordinary node whose entries are being printed.
  struct Frame {
    Ref node;
    // Here next is the index of the entry to print when the walk returns to this frame.
    uint32_t indent, order, next;
  };
  std::vector<Frame> stack;

  // Starts the print of a node on a new line; a compressed path and the
  // nodes that follow it are printed here, an ordinary node is stacked.
  void Begin(Ref nodeRef, uint32_t indent, uint32_t order) {
    for (;;) {
      std::fputc('\n', out);
      Spaces(out, indent);
      const ContextNode* n = NodeAt(a, nodeRef);
      if (n->K != PathCompressedK) {
        ordinary++;
        stack.push_back(Frame{nodeRef, indent, order, 0});
        return;
      }
      compressed++;
      const PathRecord* path = PathAt(a, n->List);
      for (uint32_t j = 0; j <= path->Last; j++) {
        std::fprintf(out, "%c%03u", ShownByte(d.Start[path->Text + j]), n->T);
        if (j < path->Last) {
          std::fputc('\n', out);
          Spaces(out, indent + 4 * (j + 1));
        }
      }
      std::fputc(PathEndMarker, out);
      // A path's characters stand at orders order to order + Last: 3 to 5 for order 3 and Last 2.
      // Next would begin at order 6, so with MaxOrder2 at 5 the branch ends here.
      if (path->Next == NoNode || order + path->Last >= t.MaxOrder2) {
        std::fputc('\n', out);
        // A branch is counted once, where it ends, by the order of its last context.
        if (order + path->Last > t.MaxOrder1) exceeding++;
        return;
      }
      // Continues one step below the staircase: Last 2 means three characters, so 12 columns
      // further in and three orders deeper.
      indent += 4 * path->Last + 4;
      order += path->Last + 1;
      nodeRef = path->Next;
    }
  }

  void Run() {
    Begin(t.Root, 0, 0);
    while (!stack.empty()) {
      Frame f = stack.back();
      const ContextNode* n = NodeAt(a, f.node);
      if (f.next == n->K) {
        stack.pop_back();
        continue;
      }
      // The stacked frame is advanced before Begin can push another, as a push may move the
      // vector's storage; f is a copy and stays usable.
      stack.back().next++;
      SymbolList list = ListOf(a, n);
      // The first entry continues the line that Begin has already indented.
      if (f.next > 0) Spaces(out, f.indent);
      std::fprintf(out, "%c%03u", ShownByte(list.Symbol(f.next)), list.Count(f.next));
      uint32_t child = list.Child(f.next);
      if (IsLeaf(child)) {
        std::fputc('\n', out);
        if (f.order > t.MaxOrder1) exceeding++;
        continue;
      }
      std::fputc(NodeAt(a, child)->K == PathCompressedK ? CompressedChildMarker : ' ', out);
      Begin(child, f.indent + 4, f.order + 1);
    }
    std::fprintf(out, "=== %u nodes, including %u path-compressed; %u paths exceeding MaxOrder1", ordinary + compressed,
                 compressed, exceeding);
    std::fputs(".\n\n", out);
  }
};

}  // namespace

void PrintSuffixTree(FILE* out, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d) {
  TreePrinter printer{out, t, a, d};
  printer.Run();
}

void PrintActiveContexts(FILE* out, const SuffixTree& t, const BlockAllocator& a, const DataBuffer& d) {
  for (uint32_t i = t.Set.SlotCount; i-- > 0;) {
    uint32_t o = SlotOrder(t, i);
    uint32_t shown = o < t.MaxOrder1 ? o : t.MaxOrder1;
    for (uint32_t k = 0; k < shown; k++) std::fputc(ShownByte(d.Start[d.Cur - o + k]), out);
    // Pads to MaxOrder1 + 1 columns so that the colons line up: with MaxOrder1 4, order 2 prints
    // two bytes and three spaces, while order 6 prints its four oldest bytes and one space.
    Spaces(out, t.MaxOrder1 - shown + 1);
    const ContextNode* n = NodeAt(a, t.Set.Slots[i].Node);
    SlotStatistics st = EffectiveStatistics(a, t, i);
    std::fprintf(out, ": K=%u T=%u O=%u\t", st.K, st.T, st.O);
    if (n->K == PathCompressedK) {
      std::fprintf(out, " %c1.00", ShownByte(PredictedCharacter(a, t, d, i)));
    } else {
      // A root without entries has T = 0, but the loop then makes no pass, so nothing is divided
      // by zero.
      SymbolList list = ListOf(a, n);
      for (uint32_t j = 0; j < list.K; j++)
        std::fprintf(out, " %c%.2f", ShownByte(list.Symbol(j)), static_cast<double>(list.Count(j)) / n->T);
    }
    std::fputc('\n', out);
  }
}

}  // namespace vorl
