// Where a text breaks into visual lines at a given width.
//
// A line ends after "\n" (a "\r" before it is part of the break, not of the
// line's visible text) or where the next character would pass the width:
// then after the last space that fits, else before the last CJK character
// that fits, else anywhere. Spaces at a break hang past the edge. Since a
// line's break depends only on the text from its start to where its scan
// stops, an edit re-wraps from the first line whose scan reached the edit
// until the breaks fall where they fell before, so an append costs the
// length of the last lines, not of the whole text.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace velkaro {

class WrappedLines {
 public:
  // Pixel advance of one UTF-16 unit.
  using AdvanceOf = std::function<int(QChar)>;

  WrappedLines(AdvanceOf advance, int width);

  // Lays out `text` anew, e.g. after a change of width.
  void Reset(const QString& text, int width);
  // Re-wraps after `text` had `removed` units at `at` replaced by `inserted`.
  void Update(const QString& text, int at, int removed, int inserted);

  int LineCount() const { return static_cast<int>(starts_.size()); }
  int LineStart(int line) const { return starts_[static_cast<std::size_t>(line)]; }
  // End of the line's visible text: before its "\r\n" or "\n", if any.
  int VisibleEnd(const QString& text, int line) const;
  // The line holding position `pos`; a position at a wrap belongs to the
  // line it starts.
  int LineOf(int pos) const;

 private:
  // Where the line starting at `start` ends: `next` is the start of the line
  // after it (text.size() at the end), `reach` the last position looked at.
  struct Scan {
    int next, reach;
  };
  Scan ScanLine(const QString& text, int start) const;

  AdvanceOf advance_;
  int width_;
  std::vector<int> starts_;  // always holds line 0 at 0
};

}  // namespace velkaro
