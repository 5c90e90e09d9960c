// The computation step of the fillet cycle: configuration, output wiring, job header, computation and
// job end; and the call of the outside facet-conversion module.
#pragma once

namespace kx {

struct FiveAxisSettings;
struct FacetModel;

// The computation's result: 1 success, -1 failed set-up or the loader's code, -2 holder collision or stop.
int bladeFilletRun();
// Unit factor and scaling, the collision-check keywords, the message level, the mirror transform and the
// run settings, then the calc scale. 0.
int readCycleConfiguration();
// Converts into "extra.3df" of the temporary directory, whose name goes into "*EXTRA_3DF": 1, or -1 on
// failure (also when the name does not fit its field). Within a run (while a ConversionAheadSlot lives)
// the conversion is only asked for, and 1 returned once the name fits: the run's part load makes it.
int convertExtraFacetFile(const char* exchangeFile, double tolerance);
// The run settings' set-up: process-wide state that only the run set-up writes, on the host's thread
// before the computation (settings/run_settings.h gives the layers below a read-only view). Not for the
// layers below the cycle layer.

// The run's record, writable: for the set-up, and handed to the computation by argument. Null between
// runs.
FiveAxisSettings* runSettingsForSetup();
// A new record with the defaults, stored as the run's record (replacing and freeing an earlier one); null
// when out of memory.
FiveAxisSettings* fiveAxisSettingsCreate();
void fiveAxisSettingsFree();
void fiveAxisSettingsPreset(FiveAxisSettings* settings);

// Reads CycleParameters and writes the run's record (when there is one), the part model's cutter and
// fields, the frames, the tool settings of the job header and the module switches. Reports corrections
// as messages and never stops the run.
void deriveRunSettings();
// The job header's tool settings from CycleParameters.
void copyNcToolSettings();

// The cycle's own part model with its cutter, handed to the computation by argument. Written on the
// host's thread by the run set-up; read-only during the computation.
FacetModel& cycleFacetModel();

}  // namespace kx
