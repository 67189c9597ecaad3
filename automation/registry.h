// SPDX-License-Identifier: MIT
#pragma once
// The class registry: which library serves which class, under which ProgID, with which type
// library. It is a text file, one record a line:
//
//   progid PROGID {CLSID}
//   class {CLSID} THREADING-MODEL {LIBID}|- LIBRARY-PATH
//   typelib {LIBID} MAJOR.MINOR LCID NAME LIBRARY-PATH
//
// Fields are separated by blanks; the library path is the rest of the line and must be absolute.
// Lines that are empty or start with '#' are ignored. A later record with the same key (ProgID
// in any case, class identifier, library identifier) replaces an earlier one. A line that
// breaks these rules makes the whole file unusable, with "FILE:LINE: what is wrong", rather than
// being skipped: a registry is only rewritten when all of it was understood.
//
// Location: $KELVO_AUTOMATION_REGISTRY when set, else $XDG_DATA_HOME/kelvo/automation-registry,
// else ~/.local/share/kelvo/automation-registry.

#include "automation/guid.h"
#include "automation/result.h"
#include "automation/type_library.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::automation {

inline constexpr const char* kRegistryEnvironmentVariable = "KELVO_AUTOMATION_REGISTRY";

struct ProgIdRecord {
    std::string progid;
    Guid clsid;
};

struct ClassRecord {
    Guid clsid;
    std::string threading_model;
    std::optional<Guid> typelib;
    std::string library;
};

struct TypeLibRecord {
    Guid libid;
    std::uint16_t major_version = 1;
    std::uint16_t minor_version = 0;
    std::uint32_t lcid = 0;
    std::string name;
    std::string library;
};

class Registry {
  public:
    // The file the process uses; empty when neither the variable nor a home folder is set.
    static std::string default_path();

    // `source` names the text in messages.
    static Result<Registry> parse(std::string_view text, std::string_view source);
    // A file that does not exist is an empty registry.
    static Result<Registry> load(const std::string& path);
    // Writes the whole registry to a new file that then replaces `path`, creating its folder.
    Result<void> save(const std::string& path) const;
    std::string serialize() const;

    const ProgIdRecord* find_progid(std::string_view progid) const;
    const ClassRecord* find_class(const Guid& clsid) const;
    const TypeLibRecord* find_typelib(const Guid& libid) const;

    // Each replaces the record with the same key. They refuse text that the file format cannot
    // hold (blanks in a name, a line break, a path that is not absolute).
    Result<void> put(ProgIdRecord record);
    Result<void> put(ClassRecord record);
    Result<void> put(TypeLibRecord record);
    bool remove_progid(std::string_view progid);
    bool remove_class(const Guid& clsid);
    bool remove_typelib(const Guid& libid);

    const std::vector<ProgIdRecord>& progids() const { return progids_; }
    const std::vector<ClassRecord>& classes() const { return classes_; }
    const std::vector<TypeLibRecord>& typelibs() const { return typelibs_; }

  private:
    std::vector<ProgIdRecord> progids_;
    std::vector<ClassRecord> classes_;
    std::vector<TypeLibRecord> typelibs_;
};

// Records every class of `library` with its ProgID and the type library itself, served by the
// library file `library_path`, in the registry at `registry_path` (default: the process's).
Result<void> register_type_library(const TypeLibraryDesc& library, const std::string& library_path,
                                   std::string registry_path = {});
// Removes what register_type_library recorded; a registry without those records is left alone.
Result<void> unregister_type_library(const TypeLibraryDesc& library,
                                     std::string registry_path = {});

} // namespace kv::automation
