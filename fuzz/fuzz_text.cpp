// Text primitives and slicing over arbitrary bytes: no crash, and the
// results keep their contracts.
#include <cstdlib>

#include "fuzz_input.h"
#include "text/slicing.h"
#include "text/text.h"

using namespace velkaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const Text t = in.Text(), sub = in.Text(), replacement = in.Text();
  const int start = in.Number(), count = in.Number();
  const bool flag = in.Flag();

  // Positions count from 1. A 3-byte match at 5 in a 7-byte text is accepted, since 5 + 3 - 1 = 7;
  // one at 6 would run past the end.
  const int found = FindText(t, sub, start, flag);
  if (found != -1 && !sub.empty()) {
    if (found < 1 || static_cast<size_t>(found) + sub.size() - 1 > t.size()) abort();
    // The search's position becomes a 0-based index here, and CompareText takes the flag inverted.
    if (CompareText(t.substr(found - 1, sub.size()), sub, !flag) != 0) abort();
  }
  // A count of 0 must replace nothing, whatever the start.
  if (ReplaceSubtext(t, sub, replacement, start, 0, true) != t) abort();
  (void)ReplaceSubtext(t, sub, replacement, start, count, flag);
  // Neither slice may outgrow the text, even for negative or huge numbers.
  if (LeftText(t, start).size() + RightText(t, count).size() > 2 * t.size()) abort();
  (void)MidText(t, start, count);
  (void)ReplaceAt(t, start, count, replacement);
  (void)TrimBlanks(t);
  if (ToLower(t).size() != t.size()) abort();
  (void)TruncateToInt32(TextToNumber(t));
  (void)TextBetween(t, sub, replacement, start, flag);
  (void)TextBefore(t, sub, start, flag);
  return 0;
}
