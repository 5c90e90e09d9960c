// The rational degree-5 x 3 patch of tests/data/rational_patch_closest.json (knot domain
// [-1, 2] x [10, 12], weights 0.2 to 5) and its points with the true nearest distance and
// (u, v) in knot parameters. The reader knows only this file's layout: named numbers and
// nested arrays of numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nurbs/surface_record.h"

namespace kx::test {

struct RationalPatchPoint {
  double p[3];
  double distance;
  double uv[2];  // knot parameters
  std::string where;
};

struct RationalPatchFixture {
  SurfaceRecordNet net;
  std::vector<RationalPatchPoint> points;
};

namespace detail {

// The numbers of the value after "key" at or after `from`, nested arrays flattened; `from`
// moves past the value. Empty when the key is missing.
inline std::vector<double> jsonNumbers(const std::string& text, const std::string& key, std::size_t* from) {
  std::vector<double> out;
  const std::size_t at = text.find("\"" + key + "\"", *from);
  if (at == std::string::npos) return out;
  std::size_t k = text.find(':', at) + 1;
  int depth = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (c == '[') {
      ++depth;
      ++k;
    } else if (c == ']') {
      --depth;
      ++k;
      if (depth == 0) break;
    } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
      char* end = nullptr;
      out.push_back(std::strtod(text.c_str() + k, &end));
      k = static_cast<std::size_t>(end - text.c_str());
      if (depth == 0) break;
    } else {
      ++k;
    }
  }
  *from = k;
  return out;
}

inline std::string jsonString(const std::string& text, const std::string& key, std::size_t* from) {
  const std::size_t at = text.find("\"" + key + "\"", *from);
  if (at == std::string::npos) return {};
  const std::size_t open = text.find('"', text.find(':', at) + 1);
  const std::size_t close = text.find('"', open + 1);
  *from = close + 1;
  return text.substr(open + 1, close - open - 1);
}

}  // namespace detail

inline RationalPatchFixture rationalPatchFixture() {
  RationalPatchFixture f;
  std::ifstream in(KX_TEST_DATA_DIR "/rational_patch_closest.json");
  EXPECT_TRUE(in.good()) << "rational_patch_closest.json";
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::size_t at = 0;
  const auto one = [&](const char* key) {
    const auto v = detail::jsonNumbers(text, key, &at);
    EXPECT_EQ(v.size(), 1u) << key;
    return v.empty() ? 0.0 : v[0];
  };
  SurfaceRecordNet& n = f.net;
  n.orderU = static_cast<std::int32_t>(one("degreeU")) + 1;
  n.orderV = static_cast<std::int32_t>(one("degreeV")) + 1;
  n.knotsU = detail::jsonNumbers(text, "knotsU", &at);
  n.knotsV = detail::jsonNumbers(text, "knotsV", &at);
  n.countU = static_cast<std::int32_t>(n.knotsU.size()) - n.orderU;
  n.countV = static_cast<std::int32_t>(n.knotsV.size()) - n.orderV;
  n.points = detail::jsonNumbers(text, "controlPoints", &at);
  n.weights = detail::jsonNumbers(text, "weights", &at);
  n.rationalU = n.rationalV = 1;
  EXPECT_EQ(n.points.size(), static_cast<std::size_t>(3 * n.countU * n.countV));
  EXPECT_EQ(n.weights.size(), static_cast<std::size_t>(n.countU * n.countV));
  while (true) {
    const auto p = detail::jsonNumbers(text, "p", &at);
    if (p.size() != 3) break;
    RationalPatchPoint q{};
    for (int k = 0; k < 3; ++k) q.p[k] = p[static_cast<std::size_t>(k)];
    q.distance = one("expected_distance");
    const auto uv = detail::jsonNumbers(text, "expected_uv", &at);
    EXPECT_EQ(uv.size(), 2u);
    if (uv.size() == 2) q.uv[0] = uv[0], q.uv[1] = uv[1];
    q.where = detail::jsonString(text, "where", &at);
    f.points.push_back(q);
  }
  EXPECT_EQ(f.points.size(), 4u);
  return f;
}

}  // namespace kx::test
