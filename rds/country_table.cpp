/*
 * Answers nullopt for every pair, whatever the ECC and PI.
 */
#include "rds/country_table.h"

namespace kv::rds {

std::optional<Country> country_for(std::uint8_t, std::uint16_t) {
    return std::nullopt;
}

} // namespace kv::rds
