#pragma once

#include <string>

#include "vexa/dds/QosPolicy.h"

namespace vexa {
namespace dds {

// The one partition rule for a writer's and a reader's lists, used by the engine when it
// matches endpoints and by the core when it counts them matched, so the two never disagree.
//
// Either list empty matches any list (an endpoint made with the core's default). Otherwise a
// plain name of one side must match a shell pattern (or the same plain name) of the other; a
// name is a pattern when it holds one of * ? + ! @ [ ], and two patterns never match.
bool partitionsMatch(StringSeq const& offered, StringSeq const& requested);

// Whether a partition name is a shell pattern in the sense above.
bool isPartitionPattern(std::string const& name);

}  // namespace dds
}  // namespace vexa
