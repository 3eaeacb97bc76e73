// Whether a fetched page declares itself UTF-8: in its Content-Type header
// or, when the header names no charset, in the first <meta> tag that names
// one (a tag is read up to its own ">"). Pages that declare nothing are
// taken for GBK. Tags, ">" and "charset" are looked for at GBK character
// boundaries, as FindText looks (a byte of 0x80 or more opens a pair). The
// cost grows linearly with the page, and the scan can be taken in steps.
#pragma once

#include <cstddef>
#include <optional>

#include "text/text.h"

namespace velkaro {

[[nodiscard]] bool DeclaresUtf8(std::string_view headerBlock, std::string_view page);

// DeclaresUtf8 a step at a time, for a page too large to scan in one go.
// The page must outlive the scan.
class CharsetScan {
 public:
  CharsetScan(std::string_view headerBlock, std::string_view page);

  // Reads on through about `bytes` more of the page (more when a tag's
  // charset value runs on); whether the page declares UTF-8 once that is
  // known, else nothing.
  [[nodiscard]] std::optional<bool> Step(std::size_t bytes);

 private:
  // What the scan looks for next.
  enum class Looking { kTag, kTagEnd, kCharset, kValue };

  // The parts of a step, each from at_ (short of `end`) on to what it
  // looks for or to `end`; ReadValue gives the answer when it comes.
  void LookForTag(std::size_t end);
  void LookForTagEnd(std::size_t end);
  void LookForCharset(std::size_t end);
  std::optional<bool> ReadValue(std::size_t end);
  // On to the next tag, after the ">" of this one.
  void NextTag();

  std::string_view page_;
  std::optional<bool> answer_;
  Looking looking_ = Looking::kTag;
  std::size_t at_ = 0;  // where the scan goes on (a character boundary unless reading a value)
  std::size_t tagStart_ = 0;  // the "<meta" being read
  std::size_t tagEnd_ = 0;    // its ">"
};

}  // namespace velkaro
