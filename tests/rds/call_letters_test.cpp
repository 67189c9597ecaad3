// SPDX-License-Identifier: MIT
// Call letters from the PI by the RBDS rule, the letters worked out by hand from the rule: K from
// 0x1000, W from 0x54A8, then three letters in base 26.

#include "rds/call_letters.h"

#include <gtest/gtest.h>

namespace kv::rds {
namespace {

TEST(CallLetters, FromThePiByTheRbdsRule) {
    struct Row {
        std::uint16_t pi;
        std::optional<CallLetters> call;
    };
    for (const Row& r : {
             // 0x5CBC - 0x54A8 = 2068 = 3·676 + 1·26 + 14: D, B, O.
             Row{0x5CBC, CallLetters{"WDBO", false}},
             // 0x4569 - 0x1000 = 13673 = 20·676 + 5·26 + 23.
             Row{0x4569, CallLetters{"KUFX", false}},
             // The first and last of each letter.
             Row{0x54A7, CallLetters{"KZZZ", false}},
             Row{0x54A8, CallLetters{"WAAA", false}},
             Row{0x994F, CallLetters{"WZZZ", false}},
             // 0x1xxx: K letters, but the PI may be one of another kind.
             Row{0x16C6, CallLetters{"KCOS", true}},
             Row{0x1000, CallLetters{"KAAA", true}},
             // A zero digit is sent in another form: AFA1 is 1000, AF12 1200, A1BC 10BC.
             Row{0xAFA1, CallLetters{"KAAA", false}},
             Row{0xAF12, CallLetters{"KATS", false}},
             Row{0xA1BC, CallLetters{"KAHG", false}},
             // Three letters by the table; a PI of that range the table does not name.
             Row{0x9950, CallLetters{"KEX", false}},
             Row{0x99B9, CallLetters{"WRC", false}},
             Row{0x9961, std::nullopt},
             // Nationally linked networks, the second digit left out.
             Row{0xB203, CallLetters{"CBC English - Radio Two", false}},
             Row{0xB001, CallLetters{"NPR-1", false}},
             Row{0xB0FF, std::nullopt},
             // Canadian call letters are not worked out (nor by redsea); PIs no rule covers.
             Row{0xCE5C, std::nullopt},
             Row{0x0123, std::nullopt},
             Row{0xFFFF, std::nullopt},
         }) {
        EXPECT_EQ(call_letters(r.pi), r.call) << std::hex << r.pi;
    }
}

} // namespace
} // namespace kv::rds
