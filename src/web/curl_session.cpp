#include "web/curl_session.h"

#include <array>
#include <mutex>

namespace velkaro {
namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

std::mutex testAuthorityLock;
std::string testAuthorityFile;  // empty: the system's store

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareLocks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void*) {
  shareLocks[data].unlock();
}

CURLSH* CreateShare() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return share;
}

}  // namespace

// The share lives as long as the process: workers abandoned at exit may
// still hold it, so it is never cleaned up.
CURLSH* SharedCurlState() {
  static CURLSH* share = CreateShare();
  return share;
}

void EnsureCurlReady() {
  (void)SharedCurlState();
}

void ConfigureTlsVerification(CURL* curl) {
  constexpr long kVerifyHostName = 2;
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, kVerifyHostName);
  std::lock_guard lock(testAuthorityLock);
  if (!testAuthorityFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, testAuthorityFile.c_str());
}

void SetCertificateAuthorityForTests(const std::string& path) {
  std::lock_guard lock(testAuthorityLock);
  testAuthorityFile = path;
}

}  // namespace velkaro
