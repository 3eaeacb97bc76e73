// A pause that lets the thread's events flow and ends when told to.
#include "platform/event_pump.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "platform/uptime.h"

namespace velkaro {
namespace {

// A 10 ms timer could tick about 30 times in 300 ms; asking for 5 leaves room for a busy machine.
// The pause returns true when its time ran out.
TEST(PauseWithEventsTest, LastsItsTimeWhileEventsAreDispatched) {
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(10);
  const std::int64_t start = UptimeMs();
  EXPECT_TRUE(PauseWithEvents(300, [] { return false; }));
  const std::int64_t elapsed = UptimeMs() - start;
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 3000);
  EXPECT_GE(ticks, 5) << "the events stood still during the pause";
}

// The flag is set by a timer of the same thread, so the pause can see it only if it dispatches
// events and asks the condition again afterwards. It then returns false.
TEST(PauseWithEventsTest, EndsSoonAfterAnEventSaysStop) {
  bool stop = false;
  QTimer::singleShot(50, [&stop] { stop = true; });
  const std::int64_t start = UptimeMs();
  EXPECT_FALSE(PauseWithEvents(10000, [&stop] { return stop; }));
  EXPECT_LT(UptimeMs() - start, 1000);
}

TEST(PauseWithEventsTest, AStopAlreadySaidEndsItAtOnce) {
  const std::int64_t start = UptimeMs();
  EXPECT_FALSE(PauseWithEvents(10000, [] { return true; }));
  EXPECT_LT(UptimeMs() - start, 1000) << "not at once: the pause of 10 s went on";
}

}  // namespace
}  // namespace velkaro
