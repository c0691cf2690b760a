#pragma once

namespace wrenlow {

// What becomes of an event posted while the observers are behind (a backlog
// of deliveries at the dispatcher's limit). Events the program must not lose
// are queued; a line's event only shows the line (the bot logs and keeps it
// itself), so it is dropped; a statistics event makes its observers read the
// bot's current state, so one of the same bot still waiting stands for it.
enum class WhenBehind { Queue, Drop, Coalesce };

}  // namespace wrenlow
