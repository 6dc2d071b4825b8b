// The platform layer: what the demo asks of the operating system, behind one small
// interface per concern. Each backend folder (sdl/, win32/, web/, with desktop/ and
// posix/ for what several share) defines these for its build; its README.md lists what a
// backend must define. Including this header includes them all:
//   window.h      the window, the OpenGL context, events, the viewer's go-ahead
//   dialogs.h     the error box and its rules, fatal errors, the console
//   ticks.h       milliseconds, sleeping, threads or not, tickers
//   memory_use.h  the allocator, dead pages, peak resident size, processor time
//   paths.h       the executable's folder, the data folder, the host system
//   interrupts.h  Ctrl+C and signals
// Beside them: audio_output.h (the sound card), gl.h (OpenGL), process.h (other
// programs), and backend.h (what the shared files of this folder ask of a backend).
#pragma once
#include "platform/dialogs.h"
#include "platform/interrupts.h"
#include "platform/memory_use.h"
#include "platform/paths.h"
#include "platform/ticks.h"
#include "platform/window.h"
