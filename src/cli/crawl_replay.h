// Replaying a recorded crawl into a view: each recorded page's names, as
// the run appended them (decorated as the view's options say) and, when
// the view wants them, its member records. A view fed so writes the same
// bytes as it wrote when the pages came from the forum.
#pragma once

#include <QString>
#include <cstdint>

#include "run/run_view.h"
#include "store/crawl_store.h"

namespace velkaro {

// Feeds the recorded pages of `crawl` through `lastPage` to `view`; false,
// with the sentence, when the store cannot be read. `namesReplayed` counts
// the names fed.
[[nodiscard]] bool ReplayRecordedPages(CrawlStore& store, std::int64_t crawl, std::int64_t lastPage,
                                       RunView& view, std::int64_t& namesReplayed, QString& error);

}  // namespace velkaro
