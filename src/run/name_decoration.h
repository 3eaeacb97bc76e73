// How a name is appended to the output, as the two check boxes say: a line
// break after it, an "@" before it, and always two spaces to end it.
#pragma once

#include "text/text.h"

namespace velkaro {

// One name as the run appends it: "\r\n" after it when `lineBreak`, then
// "@" before it when `atSign`, then two spaces.
[[nodiscard]] Text DecoratedName(Text name, bool lineBreak, bool atSign);

}  // namespace velkaro
