// SPDX-License-Identifier: MIT
#pragma once
// The exports of libkelvoradio.so, looked up in the built library by name as the plug-in does.

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace kv::test {

struct RadioApi {
    void* handle = nullptr;
    std::int32_t (*init)() = nullptr;
    std::int32_t (*deinit)() = nullptr;
    std::int32_t (*set_mute)(std::int32_t) = nullptr;
    std::int32_t (*tune)(std::int32_t) = nullptr;
    std::int32_t (*seek)(std::int32_t) = nullptr;
    std::int32_t (*station)() = nullptr;
    std::int32_t (*seeking)() = nullptr;
    std::int32_t (*snr)() = nullptr;
    std::int32_t (*stereo)() = nullptr;
    const char* (*ps)() = nullptr;
    const char* (*rt)() = nullptr;
    std::int32_t (*pty)() = nullptr;
    const char* (*pty_name)() = nullptr;
    const char* (*pi)() = nullptr;
    const char* (*clock)() = nullptr;
    std::int32_t (*ta)() = nullptr;
    std::int32_t (*tp)() = nullptr;
    std::int32_t (*ms)() = nullptr;
    const char* (*item_title)() = nullptr;
    const char* (*item_artist)() = nullptr;

    // Loads the library at `path`; every export must be there.
    void load(const char* path) {
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(handle) << ::dlerror();
        find(init, "kv_radio_init");
        find(deinit, "kv_radio_deinit");
        find(set_mute, "kv_SetMute");
        find(tune, "kv_FMTune");
        find(seek, "kv_async_SeekStation");
        find(station, "kv_GetCurrStation");
        find(seeking, "kv_IsSeeking");
        find(snr, "kv_GetSNR");
        find(stereo, "kv_IsStereo");
        find(ps, "kv_GetRDS_ps");
        find(rt, "kv_GetRDSText");
        find(pty, "kv_GetRDS_PTY");
        find(pty_name, "kv_GetRDS_PTYName");
        find(pi, "kv_GetRDS_PI");
        find(clock, "kv_GetRDS_Clock");
        find(ta, "kv_GetRDS_TA");
        find(tp, "kv_GetRDS_TP");
        find(ms, "kv_GetRDS_MS");
        find(item_title, "kv_GetRDS_ItemTitle");
        find(item_artist, "kv_GetRDS_ItemArtist");
    }
    // Closes the radio. The library stays loaded, as the plug-in keeps it: unloading it would
    // unload the libraries it stands on too, with what they hold for the process.
    void unload() {
        if (deinit) deinit();
        *this = RadioApi();
    }

  private:
    template <class F> void find(F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(handle, name));
        EXPECT_TRUE(f) << name;
    }
};

} // namespace kv::test
