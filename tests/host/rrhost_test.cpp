// SPDX-License-Identifier: MIT
// rrhost as a program: registering the plug-in in a private class registry, describing it, and
// creating it from a fresh process to run scripts.

#include "base/version.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs rrhost as a separate process for each step and compares its exit status and output with the
// expected text. Each test has its own temporary folder holding the class registry, and every run
// is pointed at that registry by default, so what one run registers the next can find; registering
// must therefore come before describing or creating the plug-in. Runs also reuse the same input
// and output files, whose contents are copied into the result before the next run overwrites them.
// The tests expect 0 for success, 1 when the requested work fails and 2 for a bad command line.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How rrhost is started: which file, in which folder, with which further environment.
struct Launch {
    std::string program = RRHOST_PATH;
    std::string folder; // the test's own when empty
    std::vector<std::pair<std::string, std::string>> environment;
};

class RRHost : public ::testing::Test {
  protected:
    // Runs rrhost with `args` and `input` on standard input, with the private registry.
    Outcome rrhost(std::vector<std::string> args, const std::string& input = "",
                   const Launch& launch = {}) {
        // Files rather than pipes: the child can print any amount while the parent only waits,
        // with no full pipe to block it.
        const std::string in = dir.file("stdin"), out = dir.file("stdout"),
                          err = dir.file("stderr");
        // The temporary stream is closed at the end of this statement, so the input is on disk
        // before the child opens it.
        std::ofstream(in) << input;
        std::vector<std::string> argv{launch.program};
        argv.insert(argv.end(), args.begin(), args.end());
        // Points into the strings of `argv`, which must not change from here on; execv needs the
        // closing null.
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("KELVO_AUTOMATION_REGISTRY", registry.c_str(), 1);
            // No tuner: an empty private bus, and no sound.
            ::setenv("KELVO_TUNER_BUS", dir.file("bus").c_str(), 1);
            ::setenv("KELVO_RADIO_AUDIO", "silent", 1);
            // Set after the fixed variables and with overwriting on, so a launch can replace those
            // as well as add its own.
            for (const auto& [name, value] : launch.environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            // The child leaves with a status that tells where it stopped: 125 for the folder, 126
            // for the three files, 127 if the program could not be started. _exit skips the exit
            // handlers and stream buffers inherited from the test process.
            if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) ::_exit(125);
            const int fd_in = ::open(in.c_str(), O_RDONLY);
            // Truncating removes the previous run's text, which a shorter output would otherwise
            // leave at the end.
            const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd_in < 0 || fd_out < 0 || fd_err < 0) ::_exit(126);
            ::dup2(fd_in, 0);
            ::dup2(fd_out, 1);
            ::dup2(fd_err, 2);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        Outcome o;
        int wstatus = 0;
        // The status stays -1 if the fork or the wait fails or a signal ends the program. No test
        // expects -1, so a crash cannot pass as a refusal. The output is read only after this
        // wait, when it is complete.
        if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
            o.status = WEXITSTATUS(wstatus);
        o.out = read_file(out);
        o.err = read_file(err);
        return o;
    }

    void register_plugin() {
        const Outcome o = rrhost({"--register", KELVORR_PATH});
        ASSERT_EQ(o.status, 0) << o.err;
    }

    kv::test::TempDir dir;
    // Built from `dir`, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string registry = dir.file("registry");
};

TEST_F(RRHost, RegistersDescribesCreatesAndUnregistersThePlugIn) {
    // Nothing is registered yet and the script file does not exist. This counts as failed work,
    // status 1, not as a bad command line.
    Outcome o = rrhost({"--script", dir.file("none")});
    EXPECT_EQ(o.status, 1);

    o = rrhost({"--register", KELVORR_PATH});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string("registered ") + KELVORR_PATH + "\n");
    const std::string reg = read_file(registry);
    EXPECT_TRUE(contains(reg, "progid Kelvo.RRRadio {CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1}"));
    EXPECT_TRUE(contains(reg, std::string("typelib {76CB9242-B9B1-4471-945C-F6512AB159AD} 1.0 "
                                          "1033 Kelvo ") +
                                  KELVORR_PATH));

    o = rrhost({"--describe", "Kelvo.RRRadio"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, "interface _RRRadio {A037B475-5D3B-4FD1-B6DF-AA9DF1CAC47E} dual"));
    EXPECT_TRUE(contains(o.out, "[0x6003000F method] String ReturnLabel(ByRef LBL As String, "
                                "ByRef FMT As String)"));
    EXPECT_TRUE(contains(o.out, "enum SModes {81850AD4-419E-42F2-B1C0-B921B63AB803}"));
    EXPECT_TRUE(contains(o.out, "coclass RRRadio {CD9C7B7E-C70A-4969-BB7D-3FD99B660FB1} progid "
                                "\"Kelvo.RRRadio\" threading Apartment"));

    // Without a tuner the calls still answer: Freq stays 0 after Tune 10150, and Check shows an
    // error screen before its own False. None of this makes rrhost fail. The GetName after :quit
    // must print nothing, which the exact comparison of the output proves.
    o = rrhost({}, "GetName\nTunerType\nIsActive\nTune 10150\nFreq\nPresetRecall 2\n"
                   "ProcessCommand \"scan\"\nCheck\n:quit\nGetName\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "GetName() = \"Roadelle Radio v.1.0\"\n"
                     "TunerType() = 2\n"
                     "IsActive() = False\n"
                     "Tune(10150) = Empty\n"
                     "Freq() = 0\n"
                     "PresetRecall(2) = Empty\n"
                     "ProcessCommand(\"scan\") = 0\n"
                     "error screen: \"Radio\", \"Device Error\", \"Device failed to respond, is "
                     "it connected?\", -1\n"
                     "Check() = False\n");
    EXPECT_EQ(o.err, "");

    o = rrhost({"--unregister", KELVORR_PATH});
    ASSERT_EQ(o.status, 0) << o.err;
    // The same call that worked before must now fail, as the name has gone from the registry.
    o = rrhost({}, "GetName\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, "\"Kelvo.RRRadio\": no class is registered under this name"))
        << o.err;
}

TEST_F(RRHost, PassesFoldersAndVariablesAndKeepsTheLog) {
    register_plugin();
    const std::string vars = dir.file("vars");
    // The comment and the blank line must be accepted. RadioDebug is given here as 0 and again on
    // the command line as -1.
    std::ofstream(vars) << "# host variables\nRadioDebug=0\n\nscansecs=2.5\n";
    const std::string script = dir.file("script");
    std::ofstream(script) << "ConfigPath\nCachePath\nStartRadio\n";
    const std::string log = dir.file("host.log");

    const Outcome o =
        rrhost({"--vars", vars, "--var", "RadioDebug=-1", "--config", "/car/config", "--cache",
                "/car/cache/", "--log", log, "--verbose", "--script", script});
    EXPECT_EQ(o.status, 0) << o.err;
    // Both folders come back with one closing slash: it is added to "/car/config" and not doubled
    // on "/car/cache/".
    EXPECT_EQ(o.out, "ConfigPath() = \"/car/config/\"\n"
                     "CachePath() = \"/car/cache/\"\n"
                     "StartRadio() = Empty\n");
    // The same two lines are expected in the log file and on standard error, while standard output
    // holds only results. StartRadio returns Empty with status 0 although no device opened; the
    // failure shows only in these lines.
    const std::string lines =
        "Kelvo---> StartRadio\nKelvo---> API Open failed, device not present?\n";
    EXPECT_EQ(read_file(log), lines);
    EXPECT_EQ(o.err, lines);
}

TEST_F(RRHost, BadCommandLinesAreRefusedWithTheirReason) {
    const std::string vars = dir.file("vars");
    // The second line is the faulty one, which is why the expected reason names the file followed
    // by ":2:".
    std::ofstream(vars) << "ok=1\nnot an assignment\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {{"--frobnicate"}, 2, "unknown argument \"--frobnicate\""},
        {{"--register"}, 2, "--register needs an argument"},
        {{"--var", "novalue"}, 2, "--var takes NAME=VALUE"},
        {{"--vars", vars}, 2, vars + ":2: expected NAME=VALUE"},
        {{"--register", "a.so", "--describe", "X.Y"}, 2, "give only one of"},
        {{"--register", AUTOMATION_LIBRARY_PATH}, 1, "does not export DllRegisterServer"},
        {{"--describe", "No.Such"}, 1, "\"No.Such\": no class is registered"},
        {{"--log", dir.file("missing/dir/log")}, 1, "cannot open the log file"},
    };
    for (const auto& c : cases) {
        const Outcome o = rrhost(c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_TRUE(contains(o.err, c.reason)) << c.args[0] << ": " << o.err;
    }
    // On request, the usage and the version go to standard output, and nothing is wrong.
    const Outcome help = rrhost({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks only at the start of the text, so this checks that the output
    // begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: rrhost", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome version = rrhost({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "rrhost " + std::string(kv::kVersion) + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(RRHost, TheRadioLibraryIsTakenFromBesideTheProgramOrTheNamedFolderOnly) {
    namespace fs = std::filesystem;
    // Done with the original rrhost; the copy started below finds the plug-in through the shared
    // registry.
    register_plugin();
    // rrhost in a folder without the radio library beside it, started in a folder that holds a
    // library under the relative path.
    Launch launch;
    launch.program = dir.file("bin/rrhost");
    fs::create_directories(dir.file("bin"));
    fs::copy_file(RRHOST_PATH, launch.program);
    launch.folder = dir.file("work");
    const fs::path planted = fs::path(launch.folder) / "RadioModules/Kelvo/libkelvoradio.so";
    // copy_file does not create missing folders.
    fs::create_directories(planted.parent_path());
    fs::copy_file(PLANTED_RADIO_LIBRARY, planted);
    const std::string marker = dir.file("loaded");

    struct Case {
        const char* what;
        const char* folder; // KELVO_RADIO_LIBRARY_DIR, null for unset
        bool loaded;
    };
    // Kept in a variable because the table below holds a pointer into it.
    const std::string named = planted.parent_path().string();
    // The relative folder does exist as seen from the working folder and holds the library, so the
    // second case shows that it is refused for being relative, not for being absent.
    const Case cases[] = {
        {"nothing named", nullptr, false},
        {"a relative folder named", "RadioModules/Kelvo", false},
        {"the folder named", named.c_str(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker left by an earlier case would look like a load in this one; removing a file
        // that is not there is no error.
        fs::remove(marker);
        // A fresh copy for each case, so that no variable carries over to the next.
        Launch l = launch;
        l.environment = {{"PLANTED_LIBRARY_MARKER", marker}};
        if (c.folder) l.environment.emplace_back("KELVO_RADIO_LIBRARY_DIR", c.folder);
        const Outcome o =
            rrhost({"--var", "RadioDebug=-1", "--verbose", "--cache", dir.file("work")},
                   "StartRadio\nCheck\n", l);
        EXPECT_EQ(o.status, 0) << o.err;
        // The marker shows whether the library was loaded at all, even if nothing in it was
        // called; the answer of Check below shows whether the radio then opened.
        EXPECT_EQ(fs::exists(marker), c.loaded);
        EXPECT_TRUE(contains(o.out, c.loaded ? "Check() = True" : "Check() = False")) << o.out;
        if (!c.loaded) {
            EXPECT_TRUE(contains(o.err, "API Open failed, device not present?")) << o.err;
        }
    }
}

} // namespace
