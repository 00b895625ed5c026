#pragma once

// The report of a fatal end: an exception that nothing caught, or any other call of
// std::terminate. The handler writes the log lines other threads queued, then one line on
// standard error naming what ended the game (the exception's type and message where there is
// one) and on which thread, and aborts.
void installFatalEndReport();

// The handler itself (what installFatalEndReport installs).
[[noreturn]] void reportFatalEnd() noexcept;
