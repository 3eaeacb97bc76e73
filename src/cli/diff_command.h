// velkaro diff: which two crawls of a forum are compared (as named, else
// its newest complete ones of the same pages), on which pages, and the
// listing of what changed between them.
#pragma once

#include "cli/subcommand_options.h"

namespace velkaro {

// The subcommand's name, options and formats.
[[nodiscard]] SubcommandSyntax DiffSyntax();

// Compares the crawls `arguments` name; the SubcommandExit.
int RunDiff(const SubcommandArguments& arguments);

}  // namespace velkaro
