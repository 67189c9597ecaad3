// SPDX-License-Identifier: MIT
#include "automation/shared_library.h"

#include <dlfcn.h>
#include <utility>

namespace kv::automation {

Result<SharedLibrary> SharedLibrary::open(const std::string& path) {
    ::dlerror();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror was called once before dlopen to drop older text, so what it gives here belongs
        // to this failure.
        const char* why = ::dlerror();
        return make_error(ErrorCode::Library,
                          "cannot load " + path + ": " + (why ? why : "unknown reason"));
    }
    return SharedLibrary(h, path);
}

SharedLibrary::SharedLibrary(SharedLibrary&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), path_(std::move(o.path_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& o) noexcept {
    if (this != &o) {
        if (handle_) ::dlclose(handle_);
        handle_ = std::exchange(o.handle_, nullptr);
        path_ = std::move(o.path_);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

// With the handle null the destructor closes nothing, but symbol() also gives null from now on:
// fetch addresses first.
void SharedLibrary::keep_loaded() {
    handle_ = nullptr;
}

} // namespace kv::automation
