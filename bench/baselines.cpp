/*
 * Runs curl and a Python requests script over a list of URLs and returns the best times they
 * reach. Both measurements write their input files into workDir, start the program through
 * RunCommand and check its exit status and reported counts with RequireBaseline, which throws on a
 * mismatch. Curl is started anew for each round, while Python is started once and loops inside the
 * script, so its rounds share one session. The file names are fixed, so concurrent measurements
 * need separate directories.
 */
#include "baselines.h"

#include <fstream>
#include <sstream>

#include "bench_support.h"

namespace velkaro::bench {
namespace {

// One transfer per url/output pair; -q keeps the user's ~/.curlrc out.
std::string CurlConfig(const std::vector<std::string>& urls) {
  // "silent" keeps the progress meter out of standard error, which MeasureCurl redirects into the
  // times file, where stray text would end the summing early. "fail" turns an HTTP error status
  // into a curl error.
  std::string config = "silent\nfail\n";
  for (const std::string& url : urls) config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
  return config;
}

// Sums the one-number-per-line file curl's --write-out filled.
bool SumTransferTimes(const std::string& path, std::size_t expectedLines, double& sum) {
  std::ifstream in(path);
  sum = 0;
  std::size_t lines = 0;
  // Reading stops at the end or at the first token that is not a number, which leaves the count
  // short. With two lines expected, 0.012 and 0.020 give 0.032 and true; one line alone gives
  // false.
  for (double seconds; in >> seconds; ++lines) sum += seconds;
  return lines == expectedLines;
}

// The script prints "<best seconds> <count of the last round>"; a round
// whose count differs ends the script with status 3.
constexpr char kScript[] = R"py(import re, sys, time, requests
urls = open(sys.argv[1]).read().split()
find_names, expected, rounds = sys.argv[2] == "names", int(sys.argv[3]), int(sys.argv[4])
pattern = re.compile(r'username="(.*?)">(.*?)</a>', re.I)
session, best = requests.Session(), 1e9
for _ in range(rounds):
    start, count = time.perf_counter(), 0
    for url in urls:
        reply = session.get(url)
        if find_names:
            reply.encoding = "gbk"
            names = [shown for _, shown in pattern.findall(reply.text)]
            count += len(names)
        else:
            count += len(reply.content)
    best = min(best, time.perf_counter() - start)
    if count != expected:
        print(best, count)
        sys.exit(3)
print(best, count)
)py";

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteFile(path, text);
}

}  // namespace

CurlFigures MeasureCurl(const std::string& workDir, const std::vector<std::string>& urls,
                        int rounds) {
  const std::string config = workDir + "/curl.cfg", times = workDir + "/curl-times.txt";
  WriteFile(config, CurlConfig(urls));
  // The write-out goes to standard error, so that standard output must stay
  // empty: a body there would mean a URL without its own output.
  const std::string command =
      "curl -q -K '" + config + "' -w '%{stderr}%{time_total}\\n' 2>'" + times + "'";
  CurlFigures best{1e300, 1e300};
  for (int round = 0; round < rounds; ++round) {
    CommandResult result;
    // BestSeconds does a single run here, as a stopwatch, so that each round's result is checked
    // before its time counts.
    const double wall = BestSeconds(1, [&] { result = RunCommand(command); });
    RequireBaseline(result.exitStatus == 0,
                    "curl exit status " + std::to_string(result.exitStatus));
    RequireBaseline(result.output.empty(), "curl printed " + std::to_string(result.output.size()) +
                                               " bytes on its standard output");
    double transfers = 0;
    RequireBaseline(SumTransferTimes(times, urls.size(), transfers),
                    "curl did not report one transfer per URL");
    // The two minimums are independent: rounds of 0.30 s wall with 0.20 s transfers and 0.28 s
    // with 0.22 s give 0.28 and 0.20.
    best.wholeCommand = std::min(best.wholeCommand, wall);
    best.transfers = std::min(best.transfers, transfers);
  }
  return best;
}

double MeasurePythonScript(const std::string& workDir, const std::vector<std::string>& urls,
                           ScriptWork work, long long expectedCount, int rounds) {
  const std::string script = workDir + "/usual_script.py", list = workDir + "/urls.txt";
  WriteFile(script, kScript);
  WriteLines(list, urls);
  const CommandResult result =
      RunCommand("python3 '" + script + "' '" + list + "' " +
                 (work == ScriptWork::kFetchAndFindNames ? "names " : "bytes ") +
                 std::to_string(expectedCount) + " " + std::to_string(rounds));
  std::istringstream printed(result.output);
  double seconds = 0;
  // Stays -1 when the script printed nothing readable, so the check below fails for any real
  // count.
  long long count = -1;
  printed >> seconds >> count;
  RequireBaseline(result.exitStatus == 0 && count == expectedCount,
                  "python script counted " + std::to_string(count) + ", expected " +
                      std::to_string(expectedCount) + " (exit status " +
                      std::to_string(result.exitStatus) + ")");
  return seconds;
}

}  // namespace velkaro::bench
