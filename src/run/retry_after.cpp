#include "run/retry_after.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "text/text.h"

namespace velkaro {
namespace {

constexpr std::string_view kHeaderName = "retry-after";
// Longer waits are all "too long" to the run; this keeps the sums small.
constexpr std::int64_t kLongestSeconds = std::int64_t{1} << 40;
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0)
    text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// A run of digits as a number, held below kLongestSeconds.
std::int64_t DigitsValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value >= kLongestSeconds) return kLongestSeconds;
  }
  return value;
}

// The value of the first "Retry-After:" line of the block.
std::optional<std::string_view> HeaderValue(std::string_view block) {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon == kHeaderName.size() &&
        CompareText(line.substr(0, colon), kHeaderName, false) == 0)
      return Trimmed(line.substr(colon + 1));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The words of a date: letters and digits runs, ':' kept inside a time.
std::vector<std::string> DateWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ':') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<int> MonthOf(std::string_view word) {
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (word == kMonths[i]) return static_cast<int>(i);
  return std::nullopt;
}

// "hh:mm:ss" as seconds into the day.
std::optional<int> TimeOfDay(std::string_view word) {
  if (word.size() != 8 || word[2] != ':' || word[5] != ':') return std::nullopt;
  const std::string_view parts[] = {word.substr(0, 2), word.substr(3, 2), word.substr(6, 2)};
  for (std::string_view part : parts)
    if (!AllDigits(part)) return std::nullopt;
  const int h = static_cast<int>(DigitsValue(parts[0]));
  const int m = static_cast<int>(DigitsValue(parts[1]));
  const int s = static_cast<int>(DigitsValue(parts[2]));
  if (h > 23 || m > 59 || s > 60) return std::nullopt;
  return h * 3600 + m * 60 + s;
}

}  // namespace

std::optional<std::int64_t> HttpDateEpochSeconds(std::string_view text) {
  // Every form holds a weekday, a day, a month name, a year and a time, in
  // an order of its own; "GMT" may follow.
  std::optional<int> month, seconds;
  std::optional<std::int64_t> day, year;
  int words = 0;
  for (const std::string& word : DateWords(text)) {
    ++words;
    if (const auto m = MonthOf(word); m && !month) {
      month = m;
    } else if (const auto t = TimeOfDay(word); t && !seconds) {
      seconds = t;
    } else if (AllDigits(word) && word.size() <= 2 && !day) {
      day = DigitsValue(word);
    } else if (AllDigits(word) && (word.size() == 2 || word.size() == 4) && !year) {
      year = DigitsValue(word);
    } else if (word != "gmt" && words != 1) {
      return std::nullopt;  // only the weekday, first, and the zone are words
    }
  }
  if (!month || !seconds || !day || !year || *day < 1 || *day > 31) return std::nullopt;
  // A two-digit year (RFC 850) is the one within 50 years of now; years
  // from 1970 on stand in 1970-2069 here.
  if (*year < 100) *year += *year < 70 ? 2000 : 1900;
  std::tm parts{};
  parts.tm_year = static_cast<int>(*year - 1900);
  parts.tm_mon = *month;
  parts.tm_mday = static_cast<int>(*day);
  const std::time_t midnight = timegm(&parts);
  if (midnight == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(midnight) + *seconds;
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view headerBlock,
                                              std::int64_t nowEpochSeconds) {
  const std::optional<std::string_view> value = HeaderValue(headerBlock);
  if (!value) return std::nullopt;
  if (AllDigits(*value)) return DigitsValue(*value);
  const std::optional<std::int64_t> at = HttpDateEpochSeconds(*value);
  if (!at) return std::nullopt;
  return std::min(std::max<std::int64_t>(*at - nowEpochSeconds, 0), kLongestSeconds);
}

}  // namespace velkaro
