// The report's charts, drawn here as SVG to stand inside the page: readable
// without scripts and on paper; each point and bar carries its value in a
// <title> (shown on hover) and a data-value attribute. Labels are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro {

// A value with the label it is shown under (UTF-8, plain text).
struct ChartValue {
  std::string label;
  std::int64_t value = 0;
};

// Two values side by side under one label.
struct ChartPair {
  std::string label;
  std::int64_t first = 0;
  std::int64_t second = 0;
};

// What a chart is called (for readers of its text) and its element id.
struct ChartNames {
  std::string id;
  std::string caption;
  std::string first;   // what a pair's first value is
  std::string second;  // what a pair's second value is
};

// A line through a point (class "point") per value, left to right, over a
// value axis fitted to the values.
[[nodiscard]] std::string LineChart(const ChartNames& names, const std::vector<ChartValue>& values);

// Per label, the first value as a bar up (class "up") and the second as a bar
// down (class "down") from one zero line.
[[nodiscard]] std::string UpDownBars(const ChartNames& names, const std::vector<ChartPair>& pairs);

// Per label, two bars side by side from zero (classes "first" and "second");
// with no name for the first, the second values only.
[[nodiscard]] std::string PairedBars(const ChartNames& names, const std::vector<ChartPair>& pairs);

}  // namespace velkaro
