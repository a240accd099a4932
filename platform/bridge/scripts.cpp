/*
 * Returns the bridge and page API scripts as views of embedded string constants declared extern
 * here.
 */
#include "platform/bridge/scripts.h"

namespace platform::bridge {

namespace embedded {
extern const std::string_view bridge_js;
extern const std::string_view page_api_js;
}  // namespace embedded

std::string_view bridge_script() { return embedded::bridge_js; }
std::string_view page_api_script() { return embedded::page_api_js; }

}  // namespace platform::bridge
