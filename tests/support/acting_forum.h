// A forum on loopback that acts per page, as the real one does under a
// crawler: each answer comes from a script that knows the page and how
// often it was asked, and every request is logged with its time. Pages of
// verification come in the forms the forum uses: a redirect to a captcha
// address (served by the same server), a 403 and a 200 titled 百度安全验证.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/uptime.h"
#include "support/forum_pages.h"
#include "support/servers.h"

namespace velkaro::testing {

// The forms a verification page takes.
enum class BlockForm { kRedirectToCaptcha, kForbiddenTitled, kOkTitled };

// A verification page's HTML (UTF-8, as the forum serves it), holding a
// link that the member pattern would take for a member.
inline std::string VerificationPage() {
  return "<html><head><meta charset=\"utf-8\"><title>百度安全验证</title></head><body>"
         "<p>网络不给力，请稍后重试</p><p>拖动左侧滑块使图片为正</p>"
         "<a href=\"/x\" username=\"spy\">spy</a></body></html>";
}

class ActingForum {
 public:
  // What the forum answers for `page` asked for the `timesAsked`th time (1 first).
  using Act = std::function<CannedReply(int page, int timesAsked)>;

  struct Request {
    int page = 0;  // 0: not a member page (the captcha address)
    std::int64_t atMs = 0;
  };

  explicit ActingForum(Act act)
      : act_(std::move(act)), server_([this](const std::string& request) { return Answer(request); }) {}

  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
  int Port() const { return server_.Port(); }

  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The member pages asked for, in order.
  std::vector<int> PagesAsked() const {
    std::vector<int> pages;
    for (const Request& request : Requests())
      if (request.page != 0) pages.push_back(request.page);
    return pages;
  }
  // The milliseconds between the requests for `page`, in order.
  std::vector<std::int64_t> GapsBetweenTriesOf(int page) const {
    std::vector<std::int64_t> gaps;
    std::int64_t last = -1;
    for (const Request& request : Requests()) {
      if (request.page != page) continue;
      if (last >= 0) gaps.push_back(request.atMs - last);
      last = request.atMs;
    }
    return gaps;
  }

  // An ordinary member page of a forum of `members` members, served so.
  static CannedReply MemberPage(int page, int members) {
    return CannedReply{HttpResponse(forum::MemberPage(forum::NamesOnPage(page, members), false, 0))};
  }
  // The verification page in `form`, for a server on `port`.
  static CannedReply Block(BlockForm form, int port) {
    switch (form) {
      case BlockForm::kRedirectToCaptcha:
        return CannedReply{HttpResponse("", "Location: http://127.0.0.1:" + std::to_string(port) +
                                                "/static/captcha/tuxing.html?ak=1&backurl=x\r\n",
                                        "302 Found")};
      case BlockForm::kForbiddenTitled:
        return CannedReply{HttpResponse(VerificationPage(), "Content-Type: text/html; charset=utf-8\r\n",
                                        "403 Forbidden")};
      case BlockForm::kOkTitled:
        break;
    }
    return CannedReply{
        HttpResponse(VerificationPage(), "Content-Type: text/html; charset=utf-8\r\n")};
  }

 private:
  CannedReply Answer(const std::string& request) {
    const bool captcha = request.find("/captcha/") != std::string::npos;
    const int page = captcha ? 0 : forum::PageOfRequest(request);
    int times = 0;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({page, UptimeMs()});
      times = ++timesAsked_[page];
    }
    if (captcha)
      return CannedReply{
          HttpResponse(VerificationPage(), "Content-Type: text/html; charset=utf-8\r\n")};
    return act_(page, times);
  }

  Act act_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<int, int> timesAsked_;
  CaptureServer server_;  // last: its threads end before the members above go
};

}  // namespace velkaro::testing
