/*
 * Builds one line from uname's system name, release and machine, and adds the distribution's name
 * in brackets when an os-release file gives one.
 */
#include <sys/utsname.h>

#include <fstream>

#include "platform/process/system_description.h"

namespace wqj5::platform {
namespace {

// The distribution's name, from os-release; empty when it cannot be read.
std::string Distribution() {
  // The first file with a PRETTY_NAME line wins; one that cannot be opened yields no lines, so the
  // loop moves on.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // Twelve is the length of "PRETTY_NAME="; the quotes around the value go next.
      std::string name = line.substr(12);
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
        name = name.substr(1, name.size() - 2);
      return name.substr(0, 200);
    }
  }
  return {};
}

}  // namespace

std::string DescribeSystem() {
  struct utsname names {};
  std::string text = ::uname(&names) == 0
                         ? std::string(names.sysname) + " " + names.release + " " + names.machine
                         : std::string("an unknown POSIX system");
  if (const std::string distribution = Distribution(); !distribution.empty())
    text += " (" + distribution + ")";
  return text;
}

}  // namespace wqj5::platform
