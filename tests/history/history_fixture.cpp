/*
 * Fills a SQLite store with crawls for the history tests. RecordCrawl claims, records and ends one
 * crawl through CrawlStore, then overwrites its times with direct SQL so that it can lie on a
 * chosen day. GenerateHistory calls it once per crawl for a population kept as Generated values,
 * which Ranked turns into member records. Between crawls some members leave, new ones join and all
 * gain experience, driven by one seeded generator.
 */
#include "history_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <random>

#include "store/crawl_owner.h"

namespace velkaro::testing {
namespace {

constexpr std::size_t kPerPage = 20;

std::unique_ptr<CrawlStore> OpenForRecording(const QString& database, QString& error) {
  const std::optional<StoreLocation> location = StoreLocationOf(database, error);
  if (!location) return nullptr;
  return CrawlStore::Open(*location, StoreUse::kRecord, error);
}

// Sets the start (and the end, a minute later) of `crawl` in the SQLite file.
bool SetStarted(const QString& database, std::int64_t crawl, const QDateTime& started,
                QString& error) {
  // A fresh name for each call, since addDatabase replaces an existing connection of the same
  // name.
  const QString name = QUuid::createUuid().toString();
  bool done = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(database);
    if (db.open()) {
      QSqlQuery query(db);
      query.prepare(QStringLiteral("UPDATE crawls SET started = ?, ended = ? WHERE id = ?"));
      query.addBindValue(started.toString(Qt::ISODate));
      query.addBindValue(started.addSecs(60).toString(Qt::ISODate));
      query.addBindValue(static_cast<qlonglong>(crawl));
      done = query.exec();
      if (!done) error = query.lastError().text();
    } else {
      error = db.lastError().text();
    }
  }
  // The connection may be removed only after db and query have gone out of scope; otherwise Qt
  // warns that it is still in use.
  QSqlDatabase::removeDatabase(name);
  return done;
}

// The name of generated member `n`: two characters and, past 400, a number.
std::string GeneratedName(int n) {
  static const char* const kFirst[] = {"小", "大", "星", "云", "风", "雪", "青", "白", "金", "明",
                                       "天", "海", "山", "月", "花", "石", "雨", "林", "春", "秋"};
  static const char* const kSecond[] = {"明", "龙", "河", "儿", "子", "飞", "鱼", "宝", "乐", "安",
                                        "心", "光", "歌", "舟", "叶", "松", "竹", "梅", "雷", "虎"};
  // The two tables give 400 different pairs, and the number keeps later ones apart: 21 is 大龙 and
  // 421 is 大龙1.
  std::string name = std::string(kFirst[n % 20]) + kSecond[(n / 20) % 20];
  if (n >= 400) name += std::to_string(n / 400);
  return name;
}

// A generated member between crawls.
struct Generated {
  // The identity across crawls: name, user name and the vip flag all derive from it.
  int id = 0;
  std::int64_t experience = 0;
};

// The thresholds double from 5: experience 4 is level 1, 5 is level 2, and 12 passes 5 and 10 but
// not 20, so it is level 3. Level 18 is the highest.
int LevelOf(std::int64_t experience) {
  int level = 1;
  for (std::int64_t step = 5; experience >= step && level < 18; step *= 2) ++level;
  return level;
}

std::vector<MemberRecord> Ranked(std::vector<Generated> members) {
  // The stable sort leaves members with equal experience in their existing order, so ranks don't
  // depend on the library's sort. It works on a copy, and the caller's order stays as it was.
  std::stable_sort(members.begin(), members.end(), [](const Generated& a, const Generated& b) {
    return a.experience > b.experience;
  });
  std::vector<MemberRecord> records;
  records.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Generated& m = members[i];
    records.push_back(TestMember(static_cast<std::int64_t>(i) + 1, GeneratedName(m.id),
                                 "u" + std::to_string(m.id), LevelOf(m.experience), m.experience));
    records.back().vip = m.id % 7 == 0;
  }
  return records;
}

}  // namespace

MemberRecord TestMember(std::int64_t rank, std::string name, std::optional<std::string> userName,
                        int level, std::int64_t experience) {
  MemberRecord record;
  record.rank = rank;
  // Must come before the next line, which moves from `name`.
  record.rawName = name;  // the tests' names need no GBK form
  record.name = std::move(name);
  record.userName = std::move(userName);
  record.level = level;
  record.experience = experience;
  record.vip = false;
  return record;
}

std::int64_t RecordCrawl(const QString& database, const QString& forum,
                         std::vector<MemberRecord> members, CrawlStatus status,
                         const QDateTime& started, QString& error) {
  std::int64_t id = 0;
  {
    // The store lives only in this block, so it is closed before SetStarted opens the same file
    // through its own connection.
    const std::unique_ptr<CrawlStore> store = OpenForRecording(database, error);
    if (!store) return 0;
    const CrawlOwner me = ThisProcess();
    const std::optional<ClaimedCrawl> claimed =
        store->Claim(CrawlRequest{forum, 1, std::nullopt, true}, me, error);
    if (!claimed) return 0;
    id = claimed->crawl.id;
    // Rounds up: 45 members give (45 + 19) / 20 = 3 pages of 20, 20 and 5. Without members there
    // are no pages and RecordPage isn't called.
    const std::int64_t pages =
        static_cast<std::int64_t>((members.size() + kPerPage - 1) / kPerPage);
    for (std::int64_t page = 1; page <= pages; ++page) {
      const auto first = members.begin() + static_cast<std::ptrdiff_t>((page - 1) * kPerPage);
      // The last page may be short, so it ends at the end of the list instead of 20 further on.
      const auto last = page == pages ? members.end() : first + kPerPage;
      std::vector<MemberRecord> records(first, last);
      // TestMember leaves the page unset; it is known only once the list is split.
      for (MemberRecord& record : records) record.page = page;
      if (!store->RecordPage(id, {page, page, pages}, records, me, error)) return 0;
    }
    if (status != CrawlStatus::kRunning && !store->EndCrawl(id, status, me, error)) return 0;
  }
  // Returns 0 as well when only the times could not be set, although the crawl is already recorded
  // by then.
  return SetStarted(database, id, started, error) ? id : 0;
}

bool GenerateHistory(const QString& database, const QString& forum, const HistoryShape& shape,
                     QString& error) {
  std::mt19937 random(shape.seed);
  std::vector<Generated> members;
  int nextId = 0;
  for (; nextId < shape.members; ++nextId)
    members.push_back({nextId, static_cast<std::int64_t>(random() % 20000)});
  for (int crawl = 0; crawl < shape.crawls; ++crawl) {
    if (crawl > 0) {
      // A share of the current members, rounded down: 25 per mille of 1000 is 25, of 30 it is 0.
      const std::size_t leaves =
          members.size() * static_cast<std::size_t>(shape.leavesPerMille) / 1000;
      // The check for an empty list also prevents a modulo by zero.
      for (std::size_t i = 0; i < leaves && !members.empty(); ++i)
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(random() % members.size()));
      // Taken from the initial size in `shape`, not the current one, so the same number joins
      // before each later crawl.
      const int joins = shape.members * shape.joinsPerMille / 1000;
      // Ids are not reused, so a member who has left doesn't come back.
      for (int i = 0; i < joins; ++i) members.push_back({nextId++, 0});
      // Includes those who have just joined, so they first appear with 0 to 59 experience.
      for (Generated& m : members) m.experience += random() % 60;
    }
    const QDateTime started =
        shape.firstStart.addDays(static_cast<qint64>(crawl) * shape.daysApart);
    // Stops at the first crawl that fails; those recorded before it stay in the database.
    if (RecordCrawl(database, forum, Ranked(members), CrawlStatus::kComplete, started, error) == 0)
      return false;
  }
  return true;
}

}  // namespace velkaro::testing
