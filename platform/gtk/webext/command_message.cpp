/*
 * Turns the parameters of a command message into a DecodedCommand. It checks their type, reads the
 * five fields, and checks and decodes the argument bytes as raw bytes or JSON. It also builds the
 * matching reply.
 */
#include "platform/gtk/webext/command_message.h"

#include <cstdint>
#include <vector>

#include "platform/gtk/webext/messages.h"

namespace platform::gtk {

namespace {

Result<CommandArguments> decode_arguments(GVariant* bytes_variant, bool raw) {
  gsize length = 0;
  // Element size 1 reads the bytes as one flat array and sets their length.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes_variant, &length, 1));
  if (length > max_command_argument_bytes) {
    return make_error(oversized_arguments_text(length));
  }
  if (raw) return CommandArguments{RawBytes{std::vector<std::uint8_t>(data, data + length)}};
  // With exceptions disabled, malformed JSON comes back discarded instead of throwing.
  Json json = Json::parse(data, data + length, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return make_error("the command arguments are not valid JSON");
  return CommandArguments{std::move(json)};
}

}  // namespace

Result<DecodedCommand> decode_command_message(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::command_type))) {
    return make_error(std::string("a command message must have the parameters ") + messages::command_type);
  }
  const char* name = nullptr;
  const char* key = nullptr;
  const char* origin = nullptr;
  gboolean raw = FALSE;
  GVariant* bytes_variant = nullptr;
  // The &s strings borrow from `parameters`, which outlives this call. The @ay value is a new
  // reference, released right after decoding.
  g_variant_get(parameters, "(&s@ayb&s&s)", &name, &bytes_variant, &raw, &key, &origin);
  Result<CommandArguments> arguments = decode_arguments(bytes_variant, raw != FALSE);
  g_variant_unref(bytes_variant);
  if (!arguments) return arguments.error();
  return DecodedCommand{name, std::move(arguments).value(), key, origin};
}

GVariant* encode_reply(bool fulfilled, const Json& value) {
  // Compact output with no indentation; invalid UTF-8 in strings is replaced instead of throwing.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return g_variant_new("(bs)", fulfilled, text.c_str());
}

}  // namespace platform::gtk
