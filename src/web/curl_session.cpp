#include "web/curl_session.h"

#include <array>
#include <mutex>

namespace velkaro {
namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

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

}  // namespace velkaro
