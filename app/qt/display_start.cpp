#include "app/qt/display_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shared/text/text_escaping.h"

namespace wqj5 {
namespace {

// The program's name and advice for the handler below, set while the window system opens.
const char* gProgram = "";
const char* gHow = "";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A variable's value for the terminal.
std::string Escaped(const char* name) {
  const char* value = std::getenv(name);
  return TerminalText(value != nullptr ? value : "");
}

void NoDisplay(const std::string& why) {
  std::fprintf(stderr, "%s: no display to open its window on; %s (%s)\n", gProgram, gHow,
               why.c_str());
}

// Until the window system is open, Qt's own messages about it are held back, and a failure to
// open it is one line and exit code 1.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  if (Set("QT_QPA_PLATFORM")) {
    NoDisplay("QT_QPA_PLATFORM=" + Escaped("QT_QPA_PLATFORM") + " cannot be opened");
  } else if (Set("DISPLAY")) {
    NoDisplay("cannot open display " + Escaped("DISPLAY"));
  } else {
    NoDisplay("cannot open the Wayland display " + Escaped("WAYLAND_DISPLAY"));
  }
  std::_Exit(1);
}

}  // namespace

bool DisplayNamed() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

std::unique_ptr<QApplication> OpenWindowSystem(char* argv0, const char* program, const char* how) {
  gProgram = program;
  gHow = how;
  if (!DisplayNamed()) {
    NoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return nullptr;
  }
  const QtMessageHandler standard = qInstallMessageHandler(StartupMessages);
  // QApplication keeps a reference to its count and the array for its whole life.
  static int argc = 1;
  static char* argv[] = {argv0, nullptr};
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(standard);
  return application;
}

}  // namespace wqj5
