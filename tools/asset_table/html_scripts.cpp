/*
 * Extracts inline script text from an HTML page. Tokenizer jumps from one "<" to the next and
 * skips text in between, and markup chooses between comment, declaration, end tag and start tag. A
 * start tag of a raw-text element jumps to its matching end tag, and for a non-empty script
 * records a view of the content. The results are views into the input, so the caller's string must
 * outlive them. Each error names the byte offset where the construct began.
 */
#include "tools/asset_table/html_scripts.h"

#include <algorithm>
#include <array>
#include <string>

namespace asset_table {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_html_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool ends_tag_name(char c) { return is_html_white_space(c) || c == '/' || c == '>'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(),
                                                   [](char a, char b) { return ascii_lower(a) == b; });
}

// Elements whose content is text up to their own end tag, never markup.
bool is_raw_text_element(std::string_view name) {
  // Compared against the name that tag() has already lowered, so the match is exact.
  static constexpr std::array<std::string_view, 8> names = {"script", "style",  "textarea", "title",
                                                            "xmp",    "iframe", "noembed",  "noframes"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

platform::Error error_at(std::string_view what, std::size_t offset) {
  return platform::make_error(std::string(what) + " at byte " + std::to_string(offset));
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : html_(html) {}

  platform::Result<std::vector<std::string_view>> run() {
    while (true) {
      std::size_t lt = html_.find('<', at_);
      if (lt == std::string_view::npos) return std::move(scripts_);
      at_ = lt;
      if (auto status = markup(); !status.ok()) return status.error();
    }
  }

 private:
  bool at(std::string_view text) const { return html_.substr(at_).starts_with(text); }
  char peek(std::size_t offset) const { return at_ + offset < html_.size() ? html_[at_ + offset] : '\0'; }

  platform::Status markup() {
    if (at("<!--")) return comment();
    if (at("<!") || at("<?")) return skip_past('>', "unterminated markup declaration");
    // An end tag needs a letter after "</"; its name is read and discarded.
    if (at("</") && is_ascii_letter(peek(2))) {
      at_ += 2;
      return tag().ok() ? platform::Status{} : platform::Status{error_at("unterminated end tag", at_)};
    }
    if (at("</>")) {
      at_ += 3;
      return {};
    }
    // Any other "</" is skipped up to the next ">".
    if (at("</")) return skip_past('>', "unterminated markup declaration");
    if (is_ascii_letter(peek(1))) return start_tag();
    // Advancing one byte lets the next find move past this "<".
    ++at_;  // a lone "<" is text
    return {};
  }

  platform::Status comment() {
    std::size_t start = at_;
    at_ += 4;
    // "<!-->" and "<!--->" are complete, empty comments.
    if (at(">")) return advance(1);
    if (at("->")) return advance(2);
    // Otherwise the comment ends at the first "-->" after the opening, so "<!-- a -- b -->" ends
    // at the last "-->".
    std::size_t end = html_.find("-->", at_);
    if (end == std::string_view::npos) return error_at("unterminated comment", start);
    at_ = end + 3;
    return {};
  }

  platform::Status advance(std::size_t count) {
    at_ += count;
    return {};
  }

  platform::Status skip_past(char c, std::string_view what) {
    std::size_t end = html_.find(c, at_);
    if (end == std::string_view::npos) return error_at(what, at_);
    at_ = end + 1;
    return {};
  }

  platform::Status start_tag() {
    std::size_t start = at_;
    ++at_;
    auto name = tag();
    if (!name.ok()) return error_at("unterminated tag", start);
    if (!is_raw_text_element(name.value())) return {};

    std::size_t content_start = at_;
    // The search starts after the start tag's ">", so attribute text never counts as content.
    std::size_t content_end = find_end_tag(name.value());
    if (content_end == std::string_view::npos) {
      return error_at("unterminated <" + name.value() + "> element", start);
    }
    // Empty elements such as <script src=x></script> add nothing.
    if (name.value() == "script" && content_end > content_start) {
      scripts_.push_back(html_.substr(content_start, content_end - content_start));
    }
    // content_end points at "</"; skipping two bytes leaves tag() to read the name through ">".
    at_ = content_end + 2;
    return tag().ok() ? platform::Status{} : platform::Status{error_at("unterminated end tag", content_end)};
  }

  // Reads a tag name and its attributes up to the closing ">"; returns the
  // name in lower case. Quotes matter only around attribute values.
  platform::Result<std::string> tag() {
    std::string name;
    while (at_ < html_.size() && !ends_tag_name(html_[at_])) name += ascii_lower(html_[at_++]);
    while (true) {
      while (at_ < html_.size() && (is_html_white_space(html_[at_]) || html_[at_] == '/')) ++at_;
      if (at_ >= html_.size()) break;
      if (html_[at_] == '>') {
        ++at_;
        return name;
      }
      // attribute() fails only on an unclosed quote.
      if (!attribute()) break;
    }
    return platform::make_error("unterminated tag");
  }

  bool attribute() {
    // Consuming one byte unconditionally guarantees progress, so a stray "=" cannot stall the
    // loop.
    ++at_;  // the first character belongs to the name, even "="
    while (at_ < html_.size() && !ends_tag_name(html_[at_]) && html_[at_] != '=') ++at_;
    skip_white_space();
    if (at_ >= html_.size() || html_[at_] != '=') return true;
    ++at_;
    skip_white_space();
    // A quoted value runs to the next quote of the same kind, so a ">" inside it is skipped.
    if (at_ < html_.size() && (html_[at_] == '"' || html_[at_] == '\'')) {
      std::size_t close = html_.find(html_[at_], at_ + 1);
      if (close == std::string_view::npos) return false;
      at_ = close + 1;
      return true;
    }
    while (at_ < html_.size() && !is_html_white_space(html_[at_]) && html_[at_] != '>') ++at_;
    return true;
  }

  void skip_white_space() {
    while (at_ < html_.size() && is_html_white_space(html_[at_])) ++at_;
  }

  // Position of the "</" that ends a raw-text element named `name`.
  std::size_t find_end_tag(std::string_view name) const {
    // Accepts "</" plus the name in any case plus a tag-name terminator, so "</scripts" is passed
    // over.
    std::size_t from = at_;
    while (true) {
      std::size_t candidate = html_.find("</", from);
      if (candidate == std::string_view::npos) return candidate;
      // For "script" with "</" at 10, after is 18. An end tag cut off at the end of input is not
      // found.
      std::size_t after = candidate + 2 + name.size();
      if (after < html_.size() && equals_ignoring_case(html_.substr(candidate + 2, name.size()), name) &&
          ends_tag_name(html_[after])) {
        return candidate;
      }
      from = candidate + 2;
    }
  }

  std::string_view html_;
  std::size_t at_ = 0;
  std::vector<std::string_view> scripts_;
};

}  // namespace

platform::Result<std::vector<std::string_view>> inline_scripts(std::string_view html) {
  return Tokenizer(html).run();
}

}  // namespace asset_table
