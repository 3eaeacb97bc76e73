// Whether a fetched page declares itself UTF-8: in its Content-Type header
// or, when the header names no charset, in the first <meta> tag that names
// one. Pages that declare nothing are taken for GBK.
#pragma once

#include "text/text.h"

namespace velkaro {

bool DeclaresUtf8(std::string_view headerBlock, std::string_view page);

}  // namespace velkaro
