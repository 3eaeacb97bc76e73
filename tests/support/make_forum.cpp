// Writes a local forum of member-ranking pages: make_forum DIR MEMBERS
// Pages 1.html ... are 20 members each. There is no page after the last:
// scripts/serve-forum.sh then serves page 1 again, as the real member
// lists do, so repeated pages can be seen in the demo.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/forum_pages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_forum DIR MEMBERS\n", stderr);
    return 64;
  }
  const int members = std::atoi(argv[2]);
  std::filesystem::create_directories(argv[1]);
  velkaro::forum::WriteForum(argv[1], members);
  const int lastPage =
      (members + velkaro::forum::kMembersPerPage - 1) / velkaro::forum::kMembersPerPage;
  std::filesystem::remove(std::filesystem::path(argv[1]) /
                          (std::to_string(lastPage + 1) + ".html"));
  return 0;
}
