// SPDX-License-Identifier: MIT
// The station decoder's clock, country and language: 1A (extended country code, language) and
// 4A (clock time and date).
#include "proto/si47xx.h"
#include "rds/station_decoder.h"
#include "rds/station_decoder_parts.h"

#include <cstdio>

namespace kv::rds {
namespace {

using detail::usable;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01, so a leap day is the last day of its year. 1970-01-01 (z = 0)
    // becomes 719468: era 4, day 135080 of it, year 369, day 306, which comes back as 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days passed so far, so the last day of a leap year does not
    // count as the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0; each five months from there span 153 days.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 1A: ECC and language

void StationDecoder::decode_1a(const Group& group) {
    if (!usable(group, si47::BLOCK_C)) return;
    const std::uint16_t c = group.block[si47::BLOCK_C];
    switch ((c >> 12) & 0x07) {
    case 0:
        // A zero code is passed over, so it cannot wipe out a country already received.
        if ((c & 0xFF) != 0) {
            set(record_.ecc, static_cast<std::uint8_t>(c & 0xFF));
            update_pty_table();
        }
        break;
    case 3:
        set(record_.language, static_cast<std::uint16_t>(c & 0x0FFF));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// 4A: clock time

void StationDecoder::decode_4a(const Group& group, std::chrono::system_clock::time_point received) {
    // Block B needs no check here: decode() has dropped the group if it is unusable.
    if (!usable(group, si47::BLOCK_C) || !usable(group, si47::BLOCK_D)) return;
    const std::uint16_t b = group.block[si47::BLOCK_B];
    const std::uint16_t c = group.block[si47::BLOCK_C];
    const std::uint16_t d = group.block[si47::BLOCK_D];
    // The day number's 17 bits straddle blocks B and C; the lowest bit of C is the top bit of the
    // hour.
    const std::uint32_t mjd = static_cast<std::uint32_t>(b & 0x03) << 15 | (c >> 1);
    const unsigned hour = static_cast<unsigned>(c & 1) << 4 | (d >> 12);
    const unsigned minute = (d >> 6) & 0x3F;
    // The offset is a magnitude in half hours with a separate sign bit: 0x22 gives -60 minutes.
    const int half_hours = d & 0x1F;
    const int offset_minutes = ((d & 0x20) ? -30 : 30) * half_hours;
    // The standard's dates run from 1900-03-01 (MJD 15079) to 2100-02-28 (MJD 88127); a real
    // offset lies within 14 hours of UTC.
    if (mjd < 15079 || mjd > 88127 || hour > 23 || minute > 59 || half_hours > 28) return;

    // 40587 is the MJD of 1970-01-01.
    const std::int64_t utc = (static_cast<std::int64_t>(mjd) - 40587) * 86400 +
                             static_cast<std::int64_t>(hour) * 3600 + minute * 60;
    const std::int64_t local = utc + static_cast<std::int64_t>(offset_minutes) * 60;
    // Rounds down, also before 1970, so that secs stays within 0..86399: local -3600 gives day -1
    // and 23:00.
    const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t secs = local - days * 86400;
    int y = 0;
    unsigned mo = 0, da = 0;
    civil_from_days(days, y, mo, da);

    char text[64];
    // The sign is printed apart, so hours and minutes must both be positive: -210 gives "-03:30".
    const int abs_offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    if (offset_minutes == 0)
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00Z", y, mo, da,
                      static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60));
    else
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:00%c%02d:%02d", y, mo, da,
                      static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      offset_minutes < 0 ? '-' : '+', abs_offset / 60, abs_offset % 60);
    set(record_.clock, ClockTime{text, utc, offset_minutes, received});
}

} // namespace kv::rds
