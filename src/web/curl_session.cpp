#include "web/curl_session.h"

#include <array>
#include <csignal>
#include <mutex>
#include <vector>

namespace velkaro {
namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

// What one read from the connection can take, as in curl's own tool
// (libcurl's default is 16 KB): a member page of about 130 KB then arrives
// in two reads instead of nine.
constexpr long kReceiveBufferBytes = 100 * 1024;

std::mutex testAuthorityLock;
std::string testAuthorityFile;  // empty: the system's store

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareLocks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void*) {
  shareLocks[data].unlock();
}

// Done once, before any handle exists.
void SetUpProcess() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE to us; a peer closing a
  // socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

CURLSH* CreateShare() {
  EnsureCurlReady();
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return share;
}

// Peer certificate and host name, of the host and of an https proxy,
// against the system's store or a test's.
void VerifyTls(CURL* handle) {
  constexpr long kVerifyHostName = 2;
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, kVerifyHostName);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, kVerifyHostName);
  std::lock_guard lock(testAuthorityLock);
  if (testAuthorityFile.empty()) return;
  curl_easy_setopt(handle, CURLOPT_CAINFO, testAuthorityFile.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, testAuthorityFile.c_str());
}

// What every handle has before a transfer sets its own options: the one
// place for options all handles need. Set when a handle is lent.
void ApplyBaseOptions(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_SHARE, SharedCurlState());
  VerifyTls(handle);
}

// Idle handles, the one returned last at the back.
class HandlePool {
 public:
  CURL* Take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return nullptr;
    CURL* handle = idle_.back();
    idle_.pop_back();
    return handle;
  }
  // Keeps `handle`; gives back the handle to close when the pool is full.
  CURL* Keep(CURL* handle) {
    std::lock_guard lock(mutex_);
    idle_.push_back(handle);
    if (idle_.size() <= kIdleHandlesKept) return nullptr;
    CURL* oldest = idle_.front();
    idle_.erase(idle_.begin());
    return oldest;
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

// Lives as long as the process: workers abandoned at exit may still return
// handles to it.
HandlePool& Pool() {
  static HandlePool* pool = new HandlePool;
  return *pool;
}

}  // namespace

// The share lives as long as the process: workers abandoned at exit may
// still hold it, so it is never cleaned up.
CURLSH* SharedCurlState() {
  static CURLSH* share = CreateShare();
  return share;
}

void EnsureCurlReady() {
  static std::once_flag once;
  std::call_once(once, SetUpProcess);
}

void ReturnToPool::operator()(CURL* handle) const {
  // A reset does not free the list of cookie files (CURLOPT_COOKIEFILE), it
  // forgets it; clearing it first keeps it from leaking.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
  // A reset keeps the handle's connections and forgets the transfer's
  // options; an idle handle, or one closed from the pool, leaves signals
  // alone. The rest of the base options are set when it is lent again, so
  // nothing set meanwhile (a test's certificate authority, say) is missed.
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (CURL* surplus = Pool().Keep(handle)) curl_easy_cleanup(surplus);
}

BorrowedHandle BorrowHandle() {
  EnsureCurlReady();
  CURL* handle = Pool().Take();  // reset when it was returned
  if (handle == nullptr) handle = curl_easy_init();
  if (handle != nullptr) ApplyBaseOptions(handle);
  return BorrowedHandle(handle);
}

void SetCertificateAuthorityForTests(const std::string& path) {
  std::lock_guard lock(testAuthorityLock);
  testAuthorityFile = path;
}

}  // namespace velkaro
