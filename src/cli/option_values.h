// Values of options as the command line reads them, the same for the run
// and the subcommands: whole numbers and the names of encodings.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "files/text_file.h"

namespace velkaro {

// A whole number from `least` to `most`, digits only; nothing for
// anything else or a number out of that range.
[[nodiscard]] std::optional<std::int64_t> WholeNumberIn(const QString& text, std::int64_t least,
                                                        std::int64_t most);

// The encoding `name` names (utf-8, utf8 or gbk, letters in any case);
// nothing for any other name.
[[nodiscard]] std::optional<FileEncoding> EncodingNamed(const QString& name);

}  // namespace velkaro
