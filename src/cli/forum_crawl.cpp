#include "cli/forum_crawl.h"

#include <QDateTime>
#include <cstdio>
#include <cstdlib>

#include "cli/append_mark.h"
#include "cli/command_line_view.h"
#include "cli/database_output.h"
#include "cli/member_table_view.h"
#include "cli/name_output.h"
#include "history/crawl_recorder.h"
#include "history/crawl_session.h"
#include "run/extraction_run.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

// An output that cannot be written is said in one sentence: the usage
// would not help.
ForumCrawl RejectOutput(const QString& sentence) {
  std::fprintf(stderr, "velkaro: %s\n", qPrintable(sentence));
  ForumCrawl crawl;
  crawl.exitCode = kExitBadArguments;
  return crawl;
}

int ExitCodeOf(const CommandLineView& view, RunEnd end, bool written, const StopSignals& stop) {
  if (view.Stopped())
    return stop.Signal() != 0 ? ExitCodeForStopSignal(stop.Signal()) : kExitInterrupted;
  if (end == RunEnd::kBlocked) return kExitBlocked;
  if (end == RunEnd::kNoPageCount || end == RunEnd::kPastLastPage) return kExitBadArguments;
  // Also when the pages that failed were only page 1 read for the forum's
  // count, which is none of the run's own pages.
  if (end == RunEnd::kFailuresInARow) return kExitSomePageFailed;
  if (!written || !view.LastProgress().failedPages.empty()) return kExitSomePageFailed;
  return kExitAllPagesFetched;
}

RunSettings RunSettingsFor(const CommandLineOptions& options, const CommandLineSettings& settings) {
  const int pageCount = options.pageCount;
  RunSettings run{settings.forumHost, [pageCount](int& count) { count = pageCount; },
                  settings.pageTimeoutSeconds, options.stopAtRepeat};
  run.retries = options.retries;
  run.delayMs = options.delayMs;
  run.firstPage = options.firstPage;
  run.pageCountFromForum = options.pagesFromForum;
  run.waitOutBlocks = options.waitOutBlocks;
  run.firstBlockWaitMs = options.blockWaitMs;
  run.blockTries = options.blockTries;
  run.maxFailuresInARow = options.maxFailuresInARow;
  run.proxy = options.proxy;
  if (settings.firstRetryWaitMs) run.firstRetryWaitMs = *settings.firstRetryWaitMs;
  return run;
}

// The crawl the options ask the store for.
CrawlRequest CrawlRequestFor(const CommandLineOptions& options) {
  CrawlRequest request;
  request.forum = GbkToQString(options.forumName);
  request.firstPage = options.firstPage;
  if (!options.pagesFromForum) request.lastPageAsked = options.pageCount;
  request.fresh = options.fresh;
  if (options.continueWithinMs) request.continueWithinMs = *options.continueWithinMs;
  request.everyMs = options.everyMs;
  return request;
}

// The crawl `session` recorded into, as the store has it now; nothing when
// the store cannot say.
std::optional<Crawl> RecordedCrawl(CrawlSession& session) {
  QString error;
  const std::optional<std::vector<Crawl>> crawls =
      session.store->Crawls(session.claimed.crawl.forum, error);
  if (crawls)
    for (const Crawl& crawl : *crawls)
      if (crawl.id == session.claimed.crawl.id) return crawl;
  return std::nullopt;
}

// "velkaro: abc: crawled 2 days ago, next after 2026-05-11 03:40".
QString RecentlyCrawledText(const Crawl& crawl, std::int64_t everyMs) {
  const QDateTime ended = crawl.ended->toLocalTime();
  const std::int64_t agoMs = QDateTime::currentMSecsSinceEpoch() - ended.toMSecsSinceEpoch();
  return QStringLiteral("velkaro: %1: crawled %2 ago, next after %3")
      .arg(crawl.forum, AgeText(agoMs),
           ended.addMSecs(everyMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Opens the output the options name: a file, standard output, or nowhere.
bool OpenOutput(const CommandLineOptions& options, NameOutput& output, QString& error) {
  if (options.noOutput) {
    output.OpenNowhere();
    return true;
  }
  return output.Open(options.outputFile, options.append, error);
}

}  // namespace

ForumCrawl CrawlForum(const CommandLineOptions& options, const CommandLineSettings& settings,
                      const StopSignals& stop, std::unique_ptr<CrawlStore>* store,
                      const StoreLocation* location) {
  // An output over the database would destroy it: refused before anything is opened.
  if (options.database)
    if (const QString clash = OutputOverDatabase(options.outputFile, *options.database);
        !clash.isEmpty())
      return RejectOutput(clash);
  NameOutput output(options.encoding);
  QString error;
  if (!OpenOutput(options, output, error)) return RejectOutput(error);
  // The crawl store, with --db: opened and its crawl claimed before any request.
  std::unique_ptr<CrawlSession> session;
  ClaimRefusal refusal;
  const bool shared = store != nullptr && *store != nullptr && location != nullptr;
  if (options.database &&
      !(session =
            shared
                ? ClaimCrawlSession(*store, *location, CrawlRequestFor(options), error, &refusal)
                : OpenCrawlSession(*options.database, CrawlRequestFor(options), error, &refusal))) {
    // A store that failed is opened anew for the next crawl.
    if (shared && refusal.denial == ClaimDenial::kNone) store->reset();
    (void)output.LeaveUnchanged();
    // Alone, a forum another process runs is refused as it always was; in
    // a list it is passed by.
    if (refusal.denial == ClaimDenial::kNone ||
        (refusal.denial == ClaimDenial::kRunElsewhere && !options.forumsFile))
      return RejectOutput(error);
    if (refusal.denial == ClaimDenial::kRecentlyComplete && !options.quiet)
      std::fprintf(stderr, "%s\n",
                   qPrintable(RecentlyCrawledText(refusal.crawl, *options.everyMs)));
    ForumCrawl skipped;
    skipped.refusal = refusal;
    return skipped;
  }
  const std::unique_ptr<CommandLineView> madeView = MakeCommandLineView(
      options, output, [&stop] { return stop.Requested(); }, stderr);
  CommandLineView& view = *madeView;
  RunSettings run = RunSettingsFor(options, settings);
  std::unique_ptr<CrawlRecorder> recorder;
  if (session) {
    if (!ContinueFromRecordedPages(*session, run, error)) return RejectOutput(error);
    // What earlier runs of the crawl appended gives way to the whole crawl.
    if (options.append) CutBackToAppendMark(*session, *options.outputFile, output);
    recorder = std::make_unique<CrawlRecorder>(view, *session, stderr);
    for (const QString& line :
         {AbandonedText(*session, QDateTime::currentMSecsSinceEpoch()), ContinuingText(*session)})
      if (!line.isEmpty() && !options.quiet) std::fprintf(stderr, "%s\n", qPrintable(line));
  }
  const RunEnd end = RunExtraction(recorder ? static_cast<RunView&>(*recorder) : view, run);
  if (recorder && settings.atCrawlEnd) settings.atCrawlEnd(CrawlEndMoment::kPagesRecorded);
  const bool written = output.Finish(error) && view.WroteEverything();
  if (recorder && settings.atCrawlEnd) settings.atCrawlEnd(CrawlEndMoment::kOutputInPlace);
  if (!written) std::fprintf(stderr, "velkaro: %s\n", qPrintable(error));
  ForumCrawl crawl;
  crawl.exitCode = ExitCodeOf(view, end, written, stop);
  crawl.ran = true;
  crawl.stopped = view.Stopped();
  // The crawl's end is written once its output is in place.
  if (recorder) {
    recorder->Finish(written,
                     options.append ? AppendMarkAfter(*options.outputFile, output) : std::nullopt);
    if (recorder->Failed()) crawl.exitCode = kExitSomePageFailed;
    // A store that does not answer never holds the program's end: the
    // crawl stays as the store last had it.
    if (recorder->GaveUpOnTheStore()) {
      std::fflush(nullptr);
      std::_Exit(crawl.exitCode);
    }
    crawl.recorded = RecordedCrawl(*session);
    recorder.reset();
    if (shared && !crawl.recorded) session->store.reset();  // it failed: opened anew next time
    if (shared) *store = std::move(session->store);
  }
  return crawl;
}

}  // namespace velkaro
