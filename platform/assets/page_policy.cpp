#include "platform/assets/page_policy.h"

#include <algorithm>
#include <charconv>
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

// The decimal digits of a nonce: at most 20.
struct NonceDigits {
  char text[20];
  std::size_t size;
  std::string_view view() const { return {text, size}; }
};

NonceDigits decimal(std::uint64_t nonce) {
  NonceDigits digits{};
  digits.size =
      static_cast<std::size_t>(std::to_chars(digits.text, digits.text + 20, nonce).ptr - digits.text);
  return digits;
}

struct DrawnNonces {
  std::vector<std::uint64_t> script;
  std::vector<std::uint64_t> style;
};

// Where the token occurs, searched from the start, each search behind the
// previous match.
std::vector<std::size_t> occurrences(std::string_view page, std::string_view token) {
  std::vector<std::size_t> found;
  for (std::size_t at = page.find(token); at != std::string_view::npos;
       at = page.find(token, at + token.size()))
    found.push_back(at);
  return found;
}

class PageWriter {
 public:
  explicit PageWriter(std::string_view page) : page_(page) { out_.reserve(page.size() + 64); }

  // Copies the page up to `end`, each style token in it becoming a nonce.
  void copy_until(std::size_t end, std::vector<std::uint64_t>* style_nonces) {
    if (style_nonces != nullptr) {
      for (std::size_t at = page_.find(style_nonce_placeholder, copied_);
           at != std::string_view::npos && at + style_nonce_placeholder.size() <= end;
           at = page_.find(style_nonce_placeholder, copied_)) {
        out_.append(page_.substr(copied_, at - copied_));
        put_nonce(*style_nonces);
        copied_ = at + style_nonce_placeholder.size();
      }
    }
    out_.append(page_.substr(copied_, end - copied_));
    copied_ = end;
  }
  void replace_token_at(std::size_t at, std::size_t size, std::vector<std::uint64_t>& nonces) {
    copied_ = at + size;
    put_nonce(nonces);
  }
  std::string take() { return std::move(out_); }

 private:
  void put_nonce(std::vector<std::uint64_t>& nonces) {
    const std::uint64_t nonce = random_u64();
    nonces.push_back(nonce);
    out_.append(decimal(nonce).view());
  }

  std::string_view page_;
  std::string out_;
  std::size_t copied_ = 0;
};

// The script tokens, then the style tokens of what is left, each replaced by
// its own fresh nonce, in one pass over the page. A nonce is digits, so no
// token is made or split by a replacement: the style tokens left after the
// script step are those between the script tokens.
std::string replace_placeholders(std::string_view page, bool script_on, bool style_on, DrawnNonces& drawn) {
  PageWriter writer(page);
  std::vector<std::uint64_t>* style = style_on ? &drawn.style : nullptr;
  if (script_on) {
    for (std::size_t at : occurrences(page, script_nonce_placeholder)) {
      writer.copy_until(at, style);
      writer.replace_token_at(at, script_nonce_placeholder.size(), drawn.script);
    }
  }
  writer.copy_until(page.size(), style);
  return writer.take();
}

void add_sources(DirectiveMap& map, std::string_view directive, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& hashes, OwnedSources& owned) {
  if (nonces.empty() && hashes.empty()) return;
  Sources* sources = find_directive(map, directive);
  if (sources == nullptr) sources = &map.emplace_back(directive, Sources{}).second;
  if (std::find(sources->begin(), sources->end(), self_source) == sources->end()) {
    sources->push_back(self_source);
  }
  for (std::uint64_t nonce : nonces) {
    std::string& source = owned.emplace_back("'nonce-");
    source += decimal(nonce).view();
    source += '\'';
    sources->push_back(source);
  }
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
  // Most pages are well-formed: read them in place instead of copying first.
  std::string lossy;
  std::string_view page(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
  if (!is_well_formed_utf8(page_bytes)) page = lossy = utf8_lossy(page_bytes);
  if (!settings.policy) return RewrittenPage{std::string(page), std::nullopt};

  const bool script_on = !settings.rewrite.is_off("script-src");
  const bool style_on = !settings.rewrite.is_off("style-src");
  DrawnNonces drawn;
  RewrittenPage rewritten{replace_placeholders(page, script_on, style_on, drawn), std::nullopt};
  DirectiveMap map = parse_policy(*settings.policy);
  OwnedSources owned;
  if (script_on)
    add_sources(map, "script-src", drawn.script, hashes_of_kind(hash_sources, HashSource::Kind::script),
                owned);
  if (style_on)
    add_sources(map, "style-src", drawn.style, hashes_of_kind(hash_sources, HashSource::Kind::style), owned);
  rewritten.header = write_header(map);
  return rewritten;
}

}  // namespace platform::assets
