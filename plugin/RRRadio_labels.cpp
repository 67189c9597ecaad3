// RRRadio's answers to the host's labels, indicators, sliders and artwork requests.
//
// The label vocabulary is not in place yet: every name counts as unknown, which gives "" for a
// label or an indicator and -1 for a slider; labels never change LBL. Artwork exists only while
// the radio is active, so it is "".

#include "plugin/RRRadio.h"

namespace KelvoRR {

Result<std::string> RRRadio::GetArtwork() {
    return guarded([]() -> Result<std::string> { return std::string(); });
}

Result<std::string> RRRadio::ReturnLabel(std::string& LBL, std::string& FMT) {
    (void)LBL;
    (void)FMT;
    return guarded([]() -> Result<std::string> { return std::string(); });
}

Result<std::int32_t> RRRadio::ReturnSlider(std::string& SLD) {
    (void)SLD;
    return std::int32_t{-1};
}

Result<std::string> RRRadio::ReturnIndicatorEx(std::string& IND) {
    (void)IND;
    return guarded([]() -> Result<std::string> { return std::string(); });
}

} // namespace KelvoRR
