// Writes a local forum of member-ranking pages: make_forum DIR MEMBERS
// Pages 1.html ... are 20 members each; the page after the last is empty.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/forum_pages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_forum DIR MEMBERS\n", stderr);
    return 64;
  }
  std::filesystem::create_directories(argv[1]);
  velkaro::forum::WriteForum(argv[1], std::atoi(argv[2]));
  return 0;
}
