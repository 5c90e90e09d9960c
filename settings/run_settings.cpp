#include "settings/run_settings.h"

#include <memory>
#include <new>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

std::unique_ptr<FiveAxisSettings>& settingsSlot() {
  static std::unique_ptr<FiveAxisSettings> slot;
  return slot;
}

}  // namespace

const FiveAxisSettings* runSettings() { return settingsSlot().get(); }

// The writers of the record, declared for the run set-up in cycle/run_setup.h: the layers that include this
// header see no way to change it.
FiveAxisSettings* runSettingsForSetup() { return settingsSlot().get(); }

FiveAxisSettings* fiveAxisSettingsCreate() {
  settingsSlot().reset();
  if (!allocationAllowed(sizeof(FiveAxisSettings))) return nullptr;
  settingsSlot().reset(new (std::nothrow) FiveAxisSettings());
  return settingsSlot().get();
}

// The record is gone with the run: nothing keeps a pointer to freed settings.
void fiveAxisSettingsFree() { settingsSlot().reset(); }

}  // namespace kx
