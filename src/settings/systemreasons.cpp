// The system's reasons in the interface's language (see systemreasons.h).
#include "settings/systemreasons.h"

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "settings/langwindow.h"

namespace {

// The error numbers with a text of their own, in the order of the texts
// of the section messages "system".
constexpr int kReasons[] = {
    ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, EEXIST, ENOSPC, EDQUOT, EROFS,
    ENAMETOOLONG, ELOOP, EMFILE, ENFILE, EIO, EBUSY, EFBIG, ENXIO, EINVAL,
};

}  // namespace

std::u16string SystemReasonText(int errorNumber) {
    const std::u16string system = tv::platform::Utf8ToUtf16(std::strerror(errorNumber));
    for (int i = 0; i < static_cast<int>(sizeof(kReasons) / sizeof(kReasons[0])); ++i) {
        // Failures are rare: the section is looked up for each one (also
        // before the languages are loaded, from the files the registry names).
        if (kReasons[i] == errorNumber) return StartupText(u"system", u"messages", i, system);
    }
    return system;
}
