// Output-box speed: 100,000 names appended with and without line breaks,
// time per 10,000 at the start and at the end; the stock QPlainTextEdit's
// first 5,000 appends (without line breaks) in the same run as the baseline.
// The event loop runs after every 20 names, as it does after every page.
#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <functional>

#include "app/output_text_box.h"
#include "bench_support.h"

using Clock = std::chrono::steady_clock;

namespace {

QString Name(int i, bool lineBreak) {
  return QStringLiteral("用户%1").arg(i) +
         (lineBreak ? QStringLiteral("\r\n  ") : QStringLiteral("  "));
}

// Seconds for each block of `block` appends.
std::vector<double> TimeAppends(int count, int block,
                                const std::function<void(const QString&)>& append,
                                bool lineBreaks) {
  std::vector<double> blocks;
  auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    append(Name(i, lineBreaks));
    if (i % 20 == 0) QCoreApplication::processEvents();
    if (i % block == 0) {
      blocks.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
    }
  }
  return blocks;
}

double Sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  std::printf(
      "| output box, 100,000 names | first 10,000 | last 10,000 | late/early | all 100,000 |\n");
  std::printf("|---|---|---|---|---|\n");
  double oursNoBreaks = 0;
  for (bool lineBreaks : {false, true}) {
    velkaro::OutputTextBox box;
    box.resize(440, 328);
    box.show();
    auto blocks = TimeAppends(
        100'000, 10'000, [&](const QString& s) { box.Append(s); }, lineBreaks);
    std::printf("| ours, %s | %.3f s | %.3f s | %.2f | %.2f s |\n",
                lineBreaks ? "with line breaks" : "without line breaks", blocks.front(),
                blocks.back(), blocks.back() / blocks.front(), Sum(blocks));
    if (!lineBreaks) oursNoBreaks = Sum(blocks);
    velkaro::bench::ResultRow(std::string("output box, last 10,000 of 100,000 names ") +
                                  (lineBreaks ? "with" : "without") + " line breaks",
                              blocks.back(), "its first 10,000", blocks.front(), "s");
  }

  QPlainTextEdit stock;
  stock.resize(440, 328);
  stock.show();
  auto stockBlocks = TimeAppends(
      5'000, 1'000,
      [&](const QString& s) {
        QTextCursor end(stock.document());
        end.movePosition(QTextCursor::End);
        end.insertText(s);
        stock.setTextCursor(end);
      },
      false);
  std::printf("\n| baseline | first 1,000 | 5th 1,000 | all 5,000 |\n|---|---|---|---|\n");
  std::printf("| stock QPlainTextEdit, without line breaks | %.3f s | %.3f s | %.2f s |\n",
              stockBlocks.front(), stockBlocks.back(), Sum(stockBlocks));
  std::printf("\nours (100,000 names) / stock (5,000 names): %.3f\n",
              oursNoBreaks / Sum(stockBlocks));
  velkaro::bench::ResultRow("output box, 100,000 names without line breaks", oursNoBreaks,
                            "stock QPlainTextEdit, first 5,000 names", Sum(stockBlocks), "s");
  return 0;
}
