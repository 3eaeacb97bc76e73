/*
 * Builds each row from its index alone, so a test can call MemberLineName to get the name
 * WriteMemberLinesPage put in that row.
 */
#include "support/member_lines_page.h"

#include <cstdio>
#include <cstdlib>

namespace velkaro::forum {
namespace {

constexpr char kRowStart[] = "<a username=\"u\">";
constexpr char kRowEnd[] = "</a>\n";
constexpr std::size_t kNameBytes = 7;
// The 16 bytes before the name, its 7 and the 5 after make 28. Markup of another length stops the
// build, since MemberLineCount divides by that size.
static_assert(sizeof kRowStart - 1 + kNameBytes + sizeof kRowEnd - 1 == kMemberLineBytes);

// Written a piece at a time, so that a page of the cap never sits in memory.
constexpr std::size_t kPieceBytes = 4 << 20;
constexpr std::size_t kTestPageMib = 48;

// Fills from the right over zeros: 42 at width 5 gives 00042.
std::string Digits(std::size_t value, int width) {
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value != 0; --i, value /= 10)
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

std::size_t MemberLineCount(std::size_t bytes) {
  return bytes / kMemberLineBytes;
}

std::string MemberLineName(std::size_t index) {
  // Two GBK bytes leave room for five digits, so these names repeat: index 100000 gets the name of
  // index 0.
  if (index % 4 == 0) return "\xBC\xD7" + Digits(index % 100000, 5);  // 甲 and five digits
  return Digits(index % 10000000, 7);
}

void WriteMemberLinesPage(const std::string& path, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  std::string piece;
  piece.reserve(kPieceBytes + kMemberLineBytes);
  const std::size_t rows = MemberLineCount(bytes);
  bool written = true;
  for (std::size_t row = 0; row < rows && written; ++row) {
    piece += kRowStart + MemberLineName(row) + kRowEnd;
    if (piece.size() >= kPieceBytes || row + 1 == rows) {
      written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
      piece.clear();
    }
  }
  // For example, 48 MiB holds 1797558 rows and leaves 24 bytes: 23 blanks and the line feed.
  const std::size_t rest = bytes - rows * kMemberLineBytes;
  if (rest > 0) {
    std::string blanks(rest, ' ');
    blanks.back() = '\n';
    written = written && std::fwrite(blanks.data(), 1, rest, file) == rest;
  }
  // Closing can fail too, when buffered bytes are written out only then.
  if (std::fclose(file) != 0 || !written) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::size_t BigPageBytesForTests() {
  const char* mib = std::getenv("VELKARO_TEST_BIG_PAGE_MIB");
  // Text that is not a number reads as 0 and so takes the default.
  const std::size_t chosen = mib != nullptr && *mib != '\0' ? std::strtoul(mib, nullptr, 10) : 0;
  return (chosen != 0 ? chosen : kTestPageMib) << 20;
}

}  // namespace velkaro::forum
