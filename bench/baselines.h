// The outside programs the fetch and run benchmarks are measured against,
// each run so that it does the work of what it stands for and no more, and
// checked afterwards so that a wrong baseline ends the benchmark instead of
// flattering us.
//  - curl: every URL of the list on one keep-alive connection, each body
//    written to /dev/null (one `output` per URL in a -K config file). Pure
//    transfer with nothing parsed or shown: the floor of any fetcher here.
//  - the usual Python script: a requests.Session loop, optionally picking
//    the names out of each decoded page with re.findall.
#pragma once

#include <string>
#include <vector>

namespace velkaro::bench {

struct CurlFigures {
  // Wall time of the whole curl command, its process start included.
  double wholeCommand = 0;
  // The sum of curl's own times for the transfers (its %{time_total}):
  // the same span as ours, which is timed inside a process already running.
  double transfers = 0;
};

// The better of two measurements, figure by figure.
[[nodiscard]] inline CurlFigures Best(const CurlFigures& a, const CurlFigures& b) {
  return {a.wholeCommand < b.wholeCommand ? a.wholeCommand : b.wholeCommand,
          a.transfers < b.transfers ? a.transfers : b.transfers};
}

// Best of `rounds` curl runs fetching `urls`; the config file goes into
// `workDir`. Ends the benchmark when curl fails, prints anything on its
// standard output, or does not report one transfer per URL.
[[nodiscard]] CurlFigures MeasureCurl(const std::string& workDir,
                                      const std::vector<std::string>& urls, int rounds);

enum class ScriptWork {
  kFetch,             // s.get(url).content: the bytes of each page
  kFetchAndFindNames  // and re.findall of the member pattern on the GBK-decoded page
};

// Best seconds of `rounds` rounds of the Python script over `urls`, timed
// inside the script (interpreter start left out, as it is for ours). Ends
// the benchmark unless the script reports `expectedCount` (bytes for
// kFetch, names for kFetchAndFindNames) in every round.
[[nodiscard]] double MeasurePythonScript(const std::string& workDir,
                                         const std::vector<std::string>& urls, ScriptWork work,
                                         long long expectedCount, int rounds);

}  // namespace velkaro::bench
