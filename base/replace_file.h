// SPDX-License-Identifier: MIT
#pragma once
// Replacing a file's contents at once: a temporary file beside it is written, flushed to the disk,
// given the old file's mode and renamed over it, then the folder is flushed so the rename lasts.
// Readers see the old contents or the new, never a part; a failure leaves the old file as it was
// and no temporary file behind.
//
// Where the temporary file cannot be made (a folder the user may not write, holding a file they
// may), a caller can choose to have the file rewritten in place instead (truncated, written,
// flushed), which keeps the edit at the price of the all-or-nothing guarantee.

#include <filesystem>
#include <string>
#include <string_view>

namespace kv::base {

enum class WhenNoTemporary {
    Fail,           // the old file stays; the result says why
    RewriteInPlace, // an existing file is rewritten in place
};

// A link at `path` is replaced by the file (the link itself goes), unless asked to follow it.
enum class Links {
    Replace,
    Follow, // the file the link names is replaced and the link stays
};

struct ReplaceOptions {
    WhenNoTemporary when_no_temporary = WhenNoTemporary::Fail;
    Links links = Links::Replace;
};

struct FileReplacement {
    enum class Way {
        Replaced,         // renamed over the old file (or made, where there was none)
        RewrittenInPlace, // no temporary file could be made; the file was rewritten in place
        Failed,           // nothing changed
    };
    Way way = Way::Failed;
    // Why it failed, or (when rewritten in place) why the temporary file could not be made.
    // Names the file and ends with the system's text for the error.
    std::string reason;

    explicit operator bool() const { return way != Way::Failed; }
};

// Replaces the file at `path` by `bytes`. The new file keeps the mode of the file it replaces;
// a new one gets 0666 less the umask.
FileReplacement replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        ReplaceOptions options = {});

} // namespace kv::base
