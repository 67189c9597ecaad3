#include "rds/pty_table.h"

namespace kv::rds {

std::string_view pty_name(std::uint8_t, PtyTable) {
    return {};
}

PtyTable pty_table_for(std::optional<std::uint16_t>, std::optional<std::uint8_t>) {
    return PtyTable::Rds;
}

} // namespace kv::rds
