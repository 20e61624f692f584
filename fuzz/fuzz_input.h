// A fuzz input read as little-endian fields; bytes past its end read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  // Reads n bytes as a little-endian value, byte i going to bits 8i up. Past the end each byte
  // reads 0 but pos_ still advances, so Empty stays true and every later read gives 0.
  uint64_t Bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
      ++pos_;
      v |= byte << (8 * i);
    }
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
  int U16() { return static_cast<int>(Bytes(2)); }
  // Casting through the narrower signed type sign-extends: a byte 0xFF read by I8 gives -1, by U8
  // 255.
  int I8() { return static_cast<int8_t>(Bytes(1)); }
  int I16() { return static_cast<int16_t>(Bytes(2)); }
  int I32() { return static_cast<int32_t>(Bytes(4)); }
  int64_t I64() { return static_cast<int64_t>(Bytes(8)); }
  double F64() {
    const uint64_t bits = Bytes(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // The bytes not read yet.
  const uint8_t* Rest() const { return Empty() ? nullptr : data_ + pos_; }
  size_t RestSize() const { return Empty() ? 0 : size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
