// The program's command line pointed at a given forum host:
// command_line_probe HOST [velkaro's arguments...]
#include <vector>

#include "app/command_line.h"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  return velkaro::RunCommandLine(argc - 1, arguments.data(), argv[1]);
}
