// SPDX-License-Identifier: MIT
#pragma once
// The binding to the radio library "RadioModules/Kelvo/libkelvoradio.so".
//
// The library is loaded at the first call into it, and each export is looked up at its first
// call. The relative path is looked for in the folder of the host program, and then, when the
// user names one in KELVO_RADIO_LIBRARY_DIR, as "libkelvoradio.so" in that folder; never in
// the current folder, which anyone who can write to it could fill with a library of their own.
// A library that cannot be found or loaded is tried again at the next call; an export it lacks
// fails each call that needs it. The exports a newer library adds are asked with `offers` first:
// an older library without them keeps working.
// Once loaded, the library stays loaded for the rest of the process, as libraries loaded this
// way do on the host's platform: what it set up (its radio, the libraries it stands on) is
// released at the process's end.
//
// The exports take at most one 32-bit argument and return a 32-bit value or the address of a
// NUL-terminated 8-bit text.

#include "automation/result.h"
#include "automation/shared_library.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kv::plugin {

using kv::automation::Result;

class RadioLibrary {
  public:
    static constexpr const char* kRelativePath = "RadioModules/Kelvo/libkelvoradio.so";
    static constexpr const char* kFileName = "libkelvoradio.so";
    // Names a further folder that holds kFileName; only an absolute path is taken.
    static constexpr const char* kFolderVariable = "KELVO_RADIO_LIBRARY_DIR";

    RadioLibrary() = default;
    RadioLibrary(const RadioLibrary&) = delete;
    RadioLibrary& operator=(const RadioLibrary&) = delete;
    ~RadioLibrary();

    Result<std::int32_t> call(const char* name);
    Result<std::int32_t> call(const char* name, std::int32_t argument);
    Result<const char*> call_text(const char* name);

    // True when the library is loaded (or loads now) and has the export; the answer is kept.
    bool offers(const char* name);

    bool loaded() const { return library_.has_value(); }
    // Unloads the library and forgets every export looked up (for tests that load another).
    void unload();

  private:
    Result<void*> entry(const char* name);

    std::optional<kv::automation::SharedLibrary> library_;
    std::map<std::string, void*, std::less<>> entries_; // null: the library lacks it
};

// The library's file: the first of the places above that holds one; an error naming every
// place looked at when none does.
Result<std::string> find_radio_library();

} // namespace kv::plugin
