#pragma once
// Builds the application context record from the program's compiled-in
// constants: configuration, asset table, default window icon, package
// information, access authority and the global page script.

#include <string_view>

#include "platform/assets/asset_table.h"
#include "platform/core/context.h"
#include "platform/core/result.h"

namespace config {

// Runs once per run, on the context worker thread. Its only failure is a
// version text that does not parse; it reports that on the error stream.
platform::Result<platform::Context> build_context(platform::assets::EmbeddedAssets assets);

// The same with another version text, so that the failure can be tested.
platform::Result<platform::Context> build_context(platform::assets::EmbeddedAssets assets,
                                                  std::string_view version_text);

}  // namespace config
