// SPDX-License-Identifier: MIT
#include "plugin/radio_library.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kv::plugin {

using kv::automation::ErrorCode;
using kv::automation::make_error;
using kv::automation::SharedLibrary;

namespace {

// Finds the radio library's file, loads it when the first export is asked for, and calls its
// exports by name. Both forms of call, call_text and offers go through entry, which looks in the
// entries_ cache first, then loads the library if needed and looks the name up. The outcome, an
// address or null, stays in the cache until unload.
std::string beside_program() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    return (program.parent_path() / RadioLibrary::kRelativePath).string();
}

} // namespace

Result<std::string> find_radio_library() {
    std::string looked;
    // Notes each path it checks in looked, so that the final error can list them; a path that
    // cannot be examined counts as not there instead of throwing.
    auto holds_library = [&](const std::string& path) {
        looked += (looked.empty() ? "" : ", ") + path;
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    };
    if (const std::string path = beside_program(); !path.empty() && holds_library(path))
        return path;

    const char* variable = RadioLibrary::kFolderVariable;
    const char* folder = std::getenv(variable);
    std::string named;
    if (!folder || !*folder) {
        named = std::string(variable) + " is not set";
    } else if (folder[0] != '/') {
        // A relative folder would be looked for from the current folder.
        named = std::string(variable) + "=\"" + folder + "\" is not an absolute path";
    } else {
        const std::string path = (std::filesystem::path(folder) / RadioLibrary::kFileName).string();
        if (holds_library(path)) return path;
    }
    return make_error(ErrorCode::Library, "the radio library is not found (looked for " +
                                              (looked.empty() ? "nothing" : looked) +
                                              (named.empty() ? "" : "; " + named) + ")");
}

Result<void*> RadioLibrary::entry(const char* name) {
    // Reads library_, so it may run only once the library is loaded; a cached entry implies that,
    // since unload clears both together.
    auto lacks = [&] {
        return make_error(ErrorCode::Library,
                          "the radio library " + library_->path() + " has no export " + name);
    };
    if (auto it = entries_.find(name); it != entries_.end()) {
        if (!it->second) return lacks();
        return it->second;
    }
    if (!library_) {
        auto path = find_radio_library();
        if (!path) return path.error();
        auto library = SharedLibrary::open(*path);
        if (!library) return library.error();
        library_.emplace(std::move(*library));
    }
    void* address = library_->symbol(name);
    entries_.emplace(name, address);
    if (!address) return lacks();
    return address;
}

bool RadioLibrary::offers(const char* name) {
    return static_cast<bool>(entry(name));
}

Result<std::int32_t> RadioLibrary::call(const char* name) {
    auto address = entry(name);
    if (!address) return address.error();
    // Nothing checks the signature: the name must be an export that takes no argument and returns
    // 32 bits, or the call is undefined.
    return reinterpret_cast<std::int32_t (*)()>(*address)();
}

Result<std::int32_t> RadioLibrary::call(const char* name, std::int32_t argument) {
    auto address = entry(name);
    if (!address) return address.error();
    return reinterpret_cast<std::int32_t (*)(std::int32_t)>(*address)(argument);
}

Result<const char*> RadioLibrary::call_text(const char* name) {
    auto address = entry(name);
    if (!address) return address.error();
    return reinterpret_cast<const char* (*)()>(*address)();
}

RadioLibrary::~RadioLibrary() {
    // RadioApi is thread-local, so this runs when its thread ends, which can be well before the
    // process does.
    if (library_) library_->keep_loaded();
}

void RadioLibrary::unload() {
    // The cached addresses point into the library, so they must not outlive it.
    entries_.clear();
    library_.reset();
}

} // namespace kv::plugin
