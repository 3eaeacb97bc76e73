/*
 * Hashes a page's names with FNV-1a and looks up which page first gave that hash.
 */
#include "run/page_repeats.h"

namespace velkaro {
namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

void Mix(std::uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

}  // namespace

void NamesHash::Add(std::string_view name) {
  // The length before each name keeps the boundaries between names.
  std::uint64_t length = name.size();
  // Always eight bytes, lowest first, whatever the platform's byte order.
  for (int i = 0; i < 8; ++i, length >>= 8) Mix(hash_, static_cast<unsigned char>(length & 0xFF));
  for (const char c : name) Mix(hash_, static_cast<unsigned char>(c));
}

std::int64_t PageRepeats::Record(std::int64_t page, int nameCount, std::uint64_t hash) {
  if (nameCount == 0) return 0;
  // An existing entry stays untouched, so a third copy still reports the first page.
  const auto [entry, isNew] = firstPageOf_.try_emplace(hash, page);
  return isNew ? 0 : entry->second;
}

}  // namespace velkaro
