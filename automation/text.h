// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers shared by the runtime and its users. Names of members, ProgIDs and keys are
// ASCII; case is folded for ASCII letters only.

#include <string>
#include <string_view>

namespace kv::automation {

bool equal_ignoring_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);

} // namespace kv::automation
