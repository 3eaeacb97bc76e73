// Reading --db: a file, or a PostgreSQL address whose password never shows.
#include <gtest/gtest.h>

#include "store/store_location.h"

namespace velkaro {
namespace {

struct AddressCase {
  const char* text;
  StoreEngine engine;
  const char* user;
  const char* password;
  const char* host;
  int port;
  const char* database;
  const char* shown;
};

class StoreLocationTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(StoreLocationTest, ReadsThePartsAndShowsNoPassword) {
  const AddressCase& c = GetParam();
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(QString::fromUtf8(c.text), error);
  ASSERT_TRUE(location) << error.toStdString();
  EXPECT_EQ(location->engine, c.engine);
  if (c.engine == StoreEngine::kSqlite) {
    EXPECT_EQ(location->path.toStdString(), c.text);
  } else {
    EXPECT_EQ(location->user.toStdString(), c.user);
    EXPECT_EQ(location->password.toStdString(), c.password);
    EXPECT_EQ(location->host.toStdString(), c.host);
    EXPECT_EQ(location->port, c.port);
    EXPECT_EQ(location->databaseName.toStdString(), c.database);
  }
  EXPECT_EQ(location->Shown().toStdString(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, StoreLocationTest,
    ::testing::Values(
        AddressCase{"crawls.db", StoreEngine::kSqlite, "", "", "", 0, "", "crawls.db"},
        AddressCase{"/tmp/a b/爬取.db", StoreEngine::kSqlite, "", "", "", 0, "",
                    "/tmp/a b/爬取.db"},
        AddressCase{"postgresql://crawler:s3cr%40t%3Ax@db.example.org:6543/forums",
                    StoreEngine::kPostgresql, "crawler", "s3cr@t:x", "db.example.org", 6543,
                    "forums", "postgresql://crawler@db.example.org:6543/forums"},
        AddressCase{"postgres://crawler@localhost/forums", StoreEngine::kPostgresql, "crawler", "",
                    "localhost", 0, "forums", "postgresql://crawler@localhost/forums"}));

TEST(StoreLocationTest, AnAddressWithoutADatabaseIsRefusedWithoutRepeatingIt) {
  for (const char* text :
       {"postgresql://u:hunter2@host", "postgresql://u:hunter2@host/",
        "postgresql://u:hunter2@host/a/b", "postgresql://u:hunter2@host:99999/d"}) {
    QString error;
    EXPECT_FALSE(StoreLocationOf(QString::fromUtf8(text), error)) << text;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("hunter2"))) << error.toStdString();
  }
}

}  // namespace
}  // namespace velkaro
