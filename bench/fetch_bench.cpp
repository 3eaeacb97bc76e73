// Fetch speed: the same 200 member pages (about 130 KB each) from a local
// nginx, three ways in one run (see baselines.h):
//  - ours: FetchUrl in a loop, each body kept in memory;
//  - curl fetching the same 200 URLs on one keep-alive connection, each
//    body to /dev/null: the floor, transfer alone. The ratio uses curl's
//    own transfer times, its process start left out as ours is; the whole
//    command's time is shown too;
//  - a Python requests.Session loop reading each body: the same work as
//    ours in the usual script's language (no names picked out here, since
//    ours picks none either).
#include <QCoreApplication>
#include <cstdio>

#include "baselines.h"
#include "bench_support.h"
#include "platform/allocator.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "web/fetch_url.h"

using namespace velkaro;

namespace {

constexpr int kPages = 200;
constexpr int kRounds = 5;

// Everything but the application object, so that the server started here
// is stopped however the benchmark ends.
int Measure() {
  testing::NginxServer nginx;
  std::vector<std::string> urls;
  long long pageBytes = 0;
  for (int page = 1; page <= kPages; ++page) {
    const std::string body = forum::MemberPage(forum::NamesOnPage(page, 1'000'000));
    pageBytes += static_cast<long long>(body.size());
    nginx.Dir().Write("www/p" + std::to_string(page) + ".html", body);
    urls.push_back(nginx.BaseUrl() + "/p" + std::to_string(page) + ".html");
  }

  // Ours and curl take turns, so that both meet the same load on a shared
  // machine; each keeps its best round.
  double ours = 1e300;
  bench::CurlFigures curl{1e300, 1e300};
  long long bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, bench::BestSeconds(1, [&] {
                      bytes = 0;
                      for (Text url : urls) bytes += static_cast<long long>(FetchUrl(url).size());
                    }));
    if (bytes != pageBytes) {
      throw bench::CheckFailed("FetchUrl brought " + std::to_string(bytes) +
                               " bytes, the pages hold " + std::to_string(pageBytes));
    }
    curl = bench::Best(curl, bench::MeasureCurl(nginx.Dir().Path(), urls, 1));
  }
  const double python = bench::MeasurePythonScript(nginx.Dir().Path(), urls,
                                                   bench::ScriptWork::kFetch, pageBytes, kRounds);

  std::printf("%d pages, %.1f MB fetched per round\n", kPages, bytes / 1e6);
  std::printf("| %d pages from local nginx | time | ours / this |\n|---|---|---|\n", kPages);
  std::printf("| ours (FetchUrl loop) | %.3f s | 1.00 |\n", ours);
  std::printf("| curl, its transfers (the floor) | %.3f s | %.2f |\n", curl.transfers,
              ours / curl.transfers);
  std::printf("| curl, whole command with its start | %.3f s | %.2f |\n", curl.wholeCommand,
              ours / curl.wholeCommand);
  std::printf("| python requests.Session loop | %.3f s | %.2f |\n", python, ours / python);
  bench::ResultRow("fetch 200 pages of 130 KB", ours, "curl's transfers, one keep-alive connection",
                   curl.transfers, "s");
  bench::ResultRow("fetch 200 pages of 130 KB", ours, "python requests.Session", python, "s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the program does at start
  QCoreApplication app(argc, argv);
  return bench::RunChecked(Measure);
}
