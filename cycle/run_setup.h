// The computation step of the fillet cycle: configuration, output wiring, job header, computation and
// job end; and the call of the outside facet-conversion module.
#pragma once

#include <cstddef>

namespace kx {

struct FiveAxisSettings;
struct FacetModel;

// Result of a conversion whose module has no entry of that name.
inline constexpr int kFacetConvNoEntry = -2;

// The computation's result: 1 success, -1 failed set-up or the loader's code, -2 holder collision or stop.
int bladeFilletRun();
// Unit factor and scaling, the collision-check keywords, the message level, the mirror transform and the
// run settings, then the calc scale. 0.
int readCycleConfiguration();
// Converts an exchange-format file into a facet file through the first conversion module, loaded from
// moduleDir for this call only. 0 success, -1 when the module does not load or its path does not fit,
// kFacetConvNoEntry without its entry, else the module's result; every failure sends a message. An
// empty directory, or one beginning with a blank, means this module's own directory.
int convertTqdToFacetFile(const char* input, const char* output, const char* moduleDir, double tolerance);
// Converts into "extra.3df" of the temporary directory, whose name goes into "*EXTRA_3DF": 1, or -1 on
// failure (also when the name does not fit its field).
int convertExtraFacetFile(const char* exchangeFile, double tolerance);
// "*TMP_DIR", a "/" unless it is empty or ends in a separator, and the file name, into out (size bytes):
// 1, or 0 when it does not fit (out then empty).
int tempDirFilePath(const char* fileName, char* out, std::size_t size);

// The run settings' set-up: process-wide state that only the run set-up writes, on the host's thread
// before the computation (run_settings.h gives the layers below a read-only view). Not for the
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
