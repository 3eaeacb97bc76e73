#include "history/crawl_listing.h"

#include <cstdlib>

#include "history/table_cells.h"

namespace velkaro {
namespace {

QByteArray JsonTime(const std::optional<QDateTime>& time) {
  return time ? JsonText(TimeText(time)) : QByteArray("null");
}

QByteArray JsonCrawl(const Crawl& crawl) {
  return "{\"id\": " + JsonNumber(crawl.id) + ", \"forum\": " + JsonText(crawl.forum) +
         ", \"started\": " + JsonTime(crawl.started) + ", \"ended\": " + JsonTime(crawl.ended) +
         ", \"status\": " + JsonText(CrawlStatusName(crawl.status)) +
         ", \"first_page\": " + JsonNumber(crawl.firstPage) +
         ", \"last_page\": " + JsonNumber(crawl.lastPage) +
         ", \"page_count\": " + JsonNumber(crawl.pageCount) +
         ", \"names\": " + JsonNumber(crawl.names) + ", \"host\": " + JsonText(crawl.owner.host) +
         ", \"pid\": " + JsonNumber(crawl.owner.pid) + "}";
}

// Where the crawl's time span ends: its end; for a crawl whose owner died
// without ending it, when the owner was last heard of; else (it runs) now.
QString SpanEndText(const Crawl& crawl) {
  if (crawl.ended) return TimeText(crawl.ended);
  if (crawl.status != CrawlStatus::kRunning && crawl.owner.heartbeatMs > 0) {
    const QDateTime heard = QDateTime::fromMSecsSinceEpoch(crawl.owner.heartbeatMs, Qt::UTC);
    return QStringLiteral("last heard of ") +
           TimeText(heard.toOffsetFromUtc(crawl.started.offsetFromUtc()));
  }
  return QStringLiteral("now");
}

// "pages 1-6 of 30", or, before its first page was recorded, "no page
// recorded of 1-30" ("?" for a count not known).
QString PagesText(const Crawl& crawl) {
  const std::int64_t last = crawl.LastPageKnown();
  const QString of = last > 0 ? QString::number(last) : QStringLiteral("?");
  if (crawl.lastPage < crawl.firstPage)
    return QStringLiteral("no page recorded of %1-%2").arg(crawl.firstPage).arg(of);
  return QStringLiteral("pages %1-%2 of %3").arg(crawl.firstPage).arg(crawl.lastPage).arg(of);
}

// "  on host-b (pid 4242)": who runs a crawl that runs now.
QString RunnerText(const Crawl& crawl) {
  if (crawl.status != CrawlStatus::kRunning) return {};
  return QStringLiteral("  on %1 (pid %2)").arg(crawl.owner.host).arg(crawl.owner.pid);
}

QByteArray TextCrawl(const Crawl& crawl) {
  const QString line = QStringLiteral("%1  %2  %3  %4 .. %5  %6  %7 names%8\n")
                           .arg(crawl.id)
                           .arg(crawl.forum, CrawlStatusName(crawl.status), TimeText(crawl.started),
                                SpanEndText(crawl), PagesText(crawl))
                           .arg(crawl.names)
                           .arg(RunnerText(crawl));
  return line.toUtf8();
}

}  // namespace

QString TimeText(const std::optional<QDateTime>& time) {
  if (!time || !time->isValid()) return {};
  // Keeps the offset it was recorded with, written out even when it is
  // zero: 2026-05-03T09:15:00+08:00, 2026-05-03T01:15:00+00:00.
  const int offset = time->offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return time->toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral("%1%2:%3")
             .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray CrawlListing(const std::vector<Crawl>& crawls, ListingFormat format) {
  QByteArray out;
  if (format == ListingFormat::kText) {
    for (const Crawl& crawl : crawls) out += TextCrawl(crawl);
    return out;
  }
  out = "[";
  for (std::size_t i = 0; i < crawls.size(); ++i)
    out += (i == 0 ? "\n" : ",\n") + JsonCrawl(crawls[i]);
  return out += crawls.empty() ? "]\n" : "\n]\n";
}

}  // namespace velkaro
