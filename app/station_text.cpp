// SPDX-License-Identifier: MIT
#include "app/station_text.h"

#include "rds/call_letters.h"
#include "rds/country_table.h"
#include "rds/pi_code.h"
#include "rds/pty_table.h"

#include <QCoreApplication>
#include <QStringList>

namespace kv::app {

namespace {

QString from_rds(const std::string& text, const text::RdsTextReader& rds_text) {
    return QString::fromUtf8(rds_text.to_utf8(text)).trimmed();
}

// The length is passed because a view need not end in a zero.
QString from_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "?" keeps "not received" apart from a received 0.
QString flag(const std::optional<bool>& value) {
    return value ? QString::number(*value ? 1 : 0) : QStringLiteral("?");
}

} // namespace

std::optional<RtPlusItem> running_item(const rds::StationRecord& record,
                                       const text::RdsTextReader& rds_text) {
    if (!record.rt_plus.item_running) return std::nullopt;
    RtPlusItem item{from_rds(record.rt_plus.title, rds_text),
                    from_rds(record.rt_plus.artist, rds_text)};
    if (item.title.isEmpty()) return std::nullopt;
    return item;
}

QString programme_type_name(const rds::StationRecord& record) {
    // Type 0 gives no name here, though the tool tip still lists it.
    if (!record.pty || *record.pty == 0) return {};
    return from_view(rds::pty_name(*record.pty, record.pty_table));
}

// The tool tips' words are the window's texts, translated; the RDS abbreviations (PI, PTY, TP, TA,
// CT), the country's and the programme type's names from their tables, and what the station sends
// are not.
QString station_tool_tip(const rds::StationRecord& record) {
    QStringList lines;
    if (record.pi)
        lines << QStringLiteral("PI: ") + QString::fromStdString(rds::pi_code_text(*record.pi));
    if (record.pi && record.pty_table == rds::PtyTable::Rbds) {
        if (auto call = rds::call_letters(*record.pi))
            //: The PS field's tool tip: the call letters a North American station's PI stands
            //: for, %1 the letters ("KBWZ?" where the PI may stand for something else).
            lines << QCoreApplication::translate("kv::app::StationText", "Позывной: %1")
                         .arg(QString::fromStdString(call->letters) +
                              (call->uncertain ? QStringLiteral("?") : QString()));
    }
    if (record.pi && record.ecc) {
        if (auto country = rds::country_for(*record.ecc, *record.pi))
            //: The PS field's tool tip: the country the station's codes name, %1 its name (in
            //: English) and %2 its ISO code.
            lines << QCoreApplication::translate("kv::app::StationText", "Страна: %1 (%2)")
                         .arg(from_view(country->name), from_view(country->iso));
    }
    if (record.pty) {
        const QString name = from_view(rds::pty_name(*record.pty, record.pty_table));
        lines << QStringLiteral("PTY: %1 %2").arg(*record.pty).arg(name).trimmed();
    }
    if (record.tp || record.ta)
        lines << QStringLiteral("TP: %1 · TA: %2").arg(flag(record.tp), flag(record.ta));
    if (record.clock)
        lines << QStringLiteral("CT: ") + QString::fromStdString(record.clock->local_iso8601);
    return lines.join(QLatin1Char('\n'));
}

QString radio_text_tool_tip(const rds::StationRecord& record, const text::RdsTextReader& rds_text) {
    const auto item = running_item(record, rds_text);
    if (!item) return {};
    QStringList lines;
    //: The RT field's tool tip: who performs the item on air (RadioText Plus).
    if (!item->artist.isEmpty())
        lines << QCoreApplication::translate("kv::app::StationText", "Исполнитель: %1")
                     .arg(item->artist);
    //: The RT field's tool tip: the title of the item on air (RadioText Plus).
    lines << QCoreApplication::translate("kv::app::StationText", "Название: %1").arg(item->title);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kv::app
