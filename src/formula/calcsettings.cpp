// Snapshots of the calculation settings (see calcsettings.h).
#include "formula/calcsettings.h"

#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

std::shared_ptr<const CalcSettings> CalcSettings::TakeInForce() {
    auto s = std::make_shared<CalcSettings>();
    s->digits = ProcessDigitSettings();
    s->numbers = GetNumberOptions();
    // The limit is the snapshot's own: the process copy is replaced when the
    // options are applied again.
    if (s->numbers.LimitMaxNumber) s->limitNumber = std::make_shared<XNumber>(*s->numbers.LimitMaxNumber);
    s->numbers.LimitMaxNumber = s->limitNumber.get();
    const OptionsContainer& o = AppOptions();
    s->ViewConstAsExtnum = o.ViewConstAsExtnum;
    s->ProgramMemorySizeIndex32 = o.ProgramMemorySizeIndex32;
    return s;
}

std::shared_ptr<CalcSettings> CalcSettings::CopyOf(const CalcSettings& base) {
    return std::make_shared<CalcSettings>(base);
}
