// Cuts a fuzzer's input into the arguments of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkaro::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data), size) {}
  // The bytes up to the next 0xFF separator (or the end).
  std::string Text() {
    size_t end = data_.find('\xFF');
    std::string piece = data_.substr(0, end);
    data_ = end == std::string::npos ? std::string() : data_.substr(end + 1);
    return piece;
  }
  int Number() {
    if (data_.empty()) return 0;
    int n = static_cast<signed char>(data_[0]);
    data_.erase(0, 1);
    return n;
  }
  bool Flag() { return (Number() & 1) != 0; }

 private:
  std::string data_;
};

}  // namespace velkaro::fuzz
