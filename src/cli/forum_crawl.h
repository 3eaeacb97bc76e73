// One forum's crawl as the command line runs it: the output opened, the
// crawl claimed in the store (with --db), the run, the output put in place
// and the crawl's end recorded. `velkaro --forum` runs it once; a list of
// forums runs it for each forum in turn, with one set of stop signals.
#pragma once

#include <cstdint>
#include <memory>
#include <memory>
#include <optional>

#include "cli/command_line.h"
#include "cli/command_line_options.h"
#include "cli/stop_signals.h"
#include "store/crawl_store.h"

namespace velkaro {

// How one forum's crawl went.
struct ForumCrawl {
  int exitCode = kExitAllPagesFetched;  // as for a command of that forum alone
  bool ran = false;                     // the run started (its first request may have gone)
  bool stopped = false;                 // a stop signal ended it
  // The claim took nothing, and why (another live process runs the crawl,
  // or a complete crawl is recent enough).
  std::optional<ClaimRefusal> refusal;
  std::optional<Crawl> recorded;  // the crawl as the store has it at the end, with --db
};

// Crawls the forum `options` name with `settings`, stopping on `stop`;
// says what goes wrong on standard error, and when --every passes the
// forum by. A forum another live process runs is refused (exit code 2)
// unless it is one of a list, which passes it by. A store that stops
// answering ends the process there with the exit code, as the store is
// left as it last was. A list gives the store it keeps open at `location`
// in `store`: the crawl uses it and gives it back at the end (a store that
// failed is not given back); else the crawl opens its own.
[[nodiscard]] ForumCrawl CrawlForum(const CommandLineOptions& options,
                                    const CommandLineSettings& settings, const StopSignals& stop,
                                    std::unique_ptr<CrawlStore>* store = nullptr,
                                    const StoreLocation* location = nullptr);

}  // namespace velkaro
