// SPDX-License-Identifier: MIT
// The web front end's pure parts: skins, the command words a page may send, the token and the
// Host/Origin checks.

#include "host/http/access.h"
#include "host/http/commands.h"
#include "host/http/skin.h"

#include <gtest/gtest.h>

namespace kv::host::http {
namespace {

// Calls the page code directly with fixed input and checks what comes back; the tests share no
// state and can run in any order. Refusals take different forms: a refused skin tests false and
// carries a message, check_command returns a value only when it refuses, and the token and host
// checks return plain true or false. The table-driven tests print the input on failure, so the
// faulty row can be found.
TEST(PageSkin, TheShippedSkinReadsAndRoundTrips) {
    auto skin = load_skin(KV_DEFAULT_SKIN);
    ASSERT_TRUE(skin) << skin.error().message;
    EXPECT_EQ(skin->landscape.columns, 12);
    const auto labels = skin->names_of(ElementKind::Label);
    for (const char* name : {"frequency", "fmam", "mhzkhz", "rdsname", "rdstext", "rsignal",
                             "rdsptystring", "rdsclock", "tagtitle", "tagartist"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), name), labels.end()) << name;
    // Buttons lit by an indicator are asked for too, once each.
    const auto indicators = skin->names_of(ElementKind::Indicator);
    // The count must be exactly 1: a plain find, as used for the other names, would also pass if
    // "scan" were listed twice.
    EXPECT_EQ(std::count(indicators.begin(), indicators.end(), "scan"), 1);
    EXPECT_NE(std::find(indicators.begin(), indicators.end(), "searchpresets"), indicators.end());
    // The second text is compared with the first one written out, not with the shipped file, so
    // spacing in that file does not matter.
    auto again = parse_skin(skin->to_json());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->to_json(), skin->to_json());
}

// Each expected message is looked for as a part of the whole, so more text may surround it.
// Messages count elements from 1: the faulty list that comes second in its skin is "element 2".
TEST(PageSkin, AFaultySkinIsRefusedNamingWhere) {
    // Ends in a comma and a space so that a case can put "{" before it and its elements after it.
    const std::string grid = R"("landscape": {"columns": 4, "rows": 2}, )";
    const struct {
        std::string text, message;
    } cases[] = {
        {"{", "the skin: is not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"elements": [{"kind": "mute", "place": [1, 1]}]})", "\"landscape\" is missing"},
        {"{" + grid + R"("elements": []})", "at least one element"},
        {"{" + grid + R"("elements": [{"kind": "knob", "place": [1, 1]}]})",
         "element 1: unknown kind \"knob\""},
        {"{" + grid + R"("elements": [{"kind": "label", "place": [1, 1]}]})",
         "element 1 (label): \"name\" is missing"},
        {"{" + grid +
             R"("elements": [{"kind": "label", "name": "tagtitle", "hide_if_same_as": "rdstext", "place": [1, 1]}]})",
         "element 1 (label): \"hide_if_same_as\" names \"rdstext\", which is no label of the skin"},
        {"{" + grid + R"("elements": [{"kind": "button", "command": "fly", "place": [1, 1]}]})",
         "element 1 (button): unknown command \"fly\""},
        {"{" + grid +
             R"("elements": [{"kind": "mute", "place": [1, 1]}, {"kind": "list", "place": [2, 4, 1, 2]}]})",
         "element 2 (list): the place [2, 4, 1, 2] does not fit the grid of 2 rows and 4 columns"},
        {"{" + grid + R"("elements": [{"kind": "preset", "preset": 0, "place": [1, 1]}]})",
         "\"preset\" must be a whole number from 1 to 32767"},
        {"{" + grid + R"("elements": [{"kind": "mute", "place": [1, "1"]}]})",
         "a place holds whole numbers"},
        {"{" + grid + R"("elements": [{"kind": "mute", "style": "x;y", "place": [1, 1]}]})",
         "\"style\" holds class names"},
        {R"({"landscape": {"columns": 4, "rows": 2}, "portrait": {"columns": 2, "rows": 4},
             "elements": [{"kind": "mute", "place": [1, 1]}]})",
         "\"portrait\" is missing"},
    };
    for (const auto& c : cases) {
        auto skin = parse_skin(c.text);
        // Stops the test here, before error() is read from a skin that parsed.
        ASSERT_FALSE(skin) << c.text;
        EXPECT_NE(skin.error().message.find(c.message), std::string::npos)
            << c.text << "\n  gave: " << skin.error().message;
    }
}

// Upper and lower case are alike, but nothing is trimmed: a leading space or a trailing newline
// refuses the command. Whether text may follow the semicolon depends on the word: "radiomute;on"
// passes, "loadpresets;x" does not.
TEST(PageCommands, OnlyThePlugInsWordsPass) {
    const struct {
        const char* command;
        bool passes;
    } cases[] = {
        {"seekup", true},      {"SEEKUP", true},         {"radiomute;on", true},
        {"rtune;101.1", true}, {"enter", true},          {"cancel", true},
        {"", false},           {" seekup", false},       {"seekup\n", false},
        {"reboot", false},     {"loadpresets;x", false}, {"LoadList;/etc/passwd", false},
    };
    // The returned value is the refusal, hence the negation before comparing with `passes`.
    for (const auto& c : cases)
        EXPECT_EQ(!check_command(c.command).has_value(), c.passes) << c.command;
    EXPECT_TRUE(check_command(std::string(201, 'a')).has_value());
    EXPECT_TRUE(is_keyboard_request(command_word("AddPreset")));
    EXPECT_FALSE(is_keyboard_request(command_word("enter")));
}

// The wrong tokens cover a shorter and a longer one, a change in the first or last character, and
// a change of case alone.
TEST(PageAccess, TokensCompareWhole) {
    EXPECT_TRUE(same_token("abc123", "abc123"));
    for (const char* given : {"", "abc12", "abc1234", "abc124", "ABC123", "xbc123"})
        EXPECT_FALSE(same_token(given, "abc123")) << given;
    EXPECT_FALSE(same_token("", "")); // no token configured lets nobody in
    EXPECT_EQ(random_token().size(), 32u);
    // Guards against a constant, which would satisfy the length check above.
    EXPECT_NE(random_token(), random_token());
    EXPECT_EQ(bearer_token("Bearer abc"), "abc");
    // The scheme word may be in either case; the token comes back without it.
    EXPECT_EQ(bearer_token("bearer abc"), "abc");
    EXPECT_FALSE(bearer_token("Basic abc"));
    // A scheme with nothing after it gives no token at all, not an empty one.
    EXPECT_FALSE(bearer_token("Bearer "));
}

TEST(PageAccess, OnlyThisServersHostAndOrigin) {
    const HostCheck loopback("127.0.0.1", 8765), any("0.0.0.0", 8765);
    const struct {
        const char* host;
        bool loopback_allows, any_allows;
    } hosts[] = {
        {"127.0.0.1:8765", true, true},     {"localhost:8765", true, true},
        {"LOCALHOST:8765", true, true},     {"[::1]:8765", true, true},
        {"192.168.1.20:8765", false, true}, {"radio.example.com:8765", false, false},
        {"127.0.0.1:8766", false, false},   {"127.0.0.1", false, false},
        {"127.0.0.1:", false, false},       {"", false, false},
        {"127.0.0.1:8765x", false, false},
    };
    // The port must be present and match in full: 8766, an empty port, none at all and "8765x" are
    // all refused.
    for (const auto& h : hosts) {
        EXPECT_EQ(loopback.host_allowed(h.host), h.loopback_allows) << h.host;
        EXPECT_EQ(any.host_allowed(h.host), h.any_allows) << h.host;
    }
    EXPECT_TRUE(loopback.origin_allowed("http://127.0.0.1:8765"));
    for (const char* origin : {"null", "https://127.0.0.1:8765", "http://evil.example:8765",
                               "http://127.0.0.1:8765/x", "http://127.0.0.1"})
        EXPECT_FALSE(loopback.origin_allowed(origin)) << origin;
}

} // namespace
} // namespace kv::host::http
