// The locale-independent number parsing lives in the platform layer; this name stays for the
// configuration readers.
#pragma once

#include "platform/number_parse.h"
