// Repeated pages within one run. Member lists past their last page (or past
// a cap) serve their first page again, so a long run can fill up with
// copies. Each page's names are reduced to one 64-bit hash, kept with the
// first page that had them; no page text is kept.
//
// A page without names (a failed page, a page past the end) is never a
// repeat and is not remembered: it tells of an end or a failure, not of a
// page served twice.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace velkaro {

// A hash of a page's names, fed one name at a time in page order. Equal
// lists give equal hashes; where one name ends counts ("ab","c" differs
// from "a","bc").
class NamesHash {
 public:
  void Add(std::string_view name);
  [[nodiscard]] std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;  // FNV-1a 64-bit offset basis
};

class PageRepeats {
 public:
  // Records that `page` listed names hashing to `hash`; returns the earlier
  // page with the same names, or 0 when there is none. `nameCount` 0 is
  // never a repeat and is not recorded.
  [[nodiscard]] std::int64_t Record(std::int64_t page, int nameCount, std::uint64_t hash);

 private:
  std::unordered_map<std::uint64_t, std::int64_t> firstPageOf_;
};

}  // namespace velkaro
