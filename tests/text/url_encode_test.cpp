/*
 * Checks percent-encoding of single bytes, and that UrlEncode runs the Qt event loop once after
 * each byte it handles. Because events run in the middle of a call, they can change the caller's
 * variables or call UrlEncode again, and the last test does both. The pump tests need a
 * QCoreApplication to exist, as their events are posted to it.
 */
#include "text/url_encode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace velkaro {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  std::string name;
  std::string text;
  std::optional<bool> keepPlain;
  std::string expected;
};

class UrlEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeTest, EncodesByteByByte) {
  EXPECT_EQ(UrlEncode(GetParam().text, GetParam().keepPlain), GetParam().expected);
}

// Bytes are judged singly, not as GBK characters: with keepPlain, CC 41 gives "%CCA", its second
// byte kept as a letter. The kept punctuation is "," "-" "." and "/", while "+", "*", "_" and "~"
// are still encoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeTest,
    ::testing::Values(EncodeCase{"LettersEncodedByDefault", "abc", std::nullopt, "%61%62%63"},
                      EncodeCase{"CapitalA", "A", false, "%41"},
                      EncodeCase{"Space", " ", std::nullopt, "%20"},
                      EncodeCase{"Tab", "\t", std::nullopt, "%09"},
                      EncodeCase{"LineFeedTwoDigits", "\n", std::nullopt, "%0A"},
                      EncodeCase{"Gbk", "\xCC\xF9\xB0\xC9", std::nullopt, "%CC%F9%B0%C9"},
                      EncodeCase{"KeepPlain", "a b/c_1", true, "a%20b/c%5F1"},
                      EncodeCase{"KeepPlainRangeEdges", ",-./09AZaz+~*", true,
                                 ",-./09AZaz%2B%7E%2A"},
                      EncodeCase{"KeepPlainStillEncodesHighBytes", "\xCC\x41", true, "%CCA"},
                      EncodeCase{"Empty", "", true, ""}),
    [](const auto& info) { return info.param.name; });

// Posts an event that posts itself again every time it runs, counting how
// often the pump ran (each pump dispatches only what was waiting before it).
struct PumpCounter {
  int runs = 0;
  bool stop = false;
  // The queued call holds a pointer to this object, so the counter must outlive the last event it
  // posted.
  void Post() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
          // Returning before the next Post is what ends the chain.
          if (stop) return;
          ++runs;
          Post();
        },
        Qt::QueuedConnection);
  }
};

TEST(UrlEncodePumpTest, RunsThePumpOnceAfterEveryByte) {
  PumpCounter counter;
  counter.Post();
  EXPECT_EQ(UrlEncode("12345"), "%31%32%33%34%35");
  EXPECT_EQ(counter.runs, 5);
  EXPECT_EQ(UrlEncode(""), "");
  EXPECT_EQ(counter.runs, 5) << "the pump ran for an empty text";
  // One event is still queued and points at the local counter. It has to run, without posting
  // another, before the counter goes out of scope.
  counter.stop = true;
  QCoreApplication::processEvents();
}

TEST(UrlEncodePumpTest, NestedCallFromThePumpLeavesTheOuterOneIntact) {
  std::string source = "ab";
  std::string inner;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        source = "zz";  // the caller's variable changes while the outer call works
        inner = UrlEncode("\xCC\xF9");
      },
      Qt::QueuedConnection);
  // The event has set source to "zz" by the time this returns, so the result is right only if the
  // outer call works on its own copy.
  EXPECT_EQ(UrlEncode(source), "%61%62");
  // Also shows that the event ran inside the outer call; inner would be empty otherwise.
  EXPECT_EQ(inner, "%CC%F9");
}

}  // namespace
}  // namespace velkaro
