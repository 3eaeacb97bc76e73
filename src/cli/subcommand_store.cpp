/*
 * Steps the subcommands share: opening the store, picking crawls and writing a result. Failures
 * travel back as one sentence, which Refuse prints and turns into an exit code. A caller first
 * gets a forum's crawls, then picks one by number or the newest complete one from that list.
 */
#include "cli/subcommand_store.h"

#include <cstdio>

#include "cli/database_output.h"
#include "cli/name_output.h"

namespace velkaro {

int Refuse(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  return kSubcommandRefused;
}

std::unique_ptr<CrawlStore> OpenStore(const SubcommandArguments& arguments, StoreUse use,
                                      QString& error) {
  // The output is checked against the database before the store is opened, so a conflict between
  // them ends the command first.
  error = OutputOverDatabase(arguments.output, arguments.database);
  if (!error.isEmpty()) return nullptr;
  const std::optional<StoreLocation> location = StoreLocationOf(arguments.database, error);
  if (!location) return nullptr;
  return CrawlStore::Open(*location, use, error);
}

int WriteOut(const std::optional<QString>& file, const QByteArray& bytes) {
  NameOutput output(FileEncoding::kUtf8);
  QString error;
  // Failing to open refuses the command; failing in Finish counts as incomplete, since bytes may
  // already be out.
  if (!output.Open(file, false, error)) return Refuse(error);
  output.WriteBytes(bytes);
  if (!output.Finish(error)) {
    std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
    return kSubcommandIncomplete;
  }
  return kSubcommandDone;
}

std::optional<std::vector<Crawl>> ForumCrawls(CrawlStore& store, const QString& forum,
                                              QString& error) {
  std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  // An empty list becomes an error here, so a list that is returned has at least one crawl.
  if (crawls && crawls->empty()) {
    error = QStringLiteral("No crawl of %1 is recorded.").arg(forum);
    return std::nullopt;
  }
  return crawls;
}

std::optional<Crawl> NamedCrawl(std::int64_t id, const std::vector<Crawl>& crawls, QString& error) {
  for (const Crawl& crawl : crawls)
    if (crawl.id == id) return crawl;
  // front() supplies the forum's name, so the list must not be empty; one from ForumCrawls never
  // is.
  error =
      QStringLiteral("Crawl %1 is not a recorded crawl of %2.").arg(id).arg(crawls.front().forum);
  return std::nullopt;
}

std::optional<Crawl> NewestComplete(const std::vector<Crawl>& crawls, QString& error) {
  // Takes the first match, so the list must be ordered newest first.
  for (const Crawl& crawl : crawls)
    if (crawl.status == CrawlStatus::kComplete) return crawl;
  error =
      QStringLiteral("No complete crawl of %1 is recorded: give --crawl ID for an unfinished one.")
          .arg(crawls.front().forum);
  return std::nullopt;
}

}  // namespace velkaro
