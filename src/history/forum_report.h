// The report of a forum as a file's bytes: its history read from the store
// and made into the page (report_page.h), for either front end to write.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "store/crawl_store.h"

namespace velkaro {

// The report page of `forum` (UTF-8); nothing, with one sentence, when the
// store fails or holds no complete crawl of the forum.
[[nodiscard]] std::optional<QByteArray> ForumReport(CrawlStore& store, const QString& forum,
                                                    QString& error);

}  // namespace velkaro
