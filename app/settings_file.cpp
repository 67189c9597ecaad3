// SPDX-License-Identifier: MIT
#include "app/settings_file.h"

#include "base/unique_fd.h"
#include "base/words.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kv::app {

namespace {

// Appends to `out`, which may hold part of the file when the result is false. A read may return
// fewer bytes than asked, so only 0 counts as the end; a read interrupted by a signal is repeated.
bool read_whole_file(const std::string& path, std::string& out) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// SimpleIni writes the line ends of the system it runs on; the file keeps CR LF everywhere.
// Stored names and values never hold a line end of their own (one line per entry on loading, and
// the program sets only numbers), so every LF here ends a line.
class CrLfWriter final : public CSimpleIniA::OutputWriter {
  public:
    explicit CrLfWriter(std::string& out) : out_(out) {}
    void Write(const char* text) override {
        for (const char* p = text; *p; ++p) {
            if (*p == '\n')
                out_ += "\r\n";
            else
                out_ += *p;
        }
    }

  private:
    // Held by reference: the string must outlive the writer.
    std::string& out_;
};

} // namespace

IniLoad load_ini_file(CSimpleIniA& ini, const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target. A link to a missing file therefore counts as
    // present, fails to open and gives Failed rather than Missing, and the window then does not
    // write over it.
    const auto status = std::filesystem::symlink_status(path, ec);
    // "No such file" passes on to the next line and becomes Missing; another error, such as a
    // folder that may not be searched, is Failed.
    if (ec && ec != std::errc::no_such_file_or_directory) return IniLoad::Failed;
    if (!std::filesystem::exists(status)) return IniLoad::Missing;
    std::string bytes;
    if (!read_whole_file(path, bytes)) return IniLoad::Failed;
    // Loaded into a store of its own first, so that a failure part-way leaves `ini` as it was.
    CSimpleIniA loaded(ini.IsUnicode(), ini.IsMultiKey(), ini.IsMultiLine());
    // SimpleIni reports errors as negative codes.
    if (loaded.LoadData(bytes.data(), bytes.size()) < 0) return IniLoad::Failed;
    if (ini.LoadData(bytes.data(), bytes.size()) < 0) return IniLoad::Failed;
    return IniLoad::Loaded;
}

std::optional<std::string> ini_file_bytes(const CSimpleIniA& ini) {
    std::string out;
    CrLfWriter writer(out);
    // `true` asks for the UTF-8 signature at the start.
    if (ini.Save(writer, true) < 0) return std::nullopt;
    return out;
}

std::optional<std::uint32_t> parse_unsigned_decimal(std::string_view text) {
    text = base::trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parse_signed_decimal(std::string_view text) {
    text = base::trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return std::nullopt;
    const auto m = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -m : m);
}

std::uint32_t parse_station(std::string_view text) {
    text = base::trimmed(text);
    // A plain decimal number with an optional exponent; no "inf", "nan" or hexadecimal forms.
    if (text.empty()) return kDefaultStation;
    for (char c : text) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!allowed) return kDefaultStation;
    }
    if (text.front() == '+') text.remove_prefix(1);
    double mhz = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(mhz))
        return kDefaultStation;
    // Halves to the even neighbour: the default rounding mode.
    const double rounded = std::nearbyint(mhz * 100.0);
    if (!(rounded >= -2147483648.0 && rounded <= 4294967295.0)) return kDefaultStation;
    const auto value = static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded));
    if (value > kHighestStation) return kHighestStation;
    if (value < kLowestStation) return kLowestStation;
    return value;
}

std::string station_text(std::uint32_t preset) {
    const std::string digits = std::to_string(preset);
    if (digits.size() < 2) return "90.3";
    const std::size_t split = digits.size() - 2;
    std::string s = digits.substr(0, split) + "." + digits.substr(split);
    // Only one zero goes, so a digit stays after the point: 10800 gives "108.00" and then "108.0".
    if (s.back() == '0') s.pop_back();
    return s;
}

// Zero, meaning no modifier, passes; one bit outside the mask, such as 0x10, fails the whole
// value.
bool valid_hot_key_modifiers(std::uint32_t mods) {
    return (mods & ~kModifierBits) == 0;
}

bool valid_hot_key_code(std::uint32_t key) {
    return key <= kHighestKeyCode;
}

} // namespace kv::app
