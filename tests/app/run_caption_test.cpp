// The caption's text through runs that nest, repeat pages and are stopped.
#include "app/run_caption.h"

#include <gtest/gtest.h>

namespace velkaro {
namespace {

// A sameAs of 0 stands for a page that repeats no earlier one.
RunProgress At(std::int64_t page, int pageCount, std::int64_t names, std::int64_t sameAs = 0) {
  RunProgress progress;
  progress.page = page;
  progress.pageCount = pageCount;
  progress.namesSoFar = names;
  progress.sameAsPage = sameAs;
  return progress;
}

TEST(RunCaptionTest, EachNestedRunKeepsItsOwnFiguresAndRepeat) {
  RunCaption caption;
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
  caption.RunStarted(At(0, 9, 0));
  caption.PageChanged(At(6, 9, 120, 1));
  // This page reports no repeat, yet the note about page 6 has to stay in the caption.
  caption.PageChanged(At(7, 9, 120));
  EXPECT_EQ(caption.Text(),
            QStringLiteral("VelkaroV2.0 - 第 7/9 页 · 120 个名字 · 第 6 页与第 1 页相同"));
  // The inner run starts without the outer's repeat note, and its end must bring back the outer's
  // figures unchanged.
  caption.RunStarted(At(0, 2, 0));
  caption.PageChanged(At(1, 2, 20));
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 第 1/2 页 · 20 个名字"));
  caption.RunEnded();
  EXPECT_EQ(caption.Text(),
            QStringLiteral("VelkaroV2.0 - 第 7/9 页 · 120 个名字 · 第 6 页与第 1 页相同"));
  caption.RunEnded();
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
  EXPECT_FALSE(caption.Running());
}

TEST(RunCaptionTest, StopNamesThePageShownWhenAskedUntilTheNextRun) {
  RunCaption caption;
  caption.Stopped();
  EXPECT_EQ(caption.Text(), "VelkaroV2.0") << "no run, nothing stopped";
  caption.RunStarted(At(0, 5, 0));
  caption.PageChanged(At(3, 5, 40));
  caption.Stopped();
  caption.PageChanged(At(4, 5, 60));  // a page that ended meanwhile
  caption.Stopped();                  // asked twice
  caption.RunEnded();
  // Page 3 was shown at the first Stopped; neither the later page 4 nor the second Stopped moves
  // it, and RunEnded leaves the text standing.
  EXPECT_EQ(caption.Text(), QStringLiteral("VelkaroV2.0 - 已停止于第 3/5 页"));
  // A new run clears the stopped text, so its end gives the plain title again.
  caption.RunStarted(At(0, 1, 0));
  caption.RunEnded();
  EXPECT_EQ(caption.Text(), "VelkaroV2.0");
}

}  // namespace
}  // namespace velkaro
