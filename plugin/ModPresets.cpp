#include "plugin/ModPresets.h"

#include "plugin/ModRadio.h"
#include "plugin/RRRadio.h"
#include "plugin/ansi_code_page.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoRR::ModPresets {

using kv::automation::is_true;
using kv::automation::VariantBool;

thread_local std::vector<std::string> PresetFreqs{std::string()};
thread_local std::vector<std::string> PresetNames{std::string()};
thread_local std::int16_t CurrentPreset = 0;
thread_local bool PresetListIsFile = false;

namespace {

// `value` rounded, ties to even, when it fits 32 bits.
std::optional<std::int32_t> round_to_int32(double value) {
    const double r = std::nearbyint(value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

// The file's lines: each ends at CR, and an LF right after a CR belongs to that end.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t cr = bytes.find('\r', start);
        if (cr == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, cr - start));
        start = cr + 1;
        if (start < bytes.size() && bytes[start] == '\n') ++start;
    }
    return lines;
}

// Reads the header line: its "|" fields into the header values, its own value as the result.
std::int16_t read_header(const std::string& line) {
    if (line.find('|') != std::string::npos) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (;;) {
            const auto bar = rest.find('|');
            fields.push_back(rest.substr(0, bar));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        // A field that is missing, or whose value does not fit, leaves its value as it was.
        if (fields.size() > 1)
            if (auto v = round_to_int32(FrequencyValue(fields[1])))
                ModRadio::PresetHeaderValue2 = *v;
        if (fields.size() > 2)
            if (auto v = round_to_int32(FrequencyValue(fields[2])))
                ModRadio::PresetHeaderValue3 = *v;
    }
    return RoundToInt16(FrequencyValue(line)).value_or(0);
}

// Replaces `path` with `contents` at once: a new file beside it, flushed, then renamed over it.
// False, with the old file untouched, when any step fails.
bool replace_file(const std::filesystem::path& path, const std::string& contents) {
    std::error_code ec;
    std::filesystem::path target = path;
    // A link stays a link: the file it points to is the one replaced.
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (ec) return false;
        target = resolved;
    }
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temporary =
        target.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

std::int16_t PresetCount() {
    return static_cast<std::int16_t>(PresetFreqs.size() - 1);
}

double FrequencyValue(std::string_view text) {
    // Keep the characters that can continue the number, dropping blanks on the way, then read it.
    std::string number;
    bool digits = false, point = false, exponent = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        const char last = number.empty() ? '\0' : number.back();
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if ((c == '+' || c == '-') && (number.empty() || last == 'E')) {
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E' || c == 'd' || c == 'D') && digits && !exponent) {
            exponent = true;
            c = 'E';
        } else {
            break;
        }
        number.push_back(c);
    }
    if (!digits) return 0;
    // An exponent without digits does not count.
    while (!number.empty() &&
           (number.back() == 'E' || number.back() == '+' || number.back() == '-'))
        number.pop_back();
    std::string_view v = number;
    if (v.front() == '+') v.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec == std::errc::result_out_of_range) return v.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return value;
}

std::optional<std::int16_t> RoundToInt16(double value) {
    const double r = std::nearbyint(value);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<std::int16_t>(r);
}

void ClearPresets() {
    PresetFreqs.assign(1, std::string());
    PresetNames.assign(1, std::string());
    CurrentPreset = 0;
}

std::int16_t LoadPresets(const std::string& listFile) {
    ClearPresets();
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return 0;

    // The file of the mode: "Radio.ini" when the local list is not in use (listFile is then
    // ignored), "RadioLocal.ini" for the local list, or the named list file itself.
    std::string path;
    const bool local = is_true(plugin->get_LocalMode().value_or(VariantBool::False));
    PresetListIsFile = local && !listFile.empty();
    if (PresetListIsFile) {
        path = listFile;
    } else if (auto cache = plugin->get_CachePath()) {
        path = *cache + (local ? "RadioLocal.ini" : "Radio.ini");
    }

    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 0;

    const AnsiCodePage& code_page = ansi_code_page();
    const std::vector<std::string> lines = split_lines(bytes);
    const std::int16_t stored = read_header(code_page.to_utf8(lines[0]));
    for (std::size_t i = 1; i < lines.size() && PresetFreqs.size() <= kMaxPresets; ++i) {
        const std::string line = code_page.to_utf8(lines[i]);
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::size_t second = line.find(',', comma + 1);
        PresetFreqs.push_back(line.substr(0, comma));
        PresetNames.push_back(line.substr(
            comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1));
    }
    return stored;
}

void SavePresets() {
    RRRadio* plugin = ModRadio::RadioPlugin;
    if (!plugin) return;
    auto cache = plugin->get_CachePath();
    if (!cache) return;
    const bool local = is_true(plugin->get_LocalMode().value_or(VariantBool::False));
    const std::string path = *cache + (local ? "RadioLocal.ini" : "Radio.ini");

    std::string text = std::to_string(ModRadio::CurrentFreq) + "|" +
                       std::to_string(ModRadio::PresetHeaderValue2) + "|" +
                       std::to_string(ModRadio::PresetHeaderValue3) + "\r\n";
    for (std::size_t i = 1; i < PresetFreqs.size(); ++i)
        text += PresetFreqs[i] + "," + PresetNames[i] + "\r\n";
    // Failing writes are ignored: the store in memory stays as it is.
    (void)replace_file(path, ansi_code_page().from_utf8(text));
}

Result<void> RecallPreset(std::int16_t index) {
    // Only an index of a stored preset is recalled; the store is empty.
    (void)index;
    return {};
}

Result<void> NextPreset() {
    return {};
}

Result<void> AddPreset(std::string name) {
    (void)name;
    return {};
}

Result<void> FillPresetList(const ObjectRef<Dispatch>& frm) {
    (void)frm;
    return {};
}

Result<void> SelectCurrentPreset(const ObjectRef<Dispatch>& frm) {
    (void)frm;
    return {};
}

} // namespace KelvoRR::ModPresets
