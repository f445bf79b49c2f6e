// Plain accesses of guest memory through a host pointer. Simulated memory
// holds the guest's bytes in guest address order, so a value of 2, 4 or 8
// bytes is read or written in the byte order the access asks for: big-endian
// takes the byte at the lowest address as the most significant one.
#pragma once

#include <cstdint>
#include <cstring>

namespace host_memory {

template <typename U>
inline U byte_swap(U v) {
  if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
  if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
  if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
  return v;
}

constexpr bool HOST_BIG_ENDIAN = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <typename U>
inline U load(const uint8_t* p, bool big_endian) {
  U v;
  memcpy(&v, p, sizeof v);
  return big_endian == HOST_BIG_ENDIAN ? v : byte_swap(v);
}

template <typename U>
inline void store(uint8_t* p, U v, bool big_endian) {
  if (big_endian != HOST_BIG_ENDIAN) v = byte_swap(v);
  memcpy(p, &v, sizeof v);
}

// A value of 1, 2, 4 or 8 bytes, the first byte in address order most
// significant when big_endian, else the last (any other length is taken as 8).
inline uint64_t load_ordered(const uint8_t* p, int length, bool big_endian) {
  switch (length) {
    case 1:
      return *p;
    case 2:
      return load<uint16_t>(p, big_endian);
    case 4:
      return load<uint32_t>(p, big_endian);
    default:
      return load<uint64_t>(p, big_endian);
  }
}

inline void store_ordered(uint8_t* p, int length, uint64_t value, bool big_endian) {
  switch (length) {
    case 1:
      *p = (uint8_t)value;
      break;
    case 2:
      store<uint16_t>(p, (uint16_t)value, big_endian);
      break;
    case 4:
      store<uint32_t>(p, (uint32_t)value, big_endian);
      break;
    default:
      store<uint64_t>(p, value, big_endian);
      break;
  }
}

inline uint64_t load_big_endian(const uint8_t* p, int length) {
  return load_ordered(p, length, true);
}
inline void store_big_endian(uint8_t* p, int length, uint64_t value) {
  store_ordered(p, length, value, true);
}

}  // namespace host_memory
