// A command message as the UI process receives it from a web process,
// decoded and carried down the command road with the program's real grant
// to the shell's real commands, on the in-memory platform.
//
// Input: one flags byte, then either a serialized message of any bytes (the
// web process is not trusted to send well-formed ones) or the fields name,
// origin and arguments separated by zero bytes.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/assets/embedded_assets.h"
#include "config/context/context.h"
#include "platform/access/builtin_commands.h"
#include "platform/access/command_road.h"
#include "platform/gtk/webext/command_message.h"
#include "platform/gtk/webext/messages.h"
#include "platform/testing/fake_platform.h"
#include "platform/url/url.h"
#include "src/lib/shell.h"

namespace {

using platform::testing::FakeApp;

constexpr std::string_view run_key = "fuzz-key-0123456789a";
constexpr std::string_view remote_origin = "https://pellux.dravent.com";

struct Flags {
  bool right_key;
  bool serialized;
  bool raw;
  unsigned view;    // titlebar, pellux, splash
  unsigned origin;  // local, remote, "null", from the input
};

Flags read_flags(std::uint8_t byte) {
  return {(byte & 1u) != 0, (byte & 2u) != 0, (byte & 4u) != 0, ((byte >> 3u) & 3u) % 3u, (byte >> 5u) & 3u};
}

void require(bool holds) {
  if (!holds) std::abort();
}

const platform::Context& context() {
  static const platform::Context* built = [] {
    auto result = config::build_context(config::embedded_assets());
    require(result.ok());
    return new platform::Context(std::move(result).value());
  }();
  return *built;
}

std::shared_ptr<FakeApp> make_app() {
  auto app = FakeApp::create();
  require(app->create_window("main", {}).ok());
  require(app->add_child_view(*app->get_window("main"),
                              {"titlebar", platform::PackagedPage{"titlebar.html"}, {}, {}, {}})
              .ok());
  require(
      app->add_child_view(*app->get_window("main"), {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}})
          .ok());
  require(app->create_webview_window("splash", platform::PackagedPage{"splash.html"}, {}).ok());
  app->world().calls.clear();
  return app;
}

// Texts as a JavaScript string converts to: valid UTF-8 (a zero byte ends
// the text for the message's string fields).
std::string valid_utf8(std::string_view bytes) {
  const std::string copy(bytes);
  g_autofree char* text = g_utf8_make_valid(copy.c_str(), static_cast<gssize>(copy.size()));
  return text;
}

std::string_view next_field(std::string_view& rest) {
  const std::size_t zero = rest.find('\0');
  const std::string_view field = rest.substr(0, zero);
  rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  return field;
}

// The message as a web process could send it.
GVariant* message_parameters(const Flags& flags, std::string_view rest) {
  if (flags.serialized) {
    g_autoptr(GBytes) bytes = g_bytes_new(rest.data(), rest.size());
    return g_variant_ref_sink(
        g_variant_new_from_bytes(G_VARIANT_TYPE(platform::gtk::messages::command_type), bytes, FALSE));
  }
  const std::string name = valid_utf8(next_field(rest));
  const std::string fuzzed_origin = valid_utf8(next_field(rest));
  const std::string local_origin = "http://" + context().config.local_page_host;
  const std::string origins[] = {local_origin, std::string(remote_origin), "null", fuzzed_origin};
  const std::string key = flags.right_key ? std::string(run_key) : valid_utf8(name.substr(0, 20));
  GVariant* arguments = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, rest.data(), rest.size(), 1);
  return g_variant_ref_sink(g_variant_new("(s@aybss)", name.c_str(), arguments, flags.raw, key.c_str(),
                                          origins[flags.origin].c_str()));
}

// The origin as the URL parser reads it is the local page origin: http, the
// local host, the default port. Host spellings the parser folds into the
// local host (upper case, percent-escapes, full-width letters) count too.
bool is_local_page_origin(const std::string& origin) {
  const auto parsed = platform::url::parse(origin);
  const auto* url = std::get_if<platform::url::Url>(&parsed);
  return url != nullptr && url->scheme() == "http" && url->host() == context().config.local_page_host &&
         !url->port();
}

struct Answer {
  int count = 0;
  bool fulfilled = false;
  platform::Json value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const platform::CommandHandler handler = shell::handle_command;
  static const platform::access::BuiltinCommands builtins({"localhost.dravent.pellux", "2.50.0"});
  const Flags flags = read_flags(data[0]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  g_autoptr(GVariant) parameters = message_parameters(flags, rest);
  auto decoded = platform::gtk::decode_command_message(parameters);
  if (!decoded) {
    require(!decoded.error().message.empty());
    return 0;
  }

  const auto app = make_app();
  const char* views[] = {"titlebar", "pellux", "splash"};
  Answer answer;
  auto responder =
      std::make_shared<platform::Responder>([&answer](bool fulfilled, const platform::Json& value) {
        ++answer.count;
        answer.fulfilled = fulfilled;
        answer.value = value;
      });
  platform::gtk::DecodedCommand command = std::move(decoded).value();
  const bool key_matches = command.key == run_key;
  const bool local = is_local_page_origin(command.origin);
  platform::access::IncomingRequest request{std::move(command.name),
                                            std::move(command.arguments),
                                            std::move(command.key),
                                            std::move(command.origin),
                                            app->get_view(views[flags.view]),
                                            app,
                                            responder};
  const platform::access::RoadSettings settings{run_key, context().config.local_page_host,
                                                context().authority.get(), &handler, &builtins};
  platform::access::run_command_road(std::move(request), settings);
  app->run_pending();

  // A request with the run's key is answered exactly once; any other never.
  require(answer.count == (key_matches ? 1 : 0));
  // Nothing but the local page origin reaches a command.
  if (!local) {
    require(app->world().calls.empty() && app->opened.empty());
    require(answer.count == 0 || !answer.fulfilled);
  }
  return 0;
}
