/*
 * Goes through a forum's complete crawls from the oldest to the newest and works out how many
 * members each has and how many joined and left since the one before. MemberNumbers gives each
 * member one small number that holds across all the crawls, so a crawl shrinks to a set of bits
 * and two crawls compare by position. One set is carried from each crawl to the next, and full
 * records are held only for the newest two.
 */
#include "history/forum_history.h"

#include <climits>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace velkaro {
namespace {

// Lets find() take a string_view as it is; both the is_transparent mark and equal_to<> are needed
// for that.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using NumberOf = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;

// A number for every member seen so far, by key, so that a crawl's members
// are a set of small numbers: one lookup per record, no key built.
class MemberNumbers {
 public:
  std::uint32_t Of(const MemberRecord& record) {
    // Both maps draw from one counter, so a user name and a plain name with the same text get
    // different numbers. A missing or empty user name falls back to the name.
    const bool byUser = record.userName && !record.userName->empty();
    NumberOf& numbers = byUser ? byUserName_ : byName_;
    const std::string& key = byUser ? *record.userName : record.name;
    if (const auto found = numbers.find(std::string_view(key)); found != numbers.end())
      return found->second;
    return numbers.emplace(key, count_++).first->second;
  }
  [[nodiscard]] std::uint32_t Count() const { return count_; }

 private:
  NumberOf byUserName_;
  NumberOf byName_;
  std::uint32_t count_ = 0;
};

// A crawl's members, by number: whether each is in it.
using MemberSet = std::vector<bool>;

std::int64_t Size(const MemberSet& members) {
  return std::count(members.begin(), members.end(), true);
}

// How many of `these` are not in `those`.
std::int64_t Outside(const MemberSet& these, const MemberSet& those) {
  std::int64_t count = 0;
  // The sets may differ in length, so a position past the end of `those` counts as absent. With
  // members 0, 1, 2 before and 1, 2, 3 now, one joined (3) and one left (0).
  for (std::size_t i = 0; i < these.size(); ++i)
    count += these[i] && !(i < those.size() && those[i]) ? 1 : 0;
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
  MemberNumbers numbers;
  MemberSet before;
  for (std::size_t i = 0; i < complete.size(); ++i) {
    // A sum, because size() - 2 would wrap around for a single crawl. Of five crawls, indexes 3
    // and 4 are kept.
    const bool kept = i + 2 >= complete.size();  // the newest two
    std::vector<MemberRecord> records;
    MemberSet members(numbers.Count());
    const bool read = store.ReadPages(
        complete[i].id, LLONG_MAX,
        [&](std::vector<MemberRecord>&& page) {
          history.recordsRead += static_cast<std::int64_t>(page.size());
          for (const MemberRecord& record : page) {
            const std::uint32_t number = numbers.Of(record);
            // The set was sized for the members known when this crawl began; a newcomer's number
            // lies past that end.
            if (number >= members.size()) members.resize(number + 1);
            members[number] = true;
          }
          // Moves the records away, so it must come after the numbering loop, which reads their
          // keys.
          if (kept)
            records.insert(records.end(), std::make_move_iterator(page.begin()),
                           std::make_move_iterator(page.end()));
        },
        error);
    if (!read) return std::nullopt;
    CrawlPoint point{complete[i].id, complete[i].started, Size(members)};
    if (i > 0) {
      point.joined = Outside(members, before);
      point.left = Outside(before, members);
    }
    history.crawls.push_back(point);
    if (kept) (i + 1 == complete.size() ? history.newest : history.previous) = std::move(records);
    before = std::move(members);
  }
  return history;
}

}  // namespace velkaro
