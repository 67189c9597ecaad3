// SPDX-License-Identifier: MIT
#pragma once
// What the window and the media player say of the station beyond its name and text: the tool
// tips of the PS and RT fields, the programme type's name and the RadioText Plus item on air.
// RDS texts are 8-bit characters: they are read as the PS and RT are (text/rds_charset.h).

#include "rds/station.h"
#include "text/rds_charset.h"

#include <QString>

#include <optional>

namespace kv::app {

// The item a RadioText Plus station says is playing: only while the item runs and has a title.
struct RtPlusItem {
    QString title;
    QString artist; // empty when the station tags none
    bool operator==(const RtPlusItem&) const = default;
};
std::optional<RtPlusItem> running_item(const rds::StationRecord& record,
                                       const text::RdsTextReader& rds_text);

// The name of the station's programme type in its table ("Pop Music"); empty when none is known
// or the type is 0 ("no programme type").
QString programme_type_name(const rds::StationRecord& record);

// The PS field's tool tip, one line each for what is known: "PI: D3A1", "Позывной: WDBO"
// (where the RBDS table applies; "KBWZ?" when the PI may not be one of call letters),
// "Страна: Germany (DE)", "PTY: 10 Pop Music", "TP: 1 · TA: 0", "CT: 2026-12-17T09:30:00+01:00".
// Empty when nothing is. The words are in the window's language ("Country: Germany (DE)" in
// English).
QString station_tool_tip(const rds::StationRecord& record);

// The RT field's tool tip while an item runs: "Исполнитель: ..." and "Название: ..." (in English
// "Artist: ..." and "Title: ..."); empty otherwise.
QString radio_text_tool_tip(const rds::StationRecord& record, const text::RdsTextReader& rds_text);

} // namespace kv::app
