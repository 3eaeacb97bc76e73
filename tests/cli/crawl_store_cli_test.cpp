// The command line with --db, as a process against a forum on loopback:
// what it records is what it wrote; killed at any page, the same command
// goes on and the output is the whole crawl's; a blocked crawl goes on
// once the block lifts; several processes record into one database at
// once; a database that is not ours is refused before any request; and
// crawls, export and diff read the store back.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <filesystem>

#include "cli/command_line.h"
#include "store/crawl_store.h"
#include "store/postgres_server.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "recorded_crawls.h"
#include "support/eventually.h"
#include "support/forum_pages.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::BlockForm;
using testing::CannedReply;
using testing::CliResult;
using testing::HttpResponse;
using testing::PostgresServer;
using testing::TempDir;

using testing::CrawlsIn;
using testing::HealthyForum;
using testing::LastRecordedPage;
using testing::ReadFile;
using testing::RunCli;
using testing::WithHost;

// The ten-page crawls below must end with exactly this many names in the database: twenty a page,
// each once.
constexpr int kMembers = testing::kCrawlMembers;
constexpr auto kWaitLimit = testing::kCrawlWaitLimit;

// --- recorded and exported: the run's own bytes ---

struct FormatCase {
  const char* name;
  QStringList shaping;  // options both the run and the export take
};

class RecordedOutputTest : public ::testing::TestWithParam<FormatCase> {};

// The plain run sets the expected bytes; the recorded run and the export are both held against it.
// A field lost in the database, or an order changed there, would show in the formats that carry
// it.
TEST_P(RecordedOutputTest, RecordedAndExportedAreTheRunsBytes) {
  ActingForum forum = HealthyForum();
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList crawl = QStringList{"--forum", "abc", "--pages", "10"} + GetParam().shaping;
  const CliResult plain = RunCli(forum, crawl);
  ASSERT_EQ(plain.exitCode, kExitAllPagesFetched) << plain.err.toStdString();
  const CliResult recorded = RunCli(forum, crawl + QStringList{"--db", db});
  EXPECT_EQ(recorded.exitCode, kExitAllPagesFetched) << recorded.err.toStdString();
  EXPECT_TRUE(recorded.out == plain.out) << "recording changed what the run writes";

  const QString file = QString::fromStdString(dir.Path() + "/export.out");
  const CliResult exported =
      RunCli(forum, QStringList{"export", "--db", db, "--forum", "abc", "--output", file} +
                        GetParam().shaping);
  EXPECT_EQ(exported.exitCode, kExitAllPagesFetched) << exported.err.toStdString();
  EXPECT_TRUE(ReadFile(file) == plain.out) << ReadFile(file).left(300).toStdString();
  // Two runs, one crawl: the plain run had no --db and left no trace here.
  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].names, kMembers);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordedOutputTest,
                         ::testing::Values(FormatCase{"Text", {}},
                                           FormatCase{
                                               "TextAtLineBreakGbk",
                                               {"--at", "--line-break", "--encoding", "gbk"}},
                                           FormatCase{"Lines", {"--format", "lines", "--at"}},
                                           FormatCase{"Csv", {"--format", "csv"}},
                                           FormatCase{"Json", {"--format", "json"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- killed, then the same command ---

struct KillCase {
  const char* name;
  int heldPage;         // the page whose answer never comes in the first run
  bool afterRecording;  // kill once the page before is recorded, else as soon as it is asked for
  const char* format;
};

class KilledCrawlTest : public ::testing::TestWithParam<KillCase> {};

// Two runs of one command with a kill between them. The expectations are exact about the end
// result but loose about the moment of the kill, since only the cases with afterRecording fix
// which pages must be stored by then.
TEST_P(KilledCrawlTest, TheSameCommandGivesEveryNameOnceInOrder) {
  const KillCase& c = GetParam();
  std::atomic<bool> holding{true};
  // The other pages are answered without delay, so the first run reaches the held page and stays
  // there until it is killed.
  ActingForum forum([&](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (holding && page == c.heldPage) reply.delayMs = -1;  // until the client goes
    return reply;
  });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QString file = QString::fromStdString(dir.Path() + "/names.out");
  const QStringList command = {"--forum", "abc",  "--pages", "10",       "--format",
                               c.format,  "--db", db,        "--output", file};

  const CliResult killed = RunCli(forum, command, [&](QProcess& process) {
    ASSERT_TRUE(testing::Eventually(
        [&] {
          // PagesAsked is called once and its result kept, so that begin and end belong to the
          // same list while the forum goes on receiving requests.
          const std::vector<int> asked = forum.PagesAsked();
          return std::find(asked.begin(), asked.end(), c.heldPage) != asked.end();
        },
        kWaitLimit));
    // That page 6 has been asked for does not yet mean that page 5 is in the database. This second
    // wait makes sure of it; without it the kill may fall on either side of that write.
    if (c.afterRecording) {
      ASSERT_TRUE(
          testing::Eventually([&] { return LastRecordedPage(db) == c.heldPage - 1; }, kWaitLimit));
    }
    process.kill();  // SIGKILL
  });
  EXPECT_EQ(killed.exitCode, -1);
  // A killed run must leave nothing under the output's name: a reader could not tell half a file
  // from a whole one.
  EXPECT_FALSE(std::filesystem::exists(file.toStdString())) << "no half file";
  ASSERT_EQ(CrawlsIn(db).size(), 1u);
  EXPECT_EQ(CrawlsIn(db)[0].status, CrawlStatus::kInterrupted);
  const std::int64_t recorded = CrawlsIn(db)[0].lastPage;
  // With page 6 held and afterRecording set, at least 5 pages are stored. When the kill comes as
  // soon as the page is asked for, any number from 0 is accepted, so the rest of the test works
  // from recorded instead of a fixed page.
  EXPECT_GE(recorded, c.afterRecording ? c.heldPage - 1 : 0);

  holding = false;
  // The forum's list grows over all runs, so its length now is the index of the second run's first
  // request.
  const std::size_t askedBefore = forum.PagesAsked().size();
  const CliResult again = RunCli(forum, command);
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  // The run goes on at the page after the last one stored: recorded 5 gives "at page 6 of 10".
  EXPECT_TRUE(
      again.err.contains(QStringLiteral("velkaro: continuing crawl 1 of abc at page %1 of 10\n")
                             .arg(recorded + 1)
                             .toUtf8()))
      << again.err.toStdString();
  const std::vector<int> asked = forum.PagesAsked();
  EXPECT_EQ(asked[askedBefore], recorded + 1) << "the second run starts where the first left";
  const CliResult reference =
      RunCli(forum, {"--forum", "abc", "--pages", "10", "--format", c.format});
  // The second run asked the forum only from page recorded + 1 on, yet its file equals that of an
  // unbroken run: the earlier pages came out of the database.
  EXPECT_TRUE(ReadFile(file) == reference.out) << ReadFile(file).left(300).toStdString();

  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].names, kMembers) << "every name exactly once in the database";
  const CliResult exported =
      RunCli(forum, {"export", "--db", db, "--forum", "abc", "--format", c.format});
  EXPECT_TRUE(exported.out == reference.out);
}

// Holding page 2 leaves the least recorded, holding page 10 all but the last page. The format
// varies because what stands around the names, such as the brackets of JSON, must come out right
// in a continued run too.
INSTANTIATE_TEST_SUITE_P(Points, KilledCrawlTest,
                         ::testing::Values(KillCase{"AtPage2Recorded", 2, true, "text"},
                                           KillCase{"AtPage6AsAsked", 6, false, "text"},
                                           KillCase{"AtPage6RecordedJson", 6, true, "json"},
                                           KillCase{"AtTheLastPageCsv", 10, true, "csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- blocked, then the block lifts ---

TEST(CrawlStoreCliTest, ABlockedCrawlGoesOnOnceTheBlockLifts) {
  std::atomic<bool> blocking{true};
  // Set only after the forum is built, because the block page needs the port of the forum whose
  // answer function this is.
  ActingForum* self = nullptr;
  ActingForum forum([&](int page, int) {
    if (blocking && page == 4) return ActingForum::Block(BlockForm::kForbiddenTitled, self->Port());
    return ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db};
  const CliResult blocked = RunCli(forum, command);
  EXPECT_EQ(blocked.exitCode, kExitBlocked);
  // The advice is the command itself, not --from-page arithmetic.
  EXPECT_TRUE(
      blocked.err.contains("then run the same command again: it continues the recorded crawl\n"))
      << blocked.err.toStdString();
  ASSERT_EQ(CrawlsIn(db).size(), 1u);
  EXPECT_EQ(CrawlsIn(db)[0].status, CrawlStatus::kBlocked);
  EXPECT_EQ(CrawlsIn(db)[0].lastPage, 3);

  blocking = false;
  const std::size_t askedBefore = forum.PagesAsked().size();
  const CliResult again = RunCli(forum, command);
  EXPECT_EQ(again.exitCode, kExitAllPagesFetched) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains("velkaro: continuing crawl 1 of abc at page 4 of 10\n"))
      << again.err.toStdString();
  const std::vector<int> asked = forum.PagesAsked();
  // Only the requests made since the block lifted: page 4 is asked for again, pages 1-3 are not.
  EXPECT_EQ(std::vector<int>(asked.begin() + static_cast<long>(askedBefore), asked.end()),
            (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
  const CliResult plain = RunCli(forum, {"--forum", "abc", "--pages", "10"});
  // Seven pages fetched, ten pages written: the first three are read back from the database.
  EXPECT_TRUE(again.out == plain.out);
  EXPECT_EQ(CrawlsIn(db)[0].status, CrawlStatus::kComplete);

  // A complete crawl is not continued: the same command starts a new one.
  const CliResult next = RunCli(forum, command);
  EXPECT_FALSE(next.err.contains("continuing"));
  EXPECT_EQ(CrawlsIn(db).size(), 2u);
}

// The first run hangs on page 3 while its callback starts the second, so both want crawl 1 at the
// same time. The first is killed only after the second has been refused.
TEST(CrawlStoreCliTest, ACrawlALiveProcessRunsIsNotContinuedTwice) {
  std::atomic<bool> holding{true};
  ActingForum forum([&](int page, int) {
    CannedReply reply = ActingForum::MemberPage(page, kMembers);
    if (holding && page == 3) reply.delayMs = -1;
    return reply;
  });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList command = {"--forum", "abc", "--pages", "10", "--db", db};
  CliResult second;
  std::size_t askedWhileHeld = 0;
  RunCli(forum, command, [&](QProcess& first) {
    ASSERT_TRUE(testing::Eventually(
        [&] {
          const std::vector<int> asked = forum.PagesAsked();
          return std::find(asked.begin(), asked.end(), 3) != asked.end();
        },
        kWaitLimit));
    // Taken while the first run is stuck on page 3 and can ask for nothing more: any growth after
    // this would be the second run's doing.
    askedWhileHeld = forum.PagesAsked().size();
    second = RunCli(forum, command);
    EXPECT_EQ(forum.PagesAsked().size(), askedWhileHeld) << "the second asked the forum";
    first.kill();
  });
  EXPECT_EQ(second.exitCode, kExitBadArguments);
  // The process number differs from run to run, so only the words before it are compared. The
  // count of line ends shows that one line is all that is said.
  EXPECT_TRUE(second.err.startsWith("velkaro: Crawl 1 of abc is being run by process ") &&
              second.err.count('\n') == 1)
      << second.err.toStdString();
  // Once that process is gone, the same command takes the crawl up.
  holding = false;
  const CliResult after = RunCli(forum, command);
  EXPECT_EQ(after.exitCode, kExitAllPagesFetched) << after.err.toStdString();
  // The page is left open here: the kill came once page 3 was asked for, and whether page 2 had
  // been recorded by then is not fixed.
  EXPECT_TRUE(after.err.contains("continuing crawl 1 of abc at page")) << after.err.toStdString();
}

// --- several processes into one database ---

using testing::Engine;

class SharedDatabaseTest : public testing::EitherEngineTest<> {
 protected:
  // Hides the base class's two-argument function, so that a test gets a database of the engine its
  // own parameter names.
  QString NewDatabase(const TempDir& dir) { return EitherEngineTest::NewDatabase(dir, GetParam()); }
};

// Four processes write at once, two forums with two crawls each. Each process's own output, its
// stored crawl and the export of that crawl must all agree with one run that has no database.
TEST_P(SharedDatabaseTest, FourProcessesAtOnceLoseNoPage) {
  constexpr int kPages = 30;
  // Twenty members a page fill all 30 pages, which makes 600 names a crawl.
  constexpr int kForumMembers = kPages * 20;
  // Two forums with the same pages, so a single reference run does for all four jobs, whether they
  // ask for abc or def.
  ActingForum first([](int page, int) { return ActingForum::MemberPage(page, kForumMembers); });
  ActingForum second([](int page, int) { return ActingForum::MemberPage(page, kForumMembers); });
  TempDir dir;
  const QString db = NewDatabase(dir);
  // --fresh: one forum twice at once (without it the later would see the
  // earlier's live crawl and refuse).
  const QStringList pages = {"--pages", QString::number(kPages), "--delay", "0.01", "--db", db,
                             "--fresh"};
  struct Job {
    const ActingForum* forum;
    QStringList arguments;
  };
  const std::vector<Job> jobs = {{&first, QStringList{"--forum", "abc"} + pages},
                                 {&second, QStringList{"--forum", "def"} + pages},
                                 {&first, QStringList{"--forum", "abc"} + pages},
                                 {&second, QStringList{"--forum", "def"} + pages}};
  // QProcess is used directly because RunCli returns only when its process has ended, and here the
  // four must run together. The vector holds pointers since a QProcess can be neither copied nor
  // moved.
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const Job& job : jobs) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process->setProcessEnvironment(environment);
    process->start(VELKARO_COMMAND_LINE_PROBE, WithHost(*job.forum, job.arguments));
    processes.push_back(std::move(process));
  }
  const CliResult plain = RunCli(first, {"--forum", "abc", "--pages", QString::number(kPages)});
  for (auto& process : processes) {
    ASSERT_TRUE(process->waitForFinished(testing::kCliProcessLimitMs));
    const QByteArray err = process->readAllStandardError();
    EXPECT_EQ(process->exitCode(), kExitAllPagesFetched) << err.toStdString();
    // "database is locked" is what SQLite says when another connection holds it. A process has to
    // wait for its turn, and no word of that may reach the user.
    EXPECT_FALSE(err.contains("locked")) << err.toStdString();
    EXPECT_TRUE(process->readAllStandardOutput() == plain.out);
  }
  const std::vector<Crawl> crawls = CrawlsIn(db);
  ASSERT_EQ(crawls.size(), 4u);
  for (const Crawl& crawl : crawls) {
    EXPECT_EQ(crawl.status, CrawlStatus::kComplete) << crawl.id;
    EXPECT_EQ(crawl.lastPage, kPages);
    EXPECT_EQ(crawl.names, kForumMembers);
    // Each forum has two complete crawls, so --crawl is needed to reach the older one. The first
    // forum's host does for the crawls of def too, since the names are read from the database.
    const CliResult exported = RunCli(first, {"export", "--db", db, "--forum", crawl.forum,
                                              "--crawl", QString::number(crawl.id)});
    EXPECT_TRUE(exported.out == plain.out) << crawl.id;
  }
}

// SQLite lets in one writer at a time while PostgreSQL lets several write side by side; that no
// page is lost has to hold under both.
INSTANTIATE_TEST_SUITE_P(Engines, SharedDatabaseTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgresql),
                         testing::EngineName);

// --- a PostgreSQL password: from the address, PGPASSWORD or ~/.pgpass, never shown ---

class PostgresPasswordTest : public ::testing::Test {
 protected:
  // One server for the whole fixture; each test takes a database of its own from it, so what one
  // test records is not seen by the other.
  static void SetUpTestSuite() { postgres_ = new PostgresServer; }
  static void TearDownTestSuite() {
    delete postgres_;
    postgres_ = nullptr;
  }
  static inline PostgresServer* postgres_ = nullptr;
};

TEST_F(PostgresPasswordTest, ComesFromTheEnvironmentOrPgpassAndIsNeverPrinted) {
  ASSERT_EQ(postgres_->Problem(), "");
  ActingForum forum = HealthyForum();
  const QString db = postgres_->NewDatabase(false);  // no password in the address
  const QStringList crawl = {"--forum", "abc", "--pages", "2", "--db", db};
  TempDir home;
  // A line of this file reads host:port:database:user:password; the * matches whichever database
  // was made above.
  home.Write(".pgpass", "127.0.0.1:" + std::to_string(postgres_->Port()) +
                            ":*:keeper:" + PostgresServer::kPassword + "\n");
  // libpq ignores a password file that the group or others may read, so without this the run would
  // find no password at all.
  std::filesystem::permissions(home.Path() + "/.pgpass", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  const auto withPassword = [](const char* password) {
    return [password](QProcessEnvironment& environment) {
      environment.insert("PGPASSWORD", password);
    };
  };
  // PGPASSWORD goes before the password file, so it has to be removed for the file under the new
  // HOME to count.
  const auto withHome = [&home](QProcessEnvironment& environment) {
    environment.remove("PGPASSWORD");
    environment.insert("HOME", QString::fromStdString(home.Path()));
  };

  const CliResult fromEnvironment =
      RunCli(forum, crawl, {}, withPassword(PostgresServer::kPassword));
  EXPECT_EQ(fromEnvironment.exitCode, kExitAllPagesFetched) << fromEnvironment.err.toStdString();
  const CliResult fromPgpass = RunCli(forum, crawl + QStringList{"--fresh"}, {}, withHome);
  EXPECT_EQ(fromPgpass.exitCode, kExitAllPagesFetched) << fromPgpass.err.toStdString();
  const CliResult listed = RunCli(forum, {"crawls", "--db", db}, {}, withHome);
  EXPECT_EQ(listed.out.count("  complete  "), 2) << listed.out.toStdString();

  const std::size_t asked = forum.PagesAsked().size();
  const CliResult wrong = RunCli(forum, crawl, {}, withPassword("Wrong-pw-7"));
  EXPECT_EQ(wrong.exitCode, kExitBadArguments);
  EXPECT_TRUE(wrong.err.contains("cannot be reached")) << wrong.err.toStdString();
  // The refusal must not repeat the password that was tried, even a wrong one: a mistyped password
  // may be close to the right one.
  EXPECT_FALSE(wrong.err.contains("Wrong-pw-7"));
  QString inAddress = db;
  // The file under HOME still holds the right password, so this refusal also shows that a password
  // in the address goes before it.
  inAddress.replace(QStringLiteral("keeper@"), QStringLiteral("keeper:Wrong-pw-8@"));
  const CliResult wrongInAddress = RunCli(forum, {"crawls", "--db", inAddress}, {}, withHome);
  EXPECT_EQ(wrongInAddress.exitCode, kExitBadArguments);
  EXPECT_FALSE(wrongInAddress.err.contains("Wrong-pw-8")) << wrongInAddress.err.toStdString();
  // The address is still named, so the user sees which server was meant; only the password is cut
  // out of it.
  EXPECT_TRUE(wrongInAddress.err.contains("postgresql://keeper@127.0.0.1:"))
      << wrongInAddress.err.toStdString();
  EXPECT_EQ(forum.PagesAsked().size(), asked) << "no request after a refusal";
}

// A password in the address is read, then blanked out of the program's own
// command line: `ps` and /proc/PID/cmdline, which every user of the machine
// may read, show the address without it for as long as the crawl runs. An
// '@' further on (in a parameter here) is not taken for the password's end.
TEST_F(PostgresPasswordTest, APasswordInTheAddressIsNotInTheProcessList) {
  ASSERT_EQ(postgres_->Problem(), "");
  // Here the address carries the password. Its last '@' now stands in the parameter, so blanking
  // everything up to the last '@' would wipe out the host and the database name as well.
  const QString db = postgres_->NewDatabase() + QStringLiteral("?application_name=crawler@home");
  for (const QStringList& given :
       {QStringList{"--db", db}, QStringList{QStringLiteral("--db=") + db}}) {
    SCOPED_TRACE(given.join(' ').toStdString());
    // A new forum for each round, so its list of requests starts empty; otherwise the wait below
    // would end on the requests of the round before.
    ActingForum forum([](int page, int) {
      testing::CannedReply reply = ActingForum::MemberPage(page, kMembers);
      reply.delayMs = 1000;  // the crawl is still going while its command line is read
      return reply;
    });
    QByteArray commandLine;
    const CliResult result = RunCli(
        forum, QStringList{"--forum", "abc", "--pages", "2", "--fresh"} + given,
        [&](QProcess& process) {
          // The first request marks the time from which the password has to be gone. Each answer
          // takes a second, so the process is still there to be read.
          ASSERT_TRUE(testing::Eventually([&] { return !forum.Requests().empty(); }, kWaitLimit));
          QFile file(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
          ASSERT_TRUE(file.open(QIODevice::ReadOnly));
          commandLine = file.readAll();
        });
    EXPECT_EQ(result.exitCode, kExitAllPagesFetched) << result.err.toStdString();
    EXPECT_FALSE(commandLine.contains(PostgresServer::kPassword)) << commandLine.toStdString();
    // This also backs the check before it: an empty commandLine, left by a failed read, would
    // contain no password either. Host, port and parameter must stay readable.
    EXPECT_TRUE(
        commandLine.contains(QStringLiteral("@127.0.0.1:%1/").arg(postgres_->Port()).toUtf8()))
        << commandLine.toStdString();
    EXPECT_TRUE(commandLine.contains("application_name=crawler@home")) << commandLine.toStdString();
  }
}

// --- refusals: nothing asked, nothing written ---

struct RefusalCase {
  const char* name;
  std::function<QString(const TempDir&)> database;  // makes it; its --db
  const char* sentence;
};

class StoreRefusalCliTest : public ::testing::TestWithParam<RefusalCase> {};

// Each case puts something at --db that the program must not use. What the run could have touched
// is then compared with the state before: the database file, the output file and the forum's list
// of requests.
TEST_P(StoreRefusalCliTest, ExitTwoBeforeAnyRequestAndNothingWritten) {
  ActingForum forum = HealthyForum();
  TempDir dir;
  dir.Write("names.txt", "kept");
  const QString db = GetParam().database(dir);
  const std::string before = dir.Read("crawls.db");
  const CliResult result = RunCli(forum, {"--forum", "abc", "--pages", "3", "--db", db, "--output",
                                          QString::fromStdString(dir.Path() + "/names.txt")});
  EXPECT_EQ(result.exitCode, kExitBadArguments);
  EXPECT_TRUE(result.err.startsWith("velkaro: ") && result.err.count('\n') == 1)
      << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(GetParam().sentence)) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains(PostgresServer::kPassword));
  EXPECT_TRUE(forum.PagesAsked().empty());
  EXPECT_EQ(dir.Read("crawls.db"), before);
  EXPECT_EQ(dir.Read("names.txt"), "kept");
  // In write-ahead mode SQLite puts this file beside the database; finding it would mean that the
  // refused file had been taken into use.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/crawls.db-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Databases, StoreRefusalCliTest,
    ::testing::Values(
        RefusalCase{"NotADatabase",
                    [](const TempDir& dir) {
                      dir.Write("crawls.db", "id,forum\n1,abc\n");
                      return QString::fromStdString(dir.Path() + "/crawls.db");
                    },
                    "is not a SQLite database"},
        RefusalCase{"AnotherProgramsDatabase",
                    [](const TempDir& dir) {
                      const QString path = QString::fromStdString(dir.Path() + "/crawls.db");
                      {
                        // The inner block ends the life of made before removeDatabase is called:
                        // Qt warns of a connection still in use as long as a QSqlDatabase or a
                        // query refers to it.
                        QSqlDatabase made = QSqlDatabase::addDatabase("QSQLITE", "other");
                        made.setDatabaseName(path);
                        made.open();
                        QSqlQuery(made).exec("CREATE TABLE bookmarks (url TEXT)");
                        made.close();
                      }
                      QSqlDatabase::removeDatabase("other");
                      return path;
                    },
                    "another program's tables (bookmarks)"},
        RefusalCase{"NewerVersion",
                    [](const TempDir& dir) {
                      const QString path = QString::fromStdString(dir.Path() + "/crawls.db");
                      {
                        QSqlDatabase made = QSqlDatabase::addDatabase("QSQLITE", "newer");
                        made.setDatabaseName(path);
                        made.open();
                        // Built by hand with just the table that holds the version. kSchemaVersion
                        // + 1 stays one ahead of the program whatever that number becomes.
                        QSqlQuery(made).exec(
                            "CREATE TABLE velkaro_meta (key TEXT PRIMARY KEY, value TEXT)");
                        QSqlQuery(made).exec(
                            QStringLiteral(
                                "INSERT INTO velkaro_meta VALUES ('schema_version', '%1')")
                                .arg(kSchemaVersion + 1));
                        made.close();
                      }
                      QSqlDatabase::removeDatabase("newer");
                      return path;
                    },
                    "newer velkaro"},
        RefusalCase{"PostgresqlUnreachable",
                    [](const TempDir&) {
                      // Nothing is meant to listen on a free port, so the connection fails. The
                      // address carries the real password because the test checks that the message
                      // does not show it.
                      return QStringLiteral("postgresql://keeper:%1@127.0.0.1:%2/crawls")
                          .arg(PostgresServer::kPassword)
                          .arg(testing::FreePort());
                    },
                    "cannot be reached"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- looking back: crawls and diff ---

using forum::MemberRow;

// A forum of one page whose rows the test sets.
class RowsForum {
 public:
  // Ignores the page and the number of the request: each answer is made from the rows set last.
  // The lock keeps an answer from reading rows_ while Set replaces them.
  RowsForum()
      : forum_([this](int, int) {
          std::lock_guard lock(mutex_);
          return CannedReply{HttpResponse(forum::RankingPage(rows_, 0))};
        }) {}
  void Set(std::vector<MemberRow> rows) {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
  }
  const ActingForum& Forum() const { return forum_; }

 private:
  // The mutex and the rows stand before forum_, so they are built before it and destroyed after
  // it, as its answer function uses both.
  std::mutex mutex_;
  std::vector<MemberRow> rows_;
  ActingForum forum_;
};

MemberRow Row(const char* name, int rank, int level) {
  MemberRow row;
  row.name = name;
  row.userName = std::string("u_") + name;
  row.rank = rank;
  row.level = level;
  return row;
}

QJsonObject JsonOf(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
  return document.object();
}

QStringList NamesIn(const QJsonValue& array) {
  QStringList names;
  for (const QJsonValue& member : array.toArray())
    names << member[QStringLiteral("name")].toString();
  return names;
}

TEST(CrawlStoreCliTest, DiffSaysWhoJoinedLeftMovedAndChangedLevel) {
  RowsForum rows;
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  const QStringList crawl = {"--forum", "abc", "--pages", "1", "--db", db};
  const QStringList diff = {"diff", "--db", db, "--forum", "abc"};
  rows.Set({Row("a", 1, 9), Row("b", 2, 8), Row("c", 3, 8), Row("d", 4, 7), Row("e", 5, 7),
            Row("f", 6, 6)});
  ASSERT_EQ(RunCli(rows.Forum(), crawl).exitCode, kExitAllPagesFetched);
  const CliResult tooFew = RunCli(rows.Forum(), diff);
  EXPECT_EQ(tooFew.exitCode, kExitBadArguments);
  EXPECT_TRUE(tooFew.err ==
              "velkaro: There are fewer than two complete crawls of abc to compare.\n")
      << tooFew.err.toStdString();

  // A week on: b left (c, d, e, f move up one), then d and c swapped, f
  // went up a level, g joined.
  rows.Set({Row("a", 1, 9), Row("d", 2, 7), Row("c", 3, 8), Row("e", 4, 7), Row("f", 5, 7),
            Row("g", 6, 1)});
  ASSERT_EQ(RunCli(rows.Forum(), crawl).exitCode, kExitAllPagesFetched);

  const CliResult json = RunCli(rows.Forum(), diff + QStringList{"--format", "json"});
  ASSERT_EQ(json.exitCode, kExitAllPagesFetched) << json.err.toStdString();
  const QJsonObject changes = JsonOf(json.out);
  EXPECT_EQ(changes["forum"].toString(), "abc");
  EXPECT_EQ(changes["from"]["crawl"].toInt(), 1);
  EXPECT_EQ(changes["to"]["crawl"].toInt(), 2);
  EXPECT_TRUE(changes["to"]["ended"].toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")));
  EXPECT_EQ(NamesIn(changes["joined"]), QStringList{"g"});
  EXPECT_EQ(NamesIn(changes["left"]), QStringList{"b"});
  EXPECT_EQ(changes["left"][0]["rank"].toInt(), 2);
  EXPECT_EQ(changes["left"][0]["user_name"].toString(), "u_b");
  // moved goes by the plain ranks. c has rank 3 in both crawls and is not listed: b's leaving took
  // it up one place, d's passing took it down one.
  EXPECT_EQ(NamesIn(changes["moved"]), (QStringList{"d", "e", "f"}));
  EXPECT_EQ(changes["moved"][0]["old_rank"].toInt(), 4);
  EXPECT_EQ(changes["moved"][0]["new_rank"].toInt(), 2);
  EXPECT_EQ(changes["moved"][0]["rank"].toInt(), 2);
  // climbed leaves out the shifts caused by joins and leaves. Among the five who stayed, d was
  // third (a, c, d) and is now second (a, d, c): one place, though its rank went from 4 to 2. e
  // and f stay fourth and fifth, so they moved but did not climb.
  EXPECT_EQ(NamesIn(changes["climbed"]), QStringList{"d"});
  EXPECT_EQ(changes["climbed"][0]["places"].toInt(), 1);
  EXPECT_EQ(NamesIn(changes["fell"]), QStringList{});
  EXPECT_EQ(NamesIn(changes["level_changed"]), QStringList{"f"});
  EXPECT_EQ(changes["level_changed"][0]["old_level"].toInt(), 6);
  EXPECT_EQ(changes["level_changed"][0]["new_level"].toInt(), 7);

  const CliResult csv = RunCli(rows.Forum(), diff + QStringList{"--format", "csv"});
  // The output starts with a byte order mark and ends its lines with CR LF. A column that does not
  // apply stays empty: g has no old rank, b no new one. The climbed row repeats the plain ranks, 4
  // and 2, not the one place gained.
  EXPECT_TRUE(csv.out ==
              "\xEF\xBB\xBF"
              "change,name,user_name,old_rank,new_rank,old_level,new_level\r\n"
              "joined,g,u_g,,6,,1\r\n"
              "left,b,u_b,2,,8,\r\n"
              "moved,d,u_d,4,2,,\r\n"
              "moved,e,u_e,5,4,,\r\n"
              "moved,f,u_f,6,5,,\r\n"
              "climbed,d,u_d,4,2,,\r\n"
              "level,f,u_f,,,6,7\r\n")
      << csv.out.toStdString();

  const QString file = QString::fromStdString(dir.Path() + "/diff.txt");
  const CliResult text = RunCli(rows.Forum(), diff + QStringList{"--output", file});
  EXPECT_EQ(text.exitCode, kExitAllPagesFetched);
  // The 2 are e and f: three members moved, less d, who is counted as climbed. --all below lists
  // the two by name.
  EXPECT_TRUE(ReadFile(file).startsWith(
      "+1 joined, -1 left, 1 climbed, 0 fell, 1 level (2 ranks shifted by joins and leaves)\n"))
      << ReadFile(file).toStdString();
  const CliResult all = RunCli(rows.Forum(), diff + QStringList{"--all"});
  EXPECT_TRUE(all.out.endsWith("shifted:\n  e (u_e), rank 5 -> 4\n  f (u_f), rank 6 -> 5\n"))
      << all.out.toStdString();

  // --from and --to name any two crawls of the forum, either way round.
  const CliResult back =
      RunCli(rows.Forum(), diff + QStringList{"--from", "2", "--to", "1", "--format", "json"});
  EXPECT_EQ(NamesIn(JsonOf(back.out)["joined"]), QStringList{"b"});
  const CliResult foreign = RunCli(rows.Forum(), diff + QStringList{"--from", "9"});
  EXPECT_EQ(foreign.exitCode, kExitBadArguments);
  EXPECT_TRUE(foreign.err.contains("Crawl 9 is not a recorded crawl of abc."))
      << foreign.err.toStdString();
}

TEST(CrawlStoreCliTest, CrawlsListsNewestFirstInTheDocumentedShape) {
  std::atomic<bool> failing{true};
  ActingForum forum([&](int page, int) {
    // Page 2 fails and page 3 does not, so the crawl has a hole: pages 1 and 3 are stored.
    if (failing && page == 2) return CannedReply{HttpResponse("", "", "500 Internal Server Error")};
    return ActingForum::MemberPage(page, kMembers);
  });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  EXPECT_EQ(
      RunCli(forum, {"--forum", "abc", "--pages", "3", "--db", db, "--retries", "0"}).exitCode,
      kExitSomePageFailed);
  EXPECT_EQ(RunCli(forum, {"--forum", "xyz", "--pages", "1", "--db", db}).exitCode,
            kExitAllPagesFetched);
  const CliResult listed = RunCli(forum, {"crawls", "--db", db, "--format", "json"});
  ASSERT_EQ(listed.exitCode, kExitAllPagesFetched) << listed.err.toStdString();
  const QJsonArray crawls = QJsonDocument::fromJson(listed.out).array();
  ASSERT_EQ(crawls.size(), 2);
  const QJsonObject newest = crawls[0].toObject();
  // QJsonObject gives its keys sorted, so this list is alphabetical whatever order the program
  // writes them in. A key added or dropped fails here.
  EXPECT_EQ(newest.keys(), (QStringList{"ended", "first_page", "forum", "host", "id", "last_page",
                                        "names", "page_count", "pid", "started", "status"}));
  EXPECT_EQ(newest["id"].toInt(), 2);
  EXPECT_EQ(newest["forum"].toString(), "xyz");
  EXPECT_EQ(newest["status"].toString(), "complete");
  EXPECT_TRUE(newest["page_count"].isNull());
  const QJsonObject failed = crawls[1].toObject();
  EXPECT_EQ(failed["status"].toString(), "failed");
  EXPECT_EQ(failed["first_page"].toInt(), 1);
  // The two numbers below measure different things: last_page is where the unbroken row of pages
  // ends, 1, while names counts all that is stored, two pages of twenty.
  EXPECT_EQ(failed["last_page"].toInt(), 1) << "page 2 failed: only page 1 is whole";
  EXPECT_EQ(failed["names"].toInt(), 40) << "pages 1 and 3";
  for (const QString key : {"started", "ended"})
    EXPECT_TRUE(failed[key].toString().contains(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$")))
        << failed[key].toString().toStdString();

  const CliResult one = RunCli(forum, {"crawls", "--db", db, "--forum", "abc"});
  EXPECT_TRUE(one.out.startsWith("1  abc  failed  ") && one.out.count('\n') == 1)
      << one.out.toStdString();

  // The failed page is asked for again by the same command, and page 3 with it.
  failing = false;
  const CliResult again =
      RunCli(forum, {"--forum", "abc", "--pages", "3", "--db", db, "--retries", "0"});
  EXPECT_TRUE(again.err.contains("continuing crawl 1 of abc at page 2 of 3"))
      << again.err.toStdString();
  // Index 1 is crawl 1, since the newer crawl of xyz comes first. Page 3 was fetched in both runs,
  // yet its names count once: three pages of twenty make 60.
  EXPECT_EQ(CrawlsIn(db)[1].names, 60);
}

// A crawl whose page 1 never came is listed as having no page, not as
// "pages 1-0".
TEST(CrawlStoreCliTest, ACrawlWithoutAPageIsListedAsSuch) {
  ActingForum forum(
      [](int, int) { return CannedReply{HttpResponse("", "", "500 Internal Server Error")}; });
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/crawls.db");
  // With --pages all the last page is learned from page 1. That page never comes, so the end stays
  // unknown and is listed as a question mark.
  const CliResult failed = RunCli(forum, {"--forum", "abc", "--pages", "all", "--db", db,
                                          "--retries", "0", "--max-failures-in-a-row", "2"});
  ASSERT_EQ(failed.exitCode, kExitSomePageFailed) << failed.err.toStdString();
  const CliResult listed = RunCli(forum, {"crawls", "--db", db});
  ASSERT_EQ(listed.exitCode, kExitAllPagesFetched) << listed.err.toStdString();
  EXPECT_TRUE(listed.out.contains("  no page recorded of 1-?  0 names\n"))
      << listed.out.toStdString();
  EXPECT_FALSE(listed.out.contains("pages 1-0")) << listed.out.toStdString();
}

TEST(CrawlStoreCliTest, HelpListsTheSubcommands) {
  ActingForum forum = HealthyForum();
  const CliResult help = RunCli(forum, {"--help"});
  for (const char* line : {"velkaro crawls --db DB", "velkaro export --db DB --forum NAME",
                           "velkaro diff --db DB --forum NAME",
                           "velkaro report --db DB --forum NAME", "--db <DB>", "--fresh"})
    EXPECT_TRUE(help.out.contains(line)) << line;
}

}  // namespace
}  // namespace velkaro
