// Appending a recorded crawl to a file (--append with --db). The store
// keeps where the crawl's names begin in the file (its append mark: the
// file's path, device and inode, and its length before the crawl's first
// name), so a continued crawl first cuts away what its earlier runs
// appended, then appends the whole crawl: the file ends with every name of
// the crawl once after what it held before. A file that is not the one
// marked (another path, device or inode) or is shorter than the mark is
// never cut.
#pragma once

#include <QString>
#include <optional>

#include "cli/name_output.h"
#include "history/crawl_session.h"

namespace velkaro {

// Has `output` keep only what `file` held before the crawl's names, when
// `session` continues a crawl whose append mark is `file` as it is now.
void CutBackToAppendMark(const CrawlSession& session, const QString& file, NameOutput& output);

// The append mark of the names `output` has just appended to `file`;
// nothing when it appended none.
[[nodiscard]] std::optional<AppendMark> AppendMarkAfter(const QString& file,
                                                        const NameOutput& output);

}  // namespace velkaro
