// RRRadio's answers to the host's labels, indicators, sliders and artwork requests.
//
// So far the labels answer the RDS texts ("rdsname", "rdstext", in any case); every other name
// counts as unknown, which gives "" for a label or an indicator and -1 for a slider, and labels
// never change LBL. Artwork is not looked up yet: "".

#include "automation/text.h"
#include "plugin/ModRadio.h"
#include "plugin/RRRadio.h"

namespace KelvoRR {

Result<std::string> RRRadio::GetArtwork() {
    return guarded([]() -> Result<std::string> { return std::string(); });
}

Result<std::string> RRRadio::ReturnLabel(std::string& LBL, std::string& FMT) {
    (void)FMT;
    return guarded([&]() -> Result<std::string> {
        const std::string name = kv::automation::ascii_lower(LBL);
        if (name == "rdsname") return ModRadio::GetRDSName();
        if (name == "rdstext") return ModRadio::GetRDSText();
        return std::string();
    });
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
