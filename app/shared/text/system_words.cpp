/*
 * Replaces the placeholders of the help texts by a table with one wording for Linux and one for
 * Windows. The platform is asked once for each call and the answer picks the column for the whole
 * text. A placeholder that the table lacks stays in the text as it is.
 */
#include "app/shared/text/system_words.h"

#include <utility>

#include "platform/process/process_environment.h"

namespace wqj5 {
namespace {

struct Word {
  const char* placeholder;
  const char* onLinux;
  const char* onWindows;
};

// The closing @ is part of each key, so @SERVICE@ does not match inside @SERVICES@. Some wordings
// bring their own line breaks and indents; these last only in a text that does not go through
// Wrapped or Roff, which fold them into single blanks.
constexpr Word kWords[] = {
    {"@SERVICE@", "the ALSA sequencer or JACK", "Windows MIDI, WinMM"},
    {"@SERVICES@", "the ALSA sequencer and a JACK server", "Windows MIDI (WinMM)"},
    {"@FOLDERS@",
     "$WQJ5_FIRMWARE_DIR, ~/.local/share/wqj5-updater/firmware or\n"
     "               /usr/share/wqj5-updater/firmware",
     "%WQJ5_FIRMWARE_DIR%, %LOCALAPPDATA%\\wqj5-updater\\firmware or\n"
     "               the folder firmware beside the program"},
    {"@FOLDER_ORDER@",
     "$WQJ5_FIRMWARE_DIR;\n"
     "$XDG_DATA_HOME/wqj5-updater/firmware (by default ~/.local/share/wqj5-updater/firmware);\n"
     "each folder of $XDG_DATA_DIRS followed by /wqj5-updater/firmware (by default\n"
     "/usr/local/share and /usr/share)",
     "%WQJ5_FIRMWARE_DIR%;\n"
     "%LOCALAPPDATA%\\wqj5-updater\\firmware; the folder firmware beside the program"},
    {"@TRACE_VARIABLE@", "$WQJ5_TRACE", "%WQJ5_TRACE%"},
    {"@DATA_FOLDER@", "~/.local/share/wqj5-updater ($XDG_DATA_HOME/wqj5-updater)",
     "%LOCALAPPDATA%\\wqj5-updater"},
    {"@OTHER_NAMES@", "The system or the driver names the unit's ports in its own way.",
     "Windows names the unit's ports in its own way: in the MIDI Settings app, set\n"
     "  \"MIDI 1.0 port naming\" to the classic names and reconnect the unit to get those names\n"
     "  back (a unit that answers under other names is found all the same)."},
};

}  // namespace

std::string InSystemWords(std::string text) {
  const bool windows = platform::WindowsFolders();
  for (const Word& w : kWords) {
    const std::string placeholder = w.placeholder;
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at)) {
      const std::string word = windows ? w.onWindows : w.onLinux;
      text.replace(at, placeholder.size(), word);
      // Going on after the inserted words keeps the loop from searching them for the same
      // placeholder. Later rows of the table do search them, so a wording that held a later row's
      // placeholder would have it replaced too.
      at += word.size();
    }
  }
  return text;
}

}  // namespace wqj5
