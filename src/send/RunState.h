#pragma once
// Where a bulk run is, and what it does after each message's outcome: plain
// values in, the next step out, so that every way on can be read (and
// checked) in one place.
#include "send/Outcome.h"

#include <optional>

namespace sollerin::send {

enum class RunState {
    Idle, // no run, or the last one has ended
    Sending, // a message is on its way (or about to leave)
    Waiting, // no message leaves before a time: the profile's pace, or the server asked to slow down
    Ending, // ended, and ended() waits for the answers of messages held back
    Aborted, // the window is closing: nothing more is sent, shown or reported
};

// Whether answers of the client are the run's own messages' outcomes.
constexpr bool takesOutcomes(RunState state)
{
    return state == RunState::Sending || state == RunState::Waiting;
}

// A server refusing this many messages one after the other is refusing
// everything; as many addresses in a row turned away for now, likewise.
inline constexpr int kRefusalsInARow = 10;

// One message's outcome, as the run sees it once it has tried to record it.
struct RunOutcome {
    SendOutcome outcome = SendOutcome::NotSent;
    bool uncertain = false; // NotSent, and the server may have the message
    bool deferred = false; // NotSent: the To address was turned away for now
    bool addressFault = false; // Refused here: the stored text is no address
    bool slowDown = false; // NotSent: the server asked to slow down
    bool recorded = false; // counted, and its write is on its way
    bool unkept = false; // it could not be recorded: without it the address would be sent again
};

// What the run stands on when the outcome comes in.
struct RunStanding {
    RunState state = RunState::Sending;
    bool stopAsked = false;
    bool writesFailed = false; // an outcome could not be saved, or the writer failed
    int refusedInRow = 0; // server refusals one after the other, before this outcome
    int deferredInRow = 0; // addresses turned away for now one after the other, before it
    int slowDownTries = 0; // pauses asked for by the server in a row, before it
    int slowDownRetries = 0; // pauses the profile allows in a row
    int sentInRun = 0; // messages the run started, this one included
    std::optional<double> limit; // the daily limit, when there is one
};

enum class RunAction {
    Ignore, // the run takes no outcomes now
    SendNext, // the next message (or, after a pause, the same address): it may still find a stop or a wait
    EndForWrites, // an outcome could not be written: the end names it
    EndUncertain, // the server may have the message: the operator decides at the next run
    EndDeferredInRow, // the server turns every address away for now
    EndNotSent, // the message did not go: its address is still pending
    EndRefusedInRow, // the server refuses every message
    EndAtLimit, // the daily limit is reached
};

struct RunDecision {
    RunAction action = RunAction::Ignore;
    // The server asked to slow down and a try is left: the same address goes
    // again after a pause, and this message does not count as started.
    bool again = false;
    // The outcome says nothing about the message or the server: an address
    // no server saw, one turned away for now, or one to try again.
    bool neutral = false;
    int refusedInRow = 0; // the counts in a row after this outcome
    int deferredInRow = 0;
    int sentInRun = 0; // messages started, less the one to try again
};

RunDecision nextAfterOutcome(const RunOutcome& outcome, const RunStanding& standing);

} // namespace sollerin::send
