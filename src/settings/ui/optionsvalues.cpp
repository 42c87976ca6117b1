// The edited options as one value (see optionsvalues.h).
#include "settings/ui/optionsvalues.h"

// The field list expands to one assignment per option, so an entry added to the list is copied
// here and in ApplyTo without further edits.
OptionsDialogValues OptionsDialogValues::From(const OptionsContainer& options) {
    OptionsDialogValues values;
#define TV_COPY_FROM(type, name) values.name = options.name;
    TV_SETTINGS_DIALOG_FIELDS(TV_COPY_FROM)
#undef TV_COPY_FROM
    return values;
}

void OptionsDialogValues::ApplyTo(OptionsContainer& options) const {
#define TV_COPY_TO(type, name) options.name = name;
    TV_SETTINGS_DIALOG_FIELDS(TV_COPY_TO)
#undef TV_COPY_TO
}
