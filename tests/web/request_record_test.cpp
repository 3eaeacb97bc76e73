#include "web/request_record.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

using namespace std::string_literals;

TEST(RequestRecordTest, RoundTripsSevenSlotsThroughTheBuffer) {
  RequestRecord record;
  for (int n = 1; n <= kRecordSlots; ++n) record.Slot(n) = "slot" + std::to_string(n) + "\0z"s;
  record.Slot(5).clear();
  RecordBuffer buffer;
  buffer.Write(record);
  EXPECT_EQ(buffer.Read().slotBytes, record.slotBytes);
}

TEST(RequestRecordTest, ExtraSlotsAreDroppedAndMissingOnesEmpty) {
  RecordBuffer longer;
  Bytes raw;
  auto put = [&](std::uint64_t n) {
    raw.append(reinterpret_cast<const char*>(&n), 8);
  };
  put(9);
  for (int i = 0; i < 9; ++i) {
    put(1);
    raw += static_cast<char>('a' + i);
  }
  longer.SetRaw(raw);
  EXPECT_EQ(longer.Read().Slot(7), "g");

  RecordBuffer shorter;
  raw.clear();
  put(2);
  put(1);
  raw += "a";
  put(99);  // damaged: longer than what is left
  shorter.SetRaw(raw);
  const RequestRecord read = shorter.Read();
  EXPECT_EQ(read.Slot(1), "a");
  for (int n = 2; n <= kRecordSlots; ++n) EXPECT_EQ(read.Slot(n), "");
}

}  // namespace
}  // namespace velkaro
