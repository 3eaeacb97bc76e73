/*
 * Builds each chart as one string of SVG markup: it opens the figure, scales the values onto a
 * fixed plot area, adds the shapes and closes with the caption. An Axis is made from the smallest
 * and largest values; its Y turns a value into a height, while SlotMiddle turns a position in the
 * list into an x. Grid and shapes go through the same axis, so they agree. SVG paints later
 * elements over earlier ones, so the grid comes first. The functions share only the layout
 * constants, and the caller's text is escaped where it enters the markup.
 */
#include "history/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "history/html_text.h"

namespace velkaro {
namespace {

// The drawing's size in its own units, and the plot area inside it.
constexpr double kWidth = 720;
constexpr double kHeight = 260;
constexpr double kLeft = 64;
constexpr double kRight = 16;
constexpr double kTop = 24;
constexpr double kBottom = 44;
// The margins leave 720 - 64 - 16 = 640 units across and 260 - 24 - 44 = 192 down; the value
// labels stand in the left margin and the slot labels in the bottom one.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
// Value-axis steps aimed at, and labels along the bottom at most.
constexpr int kTicks = 4;
constexpr std::size_t kMostLabels = 6;

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// A round step (1, 2 or 5 times a power of ten) near `span` / kTicks.
double NiceStep(double span) {
  // At least 1, so that steps are whole numbers. A span of 130 gives rough 32.5 and power 10; 10
  // and 20 fall short, so the step is 50.
  const double rough = std::max(span / kTicks, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  // Reached when rough is more than 5 times the power: a span of 30 gives 7.5, so the step is 10.
  return 10 * power;
}

// A value axis from `low` to `high` in round steps.
struct Axis {
  double low = 0;
  double high = 1;
  double step = 1;

  Axis(double least, double most) {
    // Equal values would make high equal low and Y divide by zero; a lone 5 gets an axis from 5 to
    // 6.
    if (most <= least) most = least + 1;
    step = NiceStep(most - least);
    // Both ends move outward to a multiple of the step, which keeps the values inside and the grid
    // on round numbers: 1203 to 1290 has step 50 and runs from 1200 to 1300.
    low = std::floor(least / step) * step;
    high = std::ceil(most / step) * step;
  }
  // The height in the plot (0 at the top) of `value`.
  double Y(double value) const { return kTop + kPlotHeight * (high - value) / (high - low); }
};

std::string Open(const ChartNames& names) {
  std::string svg = "<figure><svg id=\"" + EscapeHtml(names.id) +
                    "\" class=\"chart\" role=\"img\" viewBox=\"0 0 " + Number(kWidth) + " " +
                    Number(kHeight) + "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" +
                    EscapeHtml(names.caption) + "</title>";
  return svg;
}

// The legend goes in as markup, unescaped, so whoever builds it must have escaped the names in it.
std::string Close(const ChartNames& names, const std::string& legend) {
  return "</svg><figcaption>" + EscapeHtml(names.caption) + legend + "</figcaption></figure>\n";
}

std::string Legend(const ChartNames& names, const char* firstClass, const char* secondClass) {
  return " <span class=\"key " + std::string(firstClass) + "\"></span> " + EscapeHtml(names.first) +
         " <span class=\"key " + secondClass + "\"></span> " + EscapeHtml(names.second);
}

// Horizontal lines and their values at each step of `axis`.
std::string Grid(const Axis& axis) {
  std::string svg;
  // The extra half step keeps the top line when repeated addition lands slightly above high.
  for (double value = axis.low; value <= axis.high + axis.step / 2; value += axis.step) {
    const std::string y = Number(axis.Y(value));
    svg += "<line class=\"grid\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kWidth - kRight) +
           "\" y1=\"" + y + "\" y2=\"" + y + "\"/><text class=\"tick\" x=\"" + Number(kLeft - 6) +
           "\" y=\"" + y + "\" text-anchor=\"end\" dy=\"4\">" +
           std::to_string(std::llabs(std::llround(value))) + "</text>";  // bars down count up
  }
  return svg;
}

// The label of slot `index` of `count` under the plot, for a few slots only,
// the last always.
std::string BottomLabel(const std::string& label, std::size_t index, std::size_t count, double x) {
  // Rounded up so that the labels never exceed kMostLabels: 30 slots give every 5th one, which
  // labels 29, 24, 19, 14, 9 and 4.
  const std::size_t every = std::max<std::size_t>(1, (count + kMostLabels - 1) / kMostLabels);
  if ((count - 1 - index) % every != 0) return {};  // counted back from the newest
  return "<text class=\"label\" x=\"" + Number(x) + "\" y=\"" + Number(kHeight - kBottom + 18) +
         "\" text-anchor=\"middle\">" + EscapeHtml(label) + "</text>";
}

// The x of the middle of slot `index` of `count` equal slots.
double SlotMiddle(std::size_t index, std::size_t count) {
  // With 4 slots of 160 units the middles are 144, 304, 464 and 624. A count of 0 would divide by
  // zero, so callers use this only inside their loops over the slots.
  return kLeft + kPlotWidth * (static_cast<double>(index) + 0.5) / static_cast<double>(count);
}

std::string Bar(const char* kind, double x, double y, double width, double height,
                const std::string& title, std::int64_t value) {
  // SVG allows no negative height, so a bar that would have one is drawn flat; data-value still
  // carries the real number.
  return "<rect class=\"" + std::string(kind) + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) +
         "\" width=\"" + Number(width) + "\" height=\"" + Number(std::max(height, 0.0)) +
         "\" data-value=\"" + std::to_string(value) + "\"><title>" + EscapeHtml(title) +
         "</title></rect>";
}

}  // namespace

std::string LineChart(const ChartNames& names, const std::vector<ChartValue>& values) {
  std::string svg = Open(names);
  // Must come before minmax_element, whose results point past the end of an empty list and may not
  // be read.
  if (values.empty()) return svg + Close(names, {});
  const auto [least, most] = std::minmax_element(
      values.begin(), values.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  const Axis axis(static_cast<double>(least->value), static_cast<double>(most->value));
  svg += Grid(axis);
  std::string line = "<polyline class=\"line\" points=\"";
  std::string points;
  std::string labels;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = SlotMiddle(i, values.size());
    const std::string y = Number(axis.Y(static_cast<double>(values[i].value)));
    line += Number(x) + "," + y + " ";
    points += "<circle class=\"point\" cx=\"" + Number(x) + "\" cy=\"" + y +
              "\" r=\"3.5\" data-value=\"" + std::to_string(values[i].value) + "\"><title>" +
              EscapeHtml(values[i].label) + ": " + std::to_string(values[i].value) +
              "</title></circle>";
    labels += BottomLabel(values[i].label, i, values.size(), x);
  }
  // The points follow the line so that they are painted on top of it and can be hovered.
  return svg + line + "\"/>" + points + labels + Close(names, {});
}

std::string UpDownBars(const ChartNames& names, const std::vector<ChartPair>& pairs) {
  // Starting both at 0 keeps the zero line within the axis even when one side has no values.
  std::int64_t mostUp = 0;
  std::int64_t mostDown = 0;
  for (const ChartPair& pair : pairs) {
    mostUp = std::max(mostUp, pair.first);
    mostDown = std::max(mostDown, pair.second);
  }
  // The downward values are negated to share one scale: 12 up and 3 down give step 5 and an axis
  // from -5 to 15, with zero at height 168.
  const Axis axis(-static_cast<double>(mostDown), static_cast<double>(mostUp));
  std::string svg = Open(names) + Grid(axis);
  const double zero = axis.Y(0);
  // Without pairs the slot is the whole width instead of a division by zero, and only the grid and
  // the zero line are drawn.
  const double slot = kPlotWidth / static_cast<double>(std::max<std::size_t>(pairs.size(), 1));
  const double width = std::max(slot * 0.7, 1.0);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const ChartPair& pair = pairs[i];
    const double x = SlotMiddle(i, pairs.size());
    const double up = axis.Y(static_cast<double>(pair.first));
    const double down = axis.Y(-static_cast<double>(pair.second));
    // Heights grow downward in SVG, so an upward bar starts at its value and reaches down to zero,
    // while a downward bar starts at zero.
    svg += Bar("up", x - width / 2, up, width, zero - up,
               pair.label + ": +" + std::to_string(pair.first) + " " + names.first, pair.first);
    svg += Bar("down", x - width / 2, zero, width, down - zero,
               pair.label + ": -" + std::to_string(pair.second) + " " + names.second, pair.second);
    svg += BottomLabel(pair.label, i, pairs.size(), x);
  }
  // Drawn after the bars so that they don't cover it.
  svg += "<line class=\"zero\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kWidth - kRight) +
         "\" y1=\"" + Number(zero) + "\" y2=\"" + Number(zero) + "\"/>";
  return svg + Close(names, Legend(names, "up", "down"));
}

std::string PairedBars(const ChartNames& names, const std::vector<ChartPair>& pairs) {
  std::int64_t most = 0;
  for (const ChartPair& pair : pairs) most = std::max({most, pair.first, pair.second});
  const Axis axis(0, static_cast<double>(most));
  std::string svg = Open(names) + Grid(axis);
  const double slot = kPlotWidth / static_cast<double>(std::max<std::size_t>(pairs.size(), 1));
  // Two bars of 0.4 slot meet at the slot's middle and leave a fifth of it as a gap; the minimum
  // of 1 keeps bars visible when slots are very narrow.
  const double width = std::max(slot * 0.4, 1.0);
  const double zero = axis.Y(0);
  const bool single = names.first.empty();  // the second values only
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const ChartPair& pair = pairs[i];
    const double x = SlotMiddle(i, pairs.size());
    const double first = axis.Y(static_cast<double>(pair.first));
    const double second = axis.Y(static_cast<double>(pair.second));
    if (single) {
      svg +=
          Bar("second", x - width / 2, second, width, zero - second,
              pair.label + ", " + names.second + ": " + std::to_string(pair.second), pair.second);
    } else {
      svg += Bar("first", x - width, first, width, zero - first,
                 pair.label + ", " + names.first + ": " + std::to_string(pair.first), pair.first);
      svg +=
          Bar("second", x, second, width, zero - second,
              pair.label + ", " + names.second + ": " + std::to_string(pair.second), pair.second);
    }
    // Every pair is labelled here, without the thinning BottomLabel does.
    svg += "<text class=\"label\" x=\"" + Number(x) + "\" y=\"" + Number(kHeight - kBottom + 18) +
           "\" text-anchor=\"middle\">" + EscapeHtml(pair.label) + "</text>";
  }
  if (single)
    return svg + Close(names, " <span class=\"key second\"></span> " + EscapeHtml(names.second));
  return svg + Close(names, Legend(names, "first", "second"));
}

}  // namespace velkaro
