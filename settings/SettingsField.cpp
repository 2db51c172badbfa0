#include "settings/SettingsField.h"

std::atomic<std::uint64_t> SettingsChanges::counter{0};
