// Output-box speed: 100,000 names appended with and without line breaks,
// time per 10,000 at the start and at the end; the stock QPlainTextEdit's
// first 5,000 appends (without line breaks) in the same run as the baseline.
// The event loop runs after every 20 names, as it does after every page.
// Then the names of a page of the body cap (9,586,980) appended as the run
// appends them, a slice's names at a time with events in between: the
// longest append next to the first one, the box's resident memory per
// character, and the time one append of them all would hold the window.
// Then 去除重复名字 on a box of 100,000 names from two overlapping runs,
// against python3's set-based de-duplication of the same text.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "gui/main_window.h"
#include "gui/widgets/output_text_box.h"
#include "text/qstring_gbk.h"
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

// Two runs that overlap: names 0..59,999 plain, then 40,000..79,999 with
// "@" and line breaks; 100,000 entries, 20,000 of them repeats.
QString TwoOverlappingRuns() {
  QString text;
  for (int i = 0; i < 60'000; ++i) text += Name(i, false);
  for (int i = 40'000; i < 80'000; ++i) text += u'@' + Name(i, true);
  return text;
}

// The names a page of the cap holds: 256 MiB of 28-byte rows.
constexpr int kCapNames = 9'586'980;
// The names of one slice of the run (page_slices.h): 512 KiB of such rows.
constexpr int kNamesPerSlice = (512 << 10) / 28;

// Resident memory of this process in KB.
long ResidentKb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

// The names of a page of the cap into a box, a slice's names an append.
int CapPageRows() {
  std::printf("\n| output box, %d names in appends of %d | first append | longest append | "
              "resident per character | one append of all |\n|---|---|---|---|---|\n",
              kCapNames, kNamesPerSlice);
  for (bool lineBreaks : {false, true}) {
    double first = 0, longest = 0;
    long grownKb = 0;
    qsizetype chars = 0;
    {
      velkaro::OutputTextBox box;
      box.resize(440, 328);
      box.show();
      QCoreApplication::processEvents();
      const long before = ResidentKb();
      for (int from = 0; from < kCapNames; from += kNamesPerSlice) {
        QString slice;
        for (int i = from; i < std::min(from + kNamesPerSlice, kCapNames); ++i)
          slice += Name(i, lineBreaks);
        const auto start = Clock::now();
        box.Append(slice);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (from == 0) first = took;
        longest = std::max(longest, took);
        QCoreApplication::processEvents();
      }
      grownKb = ResidentKb() - before;
      chars = box.Contents().size();
    }
    double whole = 0;
    {
      velkaro::OutputTextBox box;
      box.resize(440, 328);
      box.show();
      QString all;
      for (int i = 0; i < kCapNames; ++i) all += Name(i, lineBreaks);
      const auto start = Clock::now();
      box.Append(all);
      whole = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::printf("| %s | %.1f ms | %.1f ms | %.2f bytes | %.0f ms |\n",
                lineBreaks ? "with line breaks" : "without line breaks", first, longest,
                static_cast<double>(grownKb) * 1024 / static_cast<double>(chars), whole);
    velkaro::bench::ResultRow(std::string("output box, longest append of a slice's names, ") +
                                  std::to_string(kCapNames) + " names " +
                                  (lineBreaks ? "with" : "without") + " line breaks",
                              longest, "its first append", first, "ms");
  }
  return 0;
}

// The same de-duplication in python3: entries split at runs of blanks that
// hold a line break or two spaces, "@" ignored, first kept. Prints the
// seconds the work took (reading and writing the files excluded).
constexpr char kPythonDedupe[] = R"(
import re, sys, time
text = open(sys.argv[1], encoding='utf-8', newline='').read()
start = time.perf_counter()
tokens = re.split(r'([ \t\r\n]+)', text)
items, entry = [], tokens[0]
for k in range(1, len(tokens), 2):
    sep = tokens[k]
    if '\n' in sep or '\r' in sep or sep.count(' ') >= 2:
        items.append((entry, sep)); entry = tokens[k + 1]
    else:
        entry += sep + tokens[k + 1]
items.append((entry, ''))
seen, out = set(), []
for entry, sep in items:
    key = entry[1:] if entry.startswith('@') else entry
    if entry:
        if key in seen: continue
        seen.add(key)
    out.append(entry + sep)
result = ''.join(out)
took = time.perf_counter() - start
open(sys.argv[2], 'w', encoding='utf-8', newline='').write(result)
print(took)
)";

// 去除重复名字 on the window's box, timed from the menu item to its end.
int RemoveRepeatedNamesRow() {
  const QString text = TwoOverlappingRuns();
  velkaro::MainWindow window(velkaro::WindowSettings{"credit", "http://example.org", {}});
  window.show();
  window.AppendText(velkaro::QStringToGbk(text));
  QCoreApplication::processEvents();
  QAction* action = nullptr;
  for (QAction* a : window.findChild<velkaro::OutputTextBox*>()->actions())
    if (a->text().startsWith(QStringLiteral("去除重复名字"))) action = a;  // and its mnemonic
  velkaro::bench::RequireBaseline(action != nullptr, "the window has 去除重复名字");
  const auto start = Clock::now();
  action->trigger();
  QCoreApplication::processEvents();  // the repaint it asked for
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();

  QTemporaryDir dir;
  QFile in(dir.filePath("in.txt"));
  velkaro::bench::RequireBaseline(in.open(QIODevice::WriteOnly) && in.write(text.toUtf8()) > 0,
                                  "the text for python3 was written");
  in.close();
  velkaro::bench::WriteFile(dir.filePath("dedupe.py").toStdString(), kPythonDedupe);
  const velkaro::bench::CommandResult python = velkaro::bench::RunCommand(
      "python3 '" + dir.filePath("dedupe.py").toStdString() + "' '" + in.fileName().toStdString() +
      "' '" + dir.filePath("out.txt").toStdString() + "'");
  QFile out(dir.filePath("out.txt"));
  velkaro::bench::RequireBaseline(python.exitStatus == 0 && out.open(QIODevice::ReadOnly),
                                  "python3 ran");
  velkaro::bench::RequireBaseline(QString::fromUtf8(out.readAll()) == window.OutputText(),
                                  "python3 kept the same text as the box");
  const double baseline = std::stod(python.output);
  std::printf(
      "\n| 去除重复名字, 100,000 names (20,000 repeats) | ours | python3 set |\n|---|---|---|\n");
  std::printf("| seconds | %.3f s | %.3f s |\n", ours, baseline);
  velkaro::bench::ResultRow("去除重复名字 on 100,000 names, 20,000 repeated (goal: under 1 s)",
                            ours, "python3 set-based de-duplication of the same text", baseline,
                            "s");
  return 0;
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
  CapPageRows();
  return velkaro::bench::RunChecked(RemoveRepeatedNamesRow);
}
