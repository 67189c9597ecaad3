// SPDX-License-Identifier: MIT
#include "automation/create_object.h"

#include "automation/registry.h"
#include "automation/shared_library.h"
#include "automation/text.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace kv::automation {

namespace {

// Finds the class object behind a ProgID and has it make the object. CreateObject goes through
// get_class_object, which searches the classes held in State and then the registry, whose record
// names the library to load and ask. One process-wide State holds the classes and the loaded
// libraries under one mutex. A server's error text travels apart from its status code, in a slot
// of the calling thread: it is emptied before an entry point is called and read after a failure.
struct InProcessClass {
    std::uint64_t cookie;
    std::string progid;
    Guid clsid;
    ObjectRef<ClassFactory> factory;
};

// Libraries are keyed by the path text as the registry gives it, so two spellings of one path make
// two entries.
struct State {
    std::mutex mutex;
    std::vector<InProcessClass> classes;
    std::uint64_t next_cookie = 1;
    std::map<std::string, SharedLibrary> libraries;

    // The factories go first, while the libraries are still mapped: releasing one may run library
    // code and may be what lets DllCanUnloadNow agree.
    ~State() {
        classes.clear();
        unload_unused();
        // Whatever is still in use stays mapped: its objects may yet run at exit.
        for (auto& [path, lib] : libraries) lib.keep_loaded();
    }

    // Takes no lock itself; free_unused_libraries holds the mutex around it. A library that does
    // not export DllCanUnloadNow stays loaded.
    void unload_unused() {
        for (auto it = libraries.begin(); it != libraries.end();) {
            auto* can_unload =
                reinterpret_cast<DllCanUnloadNowFn*>(it->second.symbol("DllCanUnloadNow"));
            // The server's code runs here with the mutex held, so it must not call back into
            // functions that lock it.
            if (can_unload && can_unload() == S_OK)
                it = libraries.erase(it);
            else
                ++it;
        }
    }
};

// Built at the first call, which the language makes safe between threads, and destroyed at exit.
State& state() {
    static State s;
    return s;
}

// One per thread, so a failure is not explained with another thread's error.
thread_local std::optional<Error> error_info;

// The cast shows a negative code by its bits: -2147467259 becomes 0x80004005, ten characters and
// the terminator in a buffer of 16.
std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

Error cannot_create(std::string_view progid, const std::string& why) {
    return make_error(ErrorCode::CannotCreateObject,
                      std::string(default_message(ErrorCode::CannotCreateObject)) + " \"" +
                          std::string(progid) + "\": " + why);
}

// The reason a status code stands for, with what the server left in the error information.
std::string failure_text(const char* entry, HRESULT hr) {
    std::string text = std::string(entry) + " failed (" + hex(hr) + ")";
    if (auto info = take_error_info()) text += ": " + info->message;
    return text;
}

// The library is opened for this call and not entered in State. Success is S_OK alone; S_FALSE
// counts as failure too.
Result<void> call_registration(const std::string& path, const char* entry) {
    auto lib = SharedLibrary::open(path);
    if (!lib) return lib.error();
    auto* fn = reinterpret_cast<DllRegisterServerFn*>(lib->symbol(entry));
    if (!fn) return make_error(ErrorCode::Library, path + " does not export " + entry);
    (void)take_error_info();
    const HRESULT hr = fn();
    if (hr != S_OK) return make_error(ErrorCode::Library, failure_text(entry, hr));
    return {};
}

} // namespace

void set_error_info(Error error) {
    error_info = std::move(error);
}

// Reading empties the slot, so a second call returns none.
std::optional<Error> take_error_info() {
    return std::exchange(error_info, std::nullopt);
}

ClassRegistration& ClassRegistration::operator=(ClassRegistration&& o) noexcept {
    if (this != &o) {
        // The class held so far is dropped first; once its cookie is overwritten, nothing could
        // revoke it.
        revoke();
        cookie_ = std::exchange(o.cookie_, 0);
    }
    return *this;
}

void ClassRegistration::revoke() {
    // Zero marks a registration that is empty, moved from or already revoked, so a repeated call
    // does nothing.
    if (!cookie_) return;
    ObjectRef<ClassFactory> released; // let go of the factory outside the lock
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
            if (it->cookie == cookie_) {
                // Moved out so that the erase releases nothing: the release may run the factory's
                // own code, which could ask for this non-recursive mutex again.
                released = std::move(it->factory);
                s.classes.erase(it);
                break;
            }
        }
    }
    cookie_ = 0;
}

ClassRegistration register_class_object(std::string progid, const Guid& clsid,
                                        ObjectRef<ClassFactory> factory) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Counting starts at 1, which keeps 0 free for the empty registration.
    const std::uint64_t cookie = s.next_cookie++;
    s.classes.push_back({cookie, std::move(progid), clsid, std::move(factory)});
    return ClassRegistration(cookie);
}

Result<ObjectRef<ClassFactory>> get_class_object(std::string_view progid) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Newest first: of two classes under one ProgID the later wins, and revoking it uncovers
        // the earlier.
        for (auto it = s.classes.rbegin(); it != s.classes.rend(); ++it)
            if (equal_ignoring_case(it->progid, progid)) return it->factory;
    }

    const std::string registry_path = Registry::default_path();
    // Read anew at each call that gets this far, so a class registered meanwhile is found.
    auto reg = Registry::load(registry_path);
    if (!reg) return cannot_create(progid, reg.error().message);
    const ProgIdRecord* p = reg->find_progid(progid);
    if (!p) return cannot_create(progid, "no class is registered under this name");
    const ClassRecord* c = reg->find_class(p->clsid);
    if (!c) return cannot_create(progid, "its class " + to_string(p->clsid) + " is not registered");

    DllGetClassObjectFn* get = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // Lookup and loading share one lock, so two threads do not both load the library. A failed
        // open stores nothing, and the next call tries again.
        auto it = s.libraries.find(c->library);
        if (it == s.libraries.end()) {
            auto lib = SharedLibrary::open(c->library);
            if (!lib) return cannot_create(progid, lib.error().message);
            it = s.libraries.emplace(c->library, std::move(*lib)).first;
        }
        get = reinterpret_cast<DllGetClassObjectFn*>(it->second.symbol("DllGetClassObject"));
    }
    if (!get) return cannot_create(progid, c->library + " does not export DllGetClassObject");

    (void)take_error_info();
    void* out = nullptr;
    const HRESULT hr = get(&c->clsid, &IID_IClassFactory, &out);
    if (hr != S_OK || !out) return cannot_create(progid, failure_text("DllGetClassObject", hr));
    // Takes over the reference the server already counted for the caller; adding another would
    // keep the factory alive for good.
    return ObjectRef<ClassFactory>::adopt(static_cast<ClassFactory*>(out));
}

Result<ObjectRef<Dispatch>> CreateObject(std::string_view progid) {
    auto factory = get_class_object(progid);
    if (!factory) return factory.error();
    auto obj = (*factory)->create_instance();
    // Wrapped again so that the caller sees CannotCreateObject whatever code the factory gave.
    if (!obj) return cannot_create(progid, obj.error().message);
    if (!*obj) return cannot_create(progid, "the class object made no object");
    return obj;
}

Result<void> register_server_library(const std::string& path) {
    return call_registration(path, "DllRegisterServer");
}

Result<void> unregister_server_library(const std::string& path) {
    return call_registration(path, "DllUnregisterServer");
}

void free_unused_libraries() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.unload_unused();
}

} // namespace kv::automation
