// What the store keeps of one crawl: its forum, when it ran, the pages it
// asked for, how far it got and how it ended.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "store/crawl_owner.h"

namespace velkaro {

enum class CrawlStatus { kRunning, kComplete, kStopped, kBlocked, kFailed, kInterrupted };

// "complete", "stopped", ...: the words the store and the listings use.
[[nodiscard]] QString CrawlStatusName(CrawlStatus status);
[[nodiscard]] std::optional<CrawlStatus> CrawlStatusNamed(const QString& name);

struct Crawl {
  std::int64_t id = 0;
  QString forum;
  QDateTime started;  // with the offset it was recorded with
  std::optional<QDateTime> ended;
  std::int64_t firstPage = 1;
  std::optional<std::int64_t> lastPageAsked;  // none: as many as the forum has
  std::optional<std::int64_t> pageCount;      // the forum's, once known
  CrawlStatus status =
      CrawlStatus::kRunning;  // kInterrupted for a running crawl whose owner is gone
  std::int64_t lastPage = 0;  // every page from firstPage through this one is recorded whole
  std::int64_t names = 0;     // member records kept
  CrawlOwner owner;

  // Whether running it again goes on with it instead of starting anew.
  [[nodiscard]] bool Unfinished() const {
    return status != CrawlStatus::kComplete && status != CrawlStatus::kRunning;
  }
  // The page the crawl ends at as far as it is known: the last asked for,
  // else the forum's count; 0 when neither is known.
  [[nodiscard]] std::int64_t LastPageKnown() const {
    return lastPageAsked ? *lastPageAsked : pageCount.value_or(0);
  }
};

}  // namespace velkaro
