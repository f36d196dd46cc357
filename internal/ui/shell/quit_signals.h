// Quitting on SIGTERM, SIGHUP and SIGINT the way a closed window quits.
#pragma once

class QCoreApplication;

namespace ui::shell {

// quitOnSignals makes SIGTERM, SIGHUP and SIGINT quit app through its event loop, so the quit
// handler runs as when the window is closed: the session is written and port forwards and child
// programs are ended. The signal handler only writes a byte to a pipe that the loop watches. A
// signal ignored at start (SIGHUP under nohup) stays ignored; once the loop has taken a signal,
// a second one ends the program at once, as it would without this. Call it once, with app
// made; false when the pipe cannot be made (the signals then end the program as before).
bool quitOnSignals(QCoreApplication& app);

// catchQuitSignals installs quitOnSignals' handler before any Qt application exists, so a
// signal during the start (the App, the display's connection) is kept until quitOnSignals
// hands it to the loop; it does no more than that. The process entry calls it first; false
// when the pipe cannot be made.
bool catchQuitSignals();

}  // namespace ui::shell
