// SPDX-License-Identifier: MIT
#include "app/display_text.h"

namespace kv::app {

namespace {

// "." before the last two digits, then the last digit dropped: 10395 -> "103.9".
QString with_one_decimal(const QString& digits) {
    QString s = digits;
    s.insert(s.size() - 2, QLatin1Char('.'));
    s.chop(1);
    return s;
}

} // namespace

QString frequency_text(std::int32_t freq) {
    const QString digits = QString::number(freq);
    if (digits.size() < 4) return digits;
    return with_one_decimal(digits) + QStringLiteral(" FM");
}

QString preset_text(std::uint32_t preset) {
    const QString digits = QString::number(preset);
    if (digits.size() < 3) return digits;
    return with_one_decimal(digits);
}

} // namespace kv::app
