// Page serving from a request address to the response bytes, with the
// configured policy rewritten into every HTML page: the program's own table
// plus one page of fuzzed bytes at /fuzz.html. The input is the request
// address, a newline, and the bytes of that page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config/assets/embedded_assets.h"
#include "config/policy/configured_policy.h"
#include "platform/assets/page_server.h"

namespace {

using platform::assets::AssetEntry;
using platform::assets::AssetSource;
using platform::assets::HashSource;

constexpr std::string_view local_origin = "http://pellux.localhost";
constexpr std::string_view fuzzed_key = "/fuzz.html";

// The compiled-in table, with the fuzzed page answered beside it.
class TableWithFuzzedPage final : public AssetSource {
 public:
  TableWithFuzzedPage() : table_(platform::assets::make_embedded_asset_source(config::embedded_assets())) {}
  void set_page(std::string_view bytes) { page_.assign(bytes.begin(), bytes.end()); }

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
    if (key == fuzzed_key) return page_;
    return table_->lookup(key);
  }
  std::span<const AssetEntry> entries() const override { return table_->entries(); }
  std::vector<HashSource> hash_sources(std::string_view key) const override {
    // The fuzzed page gets the title bar's list, so hashes meet any text.
    return table_->hash_sources(key == fuzzed_key ? "/titlebar.html" : key);
  }

 private:
  std::unique_ptr<AssetSource> table_;
  std::vector<std::uint8_t> page_;
};

void require(bool holds) {
  if (!holds) std::abort();
}

// The bytes the page route would send: status line, headers, body.
std::string response_bytes(const platform::assets::Response& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // A header that could end the head early would let a page split it.
    require(name.find_first_of("\r\n:") == std::string::npos);
    require(value.find_first_of("\r\n") == std::string::npos);
    out += name + ": " + value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  out.append(response.body.begin(), response.body.end());
  return out;
}

void check(const platform::assets::Response& response) {
  require(response.status == 200 || response.status == 500);
  require(response.header("Access-Control-Allow-Origin") == local_origin);
  require(response.header("Content-Type").has_value());
  if (response.status == 500) {
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    require(body.starts_with("asset not found: "));
    require(response.header("Content-Type") == "text/plain");
  }
  if (response.header("Content-Security-Policy")) {
    require(response.header("Content-Type")->starts_with("text/html"));
  }
  require(!response_bytes(response).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TableWithFuzzedPage* source = new TableWithFuzzedPage();
  static const platform::assets::PolicySettings* policy =
      new platform::assets::PolicySettings{std::string(config::configured_policy()), {}};

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view address = input.substr(0, newline);
  source->set_page(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));

  check(platform::assets::serve(*source, address, {local_origin, local_origin, policy}));
  return 0;
}
