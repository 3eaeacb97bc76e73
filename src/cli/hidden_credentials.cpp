#include "cli/hidden_credentials.h"

#include <array>
#include <cstring>
#include <string_view>

namespace velkaro {
namespace {

enum class UrlKind { kAny, kPostgresOnly };

struct CredentialOption {
  std::string_view name;
  UrlKind kind;
};

constexpr std::array<CredentialOption, 2> kCredentialOptions = {{
    {"--proxy", UrlKind::kAny},
    {"--db", UrlKind::kPostgresOnly},  // else a SQLite file's path, which may hold an '@'
}};
constexpr std::array<std::string_view, 2> kPostgresSchemes = {"postgresql://", "postgres://"};
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kAuthorityEnds = "/?#";

bool IsPostgresAddress(std::string_view text) {
  for (const std::string_view scheme : kPostgresSchemes)
    if (text.starts_with(scheme)) return true;
  return false;
}

// Overwrites the user information of the URL `url` in place: what comes
// before the last '@' of its authority (an '@' in its path or parameters
// is not the password's end).
void MaskUserInformation(char* url, UrlKind kind) {
  const std::string_view text(url);
  if (kind == UrlKind::kPostgresOnly && !IsPostgresAddress(text)) return;
  const std::size_t schemeEnd = text.find(kSchemeEnd);
  const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + kSchemeEnd.size();
  const std::string_view authority =
      text.substr(start, text.find_first_of(kAuthorityEnds, start) - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  std::memset(url + start, '*', at);
}

}  // namespace

void HideCredentials(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    for (const CredentialOption& option : kCredentialOptions) {
      if (argument == option.name && i + 1 < argc) {
        MaskUserInformation(argv[++i], option.kind);
        break;
      }
      if (argument.starts_with(option.name) && argument.size() > option.name.size() &&
          argument[option.name.size()] == '=') {
        MaskUserInformation(argv[i] + option.name.size() + 1, option.kind);
        break;
      }
    }
  }
}

}  // namespace velkaro
