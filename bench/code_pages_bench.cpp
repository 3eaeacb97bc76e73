// Code-page conversion speed: 1 MB of UTF-8 Chinese to GBK and 1 MB of Big5
// to simplified GBK, next to Python's codecs on the same data in this run.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "text/code_pages.h"

using namespace velkaro;

namespace {

// Cycles through U+4E00 to U+9FA5, three UTF-8 bytes each, adding a newline when the unit count
// reaches a multiple of 40. The loop counts newlines as three bytes too, so the text ends a little
// under size: 1 << 20 gives 349,526 units, about 1.03 million bytes.
std::string MakeUtf8Chinese(std::size_t size) {
  std::u16string units;
  for (char16_t c = 0x4E00; units.size() * 3 < size; c = c == 0x9FA5 ? 0x4E00 : c + 1) {
    units.push_back(c);
    if (units.size() % 40 == 0) units.push_back(u'\n');
  }
  std::string le;
  for (char16_t u : units) {
    // Low byte first, as in UTF-16LE: U+4E00 becomes 00 4E.
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  return Utf16ToText(le, kCodePageUtf8);
}

// Each lead byte from 0xA4 to 0xC6 takes the 63 trail bytes 0x40 to 0x7E, so the 35 leads repeat
// after 4,410 bytes. Pairs are pushed whole, so an odd size is exceeded by one byte.
std::string MakeBig5(std::size_t size) {
  std::string out;
  for (int lead = 0xA4; out.size() < size; lead = lead == 0xC6 ? 0xA4 : lead + 1) {
    for (int trail = 0x40; trail <= 0x7E && out.size() < size; ++trail) {
      out.push_back(static_cast<char>(lead));
      out.push_back(static_cast<char>(trail));
    }
  }
  return out;
}

double PythonSeconds(const std::string& path, const std::string& codec) {
  std::string script =
      "import sys,time; d=open(sys.argv[1],'rb').read(); b=1e9\n"
      "for _ in range(5):\n"
      " t=time.perf_counter(); d.decode(sys.argv[2],'replace').encode('gbk','replace');"
      " b=min(b,time.perf_counter()-t)\n"
      "print(b)";
  // The leading 0 makes stod return 0 instead of throwing when Python prints nothing, and leaves a
  // printed number's value unchanged.
  return std::stod("0" + bench::Capture("python3 -c \"" + script + "\" " + path + " " + codec));
}

// The last column divides Python's seconds by ours, which makes it a speed ratio: 2 ms against
// Python's 4 ms gives 2.00.
void Report(const char* what, double megabytes, double ours, double python) {
  std::printf("| %s | %.0f MB/s | %.0f MB/s | %.2f |\n", what, megabytes / ours, megabytes / python,
              python / ours);
}

}  // namespace

int main() {
  const std::string utf8 = MakeUtf8Chinese(1 << 20), big5 = MakeBig5(1 << 20);
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  bench::WriteFile(dir + "/velkaro-bench.utf8", utf8);
  bench::WriteFile(dir + "/velkaro-bench.big5", big5);

  double utf8Ours = bench::BestSeconds(5, [&] { (void)Utf8ToGbk(utf8); });
  double big5Ours = bench::BestSeconds(5, [&] { (void)Big5ToSimplified(big5); });
  double utf8Python = PythonSeconds(dir + "/velkaro-bench.utf8", "utf-8");
  double big5Python = PythonSeconds(dir + "/velkaro-bench.big5", "big5");

  std::printf(
      "| conversion (1 MB) | ours | python3 codecs | speed ratio ours/python "
      "|\n|---|---|---|---|\n");
  Report("UTF-8 -> GBK", utf8.size() / 1e6, utf8Ours, utf8Python);
  // These rows pass throughput, not seconds, so a ratio above 1 means ours is faster.
  bench::ResultRow("UTF-8 -> GBK, 1 MB", utf8.size() / 1e6 / utf8Ours, "python3 codecs",
                   utf8.size() / 1e6 / utf8Python, "MB/s");
  bench::ResultRow("Big5 -> simplified GBK, 1 MB", big5.size() / 1e6 / big5Ours,
                   "python3 Big5 -> GBK", big5.size() / 1e6 / big5Python, "MB/s");
  Report("Big5 -> simplified GBK (python: Big5 -> GBK only)", big5.size() / 1e6, big5Ours,
         big5Python);
  return 0;
}
