#pragma once
// Content security policy of packaged HTML pages, rewritten per response:
// nonce placeholders become fresh nonces, nonce and hash sources join
// script-src and style-src.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_table.h"

namespace platform::assets {

// Fixed tokens that pages put where a nonce belongs.
inline constexpr std::string_view script_nonce_placeholder = "__SCRIPT_NONCE_PLACEHOLDER__";
inline constexpr std::string_view style_nonce_placeholder = "__STYLE_NONCE_PLACEHOLDER__";

// Which directives the rewriting leaves alone.
struct RewriteSwitch {
  bool off_for_all = false;
  std::vector<std::string> off_for;  // directive names
  bool is_off(std::string_view directive) const;
};

struct PolicySettings {
  std::optional<std::string> policy;  // the configured policy text
  RewriteSwitch rewrite;
};

struct RewrittenPage {
  std::string page;                   // UTF-8, placeholders replaced
  std::optional<std::string> header;  // Content-Security-Policy value; none without a policy
};

RewrittenPage rewrite_page_policy(std::span<const std::uint8_t> page_bytes, std::string_view served_key,
                                  const PolicySettings& settings, std::span<const HashSource> hash_sources);

}  // namespace platform::assets
