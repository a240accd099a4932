// Decoding of command messages as the view receives them.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/gtk/webext/command_message.h"

namespace {

using platform::Json;
using platform::RawBytes;
using platform::gtk::decode_command_message;
using platform::gtk::encode_reply;

// Builds the tuple the decoder reads: name, argument bytes, raw flag, then two strings that come
// back as key and origin. The floating byte array is taken over by g_variant_new, and the outer
// tuple is sunk so the caller owns one reference.
GVariant* command(const char* name, const std::string& bytes, bool raw) {
  GVariant* arguments = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  return g_variant_ref_sink(
      g_variant_new("(s@aybss)", name, arguments, raw, "the-key", "http://a.localhost"));
}

TEST(CommandMessage, DecodesJsonAndRawArguments) {
  g_autoptr(GVariant) json = command("do_it", R"({"url":"x","n":[1,2]})", false);
  const auto decoded = decode_command_message(json);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().name, "do_it");
  EXPECT_EQ(decoded.value().key, "the-key");
  EXPECT_EQ(decoded.value().origin, "http://a.localhost");
  EXPECT_EQ(std::get<Json>(decoded.value().arguments), Json::parse(R"({"url":"x","n":[1,2]})"));

  // Raw arguments pass through as bytes, so a NUL and 0xFF that are not JSON survive intact. The
  // explicit length of 3 keeps the NUL.
  const std::string bytes("\x00\xff{", 3);
  g_autoptr(GVariant) raw = command("do_it", bytes, true);
  const auto decoded_raw = decode_command_message(raw);
  ASSERT_TRUE(decoded_raw.ok());
  const auto& raw_bytes = std::get<RawBytes>(decoded_raw.value().arguments).bytes;
  EXPECT_EQ(std::string(raw_bytes.begin(), raw_bytes.end()), bytes);
}

// Each case must fail with a non-empty message. Together they cover null, wrong tuple shapes,
// unparseable JSON, invalid UTF-8 inside JSON, empty text, and arguments over 16 MiB.
TEST(CommandMessage, RefusesMalformedMessages) {
  struct Case {
    const char* what;
    GVariant* parameters;
  } cases[] = {
      {"no parameters", nullptr},
      {"wrong shape", g_variant_ref_sink(g_variant_new("(ss)", "a", "b"))},
      {"a bare string", g_variant_ref_sink(g_variant_new_string("close_window"))},
      {"arguments not JSON", command("x", "{not json", false)},
      {"arguments not UTF-8 JSON", command("x", "\"\xff\"", false)},
      {"empty JSON text", command("x", "", false)},
      {"arguments over 16 MiB", command("x", "\"" + std::string(16u << 20, 'a') + "\"", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_command_message(c.parameters);
    EXPECT_FALSE(decoded.ok());
    if (!decoded.ok()) {
      EXPECT_FALSE(decoded.error().message.empty());
    }
    // Each non-null case owns one reference, which is released here after decoding.
    if (c.parameters != nullptr) g_variant_unref(c.parameters);
  }
}

// A 4 MiB string plus its quotes stays below the 16 MiB (16u << 20) limit that the refusal case
// goes over.
TEST(CommandMessage, AcceptsLargeArgumentsUnderTheCap) {
  g_autoptr(GVariant) big = command("x", "\"" + std::string(4u << 20, 'a') + "\"", false);
  const auto decoded = decode_command_message(big);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::get<Json>(decoded.value().arguments).get<std::string>().size(), 4u << 20);
}

// The reply is a boolean and a string. The invalid byte in the JSON string comes back as U+FFFD,
// so the reply text still parses.
TEST(CommandMessage, EncodesRepliesEvenWithInvalidText) {
  g_autoptr(GVariant) reply = g_variant_ref_sink(encode_reply(false, Json(std::string("bad \xff text"))));
  gboolean fulfilled = TRUE;
  const char* text = nullptr;
  // "&s" borrows the string from the variant, so text stays valid only while reply is alive.
  g_variant_get(reply, "(b&s)", &fulfilled, &text);
  EXPECT_FALSE(fulfilled);
  EXPECT_EQ(Json::parse(text).get<std::string>(), "bad \xef\xbf\xbd text");
}

}  // namespace
