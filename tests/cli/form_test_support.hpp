// What the tests of the forms share: the instant every check of theirs is
// made at, and snapshots written as JSON text.
#pragma once

#include <chrono>
#include <string_view>

#include "common/json.hpp"

namespace varnicle::test {

// 2025-03-10T07:00:00Z, 16:00 in Seoul.
inline constexpr std::chrono::sys_seconds CHECKED_AT{std::chrono::seconds(1741590000)};

inline JsonObject snapshot_of(std::string_view json) { return parse_json(json).as_object(); }

}  // namespace varnicle::test
