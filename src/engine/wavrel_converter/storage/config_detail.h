#pragma once

#include "wavrel_converter/common/json.h"

#include <QString>

// The pieces of the configuration that only config.cpp and the tests use, kept out of config.h so
// that they are no part of the module's interface. No other header includes this one.

namespace wavrel::config {

// Writes each member of the object in config.json in `directory` into `info`: an existing
// key keeps its place, a new key is appended. A member whose key exists with a value of
// another type is skipped. A file that is absent, unreadable or not a JSON object leaves
// `info` exactly as it was.
void _load_app_info(Json& info, const QString& directory);

// The configuration folder below the home folder, after creating it with its parents.
// Throws wavrel::Error when there is no home folder (unset, empty, the root folder or not a
// folder) and naming the folder when it cannot be created or written to.
QString _get_config_dir();

// `base` with `overrides` merged over it; both are objects. Objects present in both are
// merged key by key, everything else is replaced whole; new keys are appended in the
// order of `overrides`.
Json _deep_merge(const Json& base, const Json& overrides);

} // namespace wavrel::config
