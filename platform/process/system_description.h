// The system the program runs on, in one line for a report to support: its name, release and
// machine (on Windows its version and build, and Wine's version under Wine; in a browser, the
// browser's own description).
#pragma once

#include <string>

namespace wqj5::platform {

std::string DescribeSystem();

}  // namespace wqj5::platform
