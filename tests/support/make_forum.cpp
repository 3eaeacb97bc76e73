// Writes the demo forum's member-ranking pages: make_forum DIR MEMBERS
// Pages DIR/1.html ... hold 20 members each, like the service's own (see
// DemoPage), with the forum's name left as a mark for the server to fill.
// There is no page after the last: scripts/demo-forum.py then serves page 1
// again, as the real member lists do.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/forum_pages.h"

int main(int argc, char** argv) {
  const int members = argc == 3 ? std::atoi(argv[2]) : 0;
  if (members < 1) {
    std::fputs("usage: make_forum DIR MEMBERS (MEMBERS from 1 up)\n", stderr);
    return 64;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const int lastPage =
      (members + velkaro::forum::kMembersPerPage - 1) / velkaro::forum::kMembersPerPage;
  for (int page = 1; page <= lastPage; ++page) {
    const std::filesystem::path file = dir / (std::to_string(page) + ".html");
    std::ofstream out(file, std::ios::binary);
    out << velkaro::forum::DemoPage(page, members);
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_forum: could not write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
