// velkaro prune as a process, on both engines: what --keep and
// --older-than remove across forums, that the newest complete crawl stays
// and what is left still exports, and the arguments it refuses before it
// touches the store.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "cli/subcommands.h"
#include "recorded_crawls.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::CliResult;
using testing::CrawlsIn;
using testing::Engine;
using testing::RunCli;
using testing::RunSql;
using testing::TempDir;

// The ids come newest first, as CrawlsIn lists them, so expected lists are written in descending
// order. A store that cannot be opened or listed also gives an empty list, so only a comparison
// with a non-empty list shows that the store was read.
std::vector<std::int64_t> IdsIn(const QString& db) {
  std::vector<std::int64_t> ids;
  for (const Crawl& crawl : CrawlsIn(db)) ids.push_back(crawl.id);
  return ids;
}

// Makes crawls `ids` look started, ended and last heard of in 2020.
void MakeOld(const QString& db, const QString& ids) {
  // An UPDATE returns no rows and RunSql reports a failure as an "error: " row, so an empty list
  // means the statement ran. The heartbeat is the end time in milliseconds since 1970: 01:00 at
  // +08:00 is 17:00 UTC on 31 December 2019. `ids` goes into the IN list as plain text, separated
  // by commas.
  EXPECT_EQ(RunSql(db, QStringLiteral("UPDATE crawls SET started = '2020-01-01T00:00:00+08:00', "
                                      "ended = '2020-01-01T01:00:00+08:00', heartbeat = "
                                      "1577811600000 WHERE id IN (%1)")
                           .arg(ids)),
            QStringList{});
}

class PruneCommandTest : public testing::EitherEngineTest<> {};

TEST_P(PruneCommandTest, RemovesOldCrawlsOfEveryForumButTheNewestComplete) {
  const testing::ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = NewDatabase(dir, GetParam());
  // The runs take ids 1 to 5 in this order, so abc owns 1, 2, 3 and 5, and def owns 4. The ids
  // written out below rest on that.
  for (const char* name : {"abc", "abc", "abc", "def", "abc"}) {
    const CliResult crawled =
        RunCli(forum, {"--forum", name, "--pages", "2", "--db", db, "--fresh", "--quiet"});
    ASSERT_EQ(crawled.exitCode, kSubcommandDone) << crawled.err.toStdString();
  }
  ASSERT_EQ(IdsIn(db), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));

  // The count applies to each forum by itself: abc keeps 5 and 3 and loses 2 and 1, while def has
  // only crawl 4 and keeps it.
  const CliResult kept = RunCli(forum, {"prune", "--db", db, "--keep", "2"});
  EXPECT_EQ(kept.exitCode, kSubcommandDone) << kept.err.toStdString();
  const QString out = QString::fromUtf8(kept.out);
  // Start times differ from run to run, so a character class matches them. Two pages of 20 names
  // make 40 a crawl, 80 for both.
  EXPECT_TRUE(out.contains(
      QRegularExpression("^removed crawl 2 of abc \\(complete, started [-0-9T:+Z]+, 40 names\\)\n"
                         "removed crawl 1 of abc \\(complete, started [-0-9T:+Z]+, 40 names\\)\n"
                         "removed 2 crawls, 80 member records\n")))
      << out.toStdString();
  EXPECT_TRUE(
      out.contains(GetParam() == Engine::kSqlite ? "the database takes" : "the tables take"))
      << out.toStdString();
  EXPECT_EQ(IdsIn(db), (std::vector<std::int64_t>{5, 4, 3}));
  // The member rows must go along with their crawls; the list of crawls alone would not show rows
  // left behind.
  EXPECT_EQ(RunSql(db, "SELECT count(*) FROM members WHERE crawl IN (1, 2)"), QStringList{"0"});

  // Every crawl of abc is old now; only its newest complete one stays.
  MakeOld(db, "3, 4, 5");
  // Crawl 4 is just as old but belongs to def, so --forum protects it; crawl 5 is past the age
  // limit too and stays as abc's newest complete one.
  const CliResult old =
      RunCli(forum, {"prune", "--db", db, "--forum", "abc", "--older-than", "1w", "--vacuum"});
  EXPECT_EQ(old.exitCode, kSubcommandDone) << old.err.toStdString();
  EXPECT_TRUE(
      old.out.startsWith("removed crawl 3 of abc (complete, started "
                         "2020-01-01T00:00:00+08:00, 40 names)\n"
                         "removed 1 crawl, 40 member records\n"))
      << old.out.toStdString();
  EXPECT_EQ(IdsIn(db), (std::vector<std::int64_t>{5, 4}));

  // Crawl 5 has been through both prunes and the vacuum; its export must equal, byte for byte,
  // what a run without a store prints.
  const CliResult exported = RunCli(forum, {"export", "--db", db, "--forum", "abc"});
  const CliResult fresh = RunCli(forum, {"--forum", "abc", "--pages", "2"});
  EXPECT_EQ(exported.exitCode, kSubcommandDone) << exported.err.toStdString();
  EXPECT_EQ(exported.out, fresh.out);

  // Each forum is down to one crawl, so nothing qualifies, and removing nothing still counts as
  // success.
  const CliResult nothing = RunCli(forum, {"prune", "--db", db, "--keep", "1"});
  EXPECT_EQ(nothing.exitCode, kSubcommandDone);
  EXPECT_TRUE(nothing.out.startsWith("removed 0 crawls, 0 member records\n"))
      << nothing.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, PruneCommandTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         testing::EngineName);

// The sentence is held without the "velkaro: " prefix and the line end, which the test adds.
struct RefusalCase {
  std::vector<const char*> arguments;  // after prune --db DB
  const char* sentence;
};

class PruneRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PruneRefusalTest, SaysWhyAndLeavesTheStoreAsItWas) {
  const testing::ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // With two crawls, a --keep 1 that was carried out despite the refusal would remove crawl 1 and
  // show in the final id list.
  for (int crawl = 0; crawl < 2; ++crawl)
    ASSERT_EQ(RunCli(forum, {"--forum", "abc", "--pages", "1", "--db", db, "--fresh"}).exitCode, 0);
  QStringList arguments = {"prune", "--db", db};
  for (const char* argument : GetParam().arguments) arguments << QString::fromUtf8(argument);
  const CliResult refused = RunCli(forum, arguments);
  EXPECT_EQ(refused.exitCode, kSubcommandRefused);
  // The whole of standard error is compared, so an extra line such as a usage text fails the case.
  EXPECT_EQ(refused.err, QByteArray("velkaro: ") + GetParam().sentence + "\n");
  EXPECT_TRUE(refused.out.isEmpty());
  EXPECT_EQ(IdsIn(db), (std::vector<std::int64_t>{2, 1}));
}

// Without a name generator the cases are numbered from 0 in this order.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PruneRefusalTest,
    ::testing::Values(
        RefusalCase{{}, "Say which crawls go: give --keep N or --older-than DURATION."},
        RefusalCase{{"--keep", "1", "--older-than", "7d"},
                    "--keep and --older-than do not go together: give one of them."},
        RefusalCase{{"--keep", "0"}, "--keep takes a whole number of crawls from 1, not '0'."},
        RefusalCase{{"--keep", "-1"}, "--keep takes a whole number of crawls from 1, not '-1'."},
        RefusalCase{{"--older-than", "0d"},
                    "--older-than takes a duration such as 12h, 7d or 1w, not '0d'."},
        RefusalCase{{"--older-than", "7"},
                    "--older-than takes a duration such as 12h, 7d or 1w, not '7'."},
        RefusalCase{{"--forum", "zzz", "--keep", "1"}, "No crawl of zzz is recorded."},
        RefusalCase{{"--keep", "1", "--format", "json"}, "Unknown option 'format'."},
        RefusalCase{{"--keep", "1", "--keep", "2"}, "The option --keep is given more than once."}));

}  // namespace
}  // namespace velkaro
