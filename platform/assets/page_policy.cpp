#include "platform/assets/page_policy.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "platform/assets/utf8.h"
#include "platform/core/random.h"

namespace platform::assets {
namespace {

// Views into the configured text, the hash lists and the response's own
// nonce sources, all of which outlive the map.
using Sources = std::vector<std::string_view>;
// Kept in first-seen order so the header reads like the configured text.
using DirectiveMap = std::vector<std::pair<std::string_view, Sources>>;
// Stable addresses for the views into them.
using OwnedSources = std::deque<std::string>;

constexpr std::string_view self_source = "'self'";

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Empty parts (doubled spaces, a stray ";") are dropped: writing them back
// would give empty directives or sources.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Sources* find_directive(DirectiveMap& map, std::string_view name) {
  for (auto& [directive, sources] : map) {
    if (directive == name) return &sources;
  }
  return nullptr;
}

DirectiveMap parse_policy(std::string_view policy) {
  DirectiveMap map;
  for (std::string_view directive_text : split(policy, ';')) {
    std::vector<std::string_view> parts = split(trim(directive_text), ' ');
    if (parts.empty()) continue;
    Sources sources(parts.begin() + 1, parts.end());
    if (Sources* existing = find_directive(map, parts.front())) {
      *existing = std::move(sources);
    } else {
      map.emplace_back(parts.front(), std::move(sources));
    }
  }
  return map;
}

// Replaces each occurrence of the token with its own fresh nonce; returns the
// numbers in order of occurrence.
std::vector<std::uint64_t> replace_placeholders(std::string& page, std::string_view token) {
  std::vector<std::uint64_t> nonces;
  std::size_t at = page.find(token);
  if (at == std::string::npos) return nonces;

  std::string result;
  result.reserve(page.size());
  std::size_t copied = 0;
  while (at != std::string::npos) {
    result.append(page, copied, at - copied);
    std::uint64_t nonce = random_u64();
    result += std::to_string(nonce);
    nonces.push_back(nonce);
    copied = at + token.size();
    at = page.find(token, copied);
  }
  result.append(page, copied, std::string::npos);
  page = std::move(result);
  return nonces;
}

void add_sources(DirectiveMap& map, std::string_view directive, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& hashes, OwnedSources& owned) {
  if (nonces.empty() && hashes.empty()) return;
  Sources* sources = find_directive(map, directive);
  if (sources == nullptr) sources = &map.emplace_back(directive, Sources{}).second;
  if (std::find(sources->begin(), sources->end(), self_source) == sources->end()) {
    sources->push_back(self_source);
  }
  for (std::uint64_t nonce : nonces)
    sources->push_back(owned.emplace_back("'nonce-" + std::to_string(nonce) + "'"));
  sources->insert(sources->end(), hashes.begin(), hashes.end());
}

std::vector<std::string_view> hashes_of_kind(std::span<const HashSource> hash_sources,
                                             HashSource::Kind kind) {
  std::vector<std::string_view> texts;
  for (const HashSource& source : hash_sources) {
    if (source.kind == kind) texts.push_back(source.text);
  }
  return texts;
}

void rewrite_directive(std::string& page, DirectiveMap& map, const RewriteSwitch& rewrite,
                       std::string_view directive, std::string_view token,
                       const std::vector<std::string_view>& hashes, OwnedSources& owned) {
  if (rewrite.is_off(directive)) return;
  add_sources(map, directive, replace_placeholders(page, token), hashes, owned);
}

std::string write_header(const DirectiveMap& map) {
  std::string header;
  for (const auto& [name, sources] : map) {
    if (!header.empty()) header += "; ";
    header += name;
    for (std::string_view source : sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace

bool RewriteSwitch::is_off(std::string_view directive) const {
  return off_for_all || std::find(off_for.begin(), off_for.end(), directive) != off_for.end();
}

RewrittenPage rewrite_page_policy(std::span<const std::uint8_t> page_bytes, std::string_view /*served_key*/,
                                  const PolicySettings& settings, std::span<const HashSource> hash_sources) {
  RewrittenPage rewritten{utf8_lossy(page_bytes), std::nullopt};
  if (!settings.policy) return rewritten;

  DirectiveMap map = parse_policy(*settings.policy);
  OwnedSources owned;
  rewrite_directive(rewritten.page, map, settings.rewrite, "script-src", script_nonce_placeholder,
                    hashes_of_kind(hash_sources, HashSource::Kind::script), owned);
  rewrite_directive(rewritten.page, map, settings.rewrite, "style-src", style_nonce_placeholder,
                    hashes_of_kind(hash_sources, HashSource::Kind::style), owned);
  rewritten.header = write_header(map);
  return rewritten;
}

}  // namespace platform::assets
