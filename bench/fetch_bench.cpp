// Fetch speed: the same 200 member pages (about 130 KB each) from a local
// nginx, three ways in one run: our FetchUrl in a loop, curl with all 200
// URLs on one command line (one keep-alive connection: the floor), and a
// Python requests.Session loop (the usual script).
#include <QCoreApplication>
#include <cstdio>

#include "bench_support.h"
#include "platform/allocator.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "web/fetch_url.h"

using namespace velkaro;

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  QCoreApplication app(argc, argv);
  constexpr int kPages = 200;
  testing::NginxServer nginx;
  std::string urls;
  for (int page = 1; page <= kPages; ++page) {
    nginx.Dir().Write("www/p" + std::to_string(page) + ".html",
                      forum::MemberPage(forum::NamesOnPage(page, 1'000'000)));
    urls += " " + nginx.BaseUrl() + "/p" + std::to_string(page) + ".html";
  }

  std::size_t bytes = 0;
  const double ours = bench::BestSeconds(3, [&] {
    bytes = 0;
    for (int page = 1; page <= kPages; ++page) {
      Text url = nginx.BaseUrl() + "/p" + std::to_string(page) + ".html";
      bytes += FetchUrl(url).size();
    }
  });
  const double curl =
      bench::BestSeconds(3, [&] { (void)bench::Capture("curl -s -o /dev/null" + urls); });
  const std::string script =
      "import sys,time,requests\n"
      "s=requests.Session(); urls=sys.argv[1:]; best=1e9\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter()\n"
      "  for u in urls: s.get(u).content\n"
      "  best=min(best,time.perf_counter()-t)\n"
      "print(best)\n";
  bench::WriteFile(nginx.Dir().Path() + "/fetch.py", script);
  const double python =
      std::stod("0" + bench::Capture("python3 " + nginx.Dir().Path() + "/fetch.py" + urls));

  std::printf("%d pages, %.1f MB fetched per round\n", kPages, bytes / 1e6);
  std::printf("| 200 pages from local nginx | time | ours / this |\n|---|---|---|\n");
  std::printf("| ours (FetchUrl loop) | %.3f s | 1.00 |\n", ours);
  std::printf("| curl, one command line | %.3f s | %.2f |\n", curl, ours / curl);
  std::printf("| python requests.Session loop | %.3f s | %.2f |\n", python, ours / python);
  bench::ResultRow("fetch 200 pages of 130 KB", ours, "curl, one keep-alive connection", curl, "s");
  bench::ResultRow("fetch 200 pages of 130 KB", ours, "python requests.Session", python, "s");
  return 0;
}
