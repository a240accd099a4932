#pragma once
// The packaged front-end files (dist/), compiled in at build time.

#include "platform/assets/asset_table.h"

namespace config {

// The table value: references to constant data, cheap to call.
platform::assets::EmbeddedAssets embedded_assets();

}  // namespace config
