// The whole road of a page through the real window (offscreen): real
// servers on loopback, the run pointed at them through its settings. The
// run's own cases are in tests/run on a fake view.
#include "run/extraction_run.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <deque>

#include "gui/main_window.h"
#include "gui/program.h"
#include "text/qstring_gbk.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "support/forum_pages.h"
#include "support/modal.h"
#include "support/acting_forum.h"
#include "support/page_faults.h"
#include "support/servers.h"
#include "web/request_worker.h"
#include "text/code_pages.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;
using testing::NginxServer;

constexpr int kMembers = 100;  // five full pages; page 6 lists nobody

std::string PageReply(int page, const std::string& extraHeaders = "") {
  return HttpResponse(forum::MemberPage(forum::NamesOnPage(page, kMembers)), extraHeaders);
}

// Drives a real window. A test queues page counts in `answers`, sets the name and boxes, calls
// Run, then compares Output with Expected. The run takes place inside the button click, so
// everything it wrote can be read as soon as Run returns.
class ExtractionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The window is still alive here, as it goes only with the fixture. Workers get up to 3 s to
  // finish, so that a request left running fails the test that started it and not a later one.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // Runs one extraction with the page counts answered in turn (nothing left: Cancel).
  void Run(const std::string& host, std::optional<int> timeoutSeconds = std::nullopt) {
    // The callback reads `answers` when a run asks for its page count, not when Run is called. A
    // run nested in this one therefore takes the next number in the queue.
    RunSettings settings{host,
                         [this](int& count) {
                           if (answers.empty()) return;
                           count = answers.front();
                           answers.pop_front();
                         },
                         timeoutSeconds};
    settings.retries = 0;  // failed pages are said at once; retries have tests of their own
    // The handler stays in the window after Run has returned, so it holds a copy of the settings
    // and not a reference to the local.
    window->SetExtractHandler([this, settings] { RunExtraction(*window, settings); });
    // The click calls the handler directly and comes back when the extraction has ended. Whatever
    // must happen during the run has to be put on a timer before this line.
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("按钮1")), Qt::LeftButton);
  }
  void SetForumName(const QString& name) {
    window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(name);
  }
  void SetBoxes(bool lineBreak, bool atSign) {
    window->findChild<QCheckBox*>(QStringLiteral("选择框1"))->setChecked(lineBreak);
    window->findChild<QCheckBox*>(QStringLiteral("选择框2"))->setChecked(atSign);
  }
  Text Output() const { return QStringToGbk(window->OutputText()); }

  // What the output box should hold for these pages, in GBK like Output. The steps follow the
  // order of the decoration: the line break goes after the name, the at sign before it, and two
  // spaces close the entry. With both boxes on, a name N gives "@N", CR LF, then two spaces.
  static Text Expected(const std::vector<int>& pages, bool lineBreak = false, bool atSign = false) {
    Text out;
    for (int page : pages) {
      for (Text name : forum::NamesOnPage(page, kMembers)) {
        if (lineBreak) name += "\r\n";
        if (atSign) name = "@" + name;
        out += name + "  ";
      }
    }
    return out;
  }

  std::unique_ptr<MainWindow> window;
  // Page counts still to be given out, one to each run from the front.
  std::deque<int> answers;
};

// Runs against one nginx that serves the pages as files and is shared by the tests of a suite. Its
// access log keeps growing from test to test, so a test notes the number of run requests first and
// looks only at what came after.
class NginxRunTest : public ExtractionRunTest {
 protected:
  static void SetUpTestSuite() {
    nginx =
        new NginxServer("    location = /f/like/furank { try_files /forum/$arg_pn.html =404; }\n");
    nginx->Dir().Write("www/forum/.keep", "");
    forum::WriteForum(nginx->Root() + "/forum", kMembers);
  }
  static void TearDownTestSuite() { delete nginx; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(nginx->Port()); }
  // nginx logs a request just after the response went out: give the log a
  // moment to hold `count` run requests.
  std::vector<std::string> RunRequestsOnceLogged(std::size_t count) const {
    // If the time runs out, the requests logged so far are returned, and the caller's own check
    // shows what is absent. The wait between two looks keeps the window's events going.
    std::vector<std::string> requests;
    testing::Eventually(
        [&] {
          requests = RunRequests();
          return requests.size() >= count;
        },
        std::chrono::seconds(2), [] { QTest::qWait(10); });
    return requests;
  }
  std::vector<std::string> RunRequests() const {
    std::vector<std::string> uris;
    for (const std::string& line : nginx->AccessLog()) {
      if (line.find("/f/like/furank") != std::string::npos)
        uris.push_back(line.substr(line.find(' ') + 1));
    }
    return uris;
  }
  static NginxServer* nginx;
};
NginxServer* NginxRunTest::nginx = nullptr;

struct BoxesCase {
  std::string name;
  bool lineBreak, atSign;
};

class CheckBoxRunTest : public NginxRunTest, public ::testing::WithParamInterface<BoxesCase> {};

TEST_P(CheckBoxRunTest, ThreePagesInOrderDecoratedAsTheBoxesSay) {
  SetForumName("abc");
  SetBoxes(GetParam().lineBreak, GetParam().atSign);
  const std::size_t before = RunRequests().size();
  answers = {3};
  Run(Host());
  const std::vector<std::string> all = RunRequestsOnceLogged(before + 3);
  // Cuts off the requests of earlier tests. With 3 logged before and 3 now, the entries from index
  // 3 on are this run's.
  const std::vector<std::string> requests(all.begin() + static_cast<std::ptrdiff_t>(before),
                                          all.end());
  // The name is sent with each byte percent-encoded, even plain letters: a, b and c are the bytes
  // 61, 62 and 63. The exact list also fixes the order of the pages and that none is asked for
  // twice.
  EXPECT_EQ(requests, (std::vector<std::string>{"/f/like/furank?kw=%61%62%63&pn=1",
                                                "/f/like/furank?kw=%61%62%63&pn=2",
                                                "/f/like/furank?kw=%61%62%63&pn=3"}));
  EXPECT_EQ(Output(), Expected({1, 2, 3}, GetParam().lineBreak, GetParam().atSign));
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckBoxRunTest,
                         ::testing::Values(BoxesCase{"Neither", false, false},
                                           BoxesCase{"LineBreak", true, false},
                                           BoxesCase{"AtSign", false, true},
                                           BoxesCase{"Both", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(NginxRunTest, SecondRunAppendsAfterTypedTextAndTheFirstRun) {
  window->AppendText("typed");
  SetForumName(QStringLiteral("贴吧"));
  const std::size_t before = RunRequests().size();
  answers = {1, 1};
  Run(Host());
  Run(Host());
  EXPECT_EQ(Output(), "typed" + Expected({1}) + Expected({1}));
  // The two characters go out as their four GBK bytes, CC F9 and B0 C9, not as UTF-8.
  EXPECT_EQ(RunRequestsOnceLogged(before + 2).back(), "/f/like/furank?kw=%CC%F9%B0%C9&pn=1");
}

TEST_F(NginxRunTest, RealDialogFiltersTypedLettersAndTakesPastedText) {
  // These are the program's own settings with just the host replaced, so the page count comes from
  // the real dialog and not from `answers`.
  RunSettings settings = BuiltInRunSettings(*window);
  settings.forumHost = Host();
  window->SetExtractHandler([&] { RunExtraction(*window, settings); });
  const std::size_t before = RunRequests().size();
  // Has to be set up before the click, because the click does not return while the dialog is open.
  testing::WhenModalShown([](QWidget& dialog) {
    auto* line = dialog.findChild<QLineEdit*>();
    QTest::keyClicks(line, "ab");
    EXPECT_EQ(line->text(), "");
    // Pasting gets past the filter that stops typed letters, so the field takes the text with its
    // x. The run must then read "3x" as 3, which the three requests below confirm.
    QGuiApplication::clipboard()->setText("3x");
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_Return);
  });
  QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("按钮1")), Qt::LeftButton);
  EXPECT_EQ(RunRequestsOnceLogged(before + 3).size() - before, 3u);
}

struct CharsetCase {
  std::string name;
  std::string headers;
  std::function<std::string(const std::string&)> encode;  // the GBK page as served
};

// The same names are served under different encodings and declarations, and must come out as the
// same GBK text each time.
class PageCharsetRunTest : public ExtractionRunTest,
                           public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(PageCharsetRunTest, NamesArriveUngarbled) {
  CaptureServer server([](const std::string& request) {
    const std::string gbk =
        forum::MemberPage(forum::NamesOnPage(forum::PageOfRequest(request), kMembers));
    return CannedReply{HttpResponse(GetParam().encode(gbk), GetParam().headers)};
  });
  answers = {1};
  Run("127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(Output(), Expected({1}));
}

std::string ToUtf8(const std::string& gbk) {
  return Utf16ToText(TextToUtf16(gbk, kCodePageGbk), kCodePageUtf8);
}

// In the first case the body is UTF-8 while its meta tag still says gbk, so the header has to win
// over the tag. In the last case neither names a charset, and the page has to be read as GBK.
INSTANTIATE_TEST_SUITE_P(
    Declarations, PageCharsetRunTest,
    ::testing::Values(CharsetCase{"Utf8InHeader", "Content-Type: text/html; charset=UTF-8\r\n",
                                  ToUtf8},
                      CharsetCase{"Utf8InMetaTag", "Content-Type: text/html\r\n",
                                  [](const std::string& gbk) {
                                    std::string page = gbk;
                                    // 13 is the length of charset="gbk" with its quotes. The tag
                                    // is changed along with the bytes, so that the page declares
                                    // what it is served as.
                                    page.replace(page.find("charset=\"gbk\""), 13,
                                                 "charset=\"utf-8\"");
                                    return ToUtf8(page);
                                  }},
                      CharsetCase{"GbkDeclared", "Content-Type: text/html; charset=GBK\r\n",
                                  [](const std::string& gbk) {
                                    return gbk;
                                  }},
                      CharsetCase{"Undeclared", "",
                                  [](const std::string& gbk) {
                                    std::string page = gbk;
                                    // 20 is the length of the whole meta tag, which leaves the
                                    // page with no declaration at all.
                                    page.erase(page.find("<meta charset=\"gbk\">"), 20);
                                    return page;
                                  }}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExtractionRunTest, ClickDuringASlowPageRunsANestedRunFirst) {
  std::atomic<int> served{0};
  CaptureServer server([&](const std::string& request) {
    // Only the first request is held back, for 600 ms. That leaves the outer run waiting on its
    // page 1 when the timer clicks at 150 ms.
    return CannedReply{PageReply(forum::PageOfRequest(request)), served++ == 0 ? 600 : 0,
                       std::string::npos, true};
  });
  SetForumName("abc");
  // The outer run takes 2 and the nested one takes 1.
  answers = {2, 1};
  QTimer::singleShot(150, [&] {
    SetForumName("xyz");
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("按钮1")), Qt::LeftButton);
  });
  Run("127.0.0.1:" + std::to_string(server.Port()));
  // The nested run writes its page 1 first, while the outer run still waits. The outer run then
  // writes its pages 1 and 2. Its second request already carries xyz, since the name was changed
  // in between.
  EXPECT_EQ(Output(), Expected({1}) + Expected({1}) + Expected({2}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].find("kw=%61%62%63&pn=1"), std::string::npos);
  EXPECT_NE(requests[1].find("kw=%78%79%7A&pn=1"), std::string::npos);
  EXPECT_NE(requests[2].find("kw=%78%79%7A&pn=2"), std::string::npos)
      << "the name is read anew for every page";
}

TEST_F(ExtractionRunTest, ClosingTheWindowEndsTheRunAtOnce) {
  // The server never answers, so within the 10 s checked below only the closing can end the run.
  // One request in all shows that pages 2 and 3 were not tried afterwards.
  CaptureServer server([](const std::string&) { return CannedReply{"", -1}; });
  answers = {3};
  QTimer::singleShot(200, [&] { window->close(); });
  const std::int64_t start = UptimeMs();
  Run("127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_LT(UptimeMs() - start, 10000) << "not at once: the page's time limit (60 s) ended it";
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(Output(), "");
}

struct WindowFaultCase {
  std::string name;
  testing::PageFault fault;
  QString reason;
};

// GoogleTest finds this by the type's namespace and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const WindowFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowFaultTest : public ExtractionRunTest,
                        public ::testing::WithParamInterface<WindowFaultCase> {
 protected:
  void SetUp() override {
    ExtractionRunTest::SetUp();
    // The cap is set outside the fixture and would outlast it, so TearDown sets it back to 0
    // before the base class finishes.
    SetBodyCapForTests(testing::kTestBodyCap);
  }
  void TearDown() override {
    SetBodyCapForTests(0);
    ExtractionRunTest::TearDown();
  }
};

TEST_P(WindowFaultTest, TheTitleCountsFailedPagesWithTheFirstReasonAfterTheRun) {
  const WindowFaultCase& c = GetParam();
  CaptureServer server([&c](const std::string& request) {
    const std::string body =
        forum::MemberPage(forum::NamesOnPage(forum::PageOfRequest(request), kMembers), false, 0);
    return FaultyReply(c.fault, body);
  });
  // For a refused connection the run is pointed at a port nobody listens on; the server above is
  // then not used.
  const std::string host = c.fault == testing::PageFault::kRefused
                               ? "127.0.0.1:" + std::to_string(testing::FreePort())
                               : "127.0.0.1:" + std::to_string(server.Port());
  answers = {2};
  Run(host, testing::kTestPageTimeoutSeconds);
  // Both pages fail and the run still goes on to the second, so the title counts 2. Run switches
  // retries off, so each page fails on its first try.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0 - 2 页失败：") + c.reason);
  EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowFaultTest,
    ::testing::Values(WindowFaultCase{"Refused", testing::PageFault::kRefused, "无法连接服务器"},
                      WindowFaultCase{"NotFound", testing::PageFault::kNotFound, "HTTP 404"},
                      WindowFaultCase{"ServerError", testing::PageFault::kServerError, "HTTP 500"},
                      WindowFaultCase{"CutShort", testing::PageFault::kCutShort, "页面不完整"},
                      WindowFaultCase{"OverCap", testing::PageFault::kOverCap, "页面过大"},
                      WindowFaultCase{"TimedOut", testing::PageFault::kTimedOut, "超时"}),
    [](const auto& info) { return info.param.name; });

// The window against a forum that blocks or fails for a while.
class WindowForumTest : public ExtractionRunTest {
 protected:
  // Unlike Run, this leaves the number of retries as the settings have it, so the wait before the
  // first retry matters. It returns how the run ended.
  RunEnd RunOn(const testing::ActingForum& forum, int pages, std::int64_t firstRetryWaitMs) {
    RunSettings settings{forum.Host(), [pages](int& count) { count = pages; }, std::nullopt};
    settings.firstRetryWaitMs = firstRetryWaitMs;
    RunEnd end = RunEnd::kCompleted;
    // `end` can be captured by reference because the run finishes inside the click below, before
    // this function returns.
    window->SetExtractHandler([this, settings, &end] { end = RunExtraction(*window, settings); });
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("按钮1")), Qt::LeftButton);
    return end;
  }
};

TEST_F(WindowForumTest, AVerificationPageStopsTheRunAndTheTitleSaysSoUntilTheNextRun) {
  // The blocking page needs the forum's port, which is known only once the forum exists. The
  // pointer is filled in right after construction, before the run sends its first request.
  testing::ActingForum* self = nullptr;
  testing::ActingForum forum([&self](int page, int) {
    if (page == 3) return testing::ActingForum::Block(testing::BlockForm::kOkTitled, self->Port());
    return testing::ActingForum::MemberPage(page, kMembers);
  });
  self = &forum;
  EXPECT_EQ(RunOn(forum, 5, 100), RunEnd::kBlocked);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0 - 第 3 页需要安全验证，已停止"));
  EXPECT_EQ(Output(), Expected({1, 2}));
  // Page 3 appears once although a retry would have come after only 100 ms: a verification page is
  // not retried, and pages 4 and 5 are never asked for.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2, 3}));
}

// The parameter is true for closing the window and false for StopRuns; both must end the wait in
// the same way.
class RetryWaitStopTest : public WindowForumTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RetryWaitStopTest, AStopDuringARetryWaitEndsTheRunAtOnce) {
  const bool closeWindow = GetParam();
  testing::ActingForum forum([](int page, int) {
    // Page 2 fails on every try. With a first wait of 60 s, the run is sitting in that wait when
    // the timer fires at 400 ms.
    if (page == 2) return CannedReply{HttpResponse("", "", "503 Service Unavailable")};
    return testing::ActingForum::MemberPage(page, kMembers);
  });
  std::int64_t stoppedAt = 0;
  QTimer::singleShot(400, window.get(), [&] {
    // Timed from the stop and not from the start of the run, so the fetching of pages 1 and 2 does
    // not count towards the limit.
    stoppedAt = UptimeMs();
    if (closeWindow)
      window->close();
    else
      window->StopRuns();
  });
  EXPECT_EQ(RunOn(forum, 3, 60000), RunEnd::kStopped);
  EXPECT_LT(UptimeMs() - stoppedAt, 10000) << "the wait of a minute was not cut short";
  // Page 2 listed once shows that the stop did not set off the pending retry, and page 3 was not
  // begun. The names of page 1 stay in the box.
  EXPECT_EQ(forum.PagesAsked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Output(), Expected({1}));
}

INSTANTIATE_TEST_SUITE_P(Stops, RetryWaitStopTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("WindowClosed") : std::string("StopItem");
});

}  // namespace
}  // namespace velkaro
