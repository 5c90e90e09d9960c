// Entry signatures of the facet-conversion modules, shared by the module and the stand-in modules.
#pragma once

extern "C" {
// Converts an exchange-format file into a binary facet file; 0 when the output file was written.
// The last argument is always kFacetConvMode.
typedef int (*KxFacetTqdFileFn)(const char* input, double tolerance, const char* output, int mode);
// The same with the converter's configuration file and facet length; the last argument is always 0.
typedef int (*KxFacetTqdFile3Fn)(const char* input, double tolerance, const char* configuration, double facetLength,
                                 const char* output, int mode, int reserved);
}

namespace kx::facetconv_abi {

inline constexpr const char* kModuleName = "tqd3dfdll.dll";
inline constexpr const char* kEntryName = "facet_tqd_file";
inline constexpr const char* kModule3Name = "tqd3dfmt.dll";
inline constexpr const char* kEntry3Name = "facet_tqd_file3";
inline constexpr int kFacetConvMode = 100;

}  // namespace kx::facetconv_abi
