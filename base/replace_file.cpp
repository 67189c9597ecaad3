// SPDX-License-Identifier: MIT
#include "base/replace_file.h"

#include "base/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::base {

namespace {

// Replaces a file by writing the new bytes to a temporary file in the same folder and renaming
// that over the target. replace_file_atomically settles the target, creates the temporary file,
// copies the old mode, and has write_and_flush finish the contents before the rename. If no
// temporary file can be made, it fails or, when the caller allows it, hands over to
// rewrite_in_place. Errors travel as text, and a temporary file left by a failed step is unlinked
// before returning.
std::string error_text(int error) {
    return std::strerror(error);
}

FileReplacement failed(std::string reason) {
    return {FileReplacement::Way::Failed, std::move(reason)};
}

// Writes all of `bytes`; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes) {
    // write may accept only part of the bytes, so the loop drops what was taken and offers the
    // rest; a call interrupted by a signal is simply repeated.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Without this, a write that makes no progress would loop forever; errno is set because
        // the callers build their message from it.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name for the temporary file beside `target` that no other writer uses: hidden, with this
// process's id and a count.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
    // The process id separates processes and the atomic count separates threads and calls: in
    // process 4711 the first name for "a.conf" is ".a.conf.new-4711-1". Staying in the target's
    // folder keeps the rename within one directory.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path name = "." + target.filename().string() + ".new-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(++counter);
    return target.parent_path() / name;
}

// Writes, flushes and closes `fd`; the reason when any of it fails.
std::optional<std::string> write_and_flush(UniqueFd& fd, std::string_view bytes,
                                           const std::string& what) {
    if (!write_all(fd.get(), bytes)) return "cannot write " + what + ": " + error_text(errno);
    if (::fsync(fd.get()) != 0)
        return "cannot flush " + what + " to the disk: " + error_text(errno);
    // Closed explicitly because a delayed write error can surface only here, where it can still
    // stop the rename.
    if (!fd.close()) return "cannot close " + what + ": " + error_text(errno);
    return std::nullopt;
}

FileReplacement rewrite_in_place(const std::filesystem::path& target, std::string_view bytes,
                                 const std::string& why_not_replaced) {
    // There is no O_CREAT, so the file must exist. O_TRUNC discards the old contents as soon as
    // the open succeeds.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.valid())
        return failed(why_not_replaced + "; nor rewrite it in place: " + error_text(errno));
    if (auto reason = write_and_flush(fd, bytes, target.string()))
        return failed(why_not_replaced + "; rewriting it in place failed: " + *reason);
    // The reason is filled in on success too, so the caller can tell why the replacement was not
    // atomic.
    return {FileReplacement::Way::RewrittenInPlace, why_not_replaced};
}

} // namespace

FileReplacement replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        ReplaceOptions options) {
    if (path.empty() || !path.has_filename()) return failed("no file named to replace");
    std::filesystem::path target = path;
    std::error_code ec;
    if (options.links == Links::Follow && std::filesystem::is_symlink(path, ec)) {
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec) return failed("cannot follow the link " + path.string() + ": " + ec.message());
    }
    // A bare name such as "a.conf" becomes "./a.conf", which gives the folder a name that can be
    // opened and flushed at the end.
    if (!target.has_parent_path()) target = std::filesystem::path(".") / target;
    const std::filesystem::path folder = target.parent_path();

    // The mode of the file it replaces (a new file gets the usual mode less the umask).
    struct stat old {};
    // stat follows links, so when a link is to be replaced, the mode comes from the file it names.
    const bool had_file = ::stat(target.c_str(), &old) == 0;

    std::filesystem::path temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary = temporary_name(target);
        // O_EXCL refuses a name that already exists, so no existing file is overwritten; such a
        // clash leads to the next count, up to 100 tries, and other errors end the loop.
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) {
        const std::string reason = "cannot make a temporary file in " + folder.string() +
                                   " to replace " + target.string() + ": " + error_text(errno);
        // Only an existing regular file is rewritten, which keeps devices and pipes out of this
        // path.
        if (options.when_no_temporary == WhenNoTemporary::RewriteInPlace && had_file &&
            S_ISREG(old.st_mode))
            return rewrite_in_place(target, bytes, reason);
        return failed(reason);
    }

    std::optional<std::string> reason;
    // Set before the rename, so the new file never appears under the target's name with the wrong
    // mode. Even a read-only mode is no obstacle, as the descriptor is already open for writing.
    if (had_file && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        reason = "cannot give " + temporary.string() + " the mode of " + target.string() + ": " +
                 error_text(errno);
    if (!reason) reason = write_and_flush(fd, bytes, temporary.string());
    // Comes after the flush, so that the target's name is not given to contents that have yet to
    // reach the disk.
    if (!reason && ::rename(temporary.c_str(), target.c_str()) != 0)
        reason = "cannot rename " + temporary.string() + " over " + target.string() + ": " +
                 error_text(errno);
    if (reason) {
        // A step that failed early leaves the descriptor open. The reason is already text, so this
        // cleanup cannot disturb the error it reports.
        fd.reset();
        ::unlink(temporary.c_str());
        return failed(*reason);
    }
    // The rename itself reaches the disk with the folder; the file is in place either way.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
        (void)::fsync(dir.get());
    return {FileReplacement::Way::Replaced, {}};
}

} // namespace kv::base
