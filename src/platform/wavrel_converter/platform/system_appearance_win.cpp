/*
 * Reads the per-user theme value from the registry: 0 means dark, another number light, and a
 * missing value gives no answer.
 */
#include "wavrel_converter/platform/system_appearance.h"

#include <QSettings>

namespace wavrel::platform {

std::optional<bool> system_prefers_dark() {
    const QSettings personalize(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        QSettings::NativeFormat);
    const QVariant apps_light = personalize.value("AppsUseLightTheme");
    if (!apps_light.isValid()) {
        return std::nullopt;
    }
    return apps_light.toInt() == 0;
}

} // namespace wavrel::platform
