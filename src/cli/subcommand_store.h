// What the subcommands share about the store and their output: opening
// the store --db names, the crawls of a forum and the one an option names,
// writing a result, and saying a failure.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/subcommand_options.h"
#include "cli/subcommands.h"
#include "store/crawl_store.h"

namespace velkaro {

// Says `sentence` on standard error; returns kSubcommandRefused.
int Refuse(const QString& sentence);

// Opens the store `arguments.database` names, for `use`; null, with the
// sentence, when it is refused or --output would write over it.
[[nodiscard]] std::unique_ptr<CrawlStore> OpenStore(const SubcommandArguments& arguments,
                                                    StoreUse use, QString& error);

// Writes `bytes` to `file`, or standard output; the exit code.
int WriteOut(const std::optional<QString>& file, const QByteArray& bytes);

// The forum's crawls, newest first; nothing, with the sentence, when the
// store fails or holds none of it.
[[nodiscard]] std::optional<std::vector<Crawl>> ForumCrawls(CrawlStore& store, const QString& forum,
                                                            QString& error);

// The crawl numbered `id` (given as --`option`) among the forum's `crawls`;
// nothing, with the sentence, when it is none of them.
[[nodiscard]] std::optional<Crawl> NamedCrawl(std::int64_t id, const std::vector<Crawl>& crawls,
                                              QString& error);

// The forum's newest complete crawl among `crawls` (newest first);
// nothing, with the sentence, when there is none.
[[nodiscard]] std::optional<Crawl> NewestComplete(const std::vector<Crawl>& crawls, QString& error);

}  // namespace velkaro
