/*
 * Wraps one name for output; with both options on, "bob" becomes "@bob", a line break, then two
 * spaces.
 */
#include "run/name_decoration.h"

namespace velkaro {
namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr char kAtSign[] = "@";
constexpr char kNameSeparator[] = "  ";

}  // namespace

Text DecoratedName(Text name, bool lineBreak, bool atSign) {
  if (lineBreak) name += kLineBreak;
  if (atSign) name = Concat({kAtSign, name});
  return name += kNameSeparator;
}

}  // namespace velkaro
