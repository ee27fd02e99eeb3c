// The life of the terminal screen: set-up, one iteration after another
// (connect result, broker events, orders and selections, active symbol,
// draw, input) until the trader quits, then the way out.
#pragma once

#include <chrono>

#include "main/app.hpp"
#include "toolkit/terminal/backend.hpp"
#include "toolkit/terminal/io_result.hpp"
#include "toolkit/terminal/terminal.hpp"

namespace qorvane {

// How long quitting waits for the journal threads to write what was queued.
inline constexpr std::chrono::milliseconds kJournalFlushBound{3000};

// Runs the screen on standard input and output until the trader quits.
tk::IoResult<> run_app(App& app);
// The same over any console backend (tests use tk::TestBackend).
tk::IoResult<> run_app(App& app, tk::Backend& backend);

// The steps of one iteration before drawing, in their order.
void take_connect_result(App& app);
void take_broker_events(App& app);
void merge_and_clamp(App& app);
void follow_active_symbol(App& app);
// A new journal thread whose sending end replaces app.journal_tx.
void start_journal(App& app);

// One whole iteration: the steps above, the draw and one input wait with
// its dispatch. True when the trader asked to quit.
tk::IoResult<bool> run_iteration(App& app, tk::Terminal& terminal);

// Disconnects and waits, at most `bound`, for the journal threads.
void quit_app(App& app, std::chrono::milliseconds bound = kJournalFlushBound);

}  // namespace qorvane
