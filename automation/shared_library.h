// SPDX-License-Identifier: MIT
#pragma once
// One owner for one dlopen handle.

#include "automation/result.h"

#include <string>

namespace kv::automation {

class SharedLibrary {
  public:
    // Loads `path` with every symbol resolved now and kept local to the library.
    static Result<SharedLibrary> open(const std::string& path);

    SharedLibrary(SharedLibrary&& o) noexcept;
    SharedLibrary& operator=(SharedLibrary&& o) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // The address of the exported `name`, or null.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }
    // Gives the handle up without closing it: the library stays loaded for the rest of the
    // process (for code that may still run, such as objects nobody released).
    void keep_loaded();

  private:
    SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_ = nullptr;
    std::string path_;
};

} // namespace kv::automation
