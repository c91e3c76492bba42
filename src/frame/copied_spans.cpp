#include "frame/copied_spans.h"

#include <algorithm>
#include <cassert>

namespace vorl {

void CopiedSpans::Add(uint64_t from, uint64_t to, uint64_t block) {
  assert(from < to && (Spans.empty() || Spans.back().To <= from));
  if (!Spans.empty() && Spans.back().To == from && Spans.back().Block == block)
    Spans.back().To = to;
  else
    Spans.push_back({from, to, block});
}

bool CopiedSpans::Meets(uint64_t from, uint64_t to, uint64_t* first, uint64_t* block) const {
  // The first span that ends after `from`; it meets the stretch if it starts before its end.
  auto it = std::upper_bound(Spans.begin(), Spans.end(), from, [](uint64_t o, const Span& s) { return o < s.To; });
  if (it == Spans.end() || it->From >= to) return false;
  *first = std::max(from, it->From);
  *block = it->Block;
  return true;
}

void CopiedSpans::DropBefore(uint64_t offset) {
  while (!Spans.empty() && Spans.front().To <= offset) Spans.pop_front();
}

}  // namespace vorl
