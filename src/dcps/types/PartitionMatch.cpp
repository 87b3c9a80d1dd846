/*
 * Decides whether a writer's and a reader's partition lists meet, trying each offered name against
 * the requested ones until a pair matches.
 */
#include "dcps/types/PartitionMatch.h"

#include <fnmatch.h>

namespace vexa {
namespace dds {

namespace {

// fnmatch with a pattern and a name: 0 is a match.
bool shellMatch(std::string const& pattern, std::string const& name) {
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace

bool isPartitionPattern(std::string const& name) {
    return shellMatch("*[*?+!@\\[\\]]*", name);
}

bool partitionsMatch(StringSeq const& offered, StringSeq const& requested) {
    if (offered.empty() || requested.empty()) {
        return true;
    }
    for (std::string const& p : offered) {
        bool const pPattern = isPartitionPattern(p);
        for (std::string const& s : requested) {
            if (!pPattern) {
                // Here p is plain and s may be either kind: "A1" meets "A*". The reverse pair goes
                // to the other branch, which keeps the rule symmetric.
                if (shellMatch(s, p)) {
                    return true;
                }
            } else if (!isPartitionPattern(s) && shellMatch(p, s)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace dds
}  // namespace vexa
