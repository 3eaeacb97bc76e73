// A run's progress with the figures a caption test needs.
#pragma once

#include <cstdint>

#include "run/run_view.h"

namespace velkaro::testing {

// Page `page` of `pageCount`, `names` so far; `sameAs` the earlier page it repeats.
inline RunProgress ProgressAt(std::int64_t page, int pageCount, std::int64_t names,
                              std::int64_t sameAs = 0) {
  RunProgress progress;
  progress.page = page;
  progress.pageCount = pageCount;
  progress.namesSoFar = names;
  progress.sameAsPage = sameAs;
  return progress;
}

}  // namespace velkaro::testing
