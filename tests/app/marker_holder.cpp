// Test helper: another process that holds markers.
//   marker_holder name...   holds each named marker (printing "held" or "busy" for each)
//   marker_holder --claim   claims a copy number as the updater does and prints it
// Then it keeps them until its standard input closes.
#include <cstdio>
#include <string>
#include <vector>

#include "app/shared/units/instance_numbering.h"

int main(int argc, char** argv) {
  std::vector<wqj5::platform::NamedMarker> markers(static_cast<size_t>(argc));
  if (argc == 2 && std::string(argv[1]) == "--claim") {
    std::printf("%d\n", wqj5::ClaimInstanceNumber(markers[0]));
  } else {
    for (int i = 1; i < argc; ++i) {
      const bool held = markers[static_cast<size_t>(i)].Create(argv[i]) ==
                        wqj5::platform::NamedMarker::Claim::kCreated;
      std::printf("%s\n", held ? "held" : "busy");
    }
  }
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
