// An output that would write over the database: --output naming the SQLite
// file of --db, or its -wal, -shm or -journal file, by its path, a symbolic
// link or a hard link, is refused before anything is asked or written, by
// the run, export, diff and report alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cli/command_line.h"
#include "recorded_crawls.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::ActingForum;
using testing::CliResult;
using testing::TempDir;

// Each case builds its output name inside the running test, since the temporary directory and the
// database path exist only then. Some cases also make a link on disk as they build it.
struct OutputCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // characters that gtest accepts there.
  const char* name;
  // Makes the output's name in `dir`, beside the database `db` there.
  std::function<std::string(const std::string& dir, const std::string& db)> output;
};

class DatabaseOutputTest : public ::testing::TestWithParam<OutputCase> {};

// Two real crawls fill the database first. Each command is then run against the same file, and its
// bytes are compared after every command, so a failure points at the command that wrote.
TEST_P(DatabaseOutputTest, IsRefusedBeforeAnythingByTheRunAndEverySubcommand) {
  ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const std::string db = dir.Path() + "/crawls.db";
  const QString database = QString::fromStdString(db);
  const QStringList crawl = {"--forum", "abc", "--pages", "2", "--db", database};
  ASSERT_EQ(testing::RunCli(forum, crawl).exitCode, kExitAllPagesFetched);
  // The second, identical crawl gives diff two crawls of the forum to compare, so its refusal
  // cannot be put down to a missing crawl.
  ASSERT_EQ(testing::RunCli(forum, crawl).exitCode, kExitAllPagesFetched);
  const std::string before = dir.Read("crawls.db");
  // The crawls above have already asked for pages, so the refused runs are judged by this count
  // staying the same, not by its being zero.
  const std::size_t askedBefore = forum.PagesAsked().size();
  // Called only after the crawls, because the hard link case needs the database file to exist
  // already.
  const QString output = QString::fromStdString(GetParam().output(dir.Path(), db));

  const std::vector<QStringList> commands = {
      crawl + QStringList{"--output", output},
      crawl + QStringList{"--output", output, "--append"},
      {"export", "--db", database, "--forum", "abc", "--output", output},
      {"diff", "--db", database, "--forum", "abc", "--output", output},
      {"report", "--db", database, "--forum", "abc", "--output", output}};
  for (const QStringList& command : commands) {
    const CliResult result = testing::RunCli(forum, command);
    EXPECT_EQ(result.exitCode, kExitBadArguments) << command.join(' ').toStdString();
    // The line count keeps the refusal to a single line of stderr, with no usage text or second
    // error after it.
    EXPECT_TRUE(result.err.startsWith("velkaro: The output '") && result.err.count('\n') == 1 &&
                result.err.contains("is the database"))
        << result.err.toStdString();
    EXPECT_EQ(dir.Read("crawls.db"), before) << command.join(' ').toStdString();
  }
  EXPECT_EQ(forum.PagesAsked().size(), askedBefore) << "a refused run asked the forum";
  // Reading the crawls back shows that the file still opens as a database and that neither refused
  // run recorded a crawl of its own.
  EXPECT_EQ(testing::CrawlsIn(database).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DatabaseOutputTest,
    ::testing::Values(OutputCase{"ItsPath",
                                 [](const std::string&, const std::string& db) {
                                   return db;
                                 }},
                      OutputCase{"ItsPathWithDots",
                                 [](const std::string& dir, const std::string&) {
                                   // The same file under another spelling: comparing the two names
                                   // as strings would miss it.
                                   return dir + "/./crawls.db";
                                 }},
                      OutputCase{"ASymbolicLink",
                                 [](const std::string& dir, const std::string& db) {
                                   std::filesystem::create_symlink(db, dir + "/link.txt");
                                   return dir + "/link.txt";
                                 }},
                      OutputCase{"AHardLink",
                                 [](const std::string& dir, const std::string& db) {
                                   // A hard link has no target to resolve. Its path differs from
                                   // the database's even when made canonical, so only the identity
                                   // of the file gives it away.
                                   std::filesystem::create_hard_link(db, dir + "/hard.txt");
                                   return dir + "/hard.txt";
                                 }},
                      OutputCase{"ItsWriteAheadLog",
                                 [](const std::string&, const std::string& db) {
                                   // The case does not make this file, so the refusal has to work
                                   // from the name, whether or not the file is there.
                                   return db + "-wal";
                                 }},
                      OutputCase{"ItsJournal",
                                 [](const std::string&, const std::string& db) {
                                   return db + "-journal";
                                 }},
                      OutputCase{"ALinkToItsSharedMemoryFile",
                                 [](const std::string& dir, const std::string&) {
                                   // The target is relative, so it is resolved from the link's own
                                   // directory, not from the working directory. Nothing here makes
                                   // the target, so the link may dangle and must still be followed
                                   // by name.
                                   std::filesystem::create_symlink("crawls.db-shm",
                                                                   dir + "/shm.txt");
                                   return dir + "/shm.txt";
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Here neither name exists yet, so there is no file whose identity could be compared. The two
// paths must be matched by their directory and file name.
TEST(DatabaseOutputTest, ANewDatabaseNamedAsTheOutputIsNotMade) {
  ActingForum forum = testing::HealthyForum();
  TempDir dir;
  const QString db = QString::fromStdString(dir.Path() + "/new.db");
  // The output leaves the directory and comes back: for a directory /tmp/x it is
  // /tmp/x/../x/new.db. This relies on the directory's path having no trailing slash, as
  // filename() would then be empty.
  const CliResult result = testing::RunCli(
      forum,
      {"--forum", "abc", "--pages", "2", "--db", db, "--output",
       QString::fromStdString(dir.Path() + "/../" +
                              std::filesystem::path(dir.Path()).filename().string() + "/new.db")});
  EXPECT_EQ(result.exitCode, kExitBadArguments) << result.err.toStdString();
  // The database must not even be created, which shows that the check comes before it is opened
  // for writing.
  EXPECT_FALSE(std::filesystem::exists(db.toStdString()));
  EXPECT_TRUE(forum.PagesAsked().empty());

  // Another file beside it is fine.
  const CliResult beside =
      testing::RunCli(forum, {"--forum", "abc", "--pages", "2", "--db", db, "--output",
                              QString::fromStdString(dir.Path() + "/new.db.txt")});
  // The accepted name begins with the database's whole name, so a check by prefix alone would
  // wrongly refuse it.
  EXPECT_EQ(beside.exitCode, kExitAllPagesFetched) << beside.err.toStdString();
}

}  // namespace
}  // namespace velkaro
