#pragma once
// Buffers that hold secrets (keys, session cookies, stored records) are
// overwritten with zeros over their whole capacity before their memory goes,
// including every buffer a growing vector leaves behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

namespace qb::vault {

inline void wipe(std::string& text) {
  if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

// Cleanses every block before handing it back, so a reallocation never
// leaves a copy of the secret in freed memory.
template <class T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

class SecretBytes {
 public:
  using Buffer = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

  SecretBytes() = default;
  explicit SecretBytes(std::string_view text) : bytes_(text.begin(), text.end()) {}
  SecretBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes other) noexcept {
    wipeNow();
    bytes_.swap(other.bytes_);
    return *this;
  }
  ~SecretBytes() { wipeNow(); }

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

  void reserve(std::size_t size) { bytes_.reserve(size); }
  void push_back(std::uint8_t byte) { bytes_.push_back(byte); }
  void append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void clear() { wipeNow(); }

 private:
  void wipeNow() {
    if (bytes_.capacity() > 0) OPENSSL_cleanse(bytes_.data(), bytes_.capacity());
    bytes_.clear();
  }
  Buffer bytes_;
};

}  // namespace qb::vault
