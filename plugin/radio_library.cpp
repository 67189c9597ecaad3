#include "plugin/radio_library.h"

#include <filesystem>
#include <system_error>

namespace kv::plugin {

using kv::automation::ErrorCode;
using kv::automation::make_error;
using kv::automation::SharedLibrary;

std::string radio_library_beside_program() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) return {};
    return (program.parent_path() / RadioLibrary::kRelativePath).string();
}

Result<void*> RadioLibrary::entry(const char* name) {
    if (auto it = entries_.find(name); it != entries_.end()) return it->second;
    if (!library_) {
        std::string path = radio_library_beside_program();
        std::error_code ec;
        if (path.empty() || !std::filesystem::exists(path, ec)) path = kRelativePath;
        auto library = SharedLibrary::open(path);
        if (!library) return library.error();
        library_.emplace(std::move(*library));
    }
    void* address = library_->symbol(name);
    if (!address)
        return make_error(ErrorCode::Library,
                          "the radio library " + library_->path() + " has no export " + name);
    entries_.emplace(name, address);
    return address;
}

Result<std::int32_t> RadioLibrary::call(const char* name) {
    auto address = entry(name);
    if (!address) return address.error();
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
    if (library_) library_->keep_loaded();
}

void RadioLibrary::unload() {
    entries_.clear();
    library_.reset();
}

} // namespace kv::plugin
