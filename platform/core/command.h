#pragma once
// A command request as the command road hands it to the application's
// command handler, after the key, locality and grant checks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/app.h"
#include "platform/core/result.h"
#include "platform/core/view.h"

namespace platform {

using Json = nlohmann::json;

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

// A JSON value (normally an object), or raw bytes when the page sent bytes.
using CommandArguments = std::variant<Json, RawBytes>;

// Delivers exactly one answer to the page: the first call wins, later calls
// are ignored. A responder that is dropped unanswered answers nothing.
class Responder {
 public:
  using Send = std::function<void(bool fulfilled, const Json& value)>;
  explicit Responder(Send send) : send_(std::move(send)) {}

  void resolve(const Json& value) { answer(true, value); }
  void reject(const Json& value) { answer(false, value); }
  bool answered() const { return answered_; }

 private:
  void answer(bool fulfilled, const Json& value) {
    if (answered_) return;
    answered_ = true;
    if (send_) send_(fulfilled, value);
  }
  Send send_;
  bool answered_ = false;
};

// What the access rule resolved for the request; handlers do not read it.
struct ResolvedAccess {
  bool local = false;
  bool granted_by_entry = false;
};

struct CommandRequest {
  std::string name;
  CommandArguments arguments;
  ViewHandle view;  // the sending view
  AppHandle app;    // the application the sending view belongs to
  std::shared_ptr<Responder> responder;
  ResolvedAccess access;

  // The member `key` of the argument object as a JSON string, or the
  // platform's invalid-arguments text naming the argument, the command and
  // the reason.
  Result<std::string> string_argument(std::string_view key) const;
};

// Returns whether the handler recognised the name; if it did, it has answered.
using CommandHandler = std::function<bool(CommandRequest&)>;

}  // namespace platform
