// The places a service that splits its work into tasks can be called from: on its own, from one thread
// of a running team, and inside a region of one thread. Each must give the same answer.
#pragma once

#include <omp.h>

#include <string>

namespace kx::test {

enum class TeamPlace { kAlone, kInTeam, kInOneThread };

inline constexpr TeamPlace kTeamPlaces[] = {TeamPlace::kAlone, TeamPlace::kInTeam, TeamPlace::kInOneThread};

inline std::string teamPlaceName(TeamPlace where) {
  return where == TeamPlace::kAlone ? "alone" : where == TeamPlace::kInTeam ? "in a team" : "in a region of one";
}

template <class Body>
void runAt(TeamPlace where, Body body) {
  if (where == TeamPlace::kAlone) {
    body();
  } else if (where == TeamPlace::kInTeam) {
#pragma omp parallel
#pragma omp single
    body();
  } else {
#pragma omp parallel num_threads(1)
    body();
  }
}

}  // namespace kx::test
