// The report's one script: sorts the member table by the column whose
// heading is clicked (again: the other way) and filters it by name as one
// types; the address's #sort=KEY&order=descending&filter=TEXT keeps (and
// on opening, sets) that state. The page reads whole without it.
#pragma once

#include <string>

namespace velkaro {

// The script's text, exactly as it stands between <script> and </script>.
[[nodiscard]] const std::string& ReportScript();

// The Content-Security-Policy source that allows that script and no other:
// 'sha256-<base64 of its SHA-256>'.
[[nodiscard]] std::string ReportScriptSource();

}  // namespace velkaro
