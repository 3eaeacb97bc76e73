/*
 * Saves text into a temporary folder and checks the bytes that arrive, the entries left there, and
 * the kind and mode of what has the name. SaveTextFile does it in one call; TextFileWriter takes
 * the steps Open, Write and Commit. Success is an empty string and a failure is its reason, which
 * is why results are compared with QString(). Regular files are replaced and keep their old
 * content until Commit, while FIFOs, devices, sockets and descriptor links are written in place.
 * Appends add to the content found at Commit, under a lock on the file.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "files/present_file_lock.h"

#include "support/servers.h"
#include "support/special_files.h"

namespace velkaro {
namespace {

// `text` is what the caller passes and `bytes` the exact file content expected, so line ends and
// encoding are checked together.
struct SaveCase {
  std::string name;
  FileEncoding encoding;
  QString text;
  QByteArray bytes;
};

class SaveTextFileTest : public ::testing::TestWithParam<SaveCase> {
 protected:
  testing::TempDir dir_;
  QString Path(const char* name) const { return QString::fromStdString(dir_.Path()) + u'/' + name; }
};

TEST_P(SaveTextFileTest, WritesTheTextInTheChosenEncodingWithCrLf) {
  const QString path = Path("names.txt");
  ASSERT_EQ(SaveTextFile(path, GetParam().text, GetParam().encoding), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), GetParam().bytes);
  // Hidden files are listed too, because a temporary name may start with a dot.
  EXPECT_EQ(QDir(QString::fromStdString(dir_.Path())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"names.txt"})
      << "the temporary file was left behind";
}

// 甲 becomes three bytes in UTF-8 and two in GBK. Spaces at the start and end of a line survive. In
// "a\nb\r\nc\n" the lone line feeds gain a carriage return and the existing pair is not doubled.
// U+20A9 has no GBK code and becomes a question mark.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SaveTextFileTest,
    ::testing::Values(SaveCase{"Utf8", FileEncoding::kUtf8, u"@甲\r\n  乙  "_qs,
                               "@\xE7\x94\xB2\r\n  \xE4\xB9\x99  "},
                      SaveCase{"Gbk", FileEncoding::kGbk, u"@甲\r\n  乙  "_qs,
                               "@\xBC\xD7\r\n  \xD2\xD2  "},
                      SaveCase{"LoneLineFeedsBecomeCrLf", FileEncoding::kUtf8, u"a\nb\r\nc\n"_qs,
                               "a\r\nb\r\nc\r\n"},
                      SaveCase{"GbkLacksTheCharacter", FileEncoding::kGbk, u"a\u20A9b"_qs, "a?b"},
                      SaveCase{"Empty", FileEncoding::kUtf8, QString(), ""}),
    [](const auto& info) { return info.param.name; });

// The second text is shorter than the first, so writing over the old bytes without cutting the
// file would leave a tail. As a TEST_F this has no parameter and must not call GetParam.
TEST_F(SaveTextFileTest, ReplacesAnExistingFileWhole) {
  const QString path = Path("names.txt");
  ASSERT_EQ(SaveTextFile(path, u"a long first text"_qs, FileEncoding::kUtf8), QString());
  ASSERT_EQ(SaveTextFile(path, u"b"_qs, FileEncoding::kUtf8), QString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "b");
}

TEST_F(SaveTextFileTest, AFailureGivesTheReasonAndLeavesNothing) {
  dir_.Write("plain-file", "x");
  const QString inside = Path("plain-file") + QStringLiteral("/names.txt");  // a file is no folder
  EXPECT_NE(SaveTextFile(inside, u"甲"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(dir_.Read("plain-file"), "x");
}

// Names that are not regular files are written where they are and stay
// what they were; links stay links.
class SpecialTargetTest : public ::testing::Test {
 protected:
  // Gives the path as the POSIX calls and helpers take it; Q gives the same path as the writer
  // takes it.
  std::string At(const char* name) const { return dir_.Path() + "/" + name; }
  QString Q(const char* name) const { return QString::fromStdString(At(name)); }
  // Everything in the folder: no temporary file may be left.
  QStringList Entries() const {
    // QDir::System is needed to see FIFOs, sockets, devices and dangling links, which QDir
    // otherwise leaves out. Sorting by name lets the result be compared with a fixed list.
    return QDir(QString::fromStdString(dir_.Path()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
  }
  // The target is stored as given, so a relative one is resolved from the link's own folder. The
  // arguments stand in the opposite order to symlink's.
  void Link(const char* name, const char* target) const {
    ASSERT_EQ(symlink(target, At(name).c_str()), 0);
  }
  void SkipUnlessRoot() {
    if (geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  }

  testing::TempDir dir_;
};

struct FifoCase {
  std::string name;
  bool throughLink;
};

void PrintTo(const FifoCase& c, std::ostream* os) {
  *os << c.name;
}

// SpecialTargetTest is a plain fixture, so the parameter comes in through WithParamInterface.
class FifoTargetTest : public SpecialTargetTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoTargetTest, TheReaderGetsTheBytesAndTheFifoStays) {
  // The reader has to be there before the save: opening a FIFO for writing normally waits for a
  // reader.
  testing::FifoReader reader(At("fifo"));
  ASSERT_TRUE(reader.Made());
  if (GetParam().throughLink) Link("link", "fifo");
  const char* name = GetParam().throughLink ? "link" : "fifo";
  EXPECT_EQ(SaveTextFile(Q(name), u"甲\n乙"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(reader.Bytes(), "\xE7\x94\xB2\r\n\xE4\xB9\x99");
  EXPECT_EQ(testing::NodeKind(At("fifo")), "fifo");
  // Checked under the name that was saved to as well: through the link, neither the link nor the
  // FIFO behind it may have turned into a regular file.
  EXPECT_EQ(testing::NodeKind(At(name)), GetParam().throughLink ? "link" : "fifo");
  EXPECT_EQ(Entries(),
            GetParam().throughLink ? QStringList({"fifo", "link"}) : QStringList{"fifo"});
}

INSTANTIATE_TEST_SUITE_P(Names, FifoTargetTest,
                         ::testing::Values(FifoCase{"Fifo", false}, FifoCase{"LinkToFifo", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SpecialTargetTest, ADeviceIsWrittenAndStaysADevice) {
  SkipUnlessRoot();
  // The node is made in the temporary folder, so a save that replaced the name would not harm the
  // system's own /dev/null.
  ASSERT_TRUE(testing::MakeCharacterDevice(At("null"), testing::kNullDevice));
  Link("link", "null");
  EXPECT_EQ(SaveTextFile(Q("null"), u"甲"_qs, FileEncoding::kGbk), QString());
  EXPECT_EQ(SaveTextFile(Q("link"), u"甲"_qs, FileEncoding::kGbk), QString());
  EXPECT_EQ(testing::NodeKind(At("null")), "char 1/3");
  EXPECT_EQ(testing::NodeKind(At("link")), "link");
  EXPECT_EQ(Entries(), QStringList({"link", "null"}));
}

TEST_F(SpecialTargetTest, AFullDeviceSaysNoSpaceAndStaysADevice) {
  SkipUnlessRoot();
  ASSERT_TRUE(testing::MakeCharacterDevice(At("full"), testing::kFullDevice));
  // The device opens normally and refuses the bytes, so this reason comes from a failed write, not
  // from a failed open.
  EXPECT_EQ(SaveTextFile(Q("full"), u"甲"_qs, FileEncoding::kUtf8),
            QStringLiteral("No space left on device"));
  EXPECT_EQ(testing::NodeKind(At("full")), "char 1/7");
  EXPECT_EQ(Entries(), QStringList{"full"});
}

// On Linux a socket's name cannot be opened like a file; the bytes have to reach it through a
// connection.
TEST_F(SpecialTargetTest, ASocketGetsTheBytesAndStays) {
  testing::SocketReader reader(At("socket"));
  ASSERT_TRUE(reader.Listening());
  EXPECT_EQ(SaveTextFile(Q("socket"), u"a b"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(reader.Bytes(), "a b");
  EXPECT_EQ(testing::NodeKind(At("socket")), "socket");
}

// A link in /proc names an open descriptor (as /dev/stdout does): what it
// leads to is written, and the links on the way stay.
TEST_F(SpecialTargetTest, ADescriptorLinkIsWrittenInPlace) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Names the pipe's write end by its descriptor number, so descriptor 7 would give
  // /proc/self/fd/7. Three bytes fit in the pipe's buffer, so the save can finish before anyone
  // reads.
  Link("stdout-like", ("/proc/self/fd/" + std::to_string(pipeEnds[1])).c_str());
  EXPECT_EQ(SaveTextFile(Q("stdout-like"), u"abc"_qs, FileEncoding::kUtf8), QString());
  // The reader sees the end only when no write end is open, so this one must be closed before
  // ReadToEnd.
  close(pipeEnds[1]);
  EXPECT_EQ(testing::ReadToEnd(pipeEnds[0]), "abc");
  close(pipeEnds[0]);
  EXPECT_EQ(Entries(), QStringList{"stdout-like"});
  EXPECT_EQ(testing::NodeKind(At("stdout-like")), "link");
}

TEST_F(SpecialTargetTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  dir_.Write("sub/names.txt", "old and long");
  // 0640 differs from the 0644 a new file gets under the common umask, so a mode that was not
  // carried over would show.
  ASSERT_EQ(chmod(At("sub/names.txt").c_str(), 0640), 0);
  Link("link", "sub/names.txt");
  // Its target does not exist yet: saving through it has to create sub/new.txt and not put a file
  // in place of the link.
  Link("dangling", "sub/new.txt");
  EXPECT_EQ(SaveTextFile(Q("link"), u"new"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(SaveTextFile(Q("dangling"), u"made"_qs, FileEncoding::kUtf8), QString());
  EXPECT_EQ(testing::NodeKind(At("link")), "link");
  EXPECT_EQ(testing::NodeKind(At("dangling")), "link");
  EXPECT_EQ(dir_.Read("sub/names.txt"), "new");
  EXPECT_EQ(dir_.Read("sub/new.txt"), "made");
  EXPECT_EQ(std::filesystem::status(At("sub/names.txt")).permissions(),
            std::filesystem::perms(0640))
      << "the replacement keeps the old file's permissions";
  // A replacement is made beside the target, so leftovers have to be looked for in the folder the
  // link leads to.
  EXPECT_EQ(
      QDir(Q("sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
      QStringList({"names.txt", "new.txt"}));
}

TEST_F(SpecialTargetTest, AFolderOrALinkLoopIsRefusedWithItsReason) {
  std::filesystem::create_directory(At("folder"));
  // The link names itself, so resolving it never reaches a file.
  Link("loop", "loop");
  EXPECT_EQ(SaveTextFile(Q("folder"), u"a"_qs, FileEncoding::kUtf8), "Is a directory");
  EXPECT_EQ(SaveTextFile(Q("loop"), u"a"_qs, FileEncoding::kUtf8),
            "Too many levels of symbolic links");
  EXPECT_EQ(SaveTextFile(QString(), u"a"_qs, FileEncoding::kUtf8), "No such file or directory");
  EXPECT_EQ(Entries(), QStringList({"folder", "loop"}));
}

// The writer in steps: nothing under the name changes before Commit, and
// Abandon leaves it as it was.
TEST_F(SpecialTargetTest, AnAbandonedReplacementLeavesTheFileAsItWas) {
  dir_.Write("names.txt", "kept");
  {
    TextFileWriter writer;
    ASSERT_EQ(writer.Open(Q("names.txt")), QString());
    EXPECT_TRUE(writer.Write("new"));
    EXPECT_EQ(dir_.Read("names.txt"), "kept");
    writer.Abandon();
  }
  {
    // The second writer is simply destroyed at the end of its block: without Commit that must have
    // the same effect as Abandon.
    TextFileWriter writer;
    ASSERT_EQ(writer.Open(Q("names.txt")), QString());
  }  // gone without Commit
  EXPECT_EQ(dir_.Read("names.txt"), "kept");
  EXPECT_EQ(Entries(), QStringList{"names.txt"});
}

// A replacement in both of its ways: an unnamed file (the way where the
// file system allows it) and a hidden temporary name (where it does not).
class ReplacementWayTest : public SpecialTargetTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The switch outlives the test object, so TearDown sets it back. GoogleTest runs TearDown even
  // after a failed ASSERT, so later tests do not inherit the named way.
  void SetUp() override { UseNamedTemporaryFilesForTests(Named()); }
  void TearDown() override { UseNamedTemporaryFilesForTests(false); }
  bool Named() const { return GetParam(); }
};

TEST_P(ReplacementWayTest, NothingNewHasANameWhileWritingAndTheModeIsKept) {
  dir_.Write("names.txt", "old");
  ASSERT_EQ(chmod(At("names.txt").c_str(), 0640), 0);
  TextFileWriter writer;
  ASSERT_EQ(writer.Open(Q("names.txt")), QString());
  EXPECT_TRUE(writer.Write("new"));
  // Taken between Write and Commit, the one moment when the two ways differ: the named way shows
  // names.txt and one temporary entry, the unnamed way names.txt alone.
  const QStringList whileWriting = Entries();
  if (Named()) {
    EXPECT_EQ(whileWriting.size(), 2)
        << "the temporary name: " << whileWriting.join(' ').toStdString();
  } else {
    EXPECT_EQ(whileWriting, QStringList{"names.txt"}) << "an unnamed file has no name to leave";
  }
  EXPECT_EQ(dir_.Read("names.txt"), "old");
  EXPECT_EQ(writer.Commit(), QString());
  EXPECT_EQ(dir_.Read("names.txt"), "new");
  EXPECT_EQ(std::filesystem::status(At("names.txt")).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(Entries(), QStringList{"names.txt"});
}

// Two appends open at once, written in turns: each adds its own part
// after what the file held when it ended.
TEST_P(ReplacementWayTest, AppendsAtTheSameTimeEachAddTheirPart) {
  dir_.Write("names.txt", "old ");
  ASSERT_EQ(chmod(At("names.txt").c_str(), 0600), 0);
  TextFileWriter first, second, fresh;
  ASSERT_EQ(first.Open(Q("names.txt"), WriteMode::kAppend), QString());
  ASSERT_EQ(second.Open(Q("names.txt"), WriteMode::kAppend), QString());
  ASSERT_EQ(fresh.Open(Q("new.txt"), WriteMode::kAppend), QString());
  // The writes alternate between the two writers, yet each writer's parts must end up together.
  // `&&` stops at the first write that fails.
  EXPECT_TRUE(first.Write("a1 ") && second.Write("b1 ") && first.Write("a2 ") &&
              second.Write("b2 ") && fresh.Write("made"));
  EXPECT_EQ(dir_.Read("names.txt"), "old ") << "nothing changes before Commit";
  EXPECT_EQ(first.Commit(), QString());
  EXPECT_EQ(second.Commit(), QString());
  EXPECT_EQ(fresh.Commit(), QString());
  // The order follows the commits. The first makes it "old a1 a2 "; the second must add to that,
  // not to the "old " it found when opened, or the first's part would be lost.
  EXPECT_EQ(dir_.Read("names.txt"), "old a1 a2 b1 b2 ");
  EXPECT_EQ(dir_.Read("new.txt"), "made");
  EXPECT_EQ(std::filesystem::status(At("names.txt")).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(Entries(), QStringList({"names.txt", "new.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacementWayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

// An append that finds the file locked waits; when the holder replaced the
// file meanwhile (as another append does), it adds to the file that has
// the name then, not to the one it waited for.
TEST_F(SpecialTargetTest, AnAppendWaitsForTheLockAndAddsToTheFileThatHasTheNameThen) {
  dir_.Write("names.txt", "old ");
  TextFileWriter writer;
  // Open and Write come before the lock is held elsewhere, so it is Commit that has to wait for
  // it.
  ASSERT_EQ(writer.Open(Q("names.txt"), WriteMode::kAppend), QString());
  EXPECT_TRUE(writer.Write("mine"));
  PresentFileLock holder;
  ASSERT_EQ(holder.Lock(QFile::encodeName(Q("names.txt"))), QString());
  std::atomic<bool> committed{false};
  // Starts as something other than the empty string that means success. The main thread reads it
  // after join, so it needs no atomic, unlike `committed`, which is read while the thread runs.
  QString reason = u"not yet"_qs;
  std::thread appending([&] {
    reason = writer.Commit();
    committed = true;
  });
  // Gives the thread time to reach the lock. If it did not wait, it would have committed by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(committed) << "the append did not wait for the lock";
  EXPECT_EQ(dir_.Read("names.txt"), "old ");
  dir_.Write("other.txt", "replaced ");
  // The rename puts a different file under the name while the lock is still held on the old one.
  // The append must notice this after its wait, or "mine" would go to a file that no longer has a
  // name.
  ASSERT_EQ(std::rename(At("other.txt").c_str(), At("names.txt").c_str()), 0);
  holder.Release();
  appending.join();
  EXPECT_EQ(reason, QString());
  EXPECT_EQ(dir_.Read("names.txt"), "replaced mine");
  EXPECT_EQ(Entries(), QStringList{"names.txt"});
}

// A FIFO or a device has nothing to copy: an append writes it in place.
TEST_F(SpecialTargetTest, AnAppendToAFifoWritesItInPlace) {
  testing::FifoReader reader(At("fifo"));
  ASSERT_TRUE(reader.Made());
  TextFileWriter writer;
  ASSERT_EQ(writer.Open(Q("fifo"), WriteMode::kAppend), QString());
  EXPECT_TRUE(writer.Write("abc"));
  // Nothing is left to put under the name here, but Commit is still the step that reports success.
  EXPECT_EQ(writer.Commit(), QString());
  EXPECT_EQ(reader.Bytes(), "abc");
  EXPECT_EQ(Entries(), QStringList{"fifo"});
}

}  // namespace
}  // namespace velkaro
