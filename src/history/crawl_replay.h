// Replaying a recorded crawl into a view: each recorded page's names, as
// the run appended them (decorated as the view's options say) and, when
// the view wants them, its member records. A view fed so writes the same
// bytes as it wrote when the pages came from the forum.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "run/extraction_run.h"
#include "run/run_view.h"
#include "store/crawl_store.h"

namespace velkaro {

// What a replay fed: the names, and each page's number and names hash
// (page_repeats.h) in order; a page recorded without members is not fed.
struct ReplayedPages {
  std::int64_t names = 0;
  std::vector<SeenPage> pages;
};

// Feeds the recorded pages of `crawl` through `lastPage` to `view`; false,
// with the sentence, when the store cannot be read. `replayed` says what
// was fed.
[[nodiscard]] bool ReplayRecordedPages(CrawlStore& store, std::int64_t crawl, std::int64_t lastPage,
                                       RunView& view, ReplayedPages& replayed, QString& error);

// The recorded pages of `crawl` through `lastPage` as a run's repeat check
// sees them; nothing, with the sentence, when the store cannot be read.
[[nodiscard]] std::optional<std::vector<SeenPage>> RecordedPagesSeen(CrawlStore& store,
                                                                     std::int64_t crawl,
                                                                     std::int64_t lastPage,
                                                                     QString& error);

}  // namespace velkaro
