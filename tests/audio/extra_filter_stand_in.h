// SPDX-License-Identifier: MIT
#pragma once
// Stand-ins for the optional "ac3filter": a test registers an element type of its own under that
// name. The factory is registered for the whole process, so each such case needs a process of its
// own (ctest runs every case separately).

#include <gst/gst.h>

#include <string>

namespace kv::test {

// Empty when "ac3filter" is free to be registered here; otherwise why the case cannot run.
inline std::string extra_filter_taken() {
    gst_init(nullptr, nullptr);
    GstElementFactory* f = gst_element_factory_find("ac3filter");
    if (!f) return {};
    gst_object_unref(f);
    return "an \"ac3filter\" is registered already; this case needs a process of its own";
}

// Registers elements of `type` as "ac3filter".
inline bool register_extra_filter(GType type) {
    return gst_element_register(nullptr, "ac3filter", GST_RANK_NONE, type) == TRUE;
}

} // namespace kv::test
