// A member-ranking page answered with nothing but member rows, as large as
// asked (up to the body cap): the largest page a forum could send. Every row
// is kMemberLineBytes long, one per line; names are deterministic, so
// callers can check every one. The page is written to a file in pieces, so
// making it costs no memory of its size.
#pragma once

#include <cstddef>
#include <string>

namespace velkaro::forum {

// `<a username="u">` + a 7-byte name + `</a>` and a line feed.
constexpr std::size_t kMemberLineBytes = 28;

// The rows a page of `bytes` holds; the bytes after the last row are blanks
// and a line feed.
[[nodiscard]] std::size_t MemberLineCount(std::size_t bytes);

// The GBK name of row `index` (0-based): seven bytes, "甲" and five digits
// on every fourth row, seven digits on the others.
[[nodiscard]] std::string MemberLineName(std::size_t index);

// Writes a page of exactly `bytes` bytes to `path`; aborts the program when
// it cannot.
void WriteMemberLinesPage(const std::string& path, std::size_t bytes);

// The size of the large page in tests: VELKARO_TEST_BIG_PAGE_MIB MiB, 48 when
// unset (the benchmark takes the whole cap of 256 MiB).
[[nodiscard]] std::size_t BigPageBytesForTests();

}  // namespace velkaro::forum
