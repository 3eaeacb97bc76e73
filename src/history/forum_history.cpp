#include "history/forum_history.h"

#include <climits>
#include <unordered_set>

namespace velkaro {
namespace {

using KeySet = std::unordered_set<std::string>;

// How many keys of `these` are not in `those`.
std::int64_t Outside(const KeySet& these, const KeySet& those) {
  std::int64_t count = 0;
  for (const std::string& key : these) count += those.contains(key) ? 0 : 1;
  return count;
}

// The sentence for a forum without a complete crawl.
QString NoCompleteCrawl(const QString& forum, std::int64_t unfinished) {
  if (unfinished == 0) return QStringLiteral("No crawl of %1 is recorded.").arg(forum);
  return QStringLiteral("No complete crawl of %1 is recorded (%2 did not complete).")
      .arg(forum)
      .arg(unfinished);
}

}  // namespace

std::string MemberKeyOf(const MemberRecord& record) {
  if (record.userName && !record.userName->empty()) return "u:" + *record.userName;
  return "n:" + record.name;
}

std::optional<ForumHistory> ReadForumHistory(CrawlStore& store, const QString& forum,
                                             QString& error) {
  const std::optional<std::vector<Crawl>> crawls = store.Crawls(forum, error);
  if (!crawls) return std::nullopt;
  ForumHistory history;
  history.forum = forum;
  std::vector<Crawl> complete;  // oldest first
  for (auto crawl = crawls->rbegin(); crawl != crawls->rend(); ++crawl) {
    if (crawl->status == CrawlStatus::kComplete)
      complete.push_back(*crawl);
    else
      ++history.notCompared;
  }
  if (complete.empty()) {
    error = NoCompleteCrawl(forum, history.notCompared);
    return std::nullopt;
  }
  KeySet before;
  for (std::size_t i = 0; i < complete.size(); ++i) {
    const bool kept = i + 2 >= complete.size();  // the newest two
    std::vector<MemberRecord> records;
    KeySet keys;
    const bool read = store.ReadPages(
        complete[i].id, LLONG_MAX,
        [&](std::vector<MemberRecord>&& page) {
          history.recordsRead += static_cast<std::int64_t>(page.size());
          for (const MemberRecord& record : page) keys.insert(MemberKeyOf(record));
          if (kept)
            records.insert(records.end(), std::make_move_iterator(page.begin()),
                           std::make_move_iterator(page.end()));
        },
        error);
    if (!read) return std::nullopt;
    CrawlPoint point{complete[i].id, complete[i].started, static_cast<std::int64_t>(keys.size())};
    if (i > 0) {
      point.joined = Outside(keys, before);
      point.left = Outside(before, keys);
    }
    history.crawls.push_back(point);
    if (kept) (i + 1 == complete.size() ? history.newest : history.previous) = std::move(records);
    before = std::move(keys);
  }
  return history;
}

}  // namespace velkaro
