// Many forums on one loopback server, for the tests of a list of forums:
// each request's forum (its kw=) and page are logged with the time, and a
// script may answer per forum and page. By default every forum has the
// same members, shifted by a generation the test can change, so that a
// later crawl finds some members joined and some left.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/uptime.h"
#include "support/acting_forum.h"
#include "support/cli_process.h"
#include "support/forum_pages.h"
#include "support/servers.h"

namespace velkaro::testing {

class ForumFleet {
 public:
  // What a forum answers for `page` (nothing: its ordinary member page).
  using Act = std::function<std::optional<CannedReply>(const std::string& forum, int page)>;

  struct Request {
    std::string forum;
    int page = 0;
    std::int64_t atMs = 0;
  };

  // Forums of `members` members, each page answered after `delayMs`.
  explicit ForumFleet(int members, int delayMs = 0, Act act = {})
      : members_(members),
        delayMs_(delayMs),
        act_(std::move(act)),
        server_([this](const std::string& request) { return Answer(request); }) {}

  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
  int Port() const { return server_.Port(); }
  // Shifts every forum's members by `shift` names: that many leave at the
  // end of the list and as many new ones join at its start.
  void ShiftMembers(int shift) { shift_ = shift; }

  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The pages asked of `forum`, in the order asked.
  std::vector<int> PagesAsked(const std::string& forum) const {
    std::vector<int> pages;
    for (const Request& request : Requests())
      if (request.forum == forum) pages.push_back(request.page);
    return pages;
  }

 private:
  static std::string ForumOf(const std::string& request) {
    const auto from = request.find("kw=");
    if (from == std::string::npos) return {};
    const auto to = request.find('&', from);
    // The name comes percent-encoded (GBK bytes); the tests' names are ASCII.
    return QByteArray::fromPercentEncoding(
               QByteArray::fromStdString(request.substr(from + 3, to - from - 3)))
        .toStdString();
  }

  CannedReply Answer(const std::string& request) {
    const std::string forum = ForumOf(request);
    const int page = forum::PageOfRequest(request);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({forum, page, UptimeMs()});
    }
    if (act_)
      if (std::optional<CannedReply> reply = act_(forum, page)) return *reply;
    std::vector<std::string> names;
    const int shift = shift_;
    const int first = (page - 1) * forum::kMembersPerPage;
    for (int i = first; i < std::min(first + forum::kMembersPerPage, members_); ++i)
      names.push_back(forum::MemberName(i - shift + 1000));
    CannedReply reply{HttpResponse(forum::MemberPage(names, false, 0))};
    reply.delayMs = delayMs_;
    return reply;
  }

  int members_;
  int delayMs_;
  Act act_;
  std::atomic<int> shift_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  CaptureServer server_;  // last: its threads end before the members above go
};

// The program pointed at `fleet`, run to its end.
inline CliResult RunFleetCli(const ForumFleet& fleet, const QStringList& arguments,
                             const std::function<void(QProcess&)>& whileRunning = {}) {
  return RunCliProcess(VELKARO_COMMAND_LINE_PROBE,
                       QStringList{QString::fromStdString(fleet.Host())} + arguments, whileRunning);
}

// Writes the list `forums` (one a line) to `name` in `dir`; its path.
inline QString WriteList(const TempDir& dir, const std::string& name, const std::string& lines) {
  dir.Write(name, lines);
  return QString::fromStdString(dir.Path() + "/" + name);
}

}  // namespace velkaro::testing
