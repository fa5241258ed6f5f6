// wqj5's manual page and its bash completion, written from the table of its commands and options
// (cli_options.h), so that they say what --help says and offer what the parser takes.
#pragma once

#include <string>

namespace wqj5 {

// The manual page wqj5(1), in groff's man macros.
std::string ManualPage();
// The bash completion of wqj5: commands, each command's options, and their values.
std::string BashCompletion();

}  // namespace wqj5
