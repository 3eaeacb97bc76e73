// The window's run features, offscreen against servers on loopback: the
// caption's progress and its repaint rate, nested runs, 停止提取, and the
// output box's 保存到文件… and 去除重复名字 items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>

#include "gui/main_window.h"
#include "gui/qt_translations.h"
#include "gui/widgets/output_text_box.h"
#include "platform/uptime.h"
#include "platform/worker.h"
#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/eventually.h"
#include "support/forum_pages.h"
#include "support/modal.h"
#include "support/servers.h"
#include "text/qstring_gbk.h"

namespace velkaro {
namespace {

using testing::CannedReply;
using testing::CaptureServer;
using testing::HttpResponse;

// Builds a real window for each test and lets a loopback server play the forum, its handler
// choosing reply and delay by the page number found in the request. RunExtraction returns only
// when its run is over, yet the window's events keep flowing meanwhile, so whatever must happen
// during a run is put on a timer before the call and checked after it. Each title change is
// recorded with its time, which lets a test look back at captions that have since gone. The save
// tests follow the same order: the answer to a modal dialog is registered first, then the action
// that opens it is triggered.
const QString kTitle = QStringLiteral("VelkaroV2.0");
constexpr int kMembers = 100;  // five full pages

// The page comes from the request text alone, so a handler can pass a made-up request to serve one
// page's names under another's number. Pages past the fifth come back without names. A delay keeps
// a caption up long enough to be recorded.
CannedReply ForumPage(const std::string& request, int delayMs = 0) {
  return CannedReply{HttpResponse(forum::MemberPage(
                         forum::NamesOnPage(forum::PageOfRequest(request), kMembers), false, 0)),
                     delayMs};
}

class WindowFeaturesTest : public ::testing::Test {
 protected:
  // The recorder is connected after the window is shown, so `titles` holds only later changes, not
  // the title the window opened with.
  void SetUp() override {
    window = std::make_unique<MainWindow>(WindowSettings{"credit", "http://example.org", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QObject::connect(window.get(), &QWidget::windowTitleChanged, [this](const QString& title) {
      titles.push_back({title, UptimeMs()});
    });
  }
  // Runs before the fixture's members are destroyed, so the window still exists while the workers
  // finish; it also runs when an ASSERT has cut the test short.
  void TearDown() override { EXPECT_TRUE(WaitForLiveWorkers(3000)) << "a worker was left behind"; }

  // The question for the page count is answered in code with `pages`. The call blocks until the
  // run ends and returns how it ended.
  RunEnd Run(const CaptureServer& server, int pages) {
    return RunExtraction(*window, RunSettings{"127.0.0.1:" + std::to_string(server.Port()),
                                              [pages](int& count) { count = pages; },
                                              {}});
  }
  OutputTextBox* Box() { return window->findChild<OutputTextBox*>(QStringLiteral("编辑框2")); }
  // Compares the whole text, mnemonic included: "停止提取(&S)" is found, "停止提取" is not. ADD_FAILURE
  // does not leave the test, so a caller that goes on to use the item has to check for null.
  QAction* MenuItem(const QString& text) {
    for (QAction* action : Box()->actions())
      if (action->text() == text) return action;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
  }
  // Tells only that the exact title was shown at some time; a test that cares about order has to
  // search `titles` itself.
  bool TitleShown(const QString& title) const {
    for (const auto& shown : titles)
      if (shown.text == title) return true;
    return false;
  }

  struct Shown {
    QString text;
    std::int64_t atMs;
  };
  std::unique_ptr<MainWindow> window;
  std::vector<Shown> titles;
};

TEST_F(WindowFeaturesTest, CaptionShowsThePageAndNamesThenExactlyTheTitle) {
  CaptureServer server([](const std::string& request) {
    // Page 2 is held for half a second so that the caption "2/3页 · 20名" gets painted: page 2 under
    // way, with the 20 names of page 1 counted.
    return ForumPage(request, forum::PageOfRequest(request) == 2 ? 500 : 0);
  });
  EXPECT_EQ(Run(server, 3), RunEnd::kCompleted);
  EXPECT_TRUE(TitleShown(QStringLiteral("2/3页 · 20名")));
  EXPECT_EQ(window->windowTitle(), kTitle) << "at once when the run ends";
  // Longer than the 100 ms between repaints: a progress repaint still pending at the run's end
  // would show up here and overwrite the plain title.
  QTest::qWait(250);
  EXPECT_EQ(window->windowTitle(), kTitle);
  EXPECT_EQ(titles.back().text, kTitle);
}

TEST_F(WindowFeaturesTest, CaptionIsRepaintedAtMostTenTimesASecond) {
  // At 15 ms a page, a repaint for every page would come far more often than the limit allows, so
  // the gaps below show that repaints are held back.
  CaptureServer server([](const std::string& request) { return ForumPage(request, 15); });
  EXPECT_EQ(Run(server, 40), RunEnd::kCompleted);
  QTest::qWait(250);
  // Three is the least that gives the loop something to check: it skips the last title, so with
  // three it compares the second with the first.
  ASSERT_GE(titles.size(), 3u) << "progress was shown during the run";
  // Every repaint but the one at the run's end comes 100 ms or more after
  // the one before (a coarse timer may fire up to 5% early).
  for (std::size_t i = 1; i + 1 < titles.size(); ++i)
    EXPECT_GE(titles[i].atMs - titles[i - 1].atMs, 94) << titles[i].text.toStdString();
  // The forum lists five pages of members: the 35 pages after them list
  // nobody, which the title says once the run has ended.
  EXPECT_EQ(titles.back().text, kTitle + QStringLiteral(" - 35 页无会员"));
}

TEST_F(WindowFeaturesTest, NestedRunShowsItsOwnCountThenTheOutersComesBack) {
  std::atomic<int> served{0};
  CaptureServer server([&served](const std::string& request) {
    const int n = served++;
    // Requests are told apart by order of arrival. The outer run's page 1 takes 900 ms; the nested
    // run starts at 150 ms and its only page takes 300 ms, so it ends near 450 ms. That leaves the
    // outer run about 450 ms still on page 1, time enough for its count to be painted again.
    return ForumPage(request, n == 0 ? 900 : n == 1 ? 300 : 0);
  });
  const RunSettings nested{
      "127.0.0.1:" + std::to_string(server.Port()), [](int& count) { count = 1; }, {}};
  QTimer::singleShot(150, [&] { (void)RunExtraction(*window, nested); });
  EXPECT_EQ(Run(server, 2), RunEnd::kCompleted);
  const QString inner = QStringLiteral("1/1页 · 0名");
  const QString outer = QStringLiteral("1/2页 · 0名");
  auto at =
      std::find_if(titles.begin(), titles.end(), [&](const Shown& s) { return s.text == inner; });
  ASSERT_NE(at, titles.end()) << "the nested run's count";
  // The search starts at the nested run's title, not at the beginning, because the outer count may
  // also have been shown before the nested run started and would then prove nothing.
  EXPECT_NE(std::find_if(at, titles.end(), [&](const Shown& s) { return s.text == outer; }),
            titles.end())
      << "the outer run's own count after the nested run's end";
  EXPECT_EQ(window->windowTitle(), kTitle);
}

TEST_F(WindowFeaturesTest, StopEndsEveryRunKeepsTheBoxAndSaysWhere) {
  CaptureServer server([](const std::string& request) {
    if (forum::PageOfRequest(request) == 1) return ForumPage(request);
    return CannedReply{"", -1};  // never answers
  });
  QAction* stop = MenuItem(QStringLiteral("停止提取(&S)"));
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop->isEnabled());
  bool enabledDuringRuns = false;
  // Starts as the wrong answer, so the check below fails if the nested run never reports its end.
  RunEnd nestedEnd = RunEnd::kCompleted;
  std::int64_t stoppedAt = 0;
  const RunSettings nested{
      "127.0.0.1:" + std::to_string(server.Port()), [](int& count) { count = 4; }, {}};
  QTimer::singleShot(200, [&] { nestedEnd = RunExtraction(*window, nested); });
  // By 600 ms both runs have their first page and hang on page 2. This one trigger has to end them
  // both, the nested run and the outer one waiting beneath it.
  QTimer::singleShot(600, [&] {
    enabledDuringRuns = stop->isEnabled();
    stoppedAt = UptimeMs();
    stop->trigger();
  });
  EXPECT_EQ(Run(server, 3), RunEnd::kStopped);
  // Far below the pages' time limit (60 s), far above a stop's time on a busy machine.
  EXPECT_LT(UptimeMs() - stoppedAt, 10000) << "the pages in flight were abandoned";
  EXPECT_EQ(nestedEnd, RunEnd::kStopped);
  EXPECT_TRUE(enabledDuringRuns);
  EXPECT_FALSE(stop->isEnabled());
  // The expected text is built from the forum's own names for page 1. Each run adds them once,
  // hence twice in the box.
  const Text page1 = [] {
    Text names;
    for (const Text& name : forum::NamesOnPage(1, kMembers))
      names += DecoratedName(name, false, false);
    return names;
  }();
  EXPECT_EQ(QStringToGbk(window->OutputText()), page1 + page1) << "both runs' first pages stay";
  // The 4 is the nested run's page count; the outer run was asked for 3.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VelkaroV2.0 - 已停止于第 2/4 页"));

  // The stop is over once every run has ended: the next run goes through.
  EXPECT_EQ(Run(server, 1), RunEnd::kCompleted);
  EXPECT_EQ(window->windowTitle(), kTitle);
}

TEST_F(WindowFeaturesTest, CaptionNamesARepeatedPage) {
  CaptureServer server([](const std::string& request) {
    const int page = forum::PageOfRequest(request);
    // Page 3 is answered with page 1's names, which the caption reports as "重复:3=1". The 60 names
    // are three pages of 20, so the repeated page still counts. Page 4 is slow so that this
    // caption is seen before the run ends.
    return ForumPage(page == 3 ? "&pn=1" : request, page == 4 ? 400 : 0);
  });
  EXPECT_EQ(Run(server, 4), RunEnd::kCompleted);
  EXPECT_TRUE(TitleShown(QStringLiteral("4/4页 · 60名 · 重复:3=1")));
  EXPECT_EQ(window->windowTitle(), kTitle);
}

// The names as the box holds them: two pages of a run, "@" and a line break.
const QString kBoxText = QStringLiteral("甲  乙\r\n@丙  ");

// Types `path` into the dialog's file name box, as a person would.
void TypeFileName(QFileDialog& dialog, const QString& path) {
  // This is the object name inside Qt's own file dialog; a native dialog would have no such child.
  // A failed ASSERT here returns from this helper only, and the caller carries on.
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(path);
}

class SaveTest : public WindowFeaturesTest {
 protected:
  void SetUp() override {
    WindowFeaturesTest::SetUp();
    // The forum name becomes the first part of the file name the dialog proposes.
    window->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("贴吧"));
    window->AppendText(QStringToGbk(kBoxText));
  }
  // Chooses 保存到文件…, answers the dialog with `path` and the filter at
  // `filterIndex`, then lets `afterAccept` act (on a message box, say).
  void Save(const QString& path, int filterIndex, const std::function<void()>& afterAccept = {}) {
    // Registered before the trigger below, because the dialog is opened and answered while
    // trigger() is still running. The lambda holds the arguments by reference, which works because
    // it runs before Save returns.
    testing::WhenModalShown([&](QWidget& shown) {
      auto* dialog = qobject_cast<QFileDialog*>(&shown);
      ASSERT_NE(dialog, nullptr);
      // The proposed name and filter are read before the next lines replace them.
      defaultName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      defaultFilter = dialog->selectedNameFilter();
      dialog->selectNameFilter(dialog->nameFilters().at(filterIndex));
      // The path is typed after the filter is chosen, so whatever a change of filter does to the
      // name box, this path is the one accepted.
      TypeFileName(*dialog, path);
      // Despite its name this runs before accept(): a question about replacing a file opens inside
      // accept(), so its answer has to be registered by then.
      if (afterAccept) afterAccept();
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Save button does
    });
    QAction* save = MenuItem(QStringLiteral("保存到文件(&F)…"));
    ASSERT_NE(save, nullptr);
    save->trigger();
  }
  QString defaultName, defaultFilter;
  testing::TempDir dir;
};

// `filterIndex` is the position in the dialog's filter list, 0 for UTF-8 and 1 for GBK; `bytes` is
// the whole file expected.
struct SaveCase {
  std::string name;
  int filterIndex;
  QByteArray bytes;
};

// GoogleTest finds this by its signature and prints the case's name instead of its raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveEncodingTest : public SaveTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveEncodingTest, WritesTheBoxExactlyInTheChosenEncoding) {
  const QString path = QString::fromStdString(dir.Path() + "/names.txt");
  Save(path, GetParam().filterIndex);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^贴吧-\\d{8}-\\d{4}\\.txt$"))
                  .match(defaultName)
                  .hasMatch())
      << defaultName.toStdString();
  EXPECT_TRUE(defaultFilter.startsWith(QStringLiteral("UTF-8"))) << "UTF-8 is the default";
  // Compared as bytes, so an added byte order mark, a changed "\r\n" or trimmed trailing spaces
  // would each fail.
  EXPECT_EQ(QByteArray::fromStdString(dir.Read("names.txt")), GetParam().bytes);
  EXPECT_EQ(window->OutputText(), kBoxText);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SaveEncodingTest,
                         ::testing::Values(SaveCase{"Utf8", 0, kBoxText.toUtf8()},
                                           SaveCase{"Gbk", 1, "\xBC\xD7  \xD2\xD2\r\n@\xB1\xFB  "}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SaveTest, ReplacesAnExistingFileByRenamingANewOneIntoPlace) {
  // 36 bytes against the 16 of the new UTF-8 text, so a write over the old file without truncation
  // would leave a tail behind.
  dir.Write("names.txt", "old text that is longer than the new");
  const QString path = QString::fromStdString(dir.Path() + "/names.txt");
  struct stat before {};
  ASSERT_EQ(stat((dir.Path() + "/names.txt").c_str(), &before), 0);
  bool confirmed = false;
  Save(path, 0, [&confirmed] {
    // The dialog asks before replacing a file.
    testing::WhenModalShown([&confirmed](QWidget& shown) {
      auto* question = qobject_cast<QMessageBox*>(&shown);
      ASSERT_NE(question, nullptr);
      confirmed = true;
      question->button(QMessageBox::Yes)->click();
    });
  });
  // Polls with qWait so that the window's events keep being handled while the test waits.
  ASSERT_TRUE(testing::Eventually([&] { return confirmed; }, std::chrono::seconds(5),
                                  [] { QTest::qWait(10); }));
  QTest::qWait(50);
  struct stat after {};
  ASSERT_EQ(stat((dir.Path() + "/names.txt").c_str(), &after), 0);
  // Writing into the existing file would keep its inode number; a new file made while the old one
  // still exists must have another.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place, not a rewrite";
  EXPECT_EQ(QByteArray::fromStdString(dir.Read("names.txt")), kBoxText.toUtf8());
  EXPECT_EQ(QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
  // Hidden files are listed too, so a leftover temporary file with a leading dot would be noticed.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"names.txt"})
      << "no temporary file is left";
}

TEST_F(SaveTest, AFailureShowsTheReasonAndLeavesTheBoxAsItWas) {
  Box()->setFocus();
  QTest::keyClicks(Box(), "x");
  // The folder "missing" does not exist, so the file cannot be created; the last check sees that
  // saving did not create the folder either.
  const QString path = QString::fromStdString(dir.Path() + "/missing/names.txt");
  QString message;
  testing::WhenModalShown([&](QWidget& shown) {
    auto* dialog = qobject_cast<QFileDialog*>(&shown);
    ASSERT_NE(dialog, nullptr);
    TypeFileName(*dialog, path);
    static_cast<QDialog*>(dialog)->accept();
    // Can be registered after accept(), unlike the replace question: the warning comes once the
    // dialog has closed, not from inside accept().
    testing::WhenModalShown([&message](QWidget& box) {
      auto* warning = qobject_cast<QMessageBox*>(&box);
      ASSERT_NE(warning, nullptr);
      message = warning->text();
      warning->accept();
    });
  });
  MenuItem(QStringLiteral("保存到文件(&F)…"))->trigger();
  ASSERT_TRUE(testing::Eventually([&] { return !message.isEmpty(); }, std::chrono::seconds(12),
                                  [] { QTest::qWait(10); }));
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path))) << message.toStdString();
  // The reason's wording is not fixed here, so only its length is checked: more than 8 characters
  // beyond the path.
  EXPECT_GT(message.size(), QDir::toNativeSeparators(path).size() + 8) << "the reason follows";
  EXPECT_EQ(window->OutputText(), kBoxText + u'x');
  EXPECT_TRUE(Box()->CanUndo()) << "the typed edit can still be taken back";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.Path() + "/missing")));
}

// The save dialog opens in the home folder, then in the folder of the file
// saved last, for as long as the program runs; a new window starts at home.
TEST_F(SaveTest, TheDialogOpensInTheFolderUsedLast) {
  QString opened;
  // Notes the folder and cancels, so looking at the dialog saves nothing and does not itself count
  // as a use of the folder.
  const auto openedIn = [&opened](QWidget& shown) {
    auto* dialog = qobject_cast<QFileDialog*>(&shown);
    ASSERT_NE(dialog, nullptr);
    opened = dialog->directory().absolutePath();
    dialog->reject();
  };
  testing::WhenModalShown(openedIn);
  window->SaveToFile();
  EXPECT_EQ(opened.toStdString(), QDir::homePath().toStdString());

  std::filesystem::create_directory(dir.Path() + "/sub");
  Save(QString::fromStdString(dir.Path() + "/sub/names.txt"), 0);
  // Makes sure the save went through, since the next check relies on a file having been saved in
  // "sub".
  ASSERT_EQ(QByteArray::fromStdString(dir.Read("sub/names.txt")), kBoxText.toUtf8());
  testing::WhenModalShown(openedIn);
  window->SaveToFile();
  EXPECT_EQ(opened.toStdString(), dir.Path() + "/sub");

  MainWindow another(WindowSettings{"credit", "http://example.org", {}});
  testing::WhenModalShown(openedIn);
  another.SaveToFile();
  EXPECT_EQ(opened.toStdString(), QDir::homePath().toStdString())
      << "nothing is kept outside the window";
}

// With Qt's Chinese translations, as the program loads them, the standard
// dialogs' buttons speak the window's language.
TEST_F(SaveTest, TheDialogsButtonsAreChinese) {
  const QtChineseTranslations translations;
  ASSERT_TRUE(translations.Installed()) << "qtbase_zh_CN.qm is missing (qt6-translations-l10n)";
  QStringList saveDialogButtons;
  testing::WhenModalShown([&](QWidget& shown) {
    // Mnemonic marks are removed and the labels joined, so a word is found whichever button
    // carries it.
    for (QPushButton* button : shown.findChildren<QPushButton*>())
      saveDialogButtons << button->text().remove(u'&');
    static_cast<QDialog&>(shown).reject();
  });
  window->SaveToFile();
  EXPECT_TRUE(saveDialogButtons.join(u' ').contains(QStringLiteral("保存")) &&
              saveDialogButtons.join(u' ').contains(QStringLiteral("取消")))
      << saveDialogButtons.join(u' ').toStdString();

  // Never shown: standard buttons get their text when they are made, which is why the box is built
  // after the translations are installed.
  QMessageBox box(QMessageBox::Warning, QStringLiteral("保存到文件"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")))
      << box.button(QMessageBox::Yes)->text().toStdString();
}

TEST_F(WindowFeaturesTest, RemovingRepeatedNamesKeepsTheFirstOfEachAndCtrlZUndoesIt) {
  window->AppendText(QStringToGbk(QStringLiteral("甲  乙  丙  ")));        // a run, plain
  window->AppendText(QStringToGbk(QStringLiteral("@乙\r\n  @丁\r\n  ")));  // a second, overlapping
  Box()->setFocus();
  QTest::keyClicks(Box(), "a b");  // typed by hand: one entry
  QTest::keyClick(Box(), Qt::Key_Return);
  window->AppendText(QStringToGbk(QStringLiteral("丁  a b  甲  戊  ")));
  const QString before = window->OutputText();
  ASSERT_EQ(before, QStringLiteral("甲  乙  丙  @乙\r\n  @丁\r\n  a b\r\n丁  a b  甲  戊  "));

  MenuItem(QStringLiteral("去除重复名字(&R)"))->trigger();
  // The "@" is not part of a name, so "@乙" goes as a repeat of 乙, while "@丁" comes first, stays
  // with its mark and line break, and the later plain 丁 goes. "a b" with its single space is one
  // entry, since entries are set apart by two spaces or a line break. Each dropped entry takes its
  // separator along.
  EXPECT_EQ(window->OutputText(), QStringLiteral("甲  乙  丙  @丁\r\n  a b\r\n戊  "));
  // A single Ctrl+Z brings everything back, so the removal has to be one undo step however many
  // names it drops.
  QTest::keyClick(Box(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->OutputText(), before);
}

}  // namespace
}  // namespace velkaro
