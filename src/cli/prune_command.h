// velkaro prune: removes old crawls of every forum (or the one --forum
// names) as --keep or --older-than says, one forum in one transaction,
// never a forum's newest complete crawl nor a running one
// (store/crawl_pruning.h). It writes a line per crawl removed, then the
// count and the room the store takes before and after; --vacuum gives
// the room back.
#pragma once

#include "cli/subcommand_options.h"

namespace velkaro {

// The subcommand's name, options and formats.
[[nodiscard]] SubcommandSyntax PruneSyntax();

// Prunes as `arguments` say; the SubcommandExit: kSubcommandIncomplete
// when a forum's crawls could not be removed (the others are).
int RunPrune(const SubcommandArguments& arguments);

}  // namespace velkaro
