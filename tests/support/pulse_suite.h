// SPDX-License-Identifier: MIT
#pragma once
// A test suite that plays through the private PulseAudio server: the server starts once before the
// suite's first test and ends after its last. Base is the suite's own fixture, if it has one.

#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::test {

template <class Base = ::testing::Test> class WithSharedPulseServer : public Base {
  public:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        std::string error;
        if (!SharedPulseServer::start(&error)) FAIL() << error;
    }
    static void TearDownTestSuite() {
        SharedPulseServer::stop();
        Base::TearDownTestSuite();
    }
};

} // namespace kv::test
