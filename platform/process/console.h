// The terminal a command-line program runs in: its interrupts, and what it can show.
#pragma once

namespace wqj5::platform {

// From now on, counts Ctrl-C and the terminal closing (on Linux SIGINT and SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and the console window closing) instead of ending the program, and records
// a request to stop at once (SIGTERM; Windows logging off or shutting down).
void CatchConsoleInterrupts();
// From now on, output to a pipe or terminal that nobody reads any more fails instead of ending
// the program (Linux's SIGPIPE; Windows has no such end).
void IgnoreBrokenPipes();
int ConsoleInterrupts();
bool ConsoleStopRequested();

// For a program with windows: where its standard output and error go. On Windows such a
// program has none of its own unless they were redirected; it then writes to the console it was
// started from, if any. False when there is nowhere to write (started from a desktop shortcut).
bool AttachParentConsole();

enum class Stream { kInput, kOutput };
// Whether the stream is a terminal (a console on Windows) rather than a file or a pipe.
bool IsTerminal(Stream stream);

// Whether the output terminal moves the cursor and erases lines on escape sequences; on Windows
// this turns them on where the console supports them.
bool TerminalShowsSequences();

}  // namespace wqj5::platform
