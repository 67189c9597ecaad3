// SPDX-License-Identifier: MIT
#pragma once
// The whole chain in separate processes: rrhost → the plug-in → the radio library beside rrhost
// → the driver → kelvo-tuner-sim on a private virtual bus, with a private class registry in which
// the plug-in is registered.

#include "tests/host/child_process.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace kv::test {

class HostChain : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"bus", "cache", "config"})
            std::filesystem::create_directories(work.path() / folder);
        ChildProcess reg({RRHOST_PATH, "--register", KELVORR_PATH}, environment(),
                         work.file("register.err"));
        reg.read_all();
        ASSERT_EQ(reg.wait(), 0) << read(work.file("register.err"));
    }

    // The emulated tuner, its time running `time_scale` times as fast as real time.
    void start_tuner(std::vector<std::string> extra = {}, const std::string& time_scale = "10") {
        std::vector<std::string> argv{
            KELVO_TUNER_SIM_PATH, "--bus",    work.file("bus"), "--flash", work.file("flash"),
            "--time-scale",       time_scale, "--label",        "chain"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        tuner = std::make_unique<ChildProcess>(argv, environment(), work.file("tuner.err"));
        ASSERT_TRUE(tuner->read_until("control on")) << read(work.file("tuner.err"));
    }

    // rrhost with the plug-in's folders in the test's folder, and `args`.
    std::unique_ptr<ChildProcess> start_host(std::vector<std::string> args = {}) {
        std::vector<std::string> argv{RRHOST_PATH,          "--cache",           work.file("cache"),
                                      "--config",           work.file("config"), "--log",
                                      work.file("host.log")};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(argv, environment(), work.file("host.err"));
    }

    // Runs `script` through rrhost to its end; what rrhost printed.
    std::string run_script(const std::string& script, std::vector<std::string> args = {}) {
        auto host = start_host(std::move(args));
        host->write(script);
        host->close_input();
        host->read_all();
        EXPECT_EQ(host->wait(), 0) << read(work.file("host.err"));
        return host->output();
    }

    // The emulated tuner's answer to a control command.
    std::string tuner_control(const std::string& command) {
        ChildProcess send({KELVO_TUNER_SIM_PATH, "--bus", work.file("bus"), "--label", "chain",
                           "--send", command},
                          environment(), work.file("send.err"));
        send.read_all();
        send.wait();
        return send.output();
    }

    virtual ChildProcess::Environment environment() const {
        return {{"KELVO_AUTOMATION_REGISTRY", work.file("registry")},
                {"KELVO_TUNER_BUS", work.file("bus")},
                {"KELVO_RADIO_AUDIO", "silent"},
                {"KELVO_CODE_PAGE", "1252"},
                {"LC_ALL", "C"}};
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir work;
    std::unique_ptr<ChildProcess> tuner;
};

} // namespace kv::test
