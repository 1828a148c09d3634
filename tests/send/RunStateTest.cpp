// What a bulk run does after each message's outcome, for every kind of
// outcome and the run's standing when it comes in: whether the next message
// leaves, the same address waits for a pause, or the run ends and why.

#include "send/RunState.h"

#include <gtest/gtest.h>

namespace sollerin::test {
namespace {

using send::RunAction;
using send::RunDecision;
using send::RunOutcome;
using send::RunStanding;
using send::RunState;
using send::SendOutcome;

RunOutcome delivered()
{
    RunOutcome o;
    o.outcome = SendOutcome::Delivered;
    o.recorded = true;
    return o;
}
RunOutcome refused()
{
    RunOutcome o;
    o.outcome = SendOutcome::Refused;
    o.recorded = true;
    return o;
}
RunOutcome noAddress()
{
    RunOutcome o = refused();
    o.addressFault = true;
    return o;
}
// Not sent, with one thing said about it.
RunOutcome notSent(bool RunOutcome::*said)
{
    RunOutcome o;
    o.*said = true;
    return o;
}
RunOutcome deferred()
{
    return notSent(&RunOutcome::deferred);
}
RunOutcome uncertain()
{
    return notSent(&RunOutcome::uncertain);
}
RunOutcome slowDown()
{
    return notSent(&RunOutcome::slowDown);
}
RunOutcome failed()
{
    return {};
}
RunOutcome unkept(RunOutcome o)
{
    o.recorded = false;
    o.unkept = true;
    return o;
}

// The run after four messages, the fourth just answered, two pauses allowed.
RunStanding standing(void (*change)(RunStanding&) = nullptr)
{
    RunStanding s;
    s.sentInRun = 4;
    s.refusedInRow = 2;
    s.deferredInRow = 1;
    s.slowDownRetries = 2;
    if (change)
        change(s);
    return s;
}

struct Case {
    const char* name;
    RunOutcome outcome;
    RunStanding standing;
    RunAction action;
    bool again;
    bool neutral;
    int refusedInRow;
    int deferredInRow;
    int sentInRun;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class AfterAnOutcome : public ::testing::TestWithParam<Case> { };

TEST_P(AfterAnOutcome, TheRunGoesOnWaitsOrEnds)
{
    const Case& c = GetParam();
    const RunDecision d = send::nextAfterOutcome(c.outcome, c.standing);
    EXPECT_EQ(d.action, c.action);
    if (d.action == RunAction::Ignore)
        return;
    EXPECT_EQ(d.again, c.again);
    EXPECT_EQ(d.neutral, c.neutral);
    EXPECT_EQ(d.refusedInRow, c.refusedInRow);
    EXPECT_EQ(d.deferredInRow, c.deferredInRow);
    EXPECT_EQ(d.sentInRun, c.sentInRun);
}

constexpr int kRow = send::kRefusalsInARow;

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterAnOutcome,
    ::testing::Values(
        // Each kind of outcome while the run sends: what goes on, what the counts in a row become.
        Case{"Delivered", delivered(), standing(), RunAction::SendNext, false, false, 0, 0, 4},
        Case{"Refused", refused(), standing(), RunAction::SendNext, false, false, 3, 0, 4},
        Case{"NoAddressIsNeutral", noAddress(), standing(), RunAction::SendNext, false, true, 2, 1, 4},
        Case{"DeferredIsNeutral", deferred(), standing(), RunAction::SendNext, false, true, 2, 2, 4},
        Case{"NotSent", failed(), standing(), RunAction::EndNotSent, false, false, 0, 0, 4},
        Case{"ReplyLost", uncertain(), standing(), RunAction::EndUncertain, false, false, 0, 0, 4},
        Case{"SlowDownTriesTheAddressAgain", slowDown(), standing(), RunAction::SendNext, true, true, 2, 0, 3},
        Case{"AnswerWhileWaiting", delivered(), standing([](RunStanding& s) { s.state = RunState::Waiting; }),
             RunAction::SendNext, false, false, 0, 0, 4},
        // Outcomes the run takes no more.
        Case{"Idle", delivered(), standing([](RunStanding& s) { s.state = RunState::Idle; }), RunAction::Ignore, false,
             false, 0, 0, 0},
        Case{"Ending", refused(), standing([](RunStanding& s) { s.state = RunState::Ending; }), RunAction::Ignore,
             false, false, 0, 0, 0},
        Case{"Aborted", uncertain(), standing([](RunStanding& s) { s.state = RunState::Aborted; }), RunAction::Ignore,
             false, false, 0, 0, 0},
        // No pause left, or a stop asked: the address stays pending and the run ends.
        Case{"SlowDownWithNoTryLeft", slowDown(), standing([](RunStanding& s) { s.slowDownTries = 2; }),
             RunAction::EndNotSent, false, false, 0, 0, 4},
        Case{"SlowDownAfterAStop", slowDown(), standing([](RunStanding& s) { s.stopAsked = true; }),
             RunAction::EndNotSent, false, false, 0, 0, 4},
        // An outcome that cannot be kept, or an earlier write that failed.
        Case{"DeliveredNotKept", unkept(delivered()), standing(), RunAction::EndNotSent, false, false, 0, 0, 4},
        Case{"ReplyLostNotKept", unkept(uncertain()), standing(), RunAction::EndNotSent, false, false, 0, 0, 4},
        Case{"WritesFailed", delivered(), standing([](RunStanding& s) { s.writesFailed = true; }),
             RunAction::EndForWrites, false, false, 0, 0, 4},
        Case{"WritesFailedBeforeALostReply", uncertain(), standing([](RunStanding& s) { s.writesFailed = true; }),
             RunAction::EndForWrites, false, false, 0, 0, 4},
        // Too many in a row: the server refuses or turns away everything.
        Case{"TenthRefusal", refused(), standing([](RunStanding& s) { s.refusedInRow = kRow - 1; }),
             RunAction::EndRefusedInRow, false, false, kRow, 0, 4},
        Case{"NoAddressKeepsTheRefusalsInARow", noAddress(),
             standing([](RunStanding& s) { s.refusedInRow = kRow - 1; }), RunAction::SendNext, false, true, kRow - 1, 1,
             4},
        Case{"DeliveredEndsTheRefusalsInARow", delivered(), standing([](RunStanding& s) { s.refusedInRow = kRow - 1; }),
             RunAction::SendNext, false, false, 0, 0, 4},
        Case{"TenthDeferral", deferred(), standing([](RunStanding& s) { s.deferredInRow = kRow - 1; }),
             RunAction::EndDeferredInRow, false, true, 2, kRow, 4},
        Case{"TenthDeferralBeforeAFailedWrite", deferred(), standing([](RunStanding& s) {
                 s.deferredInRow = kRow - 1;
                 s.writesFailed = true;
             }),
             RunAction::EndForWrites, false, true, 2, kRow, 4},
        // The daily limit: reached by this message, or not once a message is to go again.
        Case{"LimitReached", delivered(), standing([](RunStanding& s) { s.limit = 3; }), RunAction::EndAtLimit, false,
             false, 0, 0, 4},
        Case{"LimitReachedAtARefusal", refused(), standing([](RunStanding& s) { s.limit = 3; }), RunAction::EndAtLimit,
             false, false, 3, 0, 4},
        Case{"LimitJustHeld", delivered(), standing([](RunStanding& s) { s.limit = 4; }), RunAction::SendNext, false,
             false, 0, 0, 4},
        Case{"SlowDownBelowTheLimit", slowDown(), standing([](RunStanding& s) { s.limit = 3; }), RunAction::SendNext,
             true, true, 2, 0, 3},
        Case{"NotSentBeforeTheLimit", failed(), standing([](RunStanding& s) { s.limit = 3; }), RunAction::EndNotSent,
             false, false, 0, 0, 4}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
} // namespace sollerin::test
