// The manual page's DIFF OUTPUT against what the diff writes: every list
// the text shows, every CSV column and change, every JSON key, and a
// summary of the same shape, so that the page cannot fall behind the
// program unnoticed.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "history/diff_formats.h"
#include "support/ranked_members.h"

namespace velkaro {
namespace {

using testing::Ranked;

// The section [DIFF OUTPUT] of the page's added sections, its lines joined by spaces.
QString DiffOutputSection() {
  QFile file(QStringLiteral(VELKARO_MANUAL_SECTIONS));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  const qsizetype start = text.indexOf(QStringLiteral("[DIFF OUTPUT]\n"));
  if (start < 0) return {};
  const qsizetype end = text.indexOf(QStringLiteral("\n["), start + 1);
  return text.mid(start, end < 0 ? -1 : end - start).simplified();
}

bool HasWord(const QString& text, const QString& word) {
  return text.contains(QRegularExpression(
      QStringLiteral("(^|[^\\w])%1([^\\w]|$)").arg(QRegularExpression::escape(word))));
}

// The keys of every object in `value`, at any depth.
void CollectKeys(const QJsonValue& value, QSet<QString>& keys) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      keys.insert(it.key());
      CollectKeys(it.value(), keys);
    }
  } else if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) CollectKeys(item, keys);
  }
}

// A week with every kind of change: d left, n joined, c climbed past b, e
// fell behind f and g, a went up a level; b, f and g were only shifted.
class DiffOutputWords : public ::testing::Test {
 protected:
  Crawl Ended(std::int64_t id) const {
    Crawl crawl;
    crawl.id = id;
    crawl.forum = QStringLiteral("abc");
    crawl.status = CrawlStatus::kComplete;
    return crawl;
  }
  QByteArray Listing(DiffFormat format) const {
    return DiffListing(Ended(1), Ended(2), diff, format, ShiftedMembers::kListed);
  }

  const CrawlDiff diff =
      DiffCrawls(Ranked({{"a", 9}, {"b", 5}, {"c", 5}, {"d", 5}, {"e", 5}, {"f", 5}, {"g", 5}}),
                 Ranked({{"a", 10}, {"c", 5}, {"b", 5}, {"f", 5}, {"g", 5}, {"e", 5}, {"n", 1}}));
  const QString manual = DiffOutputSection();
};

TEST_F(DiffOutputWords, ThePageNamesEveryListOfTheText) {
  ASSERT_FALSE(manual.isEmpty()) << VELKARO_MANUAL_SECTIONS << " has no [DIFF OUTPUT]";
  const QStringList lines = QString::fromUtf8(Listing(DiffFormat::kText)).split('\n');
  int titles = 0;
  for (const QString& line : lines) {
    if (!QRegularExpression(QStringLiteral("^\\w+:$")).match(line).hasMatch()) continue;
    ++titles;
    EXPECT_TRUE(HasWord(manual, line.chopped(1)))
        << "the page lacks the list " << line.toStdString();
  }
  EXPECT_EQ(titles, 6) << "joined, left, climbed, fell, level, shifted";
}

TEST_F(DiffOutputWords, ThePageQuotesASummaryOfTheProgramsShape) {
  // The numbers are the page's own; everything else is as the program writes it.
  QString shape = QRegularExpression::escape(QString::fromUtf8(DiffSummary(diff)));
  shape.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("\\d+"));
  EXPECT_TRUE(manual.contains(QRegularExpression(shape)))
      << "the page has no summary like " << DiffSummary(diff).toStdString();
}

TEST_F(DiffOutputWords, ThePageNamesEveryCsvColumnAndChange) {
  const QStringList rows = QString::fromUtf8(Listing(DiffFormat::kCsv))
                               .remove(QChar(0xFEFF))
                               .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_GT(rows.size(), 1);
  EXPECT_TRUE(manual.contains(rows.front()))
      << "the page lacks the header " << rows.front().toStdString();
  QSet<QString> changes;
  for (const QString& row : rows.mid(1)) changes.insert(row.section(',', 0, 0));
  EXPECT_EQ(changes.size(), 6) << "joined, left, moved, climbed, fell, level";
  for (const QString& change : changes)
    EXPECT_TRUE(HasWord(manual, change)) << "the page lacks the change " << change.toStdString();
}

TEST_F(DiffOutputWords, ThePageNamesEveryJsonKey) {
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(Listing(DiffFormat::kJson), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  QSet<QString> keys;
  CollectKeys(json.object(), keys);
  EXPECT_GE(keys.size(), 15);
  for (const QString& key : keys)
    EXPECT_TRUE(HasWord(manual, key)) << "the page lacks the JSON key " << key.toStdString();
}

}  // namespace
}  // namespace velkaro
