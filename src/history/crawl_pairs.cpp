/*
 * Chooses a partner for a crawl, settles the page range on which the pair can be compared, and
 * reads both sides from the store for the diff. The range from PagesToCompare is what DiffOnPages
 * expects, and a failure travels back as an empty optional with the sentence in the error
 * argument.
 */
#include "history/crawl_pairs.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace velkaro {
namespace {

// The members of `crawl`'s `pages`; nothing, with the sentence, when the
// store fails.
std::optional<std::vector<MemberRecord>> MembersOfPages(CrawlStore& store, const Crawl& crawl,
                                                        const CommonPages& pages, QString& error) {
  std::vector<MemberRecord> members;
  const bool read = store.ReadPages(
      crawl.id, pages.last,
      [&members, &pages](std::vector<MemberRecord>&& page) {
        // ReadPages is given only an upper bound, so pages before the range are dropped here,
        // judged by the first record of each batch.
        if (page.empty() || page.front().page < pages.first) return;
        members.insert(members.end(), std::make_move_iterator(page.begin()),
                       std::make_move_iterator(page.end()));
      },
      error);
  if (!read) return std::nullopt;
  return members;
}

}  // namespace

bool SamePages(const Crawl& a, const Crawl& b) {
  return a.firstPage == b.firstPage && a.lastPageAsked == b.lastPageAsked;
}

QString AskedPagesText(const Crawl& crawl) {
  return QStringLiteral("pages %1-%2")
      .arg(crawl.firstPage)
      .arg(crawl.lastPageAsked ? QString::number(*crawl.lastPageAsked) : QStringLiteral("all"));
}

QString WholePagesText(const Crawl& crawl) {
  if (crawl.lastPage < crawl.firstPage) return QStringLiteral("none");
  return QStringLiteral("%1-%2").arg(crawl.firstPage).arg(crawl.lastPage);
}

std::optional<Crawl> CompleteOfSamePages(const std::vector<Crawl>& crawls, const Crawl& other,
                                         bool older) {
  for (const Crawl& crawl : crawls) {  // newest first
    if (crawl.status != CrawlStatus::kComplete || !SamePages(crawl, other)) continue;
    // Ids stand for age. As the list runs newest first, the first match is the nearest older
    // crawl, or with older false the newest of all later ones.
    if (older ? crawl.id < other.id : crawl.id > other.id) return crawl;
  }
  return std::nullopt;
}

std::optional<CommonPages> PagesToCompare(const Crawl& from, const Crawl& to, QString& error) {
  // Equal requests set no upper bound, so pages that only one of the two crawls holds are compared
  // too.
  if (SamePages(from, to)) return CommonPages{from.firstPage, LLONG_MAX, false};
  // Whole pages 1-6 and 3-10 give 3-6; 1-2 and 5-9 give 5-2, an empty range that is refused below.
  const CommonPages common{std::max(from.firstPage, to.firstPage),
                           std::min(from.lastPage, to.lastPage), true};
  if (common.last < common.first) {
    error = QStringLiteral("Crawls %1 (pages %2) and %3 (pages %4) read no page in common.")
                .arg(from.id)
                .arg(WholePagesText(from))
                .arg(to.id)
                .arg(WholePagesText(to));
    return std::nullopt;
  }
  return common;
}

std::optional<CrawlDiff> DiffOnPages(CrawlStore& store, const Crawl& from, const Crawl& to,
                                     const CommonPages& pages, QString& error) {
  const std::optional<std::vector<MemberRecord>> older = MembersOfPages(store, from, pages, error);
  if (!older) return std::nullopt;
  const std::optional<std::vector<MemberRecord>> newer = MembersOfPages(store, to, pages, error);
  if (!newer) return std::nullopt;
  return DiffCrawls(*older, *newer);
}

}  // namespace velkaro
