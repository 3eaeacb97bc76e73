// A PostgreSQL address's connection parameters (after '?') reach libpq as
// given, against real servers: one without TLS and one with a self-signed
// certificate.
#include <pwd.h>

#include <gtest/gtest.h>

#include "store/crawl_store.h"
#include "store/postgres_server.h"
#include "support/servers.h"

namespace velkaro {
namespace {

using testing::PostgresServer;

// Opens the store at `address`; the sentence when it is refused, else "".
std::string OpenError(const QString& address) {
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(address, error);
  if (!location) return error.toStdString();
  return CrawlStore::Open(*location, StoreUse::kRecord, error) ? "" : error.toStdString();
}

TEST(PostgresParametersTest, SslRequiredOfAServerWithoutTlsIsRefusedAsLibpqRefusesIt) {
  PostgresServer server;
  ASSERT_EQ(server.Problem(), "");
  const QString address = server.NewDatabase();
  const std::string refused = OpenError(address + QStringLiteral("?sslmode=require"));
  EXPECT_NE(refused.find("cannot be reached"), std::string::npos) << refused;
  EXPECT_NE(refused.find("SSL"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("pw-Secret_42"), std::string::npos) << refused;
  // Values are passed quoted: spaces, quotes and backslashes add no keyword.
  EXPECT_EQ(OpenError(address + QStringLiteral("?sslmode=disable&application_name=a%20b'c%5C%20"
                                               "sslmode%3Drequire&connect_timeout=5")),
            "");
}

TEST(PostgresParametersTest, TlsIsVerifiedAgainstTheRootTheAddressNames) {
  PostgresServer server(PostgresServer::Tls::kSelfSigned);
  ASSERT_EQ(server.Problem(), "");
  testing::TempDir dir;
  ASSERT_TRUE(PostgresServer::MakeCertificate(dir.Path() + "/other", getpwnam("root")));
  const QString address = server.NewDatabase();
  EXPECT_EQ(OpenError(address + QStringLiteral("?sslmode=require")), "");
  EXPECT_EQ(OpenError(address + QStringLiteral("?sslmode=verify-full&sslrootcert=") +
                      QString::fromStdString(server.CertificatePath())),
            "");
  const std::string untrusted =
      OpenError(address + QStringLiteral("?sslmode=verify-full&sslrootcert=") +
                QString::fromStdString(dir.Path() + "/other.crt"));
  EXPECT_NE(untrusted.find("cannot be reached"), std::string::npos) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
}

struct RefusedAddress {
  const char* query;
  const char* said;
};

class RefusedParameterTest : public ::testing::TestWithParam<RefusedAddress> {};

// Refused while reading the address, before any connection is tried.
TEST_P(RefusedParameterTest, IsOneSentenceWithoutThePassword) {
  QString error;
  EXPECT_FALSE(StoreLocationOf(
      QStringLiteral("postgresql://u:hunter2@127.0.0.1:1/d?") + QString::fromUtf8(GetParam().query),
      error));
  EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().said))) << error.toStdString();
  EXPECT_TRUE(error.endsWith(u'.') && !error.contains(QStringLiteral("hunter2")))
      << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Queries, RefusedParameterTest,
    ::testing::Values(RefusedAddress{"colour=blue", "\"colour\", which is not one of libpq's"},
                      RefusedAddress{"sslmode=require&ssl_mode=x", "\"ssl_mode\""},
                      RefusedAddress{"connect_timeout%3D1%20host=x", "is not one of libpq's"},
                      RefusedAddress{"host=elsewhere", "give it in the address itself"},
                      RefusedAddress{"password=x", "give it in the address itself"},
                      RefusedAddress{"application_name=a%3Bb", "holds a ';'"}));

TEST(PostgresParametersTest, ParametersAreKeptInOrderDecoded) {
  QString error;
  const std::optional<StoreLocation> location = StoreLocationOf(
      QStringLiteral("postgresql://u@h/d?sslmode=require&application_name=%E7%88%AC%20x"), error);
  ASSERT_TRUE(location) << error.toStdString();
  ASSERT_EQ(location->parameters.size(), 2u);
  EXPECT_EQ(location->parameters[0],
            std::make_pair(QStringLiteral("sslmode"), QStringLiteral("require")));
  EXPECT_EQ(location->parameters[1].second, QStringLiteral("爬 x"));
  EXPECT_EQ(location->Shown(), QStringLiteral("postgresql://u@h/d"));
}

}  // namespace
}  // namespace velkaro
