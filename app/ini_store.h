// SPDX-License-Identifier: MIT
#pragma once
// The ini store, SimpleIni's CSimpleIniA. Debian builds the library's instances with its ICU
// conversion, so every user of the header is compiled that way too (SI_CONVERT_ICU, set by the
// build for the whole program).

#include <SimpleIni.h>
