#include "rds/station_decoder.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

TEST(StationDecoder, AFreshDecoderKnowsNothing) {
    StationDecoder d;
    EXPECT_EQ(d.record(), StationRecord{});
}

} // namespace
} // namespace kv::rds
