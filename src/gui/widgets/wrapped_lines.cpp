#include "gui/widgets/wrapped_lines.h"

#include <algorithm>

namespace velkaro {
namespace {

bool IsCjk(QChar c) {
  return c.unicode() >= 0x2E80 && !c.isSurrogate();
}

// Position after a line break ("\n" or "\r\n") at `i`, or -1 when none is there.
int AfterBreak(const QString& text, int i) {
  if (i < text.size() && text[i] == u'\n') return i + 1;
  if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') return i + 2;
  return -1;
}

}  // namespace

WrappedLines::WrappedLines(AdvanceOf advance, int width)
    : advance_(std::move(advance)), width_(width), starts_{0} {}

WrappedLines::Scan WrappedLines::ScanLine(const QString& text, int start) const {
  const int size = static_cast<int>(text.size());
  int x = 0;
  int afterSpace = -1;  // the line may end after the last space seen ...
  int beforeCjk = -1;   // ... or, when there is none, before a CJK character
  for (int i = start; i < size; ++i) {
    if (int after = AfterBreak(text, i); after != -1) return {after, after - 1};
    const QChar c = text[i];
    const int w = advance_(c);
    if (x + w > width_ && i > start) {
      if (c == u' ') {  // spaces at the break hang past the edge
        while (i < size && text[i] == u' ') ++i;
        int after = AfterBreak(text, i);
        return after != -1 ? Scan{after, after - 1} : Scan{i, i};
      }
      if (afterSpace > start) return {afterSpace, i};
      if (IsCjk(c)) return {i, i};
      return {beforeCjk > start ? beforeCjk : i, i};
    }
    if (IsCjk(c)) beforeCjk = i;
    x += w;
    if (c == u' ') afterSpace = i + 1;
  }
  return {size, size};
}

void WrappedLines::Reset(const QString& text, int width) {
  width_ = width;
  starts_.assign(1, 0);
  Update(text, 0, 0, static_cast<int>(text.size()));
}

void WrappedLines::Update(const QString& text, int at, int removed, int inserted) {
  const int delta = inserted - removed;
  const int editEnd = at + inserted;
  // Old line starts past the edit, moved to where they are now.
  std::vector<int> tail;
  const auto firstAfter = std::upper_bound(starts_.begin(), starts_.end(), at + removed - 1);
  for (auto it = firstAfter; it != starts_.end(); ++it) {
    if (*it >= at + removed && *it > 0) tail.push_back(*it + delta);
  }
  // Re-wrap from the first line whose scan reached the edit: a shorter word
  // may now fit on an earlier line.
  int from = LineOf(at);
  while (from > 0 && ScanLine(text, LineStart(from - 1)).reach >= at) --from;
  starts_.resize(static_cast<std::size_t>(from) + 1);
  const int size = static_cast<int>(text.size());
  std::size_t t = 0;
  for (int s = starts_.back();;) {
    const int next = ScanLine(text, s).next;
    const bool endedByBreak = next > s && text[next - 1] == u'\n';
    if (next == s || (next == size && !endedByBreak)) break;
    if (next >= editEnd) {
      while (t < tail.size() && tail[t] < next) ++t;
      if (t < tail.size() && tail[t] == next) {  // breaks fall as before from here on
        starts_.insert(starts_.end(), tail.begin() + static_cast<std::ptrdiff_t>(t), tail.end());
        return;
      }
    }
    starts_.push_back(next);
    s = next;
  }
}

int WrappedLines::VisibleEnd(const QString& text, int line) const {
  int end = line + 1 < LineCount() ? LineStart(line + 1) : static_cast<int>(text.size());
  if (end > LineStart(line) && text[end - 1] == u'\n') {
    --end;
    if (end > LineStart(line) && text[end - 1] == u'\r') --end;
  }
  return end;
}

int WrappedLines::LineOf(int pos) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<int>(it - starts_.begin()) - 1;
}

}  // namespace velkaro
