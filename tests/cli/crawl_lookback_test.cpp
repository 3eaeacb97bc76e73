// Looking back at recorded crawls: export writes the newest complete crawl
// unless told another, and says what an unfinished one holds; diff pairs
// crawls of the same pages and says what is wrong with a pair it cannot
// compare; crawls says when a dead crawl was last heard of; a subcommand's
// option given twice is refused.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "cli/command_line.h"
#include "recorded_crawls.h"
#include "support/eventually.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::CliResult;
using testing::CrawlsIn;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;

// Twenty names a page, so this number fills the ten pages of the longest crawls here; the listing
// test below counts 40 names for pages 1-2.
constexpr int kMembers = testing::kCrawlMembers;

QStringList JsonNames(const QJsonValue& members) {
  QStringList names;
  for (const QJsonValue& member : members.toArray())
    names << member[QStringLiteral("name")].toString();
  return names;
}

// A forum of ten pages that can block from a page on.
class BlockingForum {
 public:
  // The answer function reads blockedFrom_ anew for each request, so one forum can block and open
  // again between runs. It asks forum_ for its port only when a request comes, by which time
  // forum_ is built.
  BlockingForum()
      : forum_([this](int page, int) {
          if (page >= blockedFrom_)
            return ActingForum::Block(BlockForm::kForbiddenTitled, forum_.Port());
          return ActingForum::MemberPage(page, kMembers);
        }) {}
  void BlockFrom(int page) { blockedFrom_ = page; }
  const ActingForum& Forum() const { return forum_; }

 private:
  // Starts past the ten pages, so nothing is blocked at first. Declared before forum_ because
  // members are built in this order and destroyed in reverse: the answer function must find it
  // alive as long as forum_ exists.
  std::atomic<int> blockedFrom_{1000};
  ActingForum forum_;
};

// Crawl 1 is used twice, first blocked after page 3 and then finished by the same command. A crawl
// 2 that stops after page 1 follows, so that the newest crawl and the newest complete one are no
// longer the same.
TEST(ExportTest, WritesTheNewestCompleteCrawlAndAnUnfinishedOneOnlyWhenNamed) {
  BlockingForum forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db};
  const QStringList exportCrawl = {"export", "--db", db, "--forum", "abc"};
  forum.BlockFrom(4);
  ASSERT_EQ(RunCli(forum.Forum(), command).exitCode, kExitBlocked);
  // Crawl 1 is only blocked and no --crawl names it, so there is nothing to choose: an error, and
  // not a byte on standard output.
  const CliResult none = RunCli(forum.Forum(), exportCrawl);
  EXPECT_EQ(none.exitCode, kExitBadArguments);
  EXPECT_TRUE(none.out.isEmpty());
  EXPECT_TRUE(none.err ==
              "velkaro: No complete crawl of abc is recorded: give --crawl ID for an unfinished "
              "one.\n")
      << none.err.toStdString();

  // The reference runs without --db, so it adds no crawl to the database and the numbers used here
  // stay 1 and 2. Its three pages end short of the block at page 4.
  const QByteArray threePages = RunCli(forum.Forum(), {"--forum", "abc", "--pages", "3"}).out;
  const CliResult named = RunCli(forum.Forum(), exportCrawl + QStringList{"--crawl", "1"});
  EXPECT_EQ(named.exitCode, kExitAllPagesFetched);
  EXPECT_TRUE(named.out == threePages);
  EXPECT_TRUE(named.err ==
              "velkaro: crawl 1 of abc is blocked: written are the names of its pages 1-3 of 10.\n")
      << named.err.toStdString();

  forum.BlockFrom(1000);
  ASSERT_EQ(RunCli(forum.Forum(), command).exitCode, kExitAllPagesFetched);  // finishes crawl 1
  forum.BlockFrom(2);
  ASSERT_EQ(RunCli(forum.Forum(), command).exitCode, kExitBlocked);  // crawl 2, page 1 only
  forum.BlockFrom(1000);
  const CliResult newest = RunCli(forum.Forum(), exportCrawl);
  EXPECT_EQ(newest.exitCode, kExitAllPagesFetched);
  EXPECT_TRUE(newest.err.isEmpty()) << newest.err.toStdString();
  // Crawl 1 holds ten pages and crawl 2 only one, so equality with a ten-page run shows which of
  // them was written.
  EXPECT_TRUE(newest.out == RunCli(forum.Forum(), {"--forum", "abc", "--pages", "10"}).out)
      << "the complete crawl, not the newest";
}

// A forum whose pages the test can make bigger: each page lists `members`
// of its own.
class GrowingForum {
 public:
  GrowingForum()
      : forum_([this](int page, int) { return ActingForum::MemberPage(page, members_); }) {}
  void SetMembers(int members) { members_ = members; }
  const ActingForum& Forum() const { return forum_; }

 private:
  std::atomic<int> members_{kMembers};
  ActingForum forum_;
};

// Crawls are numbered in the order they run, so the four calls below fix the numbers the
// expectations use: 1 and 3 asked for pages 1-2, 2 for pages 1-3, 4 for pages 1-10.
TEST(DiffPairTest, TheDefaultPairAskedForTheSamePagesAndOtherPagesAreComparedWhereBothRead) {
  GrowingForum forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // ASSERT_EQ in a lambda leaves only the lambda: after a failed crawl the test goes on, and later
  // expectations may fail as well.
  const auto crawl = [&](const char* pages) {
    const CliResult result =
        RunCli(forum.Forum(), {"--forum", "abc", "--pages", pages, "--db", db});
    ASSERT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
  };
  const QStringList diff = {"diff", "--db", db, "--forum", "abc", "--format", "json"};
  crawl("2");   // 1
  crawl("3");   // 2
  crawl("2");   // 3
  crawl("10");  // 4: no crawl of its pages before it

  // With neither --from nor --to, crawl 4 is the later of the pair. None of the three before it
  // asked for ten pages, so the program refuses instead of falling back on crawl 3.
  const CliResult lone = RunCli(forum.Forum(), diff);
  EXPECT_EQ(lone.exitCode, kExitBadArguments);
  EXPECT_TRUE(lone.err ==
              "velkaro: The newest complete crawl of abc (4, pages 1-10) has no complete crawl of "
              "the same pages before it: give --from ID.\n")
      << lone.err.toStdString();

  // Only the later crawl is named; the earlier one is found by its pages. Crawl 2 is nearer but
  // asked for three pages, so it is passed over for crawl 1.
  const CliResult same = RunCli(forum.Forum(), diff + QStringList{"--to", "3"});
  EXPECT_EQ(same.exitCode, kExitAllPagesFetched) << same.err.toStdString();
  const QJsonObject sameChanges = QJsonDocument::fromJson(same.out).object();
  EXPECT_EQ(sameChanges["from"]["crawl"].toInt(), 1);
  EXPECT_EQ(sameChanges["to"]["crawl"].toInt(), 3);
  EXPECT_TRUE(JsonNames(sameChanges["joined"]).isEmpty());
  EXPECT_TRUE(same.err.isEmpty()) << same.err.toStdString();

  // Pages 1-3 against 1-2 of an unchanged forum: nobody joined.
  const CliResult other = RunCli(forum.Forum(), diff + QStringList{"--from", "2", "--to", "3"});
  EXPECT_EQ(other.exitCode, kExitAllPagesFetched) << other.err.toStdString();
  // Page 3 was read by crawl 2 only. Were it compared too, its twenty names would be listed as
  // left, though the forum did not change.
  const QJsonObject otherChanges = QJsonDocument::fromJson(other.out).object();
  EXPECT_TRUE(JsonNames(otherChanges["joined"]).isEmpty() &&
              JsonNames(otherChanges["left"]).isEmpty())
      << other.out.left(400).toStdString();
  EXPECT_TRUE(other.err ==
              "velkaro: crawls 2 (pages 1-3) and 3 (pages 1-2) asked for different pages: "
              "compared are only pages 1-2, which both read.\n")
      << other.err.toStdString();
}

struct PairCase {
  const char* name;
  QStringList options;
  const char* sentence;
};

class UncomparablePairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(UncomparablePairTest, SaysWhatIsWrongWithThePair) {
  ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // Two crawls of the same two pages, numbered 1 and 2: a pair that can be compared exists, so
  // each refusal comes from the options alone.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(RunCli(forum, {"--forum", "abc", "--pages", "2", "--db", db}).exitCode,
              kExitAllPagesFetched);
  const CliResult result =
      RunCli(forum, QStringList{"diff", "--db", db, "--forum", "abc"} + GetParam().options);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_TRUE(result.err == QByteArray("velkaro: ") + GetParam().sentence + "\n")
      << result.err.toStdString();
}

// --to 1 leaves nothing earlier and --from 2 nothing later: the missing side is looked for in one
// direction only, and the message names the option that would supply it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UncomparablePairTest,
    ::testing::Values(
        PairCase{"NothingBeforeTheFirst",
                 {"--to", "1"},
                 "Crawl 1 of abc has no complete crawl of the same pages (pages 1-2) before it to "
                 "compare with: give --from ID."},
        PairCase{"NothingAfterTheLast",
                 {"--from", "2"},
                 "Crawl 2 of abc has no complete crawl of the same pages (pages 1-2) after it to "
                 "compare with: give --to ID."},
        PairCase{"OneCrawlTwice",
                 {"--from", "2", "--to", "2"},
                 "--from and --to both name crawl 2: give two crawls."}),
    [](const auto& info) { return std::string(info.param.name); });

struct RepeatCase {
  const char* name;
  QStringList arguments;  // after --db DB
  const char* option;
};

class RepeatedSubcommandOptionTest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedSubcommandOptionTest, IsRefusedLikeARepeatedRunOption) {
  ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  ASSERT_EQ(RunCli(forum, {"--forum", "abc", "--pages", "1", "--db", db}).exitCode,
            kExitAllPagesFetched);
  QStringList arguments = GetParam().arguments;
  // Both go in at index 1, the value first, so the option ends up before it: {"diff", "--forum",
  // ...} becomes {"diff", "--db", DB, "--forum", ...}.
  arguments.insert(1, db);
  arguments.insert(1, QStringLiteral("--db"));
  const CliResult result = RunCli(forum, arguments);
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_TRUE(result.err == QByteArray("velkaro: The option ") + GetParam().option +
                                " is given more than once.\n")
      << result.err.toStdString();
  EXPECT_TRUE(result.out.isEmpty());
}

// DiffDatabase lists --db only once; the other one comes from the test body, which puts its own in
// front.
INSTANTIATE_TEST_SUITE_P(
    Subcommands, RepeatedSubcommandOptionTest,
    ::testing::Values(
        RepeatCase{"CrawlsForum", {"crawls", "--forum", "abc", "--forum", "xyz"}, "--forum"},
        RepeatCase{
            "ExportCrawl", {"export", "--forum", "abc", "--crawl", "1", "--crawl", "2"}, "--crawl"},
        RepeatCase{"DiffFormat",
                   {"diff", "--forum", "abc", "--format", "csv", "--format", "json"},
                   "--format"},
        RepeatCase{"DiffDatabase", {"diff", "--forum", "abc", "--db", "other.db"}, "--db"},
        RepeatCase{"ReportForum", {"report", "--forum", "abc", "--forum", "xyz"}, "--forum"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CrawlsListingTest, ADeadCrawlSaysWhenItWasLastHeardOf) {
  std::atomic<bool> holding{true};
  ActingForum forum([&](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (holding && page == 3) reply.delayMs = -1;
    return reply;
  });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // The callback runs while the crawl is under way. Page 3 is never answered, so once page 2 is in
  // the database the number of recorded pages stands still until the kill.
  RunCli(forum, {"--forum", "abc", "--pages", "10", "--db", db}, [&](QProcess& process) {
    ASSERT_TRUE(testing::Eventually([&] { return testing::LastRecordedPage(db) == 2; },
                                    testing::kCrawlWaitLimit));
    process.kill();
  });
  holding = false;
  const CliResult listed = RunCli(forum, {"crawls", "--db", db});
  // Both times vary, so only their place and the form of the second are checked. The counts are
  // exact: two pages of twenty names make 40.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral(
              "^1  abc  interrupted  \\S+ \\.\\. last heard of \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
              "\\d\\d[+-]\\d\\d:\\d\\d  pages 1-2 of 10  40 names\n$"))
          .match(QString::fromUtf8(listed.out))
          .hasMatch())
      << listed.out.toStdString();
}

}  // namespace
}  // namespace velkaro
