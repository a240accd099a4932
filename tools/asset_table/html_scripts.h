#pragma once
// Finds the inline scripts of an HTML page with a small tokenizer: comments,
// doctypes, quoted attribute values (which may hold ">") and raw-text
// elements are stepped over, tag names compare case-insensitively, and a
// script's text ends at the first "</script" followed by white space, "/"
// or ">".

#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace asset_table {

// The exact text of every script element with content, in document order.
// Unterminated comments, tags and raw-text elements are errors.
platform::Result<std::vector<std::string_view>> inline_scripts(std::string_view html);

}  // namespace asset_table
