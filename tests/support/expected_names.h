// What a run appends for pages of a generated forum (forum_pages.h): every
// name as the run decorates it without a line break, "@" before it when
// asked. The tests of the run, the command line and the window compare
// their output with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "run/extraction_run.h"
#include "run/name_decoration.h"
#include "support/forum_pages.h"
#include "text/qstring_gbk.h"
#include "text/text.h"

namespace velkaro::testing {

// The names of `pages` of a forum of `memberCount` members, in order (GBK).
inline Text ExpectedNames(const std::vector<int>& pages, int memberCount, bool atSign = false) {
  Text out;
  for (int page : pages)
    for (const std::string& name : forum::NamesOnPage(page, memberCount))
      out += DecoratedName(name, false, atSign);
  return out;
}

// The same as the command line writes it by default: UTF-8.
inline QByteArray ExpectedNamesUtf8(const std::vector<int>& pages, int memberCount) {
  return GbkToQString(ExpectedNames(pages, memberCount)).toUtf8();
}

// The pages from `first` to `last`.
inline std::vector<int> PageRange(int first, int last) {
  std::vector<int> pages;
  for (int page = first; page <= last; ++page) pages.push_back(page);
  return pages;
}

}  // namespace velkaro::testing
