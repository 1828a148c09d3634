#include "send/RunState.h"

namespace sollerin::send {

RunDecision nextAfterOutcome(const RunOutcome& o, const RunStanding& s)
{
    RunDecision d;
    if (!takesOutcomes(s.state))
        return d;
    d.again = o.slowDown && s.slowDownTries < s.slowDownRetries && !s.stopAsked;
    d.neutral = o.addressFault || o.deferred || d.again;
    d.sentInRun = d.again ? s.sentInRun - 1 : s.sentInRun;
    const bool serverRefused = o.outcome == SendOutcome::Refused && !o.addressFault;
    d.refusedInRow = serverRefused ? s.refusedInRow + 1 : d.neutral ? s.refusedInRow : 0;
    d.deferredInRow = o.deferred ? s.deferredInRow + 1 : o.addressFault ? s.deferredInRow : 0;
    const bool overLimit = s.limit && *s.limit < double(d.sentInRun);
    if ((o.recorded || o.deferred || d.again) && !s.writesFailed && d.refusedInRow < kRefusalsInARow &&
        d.deferredInRow < kRefusalsInARow && !overLimit) {
        d.action = RunAction::SendNext;
        return d;
    }
    // An outcome not kept is told as a message not sent, its address pending.
    const bool notSent = o.unkept || o.outcome == SendOutcome::NotSent;
    if (s.writesFailed)
        d.action = RunAction::EndForWrites;
    else if (o.uncertain && !o.unkept)
        d.action = RunAction::EndUncertain;
    else if (d.deferredInRow >= kRefusalsInARow)
        d.action = RunAction::EndDeferredInRow;
    else if (notSent && !o.deferred)
        d.action = RunAction::EndNotSent;
    else if (d.refusedInRow >= kRefusalsInARow)
        d.action = RunAction::EndRefusedInRow;
    else
        d.action = RunAction::EndAtLimit;
    return d;
}

} // namespace sollerin::send
