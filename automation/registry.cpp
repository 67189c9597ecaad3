// SPDX-License-Identifier: MIT
#include "automation/registry.h"

#include "automation/text.h"
#include "base/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kv::automation {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits off the next blank-separated field of `rest`.
std::string_view next_field(std::string_view& rest) {
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    // Stops at the next blank but leaves it in `rest`; the leading loop of the following call
    // skips it. The result is a view into the caller's text, and is empty once nothing but blanks
    // remains, which is how parse() notices a missing field.
    std::size_t n = 0;
    while (n < rest.size() && !is_blank(rest[n])) ++n;
    std::string_view field = rest.substr(0, n);
    rest.remove_prefix(n);
    return field;
}

// A carriage return is dropped only at the end, so lines ending in CR LF parse like those ending
// in LF alone.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Guards values written as a single field: a blank inside would shift the fields after it when the
// line is read back, and a line break would end the record early.
bool is_word(std::string_view s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) {
        return is_blank(c) || c == '\n' || c == '\r' || c == '#';
    });
}

// Blanks inside a path are fine because it is the last field. Blanks at either end are refused,
// since parse() trims the rest of the line and would read back a different path.
bool is_library_path(std::string_view s) {
    return !s.empty() && s.front() == '/' && s.find_first_of("\r\n") == std::string_view::npos &&
           trim(s) == s;
}

template <class T> bool parse_unsigned(std::string_view s, T& out) {
    // Ten digits are enough for any 32-bit value, and at most 9999999999 fits `v`, so the loop
    // cannot overflow.
    if (s.empty() || s.size() > 10) return false;
    unsigned long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    // Casting -1 to an unsigned T gives its largest value. For a 16-bit T, "65535" is accepted and
    // "65536" is refused instead of wrapping to 0.
    if (v > static_cast<unsigned long long>(static_cast<T>(-1))) return false;
    out = static_cast<T>(v);
    return true;
}

Error format_error(std::string message) {
    return make_error(ErrorCode::Registry, std::move(message));
}

} // namespace

std::string Registry::default_path() {
    // A variable that is set but empty counts as unset, here and in the fallbacks below.
    if (const char* p = std::getenv(kRegistryEnvironmentVariable); p && *p) return p;
    // A relative data folder is passed over, as it would make the location depend on the working
    // directory.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/')
        return std::string(d) + "/kelvo/automation-registry";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/kelvo/automation-registry";
    // With an empty path load() yields an empty registry and save() fails, so registering reports
    // an error while unregistering finds nothing to change and succeeds.
    return {};
}

Result<Registry> Registry::parse(std::string_view text, std::string_view source) {
    Registry reg;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack a line break: `eol` is then npos, substr() has taken all that was
        // left, and clearing `text` ends the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++line_no;
        auto fail = [&](const std::string& what) {
            return format_error(std::string(source) + ":" + std::to_string(line_no) + ": " + what);
        };

        std::string_view rest = trim(line);
        if (rest.empty() || rest.front() == '#') continue;
        const std::string_view kind = next_field(rest);
        if (kind == "progid") {
            ProgIdRecord r;
            r.progid = std::string(next_field(rest));
            auto clsid = parse_guid(next_field(rest));
            if (r.progid.empty()) return fail("progid record without a ProgID");
            if (!clsid) return fail("progid record without a valid class identifier");
            // No field follows the identifier here, unlike the other kinds, whose last field takes
            // the rest of the line.
            if (!trim(rest).empty()) return fail("unexpected text after the class identifier");
            r.clsid = *clsid;
            (void)reg.put(std::move(r));
        } else if (kind == "class") {
            ClassRecord r;
            auto clsid = parse_guid(next_field(rest));
            if (!clsid) return fail("class record without a valid class identifier");
            r.clsid = *clsid;
            r.threading_model = std::string(next_field(rest));
            if (r.threading_model.empty()) return fail("class record without a threading model");
            const std::string_view lib = next_field(rest);
            // "-" leaves `typelib` unset, and serialize() writes an unset one as "-" again.
            if (lib != "-") {
                auto libid = parse_guid(lib);
                if (!libid) return fail("class record without a valid type library identifier");
                r.typelib = *libid;
            }
            r.library = std::string(trim(rest));
            if (!is_library_path(r.library)) return fail("class record without an absolute path");
            (void)reg.put(std::move(r));
        } else if (kind == "typelib") {
            TypeLibRecord r;
            auto libid = parse_guid(next_field(rest));
            if (!libid) return fail("typelib record without a valid library identifier");
            r.libid = *libid;
            const std::string_view version = next_field(rest);
            // Splits at the first dot: "1.2" gives 1 and 2, while "1.2.3" fails because the minor
            // part "2.3" holds a character that is not a digit.
            const std::size_t dot = version.find('.');
            if (dot == std::string_view::npos ||
                !parse_unsigned(version.substr(0, dot), r.major_version) ||
                !parse_unsigned(version.substr(dot + 1), r.minor_version))
                return fail("typelib record without a version MAJOR.MINOR");
            if (!parse_unsigned(next_field(rest), r.lcid))
                return fail("typelib record without a locale number");
            r.name = std::string(next_field(rest));
            if (r.name.empty()) return fail("typelib record without a name");
            r.library = std::string(trim(rest));
            if (!is_library_path(r.library)) return fail("typelib record without an absolute path");
            (void)reg.put(std::move(r));
        } else {
            return fail("unknown record \"" + std::string(kind) + "\"");
        }
    }
    return reg;
}

Result<Registry> Registry::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a file known to be absent counts as empty. If it exists or the check itself fails,
        // an error is returned; otherwise a later save() could replace records that were merely
        // unreadable.
        if (!std::filesystem::exists(path, ec) && !ec) return Registry();
        return format_error("cannot read " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return format_error("cannot read " + path);
    return parse(text.str(), path);
}

std::string Registry::serialize() const {
    std::string out = "# Automation classes: which library serves which ProgID.\n";
    for (const auto& r : progids_) out += "progid " + r.progid + " " + to_string(r.clsid) + "\n";
    for (const auto& r : classes_)
        out += "class " + to_string(r.clsid) + " " + r.threading_model + " " +
               (r.typelib ? to_string(*r.typelib) : std::string("-")) + " " + r.library + "\n";
    for (const auto& r : typelibs_)
        out += "typelib " + to_string(r.libid) + " " + std::to_string(r.major_version) + "." +
               std::to_string(r.minor_version) + " " + std::to_string(r.lcid) + " " + r.name + " " +
               r.library + "\n";
    return out;
}

Result<void> Registry::save(const std::string& path) const {
    if (path.empty()) return format_error("no location for the class registry");
    std::error_code ec;
    const std::filesystem::path target(path);
    // A bare file name has no parent, and there is then no folder to create; `ec` stays clear.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return format_error("cannot create the folder of " + path + ": " + ec.message());

    if (auto replaced = base::replace_file_atomically(target, serialize()); !replaced)
        return format_error("cannot save the class registry: " + replaced.reason);
    return {};
}

// The pointer refers into the list, so any later put or removal of a ProgID can invalidate it. The
// same holds for the other two lookups and their lists.
const ProgIdRecord* Registry::find_progid(std::string_view progid) const {
    for (const auto& r : progids_)
        if (equal_ignoring_case(r.progid, progid)) return &r;
    return nullptr;
}

const ClassRecord* Registry::find_class(const Guid& clsid) const {
    for (const auto& r : classes_)
        if (r.clsid == clsid) return &r;
    return nullptr;
}

const TypeLibRecord* Registry::find_typelib(const Guid& libid) const {
    for (const auto& r : typelibs_)
        if (r.libid == libid) return &r;
    return nullptr;
}

Result<void> Registry::put(ProgIdRecord record) {
    if (!is_word(record.progid)) return format_error("a ProgID must be one word");
    // Runs after the check, so a refused record leaves the existing one in place. Putting
    // "app.main" over "App.Main" keeps just the new spelling, moved to the end of the list and so
    // of the file.
    remove_progid(record.progid);
    progids_.push_back(std::move(record));
    return {};
}

Result<void> Registry::put(ClassRecord record) {
    if (!is_word(record.threading_model)) return format_error("a threading model must be one word");
    if (!is_library_path(record.library))
        return format_error("a library path must be absolute and on one line");
    remove_class(record.clsid);
    classes_.push_back(std::move(record));
    return {};
}

Result<void> Registry::put(TypeLibRecord record) {
    if (!is_word(record.name)) return format_error("a type library name must be one word");
    if (!is_library_path(record.library))
        return format_error("a library path must be absolute and on one line");
    remove_typelib(record.libid);
    typelibs_.push_back(std::move(record));
    return {};
}

bool Registry::remove_progid(std::string_view progid) {
    return std::erase_if(progids_,
                         [&](const auto& r) { return equal_ignoring_case(r.progid, progid); }) > 0;
}

bool Registry::remove_class(const Guid& clsid) {
    return std::erase_if(classes_, [&](const auto& r) { return r.clsid == clsid; }) > 0;
}

bool Registry::remove_typelib(const Guid& libid) {
    return std::erase_if(typelibs_, [&](const auto& r) { return r.libid == libid; }) > 0;
}

Result<void> register_type_library(const TypeLibraryDesc& lib, const std::string& library_path,
                                   std::string registry_path) {
    if (registry_path.empty()) registry_path = Registry::default_path();
    auto reg = Registry::load(registry_path);
    if (!reg) return reg.error();
    for (const CoClassDesc* c : lib.classes) {
        auto r = reg->put(
            ClassRecord{c->clsid, std::string(c->threading_model), lib.libid, library_path});
        if (!r) return r;
        // A class may have no ProgID. Passing the empty name to put() would be refused and abort
        // the whole registration.
        if (!c->progid.empty()) {
            r = reg->put(ProgIdRecord{std::string(c->progid), c->clsid});
            if (!r) return r;
        }
    }
    auto r = reg->put(TypeLibRecord{lib.libid, lib.major_version, lib.minor_version, lib.lcid,
                                    std::string(lib.name), library_path});
    if (!r) return r;
    return reg->save(registry_path);
}

Result<void> unregister_type_library(const TypeLibraryDesc& lib, std::string registry_path) {
    if (registry_path.empty()) registry_path = Registry::default_path();
    auto reg = Registry::load(registry_path);
    if (!reg) return reg.error();
    bool changed = false;
    for (const CoClassDesc* c : lib.classes) {
        changed |= reg->remove_class(c->clsid);
        // The ProgID goes only if it still leads to this class; one that was since registered for
        // another class is kept. An empty ProgID matches nothing, as put() never stores one.
        if (const ProgIdRecord* p = reg->find_progid(c->progid); p && p->clsid == c->clsid)
            changed |= reg->remove_progid(c->progid);
    }
    changed |= reg->remove_typelib(lib.libid);
    // Without a change the file is not rewritten, nor created where there was none.
    if (!changed) return {};
    return reg->save(registry_path);
}

} // namespace kv::automation
