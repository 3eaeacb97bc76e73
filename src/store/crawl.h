// What the store keeps of one crawl: its forum, when it ran, the pages it
// asked for, how far it got, how it ended and, for a crawl appended to a
// file, where its names began in that file.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "store/crawl_owner.h"

namespace velkaro {

// kAbandoned: an unfinished crawl too old to go on with; kept and listed,
// never continued and never compared.
enum class CrawlStatus {
  kRunning,
  kComplete,
  kStopped,
  kBlocked,
  kFailed,
  kInterrupted,
  kAbandoned
};

// "complete", "stopped", ...: the words the store and the listings use.
[[nodiscard]] QString CrawlStatusName(CrawlStatus status);
[[nodiscard]] std::optional<CrawlStatus> CrawlStatusNamed(const QString& name);

// The file a crawl's names are appended to (--append), told apart by its
// device and inode, and the byte length it had before the crawl's first
// name was appended.
struct AppendMark {
  QString path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t base = 0;

  bool operator==(const AppendMark&) const = default;
};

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
  std::optional<AppendMark> appendMark;  // none: not appended to a file

  // Whether running it again may go on with it instead of starting anew.
  [[nodiscard]] bool Unfinished() const {
    return status != CrawlStatus::kComplete && status != CrawlStatus::kRunning &&
           status != CrawlStatus::kAbandoned;
  }
  // Whether every page it asked for is recorded (it only lacks its end).
  [[nodiscard]] bool AllPagesRecorded() const {
    return LastPageKnown() > 0 && lastPage >= LastPageKnown();
  }
  // The page the crawl ends at as far as it is known: the last asked for,
  // else the forum's count; 0 when neither is known.
  [[nodiscard]] std::int64_t LastPageKnown() const {
    return lastPageAsked ? *lastPageAsked : pageCount.value_or(0);
  }
};

}  // namespace velkaro
