// Whether a fetched page declares itself UTF-8: in its Content-Type header
// or, when the header names no charset, in the first <meta> tag that names
// one (a tag is read up to its own ">"). Pages that declare nothing are
// taken for GBK. The cost grows linearly with the page.
#pragma once

#include "text/text.h"

namespace velkaro {

[[nodiscard]] bool DeclaresUtf8(std::string_view headerBlock, std::string_view page);

}  // namespace velkaro
