// The window's crawl history, offscreen against a forum on loopback: runs
// recorded in the data folder's store, a window killed mid-run taken up by
// the next one, the comparison and the report from the menu, a store that
// cannot be written, and 记录历史 turned off and remembered.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "gui/compare_dialog.h"
#include "gui/program.h"
#include "gui/widgets/output_text_box.h"
#include "platform/worker.h"
#include "store/crawl_store.h"
#include "support/acting_forum.h"
#include "support/eventually.h"
#include "support/expected_names.h"
#include "support/modal.h"
#include "support/ranked_members.h"
#include "support/servers.h"
#include "support/window_driving.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using std::chrono::milliseconds;
using testing::ActingForum;
using testing::CannedReply;

constexpr int kMembers = 100;  // five full pages
constexpr int kPages = 5;
const QString kForum = QStringLiteral("abc");

QString NamesOf(const std::vector<int>& pages, bool atSign = false) {
  return GbkToQString(testing::ExpectedNames(pages, kMembers, atSign));
}

// The data and config folders pointed into a folder of the test, so that
// nothing touches the user's own; the toolkit's folders are put back after.
class TestHome {
 public:
  TestHome() : oldData_(qgetenv("XDG_DATA_HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir_.Path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir_.Path() + "/config"));
    QCoreApplication::setApplicationName(QStringLiteral("velkaro"));
  }
  ~TestHome() {
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  }
  const std::string& Path() const { return dir_.Path(); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  std::string StorePath() const { return dir_.Path() + "/data/velkaro/crawls.db"; }

 private:
  testing::TempDir dir_;
  QByteArray oldData_;
  QByteArray oldConfig_;
};

// A store opened for reading `path`; null when refused.
std::unique_ptr<CrawlStore> ReadStore(const std::string& path) {
  StoreLocation location;
  location.path = QString::fromStdString(path);
  QString error;
  return CrawlStore::Open(location, StoreUse::kRead, error);
}

std::vector<Crawl> CrawlsIn(const std::string& path) {
  const std::unique_ptr<CrawlStore> store = ReadStore(path);
  if (!store) return {};
  QString error;
  return store->Crawls(std::nullopt, error).value_or(std::vector<Crawl>{});
}

// The message boxes saying the history was not recorded.
int UnrecordedBoxes() {
  int boxes = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("未记录") && qobject_cast<QMessageBox*>(widget))
      ++boxes;
  return boxes;
}

class WindowHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenWindow(); }
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget)) widget->close();
    history.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind";
  }

  // A new window over the same data folder, as the next start of the program.
  void OpenWindow() {
    history.reset();
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    history =
        std::make_unique<WindowHistory>(*window, WindowStorePath(), [this](const QString& url) {
          opened.push_back(url);
          return true;
        });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void Connect(const ActingForum& forum) {
    settings = RunSettings{forum.Host(), [](int& count) { count = kPages; }, std::nullopt};
    settings.retries = 0;
    ConnectRuns(*window, settings, history.get());
  }
  void Type(const QString& forum) {
    window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(forum);
  }
  void ClickExtract() { testing::ClickExtract(*window); }
  QAction* MenuItem(const QString& prefix) { return testing::OutputMenuItem(*window, prefix); }
  // Chooses a menu item as the menu does: its handler runs from the event loop.
  void Choose(const QString& prefix) {
    MenuItem(prefix)->trigger();
    QCoreApplication::processEvents();
  }
  // Chooses the item; what the message box it shows says.
  QString MessageOnChoosing(const QString& prefix) {
    QString said;
    testing::WhenMessageBoxShown(said);
    Choose(prefix);
    return said;
  }

  TestHome home;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowHistory> history;
  RunSettings settings;
  std::vector<QString> opened;
};

ActingForum::Act WholeForum() {
  return [](int page, int) {
    return ActingForum::MemberPage(page, kMembers);
  };
}

TEST_F(WindowHistoryTest, ARunIsRecordedInTheDataFolderAsTheCommandLineRecordsIt) {
  ActingForum forum(WholeForum());
  Connect(forum);
  Type(kForum);
  ClickExtract();
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  const std::vector<Crawl> crawls = CrawlsIn(home.StorePath());
  ASSERT_EQ(crawls.size(), 1u) << "nothing recorded at " << home.StorePath();
  EXPECT_EQ(crawls[0].forum, kForum);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].lastPage, kPages);
  EXPECT_EQ(crawls[0].lastPageAsked, kPages);
  EXPECT_EQ(crawls[0].names, kMembers);
  EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("未记录")))
      << window->windowTitle().toStdString();
  EXPECT_EQ(UnrecordedBoxes(), 0);
}

// A run stopped at page 2 and taken up in the same window: the crawl goes
// on, so the store ends with one complete crawl, not two halves.
TEST_F(WindowHistoryTest, ARunContinuedInTheSameWindowCompletesItsCrawl) {
  std::atomic<bool> stopAtThree{true};
  ActingForum forum([&](int page, int) {
    if (page == 3 && stopAtThree) {
      QMetaObject::invokeMethod(window.get(), [this] { window->StopRuns(); });
      return CannedReply{"", 2000};
    }
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  Type(kForum);
  ClickExtract();
  ASSERT_EQ(window->OutputText(), NamesOf({1, 2}));
  stopAtThree = false;
  EXPECT_EQ(MenuItem(QStringLiteral("从"))->text(), QStringLiteral("从第 3 页继续(&G)"));
  Choose(QStringLiteral("从"));
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  const std::vector<Crawl> crawls = CrawlsIn(home.StorePath());
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].names, kMembers);
}

// The program killed with SIGKILL in the middle of page 3: the next window
// offers to go on once the forum's name is typed, puts back the recorded
// names (decorated as its check boxes say) and asks only for the rest.
TEST_F(WindowHistoryTest, AWindowKilledMidRunIsTakenUpByTheNextOne) {
  std::atomic<bool> hangAtThree{true};
  ActingForum forum([&](int page, int) {
    if (page == 3 && hangAtThree) return CannedReply{"", -1};
    return ActingForum::MemberPage(page, kMembers);
  });
  {
    testing::ChildProcess program(
        {VELKARO_HISTORY_PROBE, forum.Host(), kForum.toStdString(), std::to_string(kPages)});
    ASSERT_TRUE(program.Started());
    const bool twoPagesRecorded = testing::Eventually(
        [&] {
          const std::vector<Crawl> crawls = CrawlsIn(home.StorePath());
          return !crawls.empty() && crawls[0].lastPage == 2;
        },
        milliseconds(30000), [] { std::this_thread::sleep_for(milliseconds(20)); });
    ASSERT_TRUE(twoPagesRecorded) << "the program recorded no two pages";
    program.Signal(SIGKILL);
    ASSERT_EQ(program.WaitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
  }
  hangAtThree = false;
  const std::size_t askedBefore = forum.PagesAsked().size();
  Connect(forum);
  window->findChild<QCheckBox*>(QStringLiteral("选择框2"))->setChecked(true);
  QAction* item = MenuItem(QStringLiteral("从"));
  EXPECT_FALSE(item->isEnabled()) << "offered before the forum was typed";
  Type(QStringLiteral("other"));
  EXPECT_FALSE(item->isEnabled()) << "offered for another forum";
  Type(kForum);
  ASSERT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text(), QStringLiteral("从第 3 页继续(&G)"));
  Choose(QStringLiteral("从"));
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages), true));
  const std::vector<int> asked = forum.PagesAsked();
  EXPECT_EQ(std::vector<int>(asked.begin() + static_cast<std::ptrdiff_t>(askedBefore), asked.end()),
            (std::vector<int>{3, 4, 5}));
  const std::vector<Crawl> crawls = CrawlsIn(home.StorePath());
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0].status, CrawlStatus::kComplete);
  EXPECT_EQ(crawls[0].names, kMembers);
  EXPECT_FALSE(MenuItem(QStringLiteral("从"))->isEnabled()) << "a complete crawl still offered";
}

// Two complete crawls of a forum of four, recorded straight into the store.
void RecordTwoCrawls(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  StoreLocation location;
  location.path = QString::fromStdString(path);
  QString error;
  std::unique_ptr<CrawlStore> store = CrawlStore::Open(location, StoreUse::kRecord, error);
  ASSERT_TRUE(store) << error.toStdString();
  const CrawlOwner me = ThisProcess();
  for (const auto& members : {testing::Ranked({{"A", 5}, {"B", 5}, {"C", 4}, {"D", 3}}),
                              testing::Ranked({{"B", 6}, {"A", 5}, {"C", 4}, {"E", 1}})}) {
    const std::optional<ClaimedCrawl> claimed = store->Claim({kForum, 1, 1, true}, me, error);
    ASSERT_TRUE(claimed) << error.toStdString();
    ASSERT_TRUE(store->RecordPage(claimed->crawl.id, {1, 1, 1}, members, me, error));
    ASSERT_TRUE(store->EndCrawl(claimed->crawl.id, CrawlStatus::kComplete, me, error));
  }
}

TEST_F(WindowHistoryTest, TheComparisonShowsTheNewestChangesAndSavesThemAsCsv) {
  RecordTwoCrawls(home.StorePath());
  Type(kForum);
  const std::string csv = home.Path() + "/changes.csv";
  QString shown;
  QString defaultName;
  testing::WhenModalShown([&](QWidget& dialog) {
    auto* compare = dynamic_cast<CompareDialog*>(&dialog);
    ASSERT_NE(compare, nullptr) << "not the comparison: " << dialog.objectName().toStdString();
    shown = compare->Text();
    // 保存为 CSV… asks for the file, then writes it.
    testing::WhenModalShown([&](QWidget& asked) {
      auto* files = qobject_cast<QFileDialog*>(&asked);
      ASSERT_NE(files, nullptr);
      auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      defaultName = name->text();
      name->setText(QString::fromStdString(csv));
      static_cast<QDialog*>(files)->accept();  // QFileDialog::accept, as its Save button does
    });
    compare->findChild<QPushButton*>(QStringLiteral("保存为CSV"))->click();
    compare->reject();
  });
  Choose(QStringLiteral("与上次比较"));
  EXPECT_TRUE(shown.contains(QStringLiteral("+1 joined, -1 left, 1 climbed, 0 fell, 1 level")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("B, rank 2 -> 1, passed 1"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("joined:\n  E, rank 4, level 1\n")) &&
              shown.contains(QStringLiteral("left:\n  D, was rank 4, level 3\n")))
      << shown.toStdString();
  EXPECT_EQ(defaultName, QStringLiteral("abc-1-2.csv"));
  const std::string saved = home.Read("changes.csv");
  EXPECT_NE(saved.find("\njoined,E,E,,4,,1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nleft,D,D,4,,3,"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nclimbed,B,B,2,1,,\r\n"), std::string::npos) << saved;
}

// Too few crawls to compare is said in the window's language: before any
// run, after one, when the two runs asked for different pages, and for a
// forum never crawled.
TEST_F(WindowHistoryTest, WithNothingToCompareTheComparisonSaysWhyInChinese) {
  ActingForum forum(WholeForum());
  Connect(forum);
  Type(kForum);
  const auto comparisonSays = [this] {
    return MessageOnChoosing(QStringLiteral("与上次比较"));
  };
  EXPECT_EQ(comparisonSays(),
            QStringLiteral("无法比较 %1 的最近两次提取：\n还没有记录过任何提取。").arg(kForum));
  ClickExtract();
  EXPECT_EQ(
      comparisonSays(),
      QStringLiteral("无法比较 %1 的最近两次提取：\n%1 只记录了 1 次完整的提取，比较需要两次。")
          .arg(kForum));
  // The runs read `settings` when they start.
  settings.askPageCount = [](int& count) {
    count = kPages - 1;
  };
  ClickExtract();
  EXPECT_EQ(comparisonSays(),
            QStringLiteral("无法比较 %1 的最近两次提取：\n%1 最近一次完整的提取（第 1-%2 页）"
                           "之前没有同样页数的完整提取。")
                .arg(kForum)
                .arg(kPages - 1));
  Type(QStringLiteral("other"));
  EXPECT_EQ(comparisonSays(),
            QStringLiteral("无法比较 other 的最近两次提取：\n还没有 other 的提取记录。"));
}

// With no forum typed there is nothing to look up: both items ask for the
// forum's name, and no report is written or opened.
TEST_F(WindowHistoryTest, WithNoForumTypedTheHistoryItemsAskForOne) {
  RecordTwoCrawls(home.StorePath());
  for (const QString& item : {QStringLiteral("与上次比较"), QStringLiteral("查看报告")})
    EXPECT_EQ(MessageOnChoosing(item), QStringLiteral("请先输入贴吧名。")) << item.toStdString();
  EXPECT_TRUE(opened.empty());
}

// A report needs a complete crawl: without one the window says so in its
// language, and writes and opens nothing.
TEST_F(WindowHistoryTest, WithoutACompleteCrawlTheReportSaysSoInChinese) {
  ActingForum forum([&](int page, int) {
    if (page == 3) {
      QMetaObject::invokeMethod(window.get(), [this] { window->StopRuns(); });
      return CannedReply{"", 2000};
    }
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  Type(QStringLiteral("never"));
  ClickExtract();  // records a crawl of another forum, so that the store exists
  Type(kForum);
  const auto reportSays = [this] {
    return MessageOnChoosing(QStringLiteral("查看报告"));
  };
  EXPECT_EQ(reportSays(), QStringLiteral("无法写出 abc 的报告：\n还没有 abc 的提取记录。"));
  ClickExtract();
  EXPECT_EQ(reportSays(),
            QStringLiteral("无法写出 abc 的报告：\n还没有 abc 的完整提取记录（1 次没有完成）。"));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(
      QFileInfo::exists(QFileInfo(QString::fromStdString(home.StorePath())).absolutePath() +
                        QStringLiteral("/report-abc.html")));
}

TEST_F(WindowHistoryTest, TheReportIsWrittenToTheDataFolderAndOpened) {
  RecordTwoCrawls(home.StorePath());
  Type(kForum);
  Choose(QStringLiteral("查看报告"));
  const std::string path = home.Path() + "/data/velkaro/report-abc.html";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(path)).toString());
  const std::string page = home.Read("data/velkaro/report-abc.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 80);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

// A forum name is outside input: its report stays in the data folder
// whatever the name holds.
TEST_F(WindowHistoryTest, AForumNameNeverLeadsTheReportOutOfTheDataFolder) {
  const QString folder = QString::fromStdString(home.Path() + "/data/velkaro/");
  for (const QString& name : {QStringLiteral("../../x"), QStringLiteral("a/b"),
                              QStringLiteral(".."), QStringLiteral("吧 名")}) {
    const QString path = history->ReportPath(name);
    EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
    EXPECT_FALSE(path.mid(folder.size()).contains(u'/')) << path.toStdString();
  }
}

// How the store fails: a newer program's file, a disk full before the run,
// or one that fills while the run goes on.
enum class StoreTrouble { kNewerVersion, kFullDisk, kDiskFillsMidRun };

struct TroubleCase {
  const char* name;
  StoreTrouble trouble;
};

class UnwritableStoreTest : public WindowHistoryTest,
                            public ::testing::WithParamInterface<TroubleCase> {};

// A mount on a folder of the test, undone when it goes.
class FolderMount {
 public:
  FolderMount(const std::vector<std::string>& arguments, const std::string& folder)
      : folder_(folder) {
    std::vector<std::string> argv = {"mount"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(folder);
    mounted_ = testing::ChildProcess(argv).WaitForExit(std::chrono::seconds(30)) == 0;
  }
  ~FolderMount() {
    if (mounted_) testing::ChildProcess({"umount", folder_}).WaitForExit(std::chrono::seconds(30));
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Fills the filesystem of `folder` until a write fails.
void FillDisk(const std::string& folder) {
  QFile filler(QString::fromStdString(folder + "/filler"));
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QByteArray block(4096, 'x');
  while (filler.write(block) == block.size() && filler.flush()) {
  }
}

TEST_P(UnwritableStoreTest, TheRunGoesOnUnrecordedAndOneBoxSaysWhy) {
  const std::string folder = home.Path() + "/data/velkaro";
  std::filesystem::create_directories(folder);
  std::optional<FolderMount> disk;
  std::atomic<bool> fillAtThree{false};
  switch (GetParam().trouble) {
    case StoreTrouble::kNewerVersion: {
      RecordTwoCrawls(home.StorePath());
      QSqlDatabase raw =
          QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
      raw.setDatabaseName(QString::fromStdString(home.StorePath()));
      ASSERT_TRUE(raw.open());
      ASSERT_TRUE(QSqlQuery(raw).exec(
          QStringLiteral("UPDATE velkaro_meta SET value = '99' WHERE key = 'schema_version'")));
      raw.close();
      raw = QSqlDatabase();
      QSqlDatabase::removeDatabase(QStringLiteral("raw"));
      break;
    }
    case StoreTrouble::kFullDisk:
      disk.emplace(std::vector<std::string>{"-t", "tmpfs", "-o", "size=256k", "tmpfs"}, folder);
      ASSERT_TRUE(disk->Mounted());
      RecordTwoCrawls(home.StorePath());
      FillDisk(folder);
      break;
    case StoreTrouble::kDiskFillsMidRun:
      disk.emplace(std::vector<std::string>{"-t", "tmpfs", "-o", "size=1m", "tmpfs"}, folder);
      ASSERT_TRUE(disk->Mounted());
      fillAtThree = true;
      break;
  }
  ActingForum forum([&](int page, int) {
    if (page == 3 && fillAtThree.exchange(false)) FillDisk(folder);
    return ActingForum::MemberPage(page, kMembers);
  });
  Connect(forum);
  Type(kForum);
  ClickExtract();
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("未记录")))
      << window->windowTitle().toStdString();
  EXPECT_EQ(UnrecordedBoxes(), 1);
  // Said once: the next run says it in the title only.
  ClickExtract();
  EXPECT_EQ(window->OutputText(),
            NamesOf(testing::PageRange(1, kPages)) + NamesOf(testing::PageRange(1, kPages)));
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("未记录")));
  EXPECT_EQ(UnrecordedBoxes(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, UnwritableStoreTest,
    ::testing::Values(TroubleCase{"NewerVersion", StoreTrouble::kNewerVersion},
                      TroubleCase{"FullDisk", StoreTrouble::kFullDisk},
                      TroubleCase{"DiskFillsMidRun", StoreTrouble::kDiskFillsMidRun}),
    [](const ::testing::TestParamInfo<TroubleCase>& info) { return info.param.name; });

TEST_F(WindowHistoryTest, RecordingTurnedOffWritesNothingAndIsRemembered) {
  QAction* record = MenuItem(QStringLiteral("记录历史"));
  ASSERT_TRUE(record->isCheckable());
  EXPECT_TRUE(record->isChecked()) << "off at first";
  record->trigger();
  ActingForum forum(WholeForum());
  Connect(forum);
  Type(kForum);
  ClickExtract();
  EXPECT_EQ(window->OutputText(), NamesOf(testing::PageRange(1, kPages)));
  EXPECT_FALSE(std::filesystem::exists(home.StorePath())) << "written while off";
  EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("未记录")));
  OpenWindow();
  EXPECT_FALSE(MenuItem(QStringLiteral("记录历史"))->isChecked()) << "not remembered";
  MenuItem(QStringLiteral("记录历史"))->trigger();
  OpenWindow();
  EXPECT_TRUE(MenuItem(QStringLiteral("记录历史"))->isChecked()) << "on again not remembered";
}

// The menu as a keyboard user meets it: each item of the window, the
// history's among them, reached by a letter no other item has.
TEST_F(WindowHistoryTest, EachMenuItemHasALetterOfItsOwn) {
  auto* box = window->findChild<OutputTextBox*>(QStringLiteral("编辑框2"));
  const QPoint at(30, 10);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
  QApplication::sendEvent(box->viewport(), &click);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  std::map<int, int> itemsWithLetter;
  std::set<QString> texts;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    texts.insert(action->text());
    const QKeySequence letter = QKeySequence::mnemonic(action->text());
    ASSERT_FALSE(letter.isEmpty()) << action->text().toStdString();
    ++itemsWithLetter[letter[0].key()];
  }
  menu->close();
  for (const QString& item : {QStringLiteral("记录历史(&H)"), QStringLiteral("与上次比较(&B)…"),
                              QStringLiteral("查看报告(&V)")})
    EXPECT_EQ(texts.count(item), 1u) << item.toStdString();
  for (const auto& [letter, items] : itemsWithLetter)
    EXPECT_EQ(items, 1) << QKeySequence(letter).toString().toStdString();
}

}  // namespace
}  // namespace velkaro
