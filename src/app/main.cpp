/*
 * Hands control to the program and ends the process with its result.
 */
#include "app/program.h"
#include "platform/gui/runtime.h"

int main() { platform::EndProcess(app::ProgramEntry()); }
