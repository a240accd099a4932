/*
 * Maps the two known failure codes to fixed message texts; any other code, success included, has
 * none.
 */
#include "platform/gtk/native_status.h"

namespace platform::gtk {

std::optional<std::string> describe_native_status(std::int32_t code) {
  switch (code) {
    case status_invalid_argument:
      return "The parameter is incorrect.";
    case status_not_implemented:
      return "Not implemented";
    default:
      return std::nullopt;
  }
}

}  // namespace platform::gtk
