#include "platform/core/builder.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/access/z85.h"
#include "platform/core/random.h"

namespace platform {

namespace {

// 16 random bytes, Z85-encoded into 20 characters.
std::string make_command_key() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  auto key = access::z85_encode(bytes);
  if (!key) {
    // 16 is a multiple of 4; this cannot happen.
    std::fprintf(stderr, "making the command key failed: %s\n", key.error().message.c_str());
    std::abort();
  }
  return std::move(key).value();
}

}  // namespace

Builder Builder::create() { return Builder(make_command_key()); }

}  // namespace platform
