#pragma once
// The operating system's cryptographically secure random source.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Fills the buffer from getrandom(2); retries on interruption and short
// reads, and aborts the process if the kernel source is unusable, since no
// caller can go on safely without randomness.
void fill_random(std::span<std::uint8_t> buffer);

// 8 random bytes read as a little-endian unsigned 64-bit number.
std::uint64_t random_u64();

}  // namespace platform
