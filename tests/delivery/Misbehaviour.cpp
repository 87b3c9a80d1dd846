/*
 * Ties each misbehaviour to its name and to the words of the failure it must provoke, in one table
 * that all lookups scan. A new mode needs a row here, or its name is refused and it reads back as
 * "?".
 */
#include "Misbehaviour.h"

namespace delivery {

namespace {

struct Row {
    Misbehaviour mode;
    char const* name;
    // Has to stay a literal part of the rule's message: `checkReaderDwell` prints the words of
    // DOZE, so rewording one means changing both.
    char const* caught;
};

Row const ROWS[] = {
    {Misbehaviour::NONE, "none", ""},
    {Misbehaviour::DROP, "drop", " never took "},
    {Misbehaviour::REPEAT, "repeat", " twice"},
    {Misbehaviour::SWAP, "swap", "(out of order)"},
    {Misbehaviour::CORRUPT, "corrupt", " with bad content: "},
    {Misbehaviour::ACK_EARLY, "ack-early", "wait_for_acknowledgments returned normally"},
    {Misbehaviour::LOST_OVER, "lost-over", "more than the"},
    {Misbehaviour::LOST_UNDER, "lost-under", "where it lost"},
    {Misbehaviour::HANG, "hang", "past its time"},
    {Misbehaviour::STALE, "stale", "written before the VOLATILE reader existed"},
    {Misbehaviour::DOZE, "doze", "after a sample was due in its engine"},
    {Misbehaviour::CRAWL, "crawl", "stalled: took"},
};

}  // namespace

// The match is exact and "none" counts as a name; `out` keeps its value when false is returned.
bool misbehaviourNamed(std::string const& name, Misbehaviour& out) {
    for (Row const& r : ROWS) {
        if (name == r.name) {
            out = r.mode;
            return true;
        }
    }
    return false;
}

char const* nameOf(Misbehaviour m) {
    for (Row const& r : ROWS) {
        if (r.mode == m) {
            return r.name;
        }
    }
    return "?";
}

// Empty for NONE and also for a mode without a row.
char const* caughtBy(Misbehaviour m) {
    for (Row const& r : ROWS) {
        if (r.mode == m) {
            return r.caught;
        }
    }
    return "";
}

}  // namespace delivery
