#include "cli/forum_list_run.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/forum_crawl.h"
#include "cli/forum_list_file.h"
#include "cli/list_summary.h"
#include "history/crawl_session.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

int Refuse(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  return kExitBadArguments;
}

// Makes the output folder when it is missing; the sentence when it cannot
// be used.
QString PrepareOutputDir(const QString& dir) {
  if (!QDir().mkpath(dir)) return QStringLiteral("Cannot make the output folder '%1'.").arg(dir);
  const QFileInfo info(dir);
  if (!info.isDir() || !info.isWritable())
    return QStringLiteral("Cannot write to the output folder '%1'.").arg(dir);
  return {};
}

// The options of one forum of the list: its name, and its file in the
// output folder or no output at all.
CommandLineOptions OptionsFor(const CommandLineOptions& list, const QString& forum) {
  CommandLineOptions options = list;
  options.forumName = QStringToGbk(forum);
  if (list.outputDir)
    options.outputFile = QDir(*list.outputDir).filePath(ForumFileName(forum, list.format));
  else
    options.noOutput = true;
  return options;
}

// "velkaro: abc: being crawled by process 4242 on host-b; skipped".
QString RunElsewhereText(const Crawl& crawl) {
  return QStringLiteral("velkaro: %1: being crawled by process %2 on %3; skipped")
      .arg(crawl.forum)
      .arg(crawl.owner.pid)
      .arg(crawl.owner.host);
}

ListedOutcome OutcomeOf(const ForumCrawl& crawl) {
  if (crawl.refusal)
    return crawl.refusal->denial == ClaimDenial::kRunElsewhere ? ListedOutcome::kRunElsewhere
                                                               : ListedOutcome::kCrawledRecently;
  if (crawl.stopped) return ListedOutcome::kStopped;
  if (crawl.exitCode == kExitBlocked) return ListedOutcome::kBlocked;
  if (crawl.exitCode == kExitAllPagesFetched) return ListedOutcome::kComplete;
  return ListedOutcome::kFailed;
}

// Runs the list's forums in turn.
class ListRun {
 public:
  ListRun(const CommandLineOptions& options, const CommandLineSettings& settings,
          StoreLocation location, std::unique_ptr<CrawlStore> store)
      : options_(options),
        settings_(settings),
        location_(std::move(location)),
        store_(std::move(store)) {}

  // Crawls `forums`; false once a stop signal ended the list.
  bool CrawlEach(const QStringList& forums) {
    for (const QString& forum : forums) {
      if (stop_.Requested()) return false;
      ListedForum& listed = Listed(forum);
      if (!store_) store_ = OpenStore();
      const ForumCrawl crawl =
          CrawlForum(OptionsFor(options_, forum), settings_, stop_, &store_, &location_);
      listed.outcome = OutcomeOf(crawl);
      listed.crawl = crawl.refusal ? std::optional(crawl.refusal->crawl) : crawl.recorded;
      Say(crawl);
      if (listed.outcome == ListedOutcome::kComplete && listed.crawl)
        listed.changes = Changes(*listed.crawl);
      if (crawl.stopped) {
        stopSignal_ = crawl.exitCode;
        return false;
      }
    }
    return true;
  }

  // The forums skipped because another process ran them.
  QStringList RunElsewhere() const {
    QStringList forums;
    for (const ListedForum& listed : listed_)
      if (listed.outcome == ListedOutcome::kRunElsewhere) forums << listed.forum;
    return forums;
  }

  // Lists every forum of `forums` not reached yet, then prints the table;
  // the list's exit code.
  int End(const QStringList& forums) {
    for (const QString& forum : forums) (void)Listed(forum);
    std::fputs(ListSummary(listed_).constData(), stderr);
    std::fflush(stderr);
    if (stopSignal_) return *stopSignal_;
    const auto any = [this](ListedOutcome outcome) {
      return std::any_of(listed_.begin(), listed_.end(),
                         [outcome](const ListedForum& f) { return f.outcome == outcome; });
    };
    if (any(ListedOutcome::kBlocked)) return kExitBlocked;
    if (any(ListedOutcome::kFailed)) return kExitSomePageFailed;
    return kExitAllPagesFetched;
  }

 private:
  ListedForum& Listed(const QString& forum) {
    for (ListedForum& listed : listed_)
      if (listed.forum == forum) return listed;
    ListedForum listed;
    listed.forum = forum;
    return listed_.emplace_back(std::move(listed));
  }

  // The changes since the crawl before `crawl`.
  std::optional<MemberChanges> Changes(const Crawl& crawl) const {
    return store_ ? ChangesSincePrevious(*store_, crawl) : std::nullopt;
  }

  // The list's one connection to the store, for every claim and crawl.
  // Null when it cannot be opened (each crawl then says why).
  std::unique_ptr<CrawlStore> OpenStore() const {
    QString error;
    return CrawlStore::Open(location_, StoreUse::kRecord, error);
  }

  // Says that a forum was passed by for another process.
  void Say(const ForumCrawl& crawl) const {
    if (!crawl.refusal || crawl.refusal->denial != ClaimDenial::kRunElsewhere || options_.quiet)
      return;
    std::fprintf(stderr, "%s\n", qPrintable(RunElsewhereText(crawl.refusal->crawl)));
  }

  const CommandLineOptions& options_;
  const CommandLineSettings& settings_;
  StoreLocation location_;
  std::unique_ptr<CrawlStore> store_;
  StopSignals stop_;
  std::vector<ListedForum> listed_;
  std::optional<int> stopSignal_;
};

}  // namespace

int RunForumList(const CommandLineOptions& options, const CommandLineSettings& settings) {
  QString error;
  const std::optional<QStringList> forums = ReadForumList(*options.forumsFile, error);
  if (!forums) return Refuse(error);
  if (options.outputDir)
    if (const QString problem = PrepareOutputDir(*options.outputDir); !problem.isEmpty())
      return Refuse(problem);
  // The store is checked once before any request.
  const std::optional<StoreLocation> location = StoreLocationOf(*options.database, error);
  std::unique_ptr<CrawlStore> store =
      location ? CrawlStore::Open(*location, StoreUse::kRecord, error) : nullptr;
  if (!store) return Refuse(error);
  ListRun run(options, settings, *location, std::move(store));
  // A forum another process held may be free now: its process ended, or died.
  if (run.CrawlEach(*forums)) (void)run.CrawlEach(run.RunElsewhere());
  return run.End(*forums);
}

}  // namespace velkaro
