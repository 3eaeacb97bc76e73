#include "cli/hidden_credentials.h"

#include <cstring>
#include <string_view>

namespace velkaro {
namespace {

constexpr std::string_view kOption = "--proxy";
constexpr std::string_view kSchemeEnd = "://";

// Overwrites the user information of the URL `url` in place.
void MaskUserInformation(char* url) {
  const std::string_view text(url);
  const std::size_t schemeEnd = text.find(kSchemeEnd);
  const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + kSchemeEnd.size();
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return;
  std::memset(url + start, '*', at - start);
}

}  // namespace

void HideProxyCredentials(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == kOption && i + 1 < argc) {
      MaskUserInformation(argv[++i]);
    } else if (argument.starts_with(kOption) && argument.size() > kOption.size() &&
               argument[kOption.size()] == '=') {
      MaskUserInformation(argv[i] + kOption.size() + 1);
    }
  }
}

}  // namespace velkaro
