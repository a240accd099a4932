#pragma once
// The application builder: collects the application's handlers, then the
// backend builds the application from it and a context record and runs the
// event loop on the calling (main) thread.

#include <functional>
#include <string>

#include "platform/core/app.h"
#include "platform/core/command.h"
#include "platform/core/context.h"
#include "platform/core/result.h"

namespace platform {

// Called once on the main thread when the event loop is ready.
using SetupStep = std::function<Status(AppHandle)>;

class Builder {
 public:
  // A builder with the platform's defaults and a fresh per-run command key.
  static Builder create();

  Builder& invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
  }
  Builder& setup(SetupStep step) {
    setup_step_ = std::move(step);
    return *this;
  }

  const std::string& command_key() const { return command_key_; }
  const CommandHandler& command_handler() const { return command_handler_; }
  const SetupStep& setup_step() const { return setup_step_; }

 private:
  explicit Builder(std::string key) : command_key_(std::move(key)) {}
  std::string command_key_;
  CommandHandler command_handler_;
  SetupStep setup_step_;
};

// Builds the application and runs its event loop. On success it does not
// return: the process exits with status 0 once the last window has been
// destroyed, or with 101 after a failed setup step. It returns only the
// error that kept the application from being built.
Error build_and_run(Builder builder, Context context);

}  // namespace platform
