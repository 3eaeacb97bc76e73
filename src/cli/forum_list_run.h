// `velkaro --forums FILE ...`: each forum of the list crawled in turn with
// the same options, each its own crawl in the store. A forum another live
// process crawls is skipped (and tried once more at the end of the list,
// when that process may have died); with --every a forum crawled recently
// is skipped, judged inside the claim, so several processes on one store
// share the list. A forum that fails or stays blocked does not stop the
// others; a stop signal stops the whole list. A table ends the run on
// standard error.
#pragma once

#include "cli/command_line.h"
#include "cli/command_line_options.h"

namespace velkaro {

// Runs the list `options.forumsFile` names; returns the exit code: 0 every
// forum completed or was skipped, 3 some forum stayed blocked, else 1 some
// forum failed; 2 for a list or an output folder that cannot be used,
// before any request; 128 + the signal for a stop.
[[nodiscard]] int RunForumList(const CommandLineOptions& options,
                               const CommandLineSettings& settings);

}  // namespace velkaro
