// Writes a program's manual page, or wqj5's bash completion, from the program's table of options,
// to a file.
//   wqj5-manual-pages wqj5|wqj5-updater|completion FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "app/cli/cli_manual.h"
#include "app/window/updater_options.h"

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  std::string text;
  if (what == "wqj5") {
    text = wqj5::ManualPage();
  } else if (what == "wqj5-updater") {
    text = wqj5::UpdaterManualPage();
  } else if (what == "completion") {
    text = wqj5::BashCompletion();
  } else {
    std::fputs("usage: wqj5-manual-pages wqj5|wqj5-updater|completion FILE\n", stderr);
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "wqj5-manual-pages: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
