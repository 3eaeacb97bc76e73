// A run whose forum moved to https: the run's own http URLs are answered
// with a 301 to the same path on an https host (nginx with a certificate of
// a test authority). Names arrive when the certificate proves the host, and
// nothing is appended when it does not.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "gui/main_window.h"
#include "text/qstring_gbk.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "support/forum_pages.h"
#include "support/servers.h"
#include "support/tls.h"
#include "web/curl_session.h"

namespace velkaro {
namespace {

using testing::HttpsNginxServer;
using testing::NginxServer;
using testing::TestCertificateAuthority;

constexpr int kMembers = 100;
constexpr int kPages = 3;

// Request URIs in an nginx access log, once it holds `count` (or after two seconds).
std::vector<std::string> LoggedUris(const NginxServer& nginx, std::size_t count) {
  return nginx.LoggedUris(count, std::chrono::seconds(2), [] { QTest::qWait(10); });
}

struct HttpsRunCase {
  std::string name;
  std::string certificateHost;  // the https host is always "localhost"
  bool namesArrive;
};
void PrintTo(const HttpsRunCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpsRunTest : public ::testing::TestWithParam<HttpsRunCase> {
 protected:
  static void SetUpTestSuite() {
    authority = new TestCertificateAuthority();
    SetCertificateAuthorityForTests(authority->CertificatePath());
  }
  static void TearDownTestSuite() {
    SetCertificateAuthorityForTests("");
    delete authority;
  }
  void SetUp() override {
    ASSERT_TRUE(authority->Made());
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  static TestCertificateAuthority* authority;
  std::unique_ptr<MainWindow> window;
};
TestCertificateAuthority* HttpsRunTest::authority = nullptr;

TEST_P(HttpsRunTest, RunFollowsTheMoveToHttpsOnlyToAProvenHost) {
  // Each server answers only requests that name it in their Host line.
  const HttpsNginxServer forum(authority->Issue(GetParam().certificateHost),
                               "    if ($host != localhost) { return 421; }\n"
                               "    location = /f/like/furank { try_files /forum/$arg_pn.html "
                               "=404; }\n");
  ASSERT_TRUE(forum.Up());
  forum.Nginx().Dir().Write("www/forum/.keep", "");
  forum::WriteForum(forum.Nginx().Root() + "/forum", kMembers);
  const NginxServer moved("    if ($host != 127.0.0.1) { return 421; }\n    return 301 " +
                          forum.BaseUrl() + "$request_uri;\n");

  window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("贴吧"));
  const RunSettings settings{"127.0.0.1:" + std::to_string(moved.Port()),
                             [](int& count) { count = kPages; }, 10};
  RunExtraction(*window, settings);

  std::vector<std::string> uris;
  Text expected;
  for (int page = 1; page <= kPages; ++page) {
    uris.push_back("/f/like/furank?kw=%CC%F9%B0%C9&pn=" + std::to_string(page));
    for (const std::string& name : forum::NamesOnPage(page, kMembers)) expected += name + "  ";
  }
  EXPECT_EQ(LoggedUris(moved, kPages), uris);
  if (GetParam().namesArrive) {
    EXPECT_EQ(LoggedUris(forum.Nginx(), kPages), uris);
    EXPECT_EQ(QStringToGbk(window->OutputText()), expected);
  } else {
    EXPECT_EQ(LoggedUris(forum.Nginx(), 1), std::vector<std::string>{});
    EXPECT_EQ(QStringToGbk(window->OutputText()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, HttpsRunTest,
                         ::testing::Values(HttpsRunCase{"ForTheHost", "localhost", true},
                                           HttpsRunCase{"ForAnotherHost", "elsewhere.example",
                                                        false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
